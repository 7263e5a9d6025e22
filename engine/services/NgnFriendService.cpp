#include "engine/services/NgnFriendService.h"

#include "engine/services/NgnContactEventArgs.h"
#include "engine/services/NgnNotificationCenter.h"
#include "kit/base/tsk_debug.h"

namespace zavrel::engine {

namespace {
constexpr const char* kTag = "NgnFriendService///: ";
}

bool NgnFriendService::start() {
    tsk_system_log("%sStart()\n", kTag);
    started_ = true;
    return true;
}

bool NgnFriendService::stop() {
    tsk_system_log("%sStop()\n", kTag);
    started_ = false;
    return true;
}

void NgnFriendService::setXTARNID(const std::string& xtarnId) {
    {
        std::lock_guard lock(mutex_);
        if (xtarnId == xtarnId_) return;
        xtarnId_ = xtarnId;
    }
    stop();
    start();
}

std::string NgnFriendService::getXTARNID() {
    std::lock_guard lock(mutex_);
    return xtarnId_;
}

void NgnFriendService::serverRegistered() {
    NgnNotificationCenter::postNotificationOnMainThreadWithName(
        kNgnContactEventArgs_Name, std::make_shared<NgnContactEventArgs>(CONTACT_LIST_LOADED));
}

std::shared_ptr<NgnContact> NgnFriendService::getContactByPhoneNumber(const std::optional<std::string>& number) {
    (void)number; // no personal contacts are held yet
    return nullptr;
}

} // namespace zavrel::engine

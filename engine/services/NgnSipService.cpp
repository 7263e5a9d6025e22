#include "engine/services/NgnSipService.h"

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipStack.h"
#include "kit/base/tsk_debug.h"

namespace zavrel::engine {

namespace {
constexpr const char* kTag = "NgnSipService///: ";
}

bool NgnSipService::start() {
    tsk_system_log("%sStart()\n", kTag);
    return true;
}

bool NgnSipService::stop() {
    tsk_system_log("%sStop()\n", kTag);
    std::lock_guard lock(mutex_);
    sipStack_.reset();
    return true;
}

bool NgnSipService::isRegistered() {
    return false; // no registration session exists without the call interface
}

int NgnSipService::registerIdentity() {
    auto config = NgnEngine::getInstance()->getConfigurationService();
    if (config->getStringWithKey("NETWORK_REALM").empty() || config->getStringWithKey("IDENTITY_IMPI").empty())
        return 0;
    tsk_system_log("%sregisterIdentity(): no SIP stack can be built in this build\n", kTag);
    return -1;
}

void NgnSipService::setDeviceToken(const std::string& token) {
    std::lock_guard lock(mutex_);
    deviceToken_ = token;
}

std::optional<std::string> NgnSipService::getDeviceToken() {
    std::lock_guard lock(mutex_);
    return deviceToken_;
}

std::shared_ptr<NgnSipStack> NgnSipService::getSipStack() {
    std::lock_guard lock(mutex_);
    return sipStack_;
}

} // namespace zavrel::engine

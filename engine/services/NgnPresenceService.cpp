#include "engine/services/NgnPresenceService.h"

#include "kit/base/tsk_debug.h"
#include "platform/foundation/Timer.h"

namespace zavrel::engine {

namespace {
constexpr const char* kTag = "NgnPresenceService///: ";
}

NgnPresenceService::~NgnPresenceService() {
    std::lock_guard lock(mutex_);
    if (timer_) timer_->invalidate();
}

bool NgnPresenceService::start() {
    tsk_system_log("%sStart()\n", kTag);
    std::lock_guard lock(mutex_);
    if (timer_) timer_->invalidate();
    // The tick's status query belongs to the presence protocol; the schedule is the service's own.
    timer_ = foundation::Timer::scheduledTimer(kStatusQueryInterval, true, [](foundation::Timer&) {});
    return true;
}

bool NgnPresenceService::stop() {
    tsk_system_log("%sStop()\n", kTag);
    std::lock_guard lock(mutex_);
    if (timer_) timer_->invalidate();
    timer_.reset();
    return true;
}

void NgnPresenceService::setProfile(const std::string& profile) {
    {
        std::lock_guard lock(mutex_);
        if (profile == profile_) return;
        profile_ = profile;
    }
    stop();
    start();
}

std::string NgnPresenceService::getProfile() {
    std::lock_guard lock(mutex_);
    return profile_;
}

bool NgnPresenceService::isQueryScheduled() {
    std::lock_guard lock(mutex_);
    return timer_ && timer_->isValid();
}

} // namespace zavrel::engine

// The presence service: its life cycle and the 300 s status-query timer. The status exchange over
// SIP OPTIONS comes with the presence protocol.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "engine/services/NgnBaseService.h"

namespace zavrel::foundation {
class Timer;
}

namespace zavrel::engine {

class NgnPresenceService : public NgnBaseService {
public:
    ~NgnPresenceService() override;
    bool start() override;
    bool stop() override;

    // A different profile restarts the service.
    void setProfile(const std::string& profile);
    std::string getProfile();
    bool isQueryScheduled();

    static constexpr double kStatusQueryInterval = 300;

private:
    std::mutex mutex_; // guards profile_ and timer_
    std::string profile_;
    std::shared_ptr<foundation::Timer> timer_;
};

} // namespace zavrel::engine

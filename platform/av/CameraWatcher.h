// Follows the cameras the machine offers: a device plugged in or out, or another camera
// configuration, is told with the new list. A thread looks a few times a second at the configuration
// and the /dev/video* names, and enumerates the devices again only when those changed.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/av/Camera.h"

namespace zavrel::av {

class CameraWatcher {
public:
    // changed runs on the watcher's thread with the devices now offered.
    explicit CameraWatcher(std::function<void(const std::vector<CameraDevice>&)> changed,
                           int intervalMs = 300);
    ~CameraWatcher(); // no call after this returns
    CameraWatcher(const CameraWatcher&) = delete;
    CameraWatcher& operator=(const CameraWatcher&) = delete;

private:
    void run(std::string seen, std::vector<CameraDevice> devices);

    std::function<void(const std::vector<CameraDevice>&)> changed_;
    const int intervalMs_;
    std::mutex mutex_; // guards stopping_
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace zavrel::av

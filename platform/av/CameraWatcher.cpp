/*
 * Polls for camera changes on a thread of its own and hands the new list to a callback. The
 * constructor takes a first signature and device list and gives both to run, which keeps them as
 * locals. Each wake compares a fresh signature first, and enumerates devices when it differs. The
 * destructor sets stopping_, wakes the thread and joins it.
 */
#include "platform/av/CameraWatcher.h"

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <pthread.h>
#include <string_view>

namespace zavrel::av {
namespace {

// What the camera list depends on: the configuration and, for V4L2, the device nodes present.
std::string signature() {
    const CameraConfiguration c = CameraConfiguration::current();
    std::string s = std::to_string(int(c.kind)) + ":" + c.picture;
    if (c.kind != CameraKind::V4l2 && c.kind != CameraKind::Auto) return s;
    std::vector<std::string> names;
    if (DIR* dev = opendir("/dev")) {
        while (const dirent* e = readdir(dev))
            if (std::string_view(e->d_name).rfind("video", 0) == 0) names.emplace_back(e->d_name);
        closedir(dev);
    }
    // readdir promises no order, so without sorting the same nodes could give a different string.
    std::sort(names.begin(), names.end());
    for (const auto& n : names)
        s += "|" + n;
    return s;
}

} // namespace

CameraWatcher::CameraWatcher(std::function<void(const std::vector<CameraDevice>&)> changed, int intervalMs)
    : changed_(std::move(changed)), intervalMs_(intervalMs) {
    // What is offered now, before the thread starts: a change right after construction is heard.
    std::string seen = signature();
    // Listed after the signature: a change in between makes the next signature differ, so it is
    // found then.
    std::vector<CameraDevice> devices = cameraDevices();
    thread_ = std::thread([this, seen = std::move(seen), devices = std::move(devices)]() mutable {
        run(std::move(seen), std::move(devices));
    });
}

CameraWatcher::~CameraWatcher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void CameraWatcher::run(std::string seen, std::vector<CameraDevice> devices) {
    pthread_setname_np(pthread_self(), "camera-watch");
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(intervalMs_), [this] { return stopping_; })) {
        // Released while looking and calling back, so the destructor can set stopping_ meanwhile;
        // its join then waits for the callback to end.
        lock.unlock();
        const std::string now = signature();
        if (now != seen) {
            seen = now;
            std::vector<CameraDevice> current = cameraDevices();
            // A new signature can still give an equal list, which is not reported.
            if (current != devices) {
                devices = std::move(current);
                changed_(devices);
            }
        }
        lock.lock();
    }
}

} // namespace zavrel::av

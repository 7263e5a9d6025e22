/*
 * Owns one running camera and fans its pictures out to clients and one-shot still handlers. start,
 * stop and captureStill work on capture_ from the caller's thread, while cameraFrame and
 * cameraLost arrive from the capture with the session as its client. The two sides meet in
 * clients_ and stills_, which mutex_ guards.
 */
#include "platform/av/CaptureSession.h"

#include <algorithm>

#include "kit/base/tsk_debug.h"

namespace zavrel::av {

CaptureSession::~CaptureSession() {
    stop();
}

bool CaptureSession::start(const CameraDevice& device, const CameraFormat& format, std::string* why) {
    const auto report = [why](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    std::string problem;
    // Created before the running camera is touched, so a failure here leaves that one streaming.
    auto capture = createCameraCapture(device, &problem);
    if (!capture) return report(problem.empty() ? "The camera cannot be used" : problem);
    // The old device first: one that streams to one opener must be free for the new one (a device
    // asked again is reopened).
    std::unique_ptr<CameraCapture> previous = std::move(capture_);
    const std::optional<CameraDevice> previousDevice = device_;
    if (previous) previous->stop();
    device_ = device;
    format_ = format;
    if (capture->start(format, this) == 0) {
        capture_ = std::move(capture);
        return true;
    }
    // Kept before the fallback: the caller hears why the new device failed, even when the previous
    // one runs again.
    const std::string failed = capture->why().empty() ? "The camera cannot be opened" : capture->why();
    if (previous && previousDevice) {
        // Back to the camera that worked.
        auto again = createCameraCapture(*previousDevice);
        if (again && again->start(format, this) == 0) {
            capture_ = std::move(again);
            device_ = previousDevice;
        } else {
            TSK_DEBUG_WARN("the camera %s did not start again", previousDevice->uniqueId.c_str());
        }
    }
    return report(failed);
}

void CaptureSession::stop() {
    if (!capture_) return;
    // Done before taking mutex_: cameraFrame needs that mutex, so a stop that waits for a picture
    // in progress would hang if it were held here.
    capture_->stop(); // no picture arrives after this
    capture_.reset();
    std::lock_guard lock(mutex_);
    stills_.clear();
}

void CaptureSession::addClient(CameraClient* client) {
    std::lock_guard lock(mutex_);
    // Null is ignored, and a client added twice is stored once, so it gets each picture once.
    if (client && std::find(clients_.begin(), clients_.end(), client) == clients_.end())
        clients_.push_back(client);
}

void CaptureSession::removeClient(CameraClient* client) {
    std::lock_guard lock(mutex_);
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

bool CaptureSession::captureStill(std::function<void(const CameraFrame&)> handler) {
    if (!capture_ || !handler) return false;
    std::lock_guard lock(mutex_);
    stills_.push_back(std::move(handler));
    return true;
}

void CaptureSession::cameraFrame(const CameraFrame& frame) {
    std::lock_guard lock(mutex_);
    for (CameraClient* client : clients_)
        client->cameraFrame(frame);
    // Runs with mutex_ held, and it is not recursive: a handler must not call captureStill or
    // stop.
    for (auto& still : stills_)
        still(frame);
    stills_.clear();
}

void CaptureSession::cameraLost(const std::string& why) {
    std::lock_guard lock(mutex_);
    for (CameraClient* client : clients_)
        client->cameraLost(why);
    // Waiting handlers are dropped without being called.
    stills_.clear();
}

} // namespace zavrel::av

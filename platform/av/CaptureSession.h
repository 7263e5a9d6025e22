// One camera run shared by several clients: a preview, a recorder and stills see the same pictures,
// so the device is opened once (a V4L2 device streams to one opener only). Switching to another
// device keeps the clients; pictures of the new device may differ in size.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/av/Camera.h"

namespace zavrel::av {

class CaptureSession : private CameraClient {
public:
    CaptureSession() = default;
    ~CaptureSession() override; // stops
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // Opens the device and starts its pictures; false with *why when it cannot. A running device is
    // replaced (and taken back when the new one fails to start). Not on a capture thread.
    bool start(const CameraDevice& device, const CameraFormat& format, std::string* why = nullptr);
    // No picture reaches a client after this returns. Idempotent.
    void stop();
    bool isRunning() const { return capture_ != nullptr; }
    // The device running (or last asked for), none before the first start.
    std::optional<CameraDevice> device() const { return device_; }

    // Clients see each picture, and a lost device, on the capture thread. Removing waits for a picture
    // being handed to the client to end; a client must not add or remove clients from its callbacks.
    void addClient(CameraClient* client);
    void removeClient(CameraClient* client);

    // The next picture goes to the handler (once, on the capture thread, valid for the call); a
    // session that stops first drops it. False when not running.
    bool captureStill(std::function<void(const CameraFrame&)> handler);

    // Focus of the running device (a fixed focus, Locked, when it has no focus controls).
    bool supportsFocus() const { return capture_ && capture_->supportsFocus(); }
    FocusMode focusMode() const { return capture_ ? capture_->focusMode() : FocusMode::Locked; }
    bool setFocusMode(FocusMode mode) { return capture_ && capture_->setFocusMode(mode); }

private:
    void cameraFrame(const CameraFrame& frame) override;
    void cameraLost(const std::string& why) override;

    std::unique_ptr<CameraCapture> capture_; // caller's thread
    std::optional<CameraDevice> device_;     // caller's thread
    CameraFormat format_;                    // caller's thread
    // Held while a picture is handed out, so removing a client waits for it.
    std::mutex mutex_; // guards clients_, stills_
    std::vector<CameraClient*> clients_;
    std::vector<std::function<void(const CameraFrame&)>> stills_;
};

} // namespace zavrel::av

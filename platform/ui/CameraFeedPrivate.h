// Private: a camera's pictures brought to the main thread for a view. The capture thread keeps only
// the newest picture; one hand-over at most is on its way, so a slow screen costs dropped pictures,
// never a queue.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/av/Camera.h"
#include "platform/av/CaptureSession.h"
#include "platform/ui/CameraPreview.h"

namespace ui {

class CameraFeed {
public:
    // onFrame runs on the main thread with a picture valid for the call.
    explicit CameraFeed(std::function<void(const PlanarFrame&)> onFrame);
    ~CameraFeed();
    CameraFeed(const CameraFeed&) = delete;
    CameraFeed& operator=(const CameraFeed&) = delete;

    // The camera at that position, else the first one; none when the machine offers no camera.
    static bool findDevice(zavrel::av::CameraPosition position, zavrel::av::CameraDevice* out);

    // Opens the device and starts its pictures; false with *why set when it cannot.
    bool start(const zavrel::av::CameraDevice& device, std::string* why);
    // Shows the pictures of a session others share instead of opening a device.
    void attach(std::shared_ptr<zavrel::av::CaptureSession> session);
    // No picture is handed over after this returns. Idempotent.
    void stop();
    bool isRunning() const { return capture_ != nullptr || session_ != nullptr; }

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<zavrel::av::CameraCapture> capture_;
    std::shared_ptr<zavrel::av::CaptureSession> session_;
};

} // namespace ui

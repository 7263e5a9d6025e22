// The newest camera frame, copied on the capture thread and shown on the main thread: frames that
// arrive while one waits replace it, so the main thread never falls behind the camera.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/av/Camera.h"
#include "platform/ui/CameraPreview.h"

namespace zavrel::sharing {

class CameraFrameFeed {
public:
    // Capture thread: keeps a copy of the frame. True when the main thread needs a nudge (no frame
    // was waiting).
    bool take(const av::CameraFrame& frame);
    // Main thread: shows the newest frame in the preview.
    void showIn(ui::CameraPreview& preview);

private:
    std::mutex mutex_; // guards everything below
    std::vector<uint8_t> packed_;
    int width_ = 0, height_ = 0;
    av::PixelLayout layout_ = av::PixelLayout::NV12;
    bool posted_ = false;
};

} // namespace zavrel::sharing

// Capture from a V4L2 device, opened directly: Qt Multimedia 5 reaches cameras on Linux through a
// GStreamer pipeline that hands frames to the main thread in formats it picks, while the call needs
// frames on a capture thread with their strides. NV12 and I420 are taken as they come; YUYV, UYVY and
// MJPEG (what most USB cameras offer) are converted to I420 with libyuv.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/av/Camera.h"

namespace zavrel::av {

std::unique_ptr<CameraCapture> createV4l2CameraCapture(const std::string& path);

// The focus controls a V4L2 device offers: continuous auto focus (V4L2_CID_FOCUS_AUTO) and a
// one-shot auto focus (V4L2_CID_AUTO_FOCUS_START). V4L2 has no common control for a point of
// interest, so these focus on the whole picture.
struct V4l2FocusControls {
    bool continuousAuto = false, autoFocusStart = false;
    bool any() const { return continuousAuto || autoFocusStart; }
};
// The control values (id, value), in order, that put such a device into the mode; none when it
// cannot take that mode. A single focus falls back to continuous focusing on a device without a
// one-shot focus.
std::optional<std::vector<std::pair<uint32_t, int32_t>>> v4l2FocusSettings(const V4l2FocusControls& controls,
                                                                           FocusMode mode);

} // namespace zavrel::av

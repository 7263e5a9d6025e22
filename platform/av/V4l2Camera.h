// Capture from a V4L2 device, opened directly: Qt Multimedia 5 reaches cameras on Linux through a
// GStreamer pipeline that hands frames to the main thread in formats it picks, while the call needs
// frames on a capture thread with their strides. NV12 and I420 are taken as they come; YUYV, UYVY and
// MJPEG (what most USB cameras offer) are converted to I420 with libyuv.
#pragma once

#include <memory>
#include <string>

#include "platform/av/Camera.h"

namespace zavrel::av {

std::unique_ptr<CameraCapture> createV4l2CameraCapture(const std::string& path);

} // namespace zavrel::av

// The camera scanner of the contact screens (the buddy list and add-by-id).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/av/Camera.h"
#include "platform/qr/QrCode.h"
#include "platform/ui/Object.h"

namespace zavrel::contacts {

// Starts reading codes from `camera`; the first code reaches `onCode` on the main thread while `owner`
// lives; `onFrame`, when given, sees every frame on the capture thread (a preview). Null when there is
// no camera (the user is told) or it does not start.
std::unique_ptr<qr::QrCameraReader> startCodeScanner(const std::optional<av::CameraDevice>& camera,
                                                     const ui::Object& owner,
                                                     std::function<void(const std::string&)> onCode,
                                                     qr::QrCameraReader::FrameHandler onFrame = {},
                                                     const av::CameraFormat& format = {});

// The phone vibrates when a code is read; the desktop has no vibration: it is said once in the log.
// Returns whether this call said it.
bool vibrate();

} // namespace zavrel::contacts

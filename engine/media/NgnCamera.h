// Camera look-up and the call screen's local preview.
//
// One V4L2 device cannot be opened twice, so the preview does not run a capture of its own beside the
// camera producer's: while a producer captures, the preview shows the producer's own frames; while none
// does, the preview opens the front camera itself and gives it up as soon as a producer starts.
#pragma once

#include <memory>
#include <optional>

#include "platform/av/Camera.h"

namespace ui {
class View;
}

namespace zavrel::engine {

class NgnCamera {
public:
    // The first capture device at that position, in the system's order; when none is there, the first
    // device of all (the system's default); none on a machine without cameras. Any thread.
    static std::optional<zavrel::av::CameraDevice> cameraAtPosition(zavrel::av::CameraPosition position);
    static std::optional<zavrel::av::CameraDevice> frontFacingCamera();
    static std::optional<zavrel::av::CameraDevice> backCamera();

    // Main thread. Shows the local preview in the view (again: only re-laid out), moves it to another
    // view, or ends it (null). False when the preview needs the camera and it cannot be opened.
    static bool setPreview(std::shared_ptr<ui::View> view);
    // The view now showing the preview, if any (main thread).
    static std::shared_ptr<ui::View> previewView();

    // The camera producer's side (any thread): it is about to open a camera (the preview lets go of its
    // own capture first), it stopped capturing, and each of its frames.
    static void producerCaptureWillStart();
    static void producerCaptureDidStop();
    static void producerFrame(const zavrel::av::CameraFrame& frame, bool frontCamera);
};

} // namespace zavrel::engine

// The local preview: camera frames shown in a view of the call screen. Frames come from the capture
// thread, which makes each the picture the preview draws (the part that shows, at the view's pixels, in
// RGB, mirrored), so the main thread only copies it to the screen; one at a time goes to the main
// thread, and frames that arrive while one is on its way are dropped, so a preview that is not drawn
// costs one picture of memory.
#pragma once

#include <atomic>
#include <memory>

#include "platform/av/Camera.h"

namespace ui {
class CameraPreview;
class View;
} // namespace ui

namespace zavrel::engine {

class NgnLocalVideoPreview {
public:
    // Main thread: adds a camera preview filling the host view (and following its size).
    explicit NgnLocalVideoPreview(std::shared_ptr<ui::View> host);
    // Main thread: takes the preview out of the host.
    ~NgnLocalVideoPreview();
    NgnLocalVideoPreview(const NgnLocalVideoPreview&) = delete;
    NgnLocalVideoPreview& operator=(const NgnLocalVideoPreview&) = delete;

    // Any thread. False when the frame was dropped (the previous one is not shown yet) or is malformed.
    bool offer(const zavrel::av::CameraFrame& frame);
    // Any thread: a front camera's picture shows as in a mirror.
    void setMirrored(bool mirrored);

    const std::shared_ptr<ui::View>& host() const { return mHost; }
    // The view the frames are drawn in (a subview of the host).
    const std::shared_ptr<ui::CameraPreview>& preview() const { return mPreview; }
    uint64_t framesDropped() const;

private:
    struct Mailbox;
    std::shared_ptr<ui::View> mHost;
    std::shared_ptr<ui::CameraPreview> mPreview;
    std::shared_ptr<Mailbox> mMailbox; // shared with the frame on its way to the main thread
};

// Lets go of a view on the main thread: views are the main thread's, whichever thread drops the last
// reference to the object that held it.
void NgnReleaseOnMainThread(std::shared_ptr<void> object);

} // namespace zavrel::engine

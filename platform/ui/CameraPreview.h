// A view that shows the pictures a camera (or a decoder) hands it as planar YUV buffers, filling the
// view and keeping the picture's aspect (contentMode ScaleAspectFill unless set otherwise).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/VideoView.h"
#include "platform/ui/View.h"

namespace zavrel::av {
class CaptureSession;
}

namespace ui {

class CameraFeed;

enum class PlanarFormat { I420, NV12 };

// A picture in the caller's memory. I420: Y, U, V planes with a quarter-size U and V. NV12: Y and one
// plane of interleaved U and V at quarter size. Strides are in bytes per row, at least the width of
// their plane.
struct PlanarFrame {
    int width = 0, height = 0;
    PlanarFormat format = PlanarFormat::I420;
    const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int strides[3] = {0, 0, 0};
};

// The size a picture of frameWidth x frameHeight pixels is reduced to so that it still covers a view
// of viewPixels whatever the content mode: its aspect kept, never enlarged. The frame's own size for a
// view without size.
Size coveringPictureSize(int frameWidth, int frameHeight, Size viewPixels);
// Writes `from` at width x height (reduced, or copied at its own size) into `out` as packed planes of
// its own format: width x height bytes of Y, then the quarter-size chroma (chroma sizes rounded up).
// False for a malformed frame.
bool packPlanarFrame(const PlanarFrame& from, int width, int height, uint8_t* out);

// Any thread: the cut of `from` (a PictureCut, as VideoView.h tells) scaled to its drawn size, reduced
// or enlarged, in opaque RGB, turned as in a mirror when asked: a picture that CameraPreview::showPicture
// draws by copying. Null when malformed.
Image planarFrameToPicture(const PlanarFrame& from, const PictureCut& cut, bool mirrored);

class CameraPreview : public View {
public:
    CameraPreview();
    explicit CameraPreview(const Rect& frame);
    ~CameraPreview() override;

    // Copies the picture and shows it (main thread). A malformed frame is refused with a reason in
    // lastError() and the picture shown stays. `takenSize` is the camera's size of a picture reduced
    // before it came here (frameSize() reports it); empty when `frame` is the picture as taken.
    bool showFrame(const PlanarFrame& frame, Size takenSize = {});
    // Main thread: what of a frame of the camera's frameWidth x frameHeight shows in the view now (its
    // bounds, content mode and the screen's scale); empty when the view has no size or its content mode
    // is not one of the scaling ones.
    PictureCut pictureCut(int frameWidth, int frameHeight) const;
    // Main thread: shows a picture that planarFrameToPicture made from a frame of the camera's
    // `takenSize` with `cut` (mirrored: whether it was made mirrored). While the view's own cut and
    // mirroring are the same, it is drawn by copying its pixels; else the painter scales and turns it.
    bool showPicture(const Image& picture, Size takenSize, const PictureCut& cut, bool mirrored);
    const std::string& lastError() const { return error_; }
    // Nothing shown: the background shows through.
    void clear();
    // Shows the pictures of a camera session (shared with a recorder or stills) as they come, on the
    // main thread; null stops.
    void setSession(std::shared_ptr<zavrel::av::CaptureSession> session);
    // A front camera's picture is shown as in a mirror.
    void setMirrored(bool on);
    bool isMirrored() const { return mirrored_; }

    // The picture shown now as a still, as the camera took it (not mirrored); null before the first.
    Image currentImage() const;
    // Whether each frame is kept whole for currentImage() (the default). A view that never gives stills
    // (a call's self-view) keeps only the picture it draws: no full-size copy per frame.
    void setKeepsFrames(bool keep);

    // The size in pixels of the last picture as the camera took it, and how many were shown.
    Size frameSize() const;
    // The size in pixels of the picture kept for drawing: a frame given to showFrame reduced to cover
    // the view at the screen's scale, never enlarged; a picture given to showPicture as it was made, its
    // cut at the size it is drawn at (enlarged when the cut has fewer pixels than that).
    Size shownPictureSize() const;
    uint64_t framesShown() const { return shown_; }

protected:
    void drawRect(GraphicsContext& context, const Rect& rect) override;

private:
    struct Picture;
    void setUp();
    std::unique_ptr<Picture> picture_;
    std::unique_ptr<CameraFeed> feed_;
    std::string error_;
    bool mirrored_ = false;
    bool keepsFrames_ = true;
    uint64_t shown_ = 0;
};

} // namespace ui

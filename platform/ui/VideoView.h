// A view that shows a stream of decoded pictures handed over from another thread (a call's remote
// video). The picture fills the view keeping its aspect (contentMode ScaleAspectFill unless set
// otherwise) and is turned by its orientation, as the phone's image orientations turn an image.
//
// An upright picture is scaled on the thread that offers it, to the size in pixels it was last drawn
// at, so that drawing it only copies pixels.
//
// Back-pressure: one picture at most is on its way to the screen. A picture offered while the previous
// one has not been drawn yet is dropped, so a hidden view (or one whose window is not painted) costs
// one picture of memory and no conversions, whatever the frame rate.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/ui/View.h"

class QImage;
class QSize;

namespace ui {

// How the stored picture is turned for display: Left turns it a quarter counter-clockwise, Right a
// quarter clockwise, Down a half turn.
enum class ImageOrientation { Up, Down, Left, Right };

class VideoView : public View {
public:
    VideoView();
    explicit VideoView(const Rect& frame);
    ~VideoView() override;

    // Any thread; the caller keeps the view alive during the call. Copies one picture of 32-bit pixels
    // (bytes B, G, R, X in memory, `stride` bytes per row) and hands it to the main thread. False when it
    // was dropped (the previous one is not drawn yet) or is malformed.
    bool offerFrame(const uint8_t* bgrx, int width, int height, int stride, ImageOrientation orientation);
    // Any thread, the same one as offerReservedFrame: memory of the view's for the next picture (rows of
    // width x 4 bytes, B, G, R, X), so a decoder writes it there and nothing is copied; null while the
    // previous picture is not drawn yet, or for a malformed size. It stays the view's, reserved until
    // the next call of either.
    uint8_t* reserveFrame(int width, int height);
    // Hands the picture written into the reserved memory to the main thread, as offerFrame does. False
    // when nothing is reserved (or the previous picture is not drawn yet: dropped, reserved again).
    bool offerReservedFrame(ImageOrientation orientation);

    // Main thread. Turns the picture shown (and later ones offered with their own orientation).
    void setImageOrientation(ImageOrientation orientation);
    ImageOrientation imageOrientation() const { return orientation_; }
    // Main thread: nothing shown; the background shows through.
    void clear();

    // The picture shown: the size in pixels (unturned) it came in, and where it is drawn in the view's
    // coordinates.
    Size imageSize() const;
    Rect displayedRect() const;
    bool hasImage() const;
    // Main thread: the size in pixels of the picture kept for drawing (after the offering thread scaled
    // it to the size it is drawn at).
    Size shownPictureSize() const;

    // Counters for tests and statistics (any thread).
    bool hasPendingFrame() const { return pending_.load(); }
    uint64_t framesDrawn() const { return drawn_.load(); }
    uint64_t framesDropped() const { return dropped_.load(); }

protected:
    void drawRect(GraphicsContext& context, const Rect& rect) override;

private:
    struct Pictures;
    void setUp();
    void takeIncoming();
    // Hands image (a picture that came in at `size`) to the main thread (pending_ already set). False
    // when the view is going.
    bool handOver(QImage image, QSize size, ImageOrientation orientation);
    std::shared_ptr<Pictures> pictures_; // shared with pictures on their way to the main thread
    ImageOrientation orientation_ = ImageOrientation::Up;
    std::atomic<bool> pending_{false}; // a picture was handed over and is not drawn yet
    std::atomic<uint64_t> drawn_{0}, dropped_{0};
};

// Where a picture of `content` size, shown turned by `orientation`, lies in `bounds` for the content
// mode (aspect fill centres and overflows, aspect fit centres inside, scale-to-fill stretches).
Rect videoDisplayRect(Size content, ImageOrientation orientation, const Rect& bounds, ContentMode mode);

} // namespace ui

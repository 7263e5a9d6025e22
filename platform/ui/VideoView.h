// A view that shows a stream of decoded pictures handed over from another thread (a call's remote
// video). The picture fills the view keeping its aspect (contentMode ScaleAspectFill unless set
// otherwise) and is turned by its orientation, as the phone's image orientations turn an image.
//
// An upright picture is cut on the thread that offers it to the part that showed when the view was
// last drawn (an aspect-filled picture overflows the view) and scaled there to the size in pixels that
// part is drawn at, so that drawing it only copies pixels. It is never made into more pixels than the
// picture has: a part drawn larger (a view zoomed in) comes at its own size and the painter enlarges it.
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

// What of a picture a view shows: the picture's part in its pixels (even offsets, as planar chroma
// needs), and the size in pixels a picture of that part is made at, reduced or enlarged: the pixels the
// part covers in the view, or fewer where the painter is left to enlarge it.
struct PictureCut {
    int x = 0, y = 0, width = 0, height = 0;
    int drawnWidth = 0, drawnHeight = 0;
    bool isEmpty() const { return width <= 0 || height <= 0 || drawnWidth <= 0 || drawnHeight <= 0; }
    bool operator==(const PictureCut&) const = default;
};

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
    // Main thread: the size in pixels of the picture kept for drawing (after the offering thread cut it
    // to the part that shows and scaled it, no larger than the picture came).
    Size shownPictureSize() const;

    // Counters for tests and statistics (any thread).
    bool hasPendingFrame() const { return pending_.load(); }
    uint64_t framesDrawn() const { return drawn_.load(); }
    uint64_t framesDropped() const { return dropped_.load(); }
    // How many times memory for a picture was allocated: steady while pictures of one size keep coming,
    // as the memory of those drawn before is written again.
    uint64_t picturesAllocated() const;

protected:
    void drawRect(GraphicsContext& context, const Rect& rect) override;

private:
    friend class VideoViewPrivate;
    struct Pictures;
    void setUp();
    // Whether the picture shown is drawn as it was made, upright on whole pixels (`where`, points of
    // the bounds): the view as it is, with `made` what later pictures are made into. False when it is
    // turned, or was made for the view as it was.
    bool drawsAsMade(Rect* where, PictureCut* made) const;
    void takeIncoming();
    // Hands image (`cut` of a picture that came in at `size`, all of it when empty) to the main thread
    // (pending_ already set). False when the view is going.
    bool handOver(QImage image, QSize size, const PictureCut& cut, ImageOrientation orientation);
    std::shared_ptr<Pictures> pictures_; // shared with pictures on their way to the main thread
    ImageOrientation orientation_ = ImageOrientation::Up;
    std::atomic<bool> pending_{false}; // a picture was handed over and is not drawn yet
    std::atomic<uint64_t> drawn_{0}, dropped_{0};
};

// Where a picture of `content` size, shown turned by `orientation`, lies in `bounds` for the content
// mode (aspect fill centres and overflows, aspect fit centres inside, scale-to-fill stretches).
Rect videoDisplayRect(Size content, ImageOrientation orientation, const Rect& bounds, ContentMode mode);
// What of an upright picture of pictureWidth x pictureHeight shows in a view of that size (in points)
// for the content mode at the screen's scale: the part inside the view and the pixels it covers there;
// `where` gets that part's rectangle in the view, on whole pixels. Empty for a view or picture without
// size, or a content mode that does not scale.
PictureCut visiblePictureCut(int pictureWidth, int pictureHeight, Size view, ContentMode mode,
                             Rect* where = nullptr);

} // namespace ui

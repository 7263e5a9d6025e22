// The video view: a picture is copied into a QImage on the decoding thread (an upright one cut there to
// the part that showed when the view was last drawn and scaled to the pixels that part covered, never
// to more than the picture has), passed to the main thread by a queued call and drawn there: an upright
// call's main thread only copies pixels; a turned picture, or a part drawn larger than it came (a view
// zoomed in), is turned and scaled at paint time.
#include "platform/ui/VideoView.h"

#include <QCoreApplication>
#include <QImage>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <libyuv/scale_argb.h>
#include <mutex>
#include <utility>

#include "platform/ui/GraphicsPrivate.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewPrivate.h"

namespace ui {

struct VideoView::Pictures {
    std::mutex mutex;
    QImage incoming;                                             // guarded by mutex
    ImageOrientation incomingOrientation = ImageOrientation::Up; // guarded by mutex
    QSize incomingSize;     // guarded by mutex: the size the incoming picture came in, before scaling
    PictureCut incomingCut; // guarded by mutex: the part of it the incoming picture holds (empty: all)
    QImage shown;           // main thread
    QSize shownSize;        // main thread: the size shown came in
    PictureCut shownCut;    // main thread: the part of that picture shown holds (empty: all of it)
    QImage spare;           // guarded by mutex: the picture shown before, its memory reused for the next one
    QImage reserved;        // the reserving thread's: memory given out for the next picture
    bool fresh = false;     // main thread: shown is not drawn yet
    // Guarded by mutex, as of the last drawing (empty before, or when that was turned): what an upright
    // picture of targetSize is made into, its part that shows and the size that part is scaled to.
    QSize targetSize;
    PictureCut target;
    std::atomic<uint64_t> allocated{0};

    // Memory for a picture of that size: the picture shown before when it fits, else new.
    QImage blank(int width, int height) {
        QImage image;
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (spare.width() == width && spare.height() == height) image = std::move(spare);
            spare = QImage();
        }
        // Opaque and premultiplied once every X byte is set: the painter's own format, converted to nothing.
        if (image.isNull()) {
            image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
            ++allocated;
        }
        return image;
    }
    // What an upright picture of width x height is made into: empty (all of it, as it came) until the
    // view was drawn upright with a picture of that size.
    PictureCut cutFor(int width, int height) {
        std::lock_guard<std::mutex> guard(mutex);
        const PictureCut& c = target;
        if (targetSize != QSize(width, height) || c.isEmpty() || c.x < 0 || c.y < 0 ||
            c.x + c.width > width || c.y + c.height > height ||
            int64_t(c.drawnWidth) * c.drawnHeight > int64_t(width) * height)
            return {};
        return c;
    }
};

namespace {

bool turnsQuarter(ImageOrientation o) {
    return o == ImageOrientation::Left || o == ImageOrientation::Right;
}

double degreesOf(ImageOrientation o) {
    switch (o) {
    case ImageOrientation::Up:
        return 0;
    case ImageOrientation::Down:
        return 180;
    case ImageOrientation::Left:
        return -90;
    case ImageOrientation::Right:
        return 90;
    }
    return 0;
}

// Sets every pixel's X byte: the picture is drawn as opaque RGB.
void makeOpaque(QImage& image) {
    const int width = image.width(), height = image.height();
    for (int row = 0; row < height; ++row) {
        auto* out = reinterpret_cast<uint32_t*>(image.scanLine(row));
        for (int col = 0; col < width; ++col)
            out[col] |= 0xFF000000u;
    }
}

// What an upright picture of width x height is made into for the part of it that shows: that part at
// the pixels it covers, but never more pixels than the picture has. A part drawn larger (a view zoomed
// in) comes at its own size, which the painter enlarges.
PictureCut madeFor(PictureCut cut, int width, int height) {
    if (int64_t(cut.drawnWidth) * cut.drawnHeight > int64_t(width) * height) {
        cut.drawnWidth = std::min(cut.drawnWidth, cut.width);
        cut.drawnHeight = std::min(cut.drawnHeight, cut.height);
    }
    return cut;
}

bool scalesContent(ContentMode mode) {
    return mode == ContentMode::ScaleAspectFill || mode == ContentMode::ScaleAspectFit ||
           mode == ContentMode::ScaleToFill;
}

// Copies rows of bgrx pixels into image (of the same size), each made opaque while it is in the cache.
void copyOpaque(const uint8_t* bgrx, int stride, QImage& image) {
    const int width = image.width(), height = image.height();
    for (int row = 0; row < height; ++row) {
        auto* out = reinterpret_cast<uint32_t*>(image.scanLine(row));
        memcpy(out, bgrx + size_t(row) * size_t(stride), size_t(width) * 4);
        for (int col = 0; col < width; ++col)
            out[col] |= 0xFF000000u;
    }
}

// Writes `cut` of a picture (all of it when empty) into image, at image's size.
void makePicture(const uint8_t* bgrx, int width, int height, int stride, const PictureCut& cut,
                 QImage& image) {
    if (!cut.isEmpty()) {
        bgrx += size_t(cut.y) * size_t(stride) + size_t(cut.x) * 4;
        width = cut.width;
        height = cut.height;
    }
    if (image.width() == width && image.height() == height) {
        copyOpaque(bgrx, stride, image);
        return;
    }
    libyuv::ARGBScale(bgrx, stride, width, height, image.bits(), int(image.bytesPerLine()), image.width(),
                      image.height(), libyuv::kFilterBilinear);
    makeOpaque(image);
}

} // namespace

PictureCut visiblePictureCut(int pictureWidth, int pictureHeight, Size view, ContentMode mode, Rect* where) {
    if (pictureWidth <= 0 || pictureHeight <= 0 || view.width <= 0 || view.height <= 0 ||
        !scalesContent(mode))
        return {};
    const Rect bounds({}, view);
    const Rect d =
        videoDisplayRect({double(pictureWidth), double(pictureHeight)}, ImageOrientation::Up, bounds, mode);
    const double left = std::max(d.x(), 0.0), top = std::max(d.y(), 0.0);
    const double right = std::min(d.x() + d.width(), view.width),
                 bottom = std::min(d.y() + d.height(), view.height);
    if (right <= left || bottom <= top) return {};
    const double s = scale();
    PictureCut cut;
    cut.drawnWidth = std::max(1, int(std::lround((right - left) * s)));
    cut.drawnHeight = std::max(1, int(std::lround((bottom - top) * s)));
    cut.x = std::clamp(int((left - d.x()) / d.width() * pictureWidth), 0, pictureWidth - 1) & ~1;
    cut.y = std::clamp(int((top - d.y()) / d.height() * pictureHeight), 0, pictureHeight - 1) & ~1;
    cut.width =
        std::clamp(int(std::lround((right - left) / d.width() * pictureWidth)), 1, pictureWidth - cut.x);
    cut.height =
        std::clamp(int(std::lround((bottom - top) / d.height() * pictureHeight)), 1, pictureHeight - cut.y);
    if (where)
        *where =
            Rect(std::round(left * s) / s, std::round(top * s) / s, cut.drawnWidth / s, cut.drawnHeight / s);
    return cut;
}

Rect videoDisplayRect(Size content, ImageOrientation orientation, const Rect& bounds, ContentMode mode) {
    if (content.width <= 0 || content.height <= 0) return {};
    const double cw = turnsQuarter(orientation) ? content.height : content.width;
    const double ch = turnsQuarter(orientation) ? content.width : content.height;
    if (mode == ContentMode::ScaleToFill) return bounds;
    const double sx = bounds.width() / cw, sy = bounds.height() / ch;
    const double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
    const double w = cw * s, h = ch * s;
    return Rect(bounds.x() + (bounds.width() - w) / 2, bounds.y() + (bounds.height() - h) / 2, w, h);
}

class VideoViewPrivate : public ViewPrivate {
public:
    // A picture copied pixel for pixel covers its pixels whole: the black is filled only around it.
    QRectF opaqueContentRect() const override {
        const auto* view = static_cast<const VideoView*>(q);
        Rect where;
        PictureCut made;
        if (!view->drawsAsMade(&where, &made)) return {};
        const double s = scale();
        const QRectF px((where.x() - view->bounds().x()) * s, (where.y() - view->bounds().y()) * s,
                        where.width() * s, where.height() * s);
        if (view->pictures_->shown.size() != px.size().toSize()) return {}; // enlarged: edges may blend
        return px;
    }
};

VideoView::VideoView() : View(std::make_unique<VideoViewPrivate>()) {
    setUp();
}
VideoView::VideoView(const Rect& frame) : VideoView() {
    setFrame(frame);
}
VideoView::~VideoView() = default;

void VideoView::setUp() {
    pictures_ = std::make_shared<Pictures>();
    setBackgroundColor(Color::black());
    setContentMode(ContentMode::ScaleAspectFill);
}

bool VideoView::offerFrame(const uint8_t* bgrx, int width, int height, int stride,
                           ImageOrientation orientation) {
    if (!bgrx || width <= 0 || height <= 0 || width > 8192 || height > 8192 || stride < width * 4)
        return false;
    if (pending_.exchange(true)) {
        ++dropped_;
        return false;
    }
    const PictureCut cut =
        orientation == ImageOrientation::Up ? pictures_->cutFor(width, height) : PictureCut{};
    QImage image =
        cut.isEmpty() ? pictures_->blank(width, height) : pictures_->blank(cut.drawnWidth, cut.drawnHeight);
    if (image.isNull()) {
        pending_ = false;
        return false;
    }
    makePicture(bgrx, width, height, stride, cut, image);
    return handOver(std::move(image), QSize(width, height), cut, orientation);
}

uint8_t* VideoView::reserveFrame(int width, int height) {
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192 || pending_) return nullptr;
    QImage& image = pictures_->reserved;
    if (image.width() != width || image.height() != height) {
        image = QImage();
        std::lock_guard<std::mutex> guard(pictures_->mutex);
        if (pictures_->spare.width() == width && pictures_->spare.height() == height)
            image = std::move(pictures_->spare);
        pictures_->spare = QImage();
    }
    if (image.isNull()) {
        image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
        ++pictures_->allocated;
    }
    // Rows without padding, as the writer is told.
    if (image.isNull() || image.bytesPerLine() != qsizetype(width) * 4) {
        image = QImage();
        return nullptr;
    }
    return image.bits();
}

bool VideoView::offerReservedFrame(ImageOrientation orientation) {
    QImage& image = pictures_->reserved;
    if (image.isNull()) return false;
    if (pending_.exchange(true)) {
        ++dropped_;
        return false;
    }
    const QSize size = image.size();
    const PictureCut cut =
        orientation == ImageOrientation::Up ? pictures_->cutFor(size.width(), size.height()) : PictureCut{};
    if (cut.isEmpty() || cut == PictureCut{0, 0, size.width(), size.height(), size.width(), size.height()}) {
        makeOpaque(image);
        return handOver(std::exchange(image, QImage()), size, cut, orientation);
    }
    // Cut and scaled into a picture of its own: the reserved memory stays the decoder's for the next one.
    QImage made = pictures_->blank(cut.drawnWidth, cut.drawnHeight);
    if (made.isNull()) {
        pending_ = false;
        return false;
    }
    makePicture(image.constBits(), size.width(), size.height(), int(image.bytesPerLine()), cut, made);
    return handOver(std::move(made), size, cut, orientation);
}

bool VideoView::handOver(QImage image, QSize size, const PictureCut& cut, ImageOrientation orientation) {
    std::weak_ptr<View> self = weak_from_this();
    QCoreApplication* app = QCoreApplication::instance();
    if (self.expired() || !app) {
        pending_ = false;
        ++dropped_;
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(pictures_->mutex);
        pictures_->incoming = std::move(image);
        pictures_->incomingSize = size;
        pictures_->incomingCut = cut;
        pictures_->incomingOrientation = orientation;
    }
    QMetaObject::invokeMethod(
        app,
        [self] {
            if (auto view = self.lock()) static_cast<VideoView*>(view.get())->takeIncoming();
        },
        Qt::QueuedConnection);
    return true;
}

void VideoView::takeIncoming() {
    {
        std::lock_guard<std::mutex> guard(pictures_->mutex);
        if (pictures_->incoming.isNull()) return;
        pictures_->spare = std::move(pictures_->shown);
        pictures_->shown = std::move(pictures_->incoming);
        pictures_->shownSize = pictures_->incomingSize;
        pictures_->shownCut = pictures_->incomingCut;
        pictures_->incoming = QImage();
        orientation_ = pictures_->incomingOrientation;
    }
    pictures_->fresh = true;
    setNeedsDisplay();
}

void VideoView::setImageOrientation(ImageOrientation orientation) {
    if (orientation == orientation_) return;
    orientation_ = orientation;
    setNeedsDisplay();
}

void VideoView::clear() {
    {
        std::lock_guard<std::mutex> guard(pictures_->mutex);
        pictures_->incoming = QImage();
        pictures_->spare = QImage();
    }
    pictures_->shown = QImage();
    pictures_->shownCut = {};
    pending_ = false;
    setNeedsDisplay();
}

Size VideoView::imageSize() const {
    if (pictures_->shown.isNull()) return {};
    return {double(pictures_->shownSize.width()), double(pictures_->shownSize.height())};
}

Size VideoView::shownPictureSize() const {
    return {double(pictures_->shown.width()), double(pictures_->shown.height())};
}

bool VideoView::hasImage() const {
    return !pictures_->shown.isNull();
}

Rect VideoView::displayedRect() const {
    return videoDisplayRect(imageSize(), orientation_, Rect({}, bounds().size), contentMode());
}

bool VideoView::drawsAsMade(Rect* where, PictureCut* made) const {
    const QSize size = pictures_->shownSize;
    *made = {};
    if (pictures_->shown.isNull()) return false;
    const PictureCut cut =
        orientation_ == ImageOrientation::Up
            ? visiblePictureCut(size.width(), size.height(), bounds().size, contentMode(), where)
            : PictureCut{};
    *made = cut.isEmpty() ? cut : madeFor(cut, size.width(), size.height());
    return !made->isEmpty() && pictures_->shownCut == *made;
}

void VideoView::drawRect(GraphicsContext& context, const Rect& rect) {
    (void)rect;
    const QImage& shown = pictures_->shown;
    const QSize size = pictures_->shownSize;
    PictureCut made; // what later upright pictures of this size are made into
    if (!shown.isNull()) {
        Rect where;
        if (drawsAsMade(&where, &made)) {
            // Made for the view as it is: at its own size on whole pixels the painter copies it; a part
            // that came smaller than it is drawn (a zoomed view) the painter enlarges.
            context.drawImage(imageFromQImage(shown), where);
        } else {
            // Turned (the painter turns and scales it in one pass), or made for the view as it was: its
            // part is drawn where that part lies now, until the next picture.
            const Rect r = displayedRect();
            // Unturned, the picture's sides swap for a quarter turn.
            const double w = turnsQuarter(orientation_) ? r.height() : r.width();
            const double h = turnsQuarter(orientation_) ? r.width() : r.height();
            const PictureCut& c = pictures_->shownCut;
            const double sx = w / size.width(), sy = h / size.height();
            const Rect part = c.isEmpty()
                                  ? Rect(-w / 2, -h / 2, w, h)
                                  : Rect(-w / 2 + c.x * sx, -h / 2 + c.y * sy, c.width * sx, c.height * sy);
            context.save();
            context.translate(r.x() + r.width() / 2, r.y() + r.height() / 2);
            context.rotate(degreesOf(orientation_));
            context.drawImage(imageFromQImage(shown), part);
            context.restore();
        }
        if (pictures_->fresh) ++drawn_;
    }
    pictures_->fresh = false;
    std::lock_guard<std::mutex> guard(pictures_->mutex);
    if (!shown.isNull()) {
        pictures_->targetSize = made.isEmpty() ? QSize() : size;
        pictures_->target = made;
    }
    // Drawn (or nothing to draw): the next picture may come, unless one is still on its way.
    if (pictures_->incoming.isNull()) pending_ = false;
}

uint64_t VideoView::picturesAllocated() const {
    return pictures_->allocated.load();
}

} // namespace ui

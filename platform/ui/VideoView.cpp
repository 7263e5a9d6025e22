// The video view: a picture is copied into a QImage on the decoding thread (an upright one scaled there
// to the size it was last drawn at), passed to the main thread by a queued call and drawn there: an
// upright call's main thread only copies pixels; a turned picture is turned and scaled at paint time.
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

namespace ui {

struct VideoView::Pictures {
    std::mutex mutex;
    QImage incoming;                                             // guarded by mutex
    ImageOrientation incomingOrientation = ImageOrientation::Up; // guarded by mutex
    QSize incomingSize; // guarded by mutex: the size the incoming picture came in, before scaling
    QImage shown;       // main thread
    QSize shownSize;    // main thread: the size shown came in
    QImage spare;       // guarded by mutex: the picture shown before, its memory reused for the next one
    QImage reserved;    // the reserving thread's: memory given out for the next picture
    bool fresh = false; // main thread: shown is not drawn yet
    // The size in pixels (unturned) the picture was last drawn at; 0 before the first drawing.
    std::atomic<int> drawnWidth{0}, drawnHeight{0};

    // Memory for a picture of that size: the picture shown before when it fits, else new.
    QImage blank(int width, int height) {
        QImage image;
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (spare.width() == width && spare.height() == height) image = std::move(spare);
            spare = QImage();
        }
        // Opaque and premultiplied once every X byte is set: the painter's own format, converted to nothing.
        if (image.isNull()) image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
        return image;
    }
    // The size a picture of width x height is handed over at: the size it is drawn at, once known.
    QSize target(int width, int height) const {
        const int w = drawnWidth.load(), h = drawnHeight.load();
        return w > 0 && h > 0 && w <= 8192 && h <= 8192 ? QSize(w, h) : QSize(width, height);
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

} // namespace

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

VideoView::VideoView() {
    setUp();
}
VideoView::VideoView(const Rect& frame) : View(frame) {
    setUp();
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
    const QSize size = pictures_->target(width, height);
    QImage image = pictures_->blank(size.width(), size.height());
    if (image.isNull()) {
        pending_ = false;
        return false;
    }
    if (size == QSize(width, height)) {
        // Each row made opaque while it is still in the cache.
        for (int row = 0; row < height; ++row) {
            auto* out = reinterpret_cast<uint32_t*>(image.scanLine(row));
            memcpy(out, bgrx + size_t(row) * size_t(stride), size_t(width) * 4);
            for (int col = 0; col < width; ++col)
                out[col] |= 0xFF000000u;
        }
    } else {
        libyuv::ARGBScale(bgrx, stride, width, height, image.bits(), int(image.bytesPerLine()), size.width(),
                          size.height(), libyuv::kFilterBilinear);
        makeOpaque(image);
    }
    return handOver(std::move(image), QSize(width, height), orientation);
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
    if (image.isNull()) image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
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
    const QSize size = pictures_->target(image.width(), image.height());
    if (size == image.size()) {
        makeOpaque(image);
        return handOver(std::exchange(image, QImage()), size, orientation);
    }
    // Scaled into a picture of its own: the reserved memory stays the decoder's for the next one.
    QImage scaled = pictures_->blank(size.width(), size.height());
    if (scaled.isNull()) {
        pending_ = false;
        return false;
    }
    libyuv::ARGBScale(image.constBits(), int(image.bytesPerLine()), image.width(), image.height(),
                      scaled.bits(), int(scaled.bytesPerLine()), size.width(), size.height(),
                      libyuv::kFilterBilinear);
    makeOpaque(scaled);
    return handOver(std::move(scaled), image.size(), orientation);
}

bool VideoView::handOver(QImage image, QSize size, ImageOrientation orientation) {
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

void VideoView::drawRect(GraphicsContext& context, const Rect& rect) {
    (void)rect;
    const QImage& shown = pictures_->shown;
    if (!shown.isNull()) {
        const Rect r = displayedRect();
        // Unturned, the picture's sides swap for a quarter turn.
        const double w = turnsQuarter(orientation_) ? r.height() : r.width();
        const double h = turnsQuarter(orientation_) ? r.width() : r.height();
        // Later upright pictures come at the size in pixels they are drawn at. A turned one is turned
        // by the painter anyway, which scales it in the same pass: it comes as it was decoded.
        const double s = scale();
        const int pw = std::max(1, int(std::lround(w * s))), ph = std::max(1, int(std::lround(h * s)));
        const bool upright = orientation_ == ImageOrientation::Up;
        pictures_->drawnWidth = upright ? pw : 0;
        pictures_->drawnHeight = upright ? ph : 0;
        if (orientation_ == ImageOrientation::Up && shown.width() == pw && shown.height() == ph) {
            // On whole pixels at its own size: the painter copies it.
            context.drawImage(imageFromQImage(shown),
                              Rect(std::round(r.x() * s) / s, std::round(r.y() * s) / s, pw / s, ph / s));
        } else {
            context.save();
            context.translate(r.x() + r.width() / 2, r.y() + r.height() / 2);
            context.rotate(degreesOf(orientation_));
            context.drawImage(imageFromQImage(shown), Rect(-w / 2, -h / 2, w, h));
            context.restore();
        }
        if (pictures_->fresh) ++drawn_;
    }
    pictures_->fresh = false;
    // Drawn (or nothing to draw): the next picture may come, unless one is still on its way.
    std::lock_guard<std::mutex> guard(pictures_->mutex);
    if (pictures_->incoming.isNull()) pending_ = false;
}

} // namespace ui

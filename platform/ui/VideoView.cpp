// The video view: a picture is copied into a QImage on the decoding thread, passed to the main thread
// by a queued call and drawn turned and scaled at paint time.
#include "platform/ui/VideoView.h"

#include <QCoreApplication>
#include <QImage>
#include <QMetaObject>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/ui/GraphicsPrivate.h"

namespace ui {

struct VideoView::Pictures {
    std::mutex mutex;
    QImage incoming;                                             // guarded by mutex
    ImageOrientation incomingOrientation = ImageOrientation::Up; // guarded by mutex
    QImage shown;                                                // main thread
    QImage spare;       // guarded by mutex: the picture shown before, its memory reused for the next one
    QImage reserved;    // the reserving thread's: memory given out for the next picture
    bool fresh = false; // main thread: shown is not drawn yet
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
    // Opaque and premultiplied already, the painter's own format: drawing converts nothing. The memory
    // of the picture shown before is filled again when it fits: no allocation and page faults per frame.
    QImage image;
    {
        std::lock_guard<std::mutex> guard(pictures_->mutex);
        if (pictures_->spare.width() == width && pictures_->spare.height() == height)
            image = std::move(pictures_->spare);
        pictures_->spare = QImage();
    }
    if (image.isNull()) image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        pending_ = false;
        return false;
    }
    for (int row = 0; row < height; ++row) {
        auto* out = reinterpret_cast<uint32_t*>(image.scanLine(row));
        memcpy(out, bgrx + size_t(row) * size_t(stride), size_t(width) * 4);
        for (int col = 0; col < width; ++col)
            out[col] |= 0xFF000000u;
    }
    return handOver(std::move(image), orientation);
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
    const int width = image.width(), height = image.height();
    for (int row = 0; row < height; ++row) {
        auto* out = reinterpret_cast<uint32_t*>(image.scanLine(row));
        for (int col = 0; col < width; ++col)
            out[col] |= 0xFF000000u;
    }
    return handOver(std::exchange(image, QImage()), orientation);
}

bool VideoView::handOver(QImage image, ImageOrientation orientation) {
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
        context.save();
        context.translate(r.x() + r.width() / 2, r.y() + r.height() / 2);
        context.rotate(degreesOf(orientation_));
        context.drawImage(imageFromQImage(shown), Rect(-w / 2, -h / 2, w, h));
        context.restore();
        if (pictures_->fresh) ++drawn_;
    }
    pictures_->fresh = false;
    // Drawn (or nothing to draw): the next picture may come, unless one is still on its way.
    std::lock_guard<std::mutex> guard(pictures_->mutex);
    if (pictures_->incoming.isNull()) pending_ = false;
}

} // namespace ui

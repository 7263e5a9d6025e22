// The camera preview: each frame is kept as it came (for a full-size still on demand) and reduced to
// the view's pixels while it is turned into RGB, so a small self-view costs little per frame. A call's
// self-view is handed pictures already made for it on the camera's thread and only copies them.
#include "platform/ui/CameraPreview.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/ui/CameraFeedPrivate.h"
#include "platform/ui/GraphicsPrivate.h"
#include "platform/ui/Ui.h"
#include "platform/ui/VideoFramePrivate.h"
#include "platform/ui/VideoView.h"

namespace ui {

namespace {

// A planar picture in memory of its own, rows packed: the last frame as the camera gave it, or that
// frame reduced for the screen. Buffers are reused while the size stays.
struct OwnedPlanes {
    int width = 0, height = 0;
    PlanarFormat format = PlanarFormat::I420;
    std::vector<uint8_t> data[3];
    int strides[3] = {0, 0, 0};

    void resize(int w, int h, PlanarFormat f) {
        width = w;
        height = h;
        format = f;
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        const bool i420 = f == PlanarFormat::I420;
        const int rows[3] = {h, ch, i420 ? ch : 0};
        strides[0] = w;
        strides[1] = i420 ? cw : cw * 2;
        strides[2] = i420 ? cw : 0;
        for (int i = 0; i < 3; ++i)
            data[i].resize(size_t(strides[i]) * size_t(rows[i]));
    }
    const uint8_t* plane(int i) const { return data[i].empty() ? nullptr : data[i].data(); }
    uint8_t* plane(int i) { return data[i].empty() ? nullptr : data[i].data(); }
    PlanarFrame view() const {
        PlanarFrame f;
        f.width = width;
        f.height = height;
        f.format = format;
        for (int i = 0; i < 3; ++i) {
            f.planes[i] = plane(i);
            f.strides[i] = strides[i];
        }
        return f;
    }
    // Only the size and format stay.
    void release() {
        for (auto& d : data)
            std::vector<uint8_t>().swap(d);
    }
};

// Why the frame cannot be read, or empty when it can.
std::string checkFrame(const PlanarFrame& f) {
    if (f.width <= 0 || f.height <= 0) return "The frame has no size";
    if (f.width > 16384 || f.height > 16384) return "The frame is too large";
    const int chromaWidth = (f.width + 1) / 2;
    const int planes = f.format == PlanarFormat::I420 ? 3 : 2;
    const int minStride[3] = {f.width, f.format == PlanarFormat::I420 ? chromaWidth : chromaWidth * 2,
                              chromaWidth};
    for (int i = 0; i < planes; ++i) {
        if (!f.planes[i]) return "A plane of the frame is missing";
        if (f.strides[i] < minStride[i]) return "A stride of the frame is shorter than its row";
    }
    return {};
}

void copyFrame(const PlanarFrame& f, OwnedPlanes& to) {
    to.resize(f.width, f.height, f.format);
    const int cw = (f.width + 1) / 2, ch = (f.height + 1) / 2;
    libyuv::CopyPlane(f.planes[0], f.strides[0], to.plane(0), to.strides[0], f.width, f.height);
    if (f.format == PlanarFormat::I420) {
        libyuv::CopyPlane(f.planes[1], f.strides[1], to.plane(1), to.strides[1], cw, ch);
        libyuv::CopyPlane(f.planes[2], f.strides[2], to.plane(2), to.strides[2], cw, ch);
    } else {
        libyuv::CopyPlane(f.planes[1], f.strides[1], to.plane(1), to.strides[1], cw * 2, ch);
    }
}

// `from` at width x height into the planes of `to` (the third unused for NV12), in from's format.
bool scaleInto(const PlanarFrame& from, uint8_t* const to[3], const int toStrides[3], int width, int height) {
    if (from.format == PlanarFormat::I420)
        return libyuv::I420Scale(from.planes[0], from.strides[0], from.planes[1], from.strides[1],
                                 from.planes[2], from.strides[2], from.width, from.height, to[0],
                                 toStrides[0], to[1], toStrides[1], to[2], toStrides[2], width, height,
                                 libyuv::kFilterBox) == 0;
    return libyuv::NV12Scale(from.planes[0], from.strides[0], from.planes[1], from.strides[1], from.width,
                             from.height, to[0], toStrides[0], to[1], toStrides[1], width, height,
                             libyuv::kFilterBox) == 0;
}

bool scalePlanes(const PlanarFrame& from, OwnedPlanes& to, int width, int height) {
    to.resize(width, height, from.format);
    uint8_t* const planes[3] = {to.plane(0), to.plane(1), to.plane(2)};
    return scaleInto(from, planes, to.strides, width, height);
}

bool toRgb(const PlanarFrame& from, QImage& to) {
    // Opaque pixels are already premultiplied: in the painter's own format nothing is copied at paint.
    if (to.size() != QSize(from.width, from.height) || to.format() != QImage::Format_ARGB32_Premultiplied)
        to = QImage(from.width, from.height, QImage::Format_ARGB32_Premultiplied);
    if (to.isNull()) return false;
    uint8_t* dst = to.bits();
    const int stride = int(to.bytesPerLine());
    if (from.format == PlanarFormat::I420)
        return libyuv::I420ToARGB(from.planes[0], from.strides[0], from.planes[1], from.strides[1],
                                  from.planes[2], from.strides[2], dst, stride, from.width, from.height) == 0;
    return libyuv::NV12ToARGB(from.planes[0], from.strides[0], from.planes[1], from.strides[1], dst, stride,
                              from.width, from.height) == 0;
}

} // namespace

Size coveringPictureSize(int frameWidth, int frameHeight, Size viewPixels) {
    if (frameWidth <= 0 || frameHeight <= 0) return {};
    double factor = 1;
    if (viewPixels.width >= 1 && viewPixels.height >= 1)
        factor = std::min(1.0, std::max(viewPixels.width / frameWidth, viewPixels.height / frameHeight));
    return {double(std::clamp(int(std::ceil(frameWidth * factor)), 1, frameWidth)),
            double(std::clamp(int(std::ceil(frameHeight * factor)), 1, frameHeight))};
}

bool packPlanarFrame(const PlanarFrame& from, int width, int height, uint8_t* out) {
    if (!out || width <= 0 || height <= 0 || !checkFrame(from).empty()) return false;
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    const bool i420 = from.format == PlanarFormat::I420;
    uint8_t* const u = out + size_t(width) * size_t(height);
    uint8_t* const planes[3] = {out, u, i420 ? u + size_t(cw) * size_t(ch) : nullptr};
    const int strides[3] = {width, i420 ? cw : cw * 2, cw};
    return scaleInto(from, planes, strides, width, height);
}

Image planarFrameToPicture(const PlanarFrame& from, const PictureCut& cut, bool mirrored) {
    if (cut.isEmpty() || cut.x < 0 || cut.y < 0 || (cut.x | cut.y) & 1 || cut.x + cut.width > from.width ||
        cut.y + cut.height > from.height || cut.drawnWidth > 16384 || cut.drawnHeight > 16384 ||
        !checkFrame(from).empty())
        return {};
    // The part, by moving the planes' starts: the offsets are even, so the chroma starts on its own pixel.
    PlanarFrame part = from;
    part.width = cut.width;
    part.height = cut.height;
    part.planes[0] += size_t(cut.y) * size_t(from.strides[0]) + size_t(cut.x);
    const int chromaX = cut.x / 2, chromaY = cut.y / 2;
    if (from.format == PlanarFormat::I420) {
        part.planes[1] += size_t(chromaY) * size_t(from.strides[1]) + size_t(chromaX);
        part.planes[2] += size_t(chromaY) * size_t(from.strides[2]) + size_t(chromaX);
    } else {
        part.planes[1] += size_t(chromaY) * size_t(from.strides[1]) + size_t(2 * chromaX);
    }
    QImage picture;
    OwnedPlanes scaled;
    const bool ok =
        cut.drawnWidth == part.width && cut.drawnHeight == part.height
            ? toRgb(part, picture)
            : scalePlanes(part, scaled, cut.drawnWidth, cut.drawnHeight) && toRgb(scaled.view(), picture);
    if (!ok) return {};
    if (mirrored) {
        for (int row = 0; row < picture.height(); ++row) {
            auto* pixels = reinterpret_cast<uint32_t*>(picture.scanLine(row));
            std::reverse(pixels, pixels + picture.width());
        }
    }
    return imageFromQImage(picture);
}

struct CameraPreview::Picture {
    OwnedPlanes frame;          // the last frame, full size (its planes only when kept); width 0 when none
    OwnedPlanes reduced;        // that frame at the size the view shows
    QImage shown;               // what is drawn: the frame (or its reduction) in RGB
    bool shownMirrored = false; // shown was made as in a mirror
    PictureCut shownCut;        // the part of the frame shown stands for (empty: all of it)
    YuvConverter stills;        // full-size stills when asked for
    int takenWidth = 0, takenHeight = 0; // the camera's size of the last frame
};

CameraPreview::CameraPreview() {
    setUp();
}
CameraPreview::CameraPreview(const Rect& frame) : View(frame) {
    setUp();
}
CameraPreview::~CameraPreview() {
    if (feed_) feed_->stop(); // before the picture goes
}

void CameraPreview::setSession(std::shared_ptr<zavrel::av::CaptureSession> session) {
    if (!session) {
        if (feed_) feed_->stop();
        return;
    }
    if (!feed_) feed_ = std::make_unique<CameraFeed>([this](const PlanarFrame& f) { showFrame(f); });
    feed_->attach(std::move(session));
}

void CameraPreview::setUp() {
    picture_ = std::make_unique<Picture>();
    setBackgroundColor(Color::black());
    setContentMode(ContentMode::ScaleAspectFill);
}

bool CameraPreview::showFrame(const PlanarFrame& frame, Size takenSize) {
    error_ = checkFrame(frame);
    if (!error_.empty()) return false;
    Picture& p = *picture_;
    PlanarFrame source = frame;
    if (keepsFrames_) {
        copyFrame(frame, p.frame);
        source = p.frame.view();
    } else {
        p.frame.release();
        p.frame.width = frame.width;
        p.frame.height = frame.height;
        p.frame.format = frame.format;
    }
    const bool reduced = takenSize.width >= 1 && takenSize.height >= 1;
    p.takenWidth = reduced ? int(takenSize.width) : frame.width;
    p.takenHeight = reduced ? int(takenSize.height) : frame.height;
    // Enough pixels to cover the view at the screen's scale whatever the content mode, never more
    // than the frame has: the picture keeps its aspect and the painter scales only a little.
    const Rect b = bounds();
    const Size covering =
        coveringPictureSize(frame.width, frame.height, {b.width() * ui::scale(), b.height() * ui::scale()});
    const int w = int(covering.width), h = int(covering.height);
    bool ok = true;
    if (w == frame.width && h == frame.height) {
        ok = toRgb(source, p.shown);
    } else {
        ok = scalePlanes(source, p.reduced, w, h) && toRgb(p.reduced.view(), p.shown);
    }
    if (!ok) {
        p.frame.width = 0;
        p.shown = QImage();
        error_ = "The frame could not be converted";
        return false;
    }
    p.shownMirrored = false;
    p.shownCut = {};
    ++shown_;
    setNeedsDisplay();
    return true;
}

PictureCut CameraPreview::pictureCut(int frameWidth, int frameHeight) const {
    return visiblePictureCut(frameWidth, frameHeight, bounds().size, contentMode());
}

bool CameraPreview::showPicture(const Image& picture, Size takenSize, const PictureCut& cut, bool mirrored) {
    if (picture.isNull() || takenSize.width < 1 || takenSize.height < 1) {
        error_ = "The picture is empty";
        return false;
    }
    error_.clear();
    Picture& p = *picture_;
    p.frame.release();
    p.frame.width = int(takenSize.width);
    p.frame.height = int(takenSize.height);
    p.takenWidth = p.frame.width;
    p.takenHeight = p.frame.height;
    p.shown = qimageOf(picture);
    p.shownMirrored = mirrored;
    p.shownCut = cut;
    ++shown_;
    setNeedsDisplay();
    return true;
}

void CameraPreview::clear() {
    picture_->frame.width = 0;
    picture_->shown = QImage();
    setNeedsDisplay();
}

void CameraPreview::setKeepsFrames(bool keep) {
    keepsFrames_ = keep;
    if (!keep) picture_->frame.release();
}

void CameraPreview::setMirrored(bool on) {
    mirrored_ = on;
    setNeedsDisplay();
}

Image CameraPreview::currentImage() const {
    const OwnedPlanes& f = picture_->frame;
    if (f.width <= 0 || !f.plane(0) || picture_->shown.isNull()) return {};
    const uint8_t* planes[3] = {f.plane(0), f.plane(1), f.plane(2)};
    const int format = f.format == PlanarFormat::I420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NV12;
    const QImage still = picture_->stills.convert(f.width, f.height, format, planes, f.strides);
    return still.isNull() ? Image() : imageFromQImage(still);
}

Size CameraPreview::frameSize() const {
    if (picture_->frame.width <= 0) return {};
    return {double(picture_->takenWidth), double(picture_->takenHeight)};
}

Size CameraPreview::shownPictureSize() const {
    return {double(picture_->shown.width()), double(picture_->shown.height())};
}

void CameraPreview::drawRect(GraphicsContext& context, const Rect& rect) {
    (void)rect;
    const Picture& p = *picture_;
    if (p.shown.isNull()) return;
    const Rect b = bounds();
    Rect where;
    const PictureCut cut = visiblePictureCut(p.takenWidth, p.takenHeight, b.size, contentMode(), &where);
    if (!cut.isEmpty() && cut == p.shownCut && mirrored_ == p.shownMirrored &&
        p.shown.width() == cut.drawnWidth && p.shown.height() == cut.drawnHeight) {
        // Made for this view as it is now: on whole pixels at its own size, the painter copies it.
        context.drawImage(imageFromQImage(p.shown), where);
        return;
    }
    // Anything else is the whole frame (or its reduction) and scaled here; one made for another cut or
    // mirroring shows as it came until the next.
    context.save();
    if (mirrored_ != p.shownMirrored) {
        context.translate(b.width(), 0);
        context.scaleBy(-1, 1);
    }
    context.drawImage(imageFromQImage(p.shown), Rect({}, b.size), contentMode());
    context.restore();
}

} // namespace ui

// The camera preview: frames are converted to RGB once on arrival and drawn scaled at paint time.
#include "platform/ui/CameraPreview.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "platform/ui/GraphicsPrivate.h"
#include "platform/ui/VideoFramePrivate.h"

namespace ui {

struct CameraPreview::Picture {
    YuvConverter converter;
    QImage image;
};

namespace {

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

} // namespace

CameraPreview::CameraPreview() {
    setUp();
}
CameraPreview::CameraPreview(const Rect& frame) : View(frame) {
    setUp();
}
CameraPreview::~CameraPreview() = default;

void CameraPreview::setUp() {
    picture_ = std::make_unique<Picture>();
    setBackgroundColor(Color::black());
    setContentMode(ContentMode::ScaleAspectFill);
}

bool CameraPreview::showFrame(const PlanarFrame& frame) {
    error_ = checkFrame(frame);
    if (!error_.empty()) return false;
    const int format = frame.format == PlanarFormat::I420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NV12;
    QImage image =
        picture_->converter.convert(frame.width, frame.height, format, frame.planes, frame.strides);
    if (image.isNull()) {
        error_ = "The frame could not be converted";
        return false;
    }
    picture_->image = std::move(image);
    ++shown_;
    setNeedsDisplay();
    return true;
}

void CameraPreview::clear() {
    picture_->image = QImage();
    setNeedsDisplay();
}

void CameraPreview::setMirrored(bool on) {
    mirrored_ = on;
    setNeedsDisplay();
}

Image CameraPreview::currentImage() const {
    if (picture_->image.isNull()) return {};
    return imageFromQImage(picture_->image);
}

Size CameraPreview::frameSize() const {
    return {double(picture_->image.width()), double(picture_->image.height())};
}

void CameraPreview::drawRect(GraphicsContext& context, const Rect& rect) {
    (void)rect;
    if (picture_->image.isNull()) return;
    const Rect b = bounds();
    context.save();
    if (mirrored_) {
        context.translate(b.width(), 0);
        context.scaleBy(-1, 1);
    }
    context.drawImage(imageFromQImage(picture_->image), Rect({}, b.size), contentMode());
    context.restore();
}

} // namespace ui

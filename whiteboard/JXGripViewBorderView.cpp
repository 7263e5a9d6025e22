#include "whiteboard/JXGripViewBorderView.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <map>

#include "platform/ui/Image.h"
#include "platform/ui/Ui.h"

namespace zavrel::whiteboard {

namespace {

constexpr double kGrip = 10;

// One grip at the given pixel density: a blue ball shaded from the top, with a white ring and a
// soft shadow under the ring. The drawing context has no clip to a circle, so the grip is painted
// once per density and drawn as an image.
ui::Image gripImage(double scale) {
    static std::map<double, ui::Image> cache;
    auto it = cache.find(scale);
    if (it != cache.end()) return it->second;
    const int px = int(std::lround(kGrip * scale));
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, kGrip, kGrip));
    QLinearGradient g(QPointF(kGrip / 2, 0), QPointF(kGrip / 2, kGrip));
    g.setColorAt(0, QColor::fromRgbF(0.4, 0.8, 1.0, 1.0));
    g.setColorAt(1, QColor::fromRgbF(0.0, 0.0, 1.0, 1.0));
    p.save();
    p.setClipPath(circle);
    p.fillRect(QRectF(0, 0, kGrip, kGrip), g);
    p.restore();
    const QRectF ring(1, 1, kGrip - 2, kGrip - 2);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, 90), 1.5));
    p.drawEllipse(ring.translated(0.5, 0.5));
    p.setPen(QPen(Qt::white, 1));
    p.drawEllipse(ring);
    p.end();
    ui::Image out = ui::Image::fromQImage(img, scale);
    cache[scale] = out;
    return out;
}

} // namespace

JXGripViewBorderView::JXGripViewBorderView() { setBackgroundColor(ui::Color::clear()); }
JXGripViewBorderView::JXGripViewBorderView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::clear());
}

std::vector<ui::Point> JXGripViewBorderView::gripOrigins(ui::Size s) {
    const double W = s.width, H = s.height;
    return {{0, 0},
            {W - kGrip, 0},
            {W - kGrip, H - kGrip},
            {0, H - kGrip},
            {(W - kGrip) / 2, 0},
            {(W - kGrip) / 2, H - kGrip},
            {0, (H - kGrip) / 2},
            {W - kGrip, (H - kGrip) / 2}};
}

void JXGripViewBorderView::drawRect(ui::GraphicsContext& context, const ui::Rect&) {
    const ui::Size size = bounds().size;
    context.setLineWidth(1);
    context.setStrokeColor(ui::Color::blue());
    context.strokeRect(ui::Rect(0, 0, size.width, size.height).insetBy(5, 5));
    const ui::Image grip = gripImage(ui::scale());
    for (ui::Point o : gripOrigins(size)) context.drawImage(grip, ui::Rect(o.x, o.y, kGrip, kGrip));
}

} // namespace zavrel::whiteboard

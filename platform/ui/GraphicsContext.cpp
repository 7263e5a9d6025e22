// The drawing context over a painter, and offscreen image contexts.
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

#include "platform/ui/GraphicsPrivate.h"
#include "platform/ui/PathPrivate.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewPrivate.h"

namespace ui {

namespace {

// Draws in points on a QPainter that works in pixels: coordinates and lengths are multiplied by
// scale() on the way in. Colours, line style, dashes and shadow live in Impl, while opacity, blend
// mode, clip and transform live in the painter itself, so save() and restore() must move both
// stacks together. Rectangles, ellipses and lines become Paths that end in fillPath or strokePath.
// Those two, like images and text, hand a lambda to withShadow, which may run it twice: first on
// an offscreen layer for the shadow, then on the real painter. ImageContext supplies the same
// drawing interface over a QImage it owns.
QPointF px(Point p) {
    return QPointF(p.x * scale(), p.y * scale());
}

// Builds a fresh pen from the state for each stroke, so the painter's own pen plays no part in
// strokes.
QPen penOf(const GraphicsContext::Impl* i) {
    QPen pen(toQColor(i->stroke));
    const double w = i->lineWidth * scale();
    pen.setWidthF(w);
    pen.setCapStyle(i->cap);
    pen.setJoinStyle(i->join);
    pen.setMiterLimit(i->miterLimit);
    // A zero width is left out because the pattern below divides by it. Qt draws a pen of width 0
    // as a solid line one pixel wide.
    if (!i->dashes.empty() && w > 0) {
        // The painter counts dashes in pen widths.
        QVector<qreal> pattern;
        // With a 2 point line at scale 2 the pen is 4 pixels wide, so a 6 point dash becomes 12 /
        // 4 = 3 pen widths. Negative lengths count as 0.
        for (double d : i->dashes)
            pattern << std::max(0.0, d * scale() / w);
        // Qt expects dash and gap in pairs, so the count must be even. A single length serves as
        // both: {3} becomes {3, 3}, three pen widths drawn and three skipped.
        if (pattern.size() % 2) pattern << pattern.back();
        pen.setDashPattern(pattern);
        pen.setDashOffset(i->dashPhase * scale() / w);
    }
    return pen;
}

// Blurs the alpha of a premultiplied image in place: three box passes each way, close to a Gaussian.
void blur(QImage& img, int radius) {
    // Below 1 the image is left as it is, colours included; the caller's tint replaces the colours
    // in either case.
    if (radius < 1) return;
    const int w = img.width(), h = img.height();
    std::vector<int> line(size_t(std::max(w, h)));
    // One pass averages every row, or every column, over 2 * radius + 1 pixels. The image must
    // have 32 bits per pixel, because the pixels are read and written as QRgb.
    auto pass = [&](bool horizontal) {
        const int n = horizontal ? w : h, m = horizontal ? h : w;
        for (int j = 0; j < m; ++j) {
            auto at = [&](int i) -> QRgb& {
                return reinterpret_cast<QRgb*>(img.scanLine(horizontal ? j : i))[horizontal ? i : j];
            };
            // The old alphas are copied out first, because the loop below overwrites pixels whose
            // old values the window still has to subtract.
            for (int i = 0; i < n; ++i)
                line[size_t(i)] = qAlpha(at(i));
            long sum = 0;
            const int win = 2 * radius + 1;
            // The sum starts as the window around pixel 0. Positions beyond either end repeat the
            // edge pixel.
            for (int i = -radius; i <= radius; ++i)
                sum += line[size_t(std::clamp(i, 0, n - 1))];
            for (int i = 0; i < n; ++i) {
                const int a = int(sum / win);
                at(i) = qRgba(0, 0, 0, a);
                // Slides the window by one pixel: the one entering on the right is added, the one
                // leaving on the left is taken off, so the cost does not grow with the radius.
                // With radius 1, alphas 0 0 255 0 0 become 0 85 85 85 0.
                sum += line[size_t(std::min(i + radius + 1, n - 1))] - line[size_t(std::max(i - radius, 0))];
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
}

} // namespace

// The context borrows impl and does not delete it, so whoever made it must keep it alive for as
// long as the context is used.
GraphicsContext::GraphicsContext(Impl* impl) : impl_(impl) {}
GraphicsContext::~GraphicsContext() = default;

// Runs op, with the shadow under it when one is set. `bounds` (item pixels) is where op draws.
template <class Op> void withShadow(GraphicsContext::Impl* i, const QRectF& bounds, Op op) {
    QPainter& p = *i->p;
    const bool shadow = !i->shadowColor.isClear() &&
                        (i->shadowBlur > 0 || i->shadowOffset.width != 0 || i->shadowOffset.height != 0);
    if (shadow) {
        const double s = scale();
        // Half the blur, in pixels, is the radius of one box pass. Three passes can carry alpha 3
        // * r pixels outwards, hence the 3 * r + 1 below: a blur of 5 points at scale 2 gives r =
        // 5 and 16 pixels.
        const int r = int(std::ceil(i->shadowBlur * s / 2));
        QPoint corner;
        QImage layer = paintOffscreen(
            p, bounds, 3 * r + 1,
            [&](QPainter& lp) {
                // The copy keeps the colours and line style but points at the layer's painter. For
                // this to work, op must draw through the Impl it is given and not through the
                // context's impl_.
                GraphicsContext::Impl copy = *i;
                copy.p = &lp;
                copy.shadowColor = Color::clear();
                op(copy);
            },
            &corner);
        if (!layer.isNull()) {
            blur(layer, r);
            {
                QPainter tint(&layer);
                // SourceIn keeps the layer's alpha as a mask and takes the colour from the fill.
                // The shadow colour's own alpha multiplies in: at 1/3, a fully covered pixel of
                // 255 ends at 85.
                tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
                tint.fillRect(layer.rect(), toQColor(i->shadowColor));
            }
            p.save();
            // The layer is already in device pixels, so it is placed with the identity transform;
            // the current one would be applied to it a second time. The surrounding save and
            // restore bring the transform back.
            p.setWorldTransform(QTransform());
            p.drawImage(QPointF(corner) + QPointF(i->shadowOffset.width * s, i->shadowOffset.height * s),
                        layer);
            p.restore();
        }
    }
    // The real drawing comes last so that it lies over its shadow. Without a shadow this is the
    // only run of op.
    op(*i);
}

void GraphicsContext::setFillColor(const Color& c) {
    impl_->fill = c;
}
void GraphicsContext::setStrokeColor(const Color& c) {
    impl_->stroke = c;
}
void GraphicsContext::setLineWidth(double w) {
    impl_->lineWidth = std::max(0.0, w);
}
void GraphicsContext::setLineCap(LineCap c) {
    impl_->cap = c == LineCap::Round ? Qt::RoundCap : c == LineCap::Square ? Qt::SquareCap : Qt::FlatCap;
}
// Miter becomes Qt's SVG variant, which falls back to a bevel where a corner exceeds the miter
// limit.
void GraphicsContext::setLineJoin(LineJoin j) {
    impl_->join = j == LineJoin::Round   ? Qt::RoundJoin
                  : j == LineJoin::Bevel ? Qt::BevelJoin
                                         : Qt::SvgMiterJoin;
}
void GraphicsContext::setMiterLimit(double limit) {
    impl_->miterLimit = std::max(1.0, limit);
}
void GraphicsContext::setLineDash(double phase, const std::vector<double>& lengths) {
    impl_->dashPhase = phase;
    impl_->dashes = lengths;
}
void GraphicsContext::setAlpha(double a) {
    // Opacity is kept by the painter and not in Impl, so it is the painter's half of save() and
    // restore() that brings it back.
    impl_->p->setOpacity(std::clamp(a, 0.0, 1.0));
}

void GraphicsContext::setBlendMode(BlendMode m) {
    // Indexed by the enum's value, so the entries must stay in the order of BlendMode: Copy is 13
    // and finds CompositionMode_Source. A mode added to the enum needs its entry at the same
    // position here.
    static const QPainter::CompositionMode modes[] = {
        QPainter::CompositionMode_SourceOver,
        QPainter::CompositionMode_Multiply,
        QPainter::CompositionMode_Screen,
        QPainter::CompositionMode_Overlay,
        QPainter::CompositionMode_Darken,
        QPainter::CompositionMode_Lighten,
        QPainter::CompositionMode_ColorDodge,
        QPainter::CompositionMode_ColorBurn,
        QPainter::CompositionMode_SoftLight,
        QPainter::CompositionMode_HardLight,
        QPainter::CompositionMode_Difference,
        QPainter::CompositionMode_Exclusion,
        QPainter::CompositionMode_Clear,
        QPainter::CompositionMode_Source,
        QPainter::CompositionMode_SourceIn,
        QPainter::CompositionMode_SourceOut,
        QPainter::CompositionMode_SourceAtop,
        QPainter::CompositionMode_DestinationOver,
        QPainter::CompositionMode_DestinationIn,
        QPainter::CompositionMode_DestinationOut,
        QPainter::CompositionMode_DestinationAtop,
        QPainter::CompositionMode_Xor,
        QPainter::CompositionMode_Plus,
    };
    impl_->p->setCompositionMode(modes[size_t(m)]);
}

void GraphicsContext::setShadow(Size offset, double blurRadius, const Color& color) {
    impl_->shadowOffset = offset;
    impl_->shadowBlur = std::max(0.0, blurRadius);
    impl_->shadowColor = color;
}
void GraphicsContext::clearShadow() {
    // Offset and blur keep their values; the clear colour alone makes withShadow skip the layer.
    impl_->shadowColor = Color::clear();
}

void GraphicsContext::fillPath(const Path& path, FillRule rule) {
    const QPainterPath q = toQPainterPath(path, scale(), rule);
    withShadow(impl_, q.boundingRect(), [&](Impl& i) { i.p->fillPath(q, toQColor(i.fill)); });
}

void GraphicsContext::strokePath(const Path& path) {
    const QPainterPath q = toQPainterPath(path, scale());
    // Half the line lies outside the path, and square caps reach past its ends, so the shadow's
    // bounds grow by two line widths: a 3 point line at scale 2 adds 12 pixels on each side.
    const double grow = impl_->lineWidth * scale() * 2;
    withShadow(impl_, q.boundingRect().adjusted(-grow, -grow, grow, grow),
               [&](Impl& i) { i.p->strokePath(q, penOf(&i)); });
}

void GraphicsContext::clipToPath(const Path& path, FillRule rule) {
    // The new clip is intersected with the old one, so it can only shrink. To widen it again, call
    // save() before clipping and restore() afterwards.
    impl_->p->setClipPath(toQPainterPath(path, scale(), rule), Qt::IntersectClip);
}

void GraphicsContext::fillRect(const Rect& r) {
    fillPath(Path::rect(r));
}
void GraphicsContext::strokeRect(const Rect& r) {
    strokePath(Path::rect(r));
}
void GraphicsContext::clearRect(const Rect& r) {
    QPainter& p = *impl_->p;
    // Clear mode erases whatever colour is given. The caller's mode is put back afterwards, or
    // later drawing would erase too.
    const auto mode = p.compositionMode();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillRect(toPixels(r), Qt::transparent);
    p.setCompositionMode(mode);
}
void GraphicsContext::fillRoundedRect(const Rect& r, double radius) {
    fillPath(Path::roundedRect(r, radius));
}
void GraphicsContext::strokeRoundedRect(const Rect& r, double radius) {
    strokePath(Path::roundedRect(r, radius));
}
void GraphicsContext::fillEllipse(const Rect& r) {
    fillPath(Path::ellipse(r));
}
void GraphicsContext::strokeEllipse(const Rect& r) {
    strokePath(Path::ellipse(r));
}

void GraphicsContext::drawLine(Point a, Point b) {
    Path p;
    p.moveTo(a);
    p.lineTo(b);
    strokePath(p);
}

void GraphicsContext::fillPolygon(const std::vector<Point>& pts) {
    if (pts.empty()) return;
    Path p;
    for (const Point& q : pts)
        p.lineTo(q);
    p.closeSubpath();
    fillPath(p);
}

void GraphicsContext::strokePolyline(const std::vector<Point>& pts) {
    if (pts.empty()) return;
    Path p;
    for (const Point& q : pts)
        p.lineTo(q);
    strokePath(p);
}

void GraphicsContext::drawArc(const Rect& r, double startDegrees, double spanDegrees) {
    // Degrees counter-clockwise from three o'clock, as the painter's arcs; kept for callers of old.
    QPainterPath q;
    // Moves to the arc's start first, because arcTo joins the current point to the arc with a
    // straight line, which would otherwise be stroked from the origin.
    q.arcMoveTo(toPixels(r), startDegrees);
    q.arcTo(toPixels(r), startDegrees, spanDegrees);
    withShadow(impl_, q.boundingRect(), [&](Impl& i) { i.p->strokePath(q, penOf(&i)); });
}

namespace {
template <class G>
void setStops(G& g, const std::vector<Color>& colors, const std::vector<double>& locations) {
    for (size_t i = 0; i < colors.size(); ++i) {
        // Colours without a location of their own are spaced evenly by index: three colours land
        // at 0, 0.5 and 1. A single colour goes to 0, which avoids dividing by zero.
        const double at = i < locations.size() ? locations[i]
                          : colors.size() == 1 ? 0
                                               : double(i) / double(colors.size() - 1);
        // Qt ignores stops outside 0 to 1, so they are clamped to keep their colour in the
        // gradient.
        g.setColorAt(std::clamp(at, 0.0, 1.0), toQColor(colors[i]));
    }
}
// The area the current clip allows, or everything the painter can reach.
QRectF drawableArea(QPainter& p) {
    if (p.hasClipping()) return p.clipBoundingRect();
    const QPaintDevice* dev = p.device();
    // The device's size is in its own pixels, while fillRect takes coordinates before the
    // transform, so the rectangle is mapped back: under a scale of 2, a 200 pixel device gives 100
    // units.
    return p.worldTransform().inverted().mapRect(QRectF(0, 0, dev->width(), dev->height()));
}
} // namespace

void GraphicsContext::fillLinearGradient(const Rect& r, const std::vector<Color>& colors, Point start,
                                         Point end) {
    if (colors.empty()) return;
    QLinearGradient g(px(start), px(end));
    setStops(g, colors, {});
    impl_->p->fillRect(toPixels(r), g);
}

void GraphicsContext::drawLinearGradient(const std::vector<Color>& colors,
                                         const std::vector<double>& locations, Point start, Point end) {
    if (colors.empty()) return;
    // Beyond the start and end points Qt continues with the first and last colour, so the whole
    // area is painted.
    QLinearGradient g(px(start), px(end));
    setStops(g, colors, locations);
    impl_->p->fillRect(drawableArea(*impl_->p), g);
}

void GraphicsContext::drawRadialGradient(const std::vector<Color>& colors,
                                         const std::vector<double>& locations, Point center, double radius,
                                         Point focal) {
    if (colors.empty()) return;
    QRadialGradient g(px(center), radius * scale(), px(focal));
    setStops(g, colors, locations);
    // Inside the end circle only, as the phone draws it without extension.
    QPainterPath circle;
    circle.addEllipse(px(center), radius * scale(), radius * scale());
    impl_->p->fillPath(circle, g);
}

void GraphicsContext::drawImage(const Image& image, const Rect& r, ContentMode mode) {
    withShadow(impl_, toPixels(r), [&](Impl& i) { drawImageIn(*i.p, image, toPixels(r), mode); });
}

void GraphicsContext::drawText(const std::string& text, const Rect& r, const Font& font, const Color& color,
                               TextAlignment align, bool wrap) {
    int flags = Qt::AlignVCenter | (wrap ? Qt::TextWordWrap : 0);
    flags |= align == TextAlignment::Center  ? Qt::AlignHCenter
             : align == TextAlignment::Right ? Qt::AlignRight
                                             : Qt::AlignLeft;
    const QString t = QString::fromStdString(text);
    // Font and pen are set inside the lambda because the shadow layer is drawn with a painter of
    // its own.
    withShadow(impl_, toPixels(r), [&](Impl& i) {
        i.p->setFont(toQFont(font));
        i.p->setPen(toQColor(color));
        i.p->drawText(toPixels(r), flags, t);
    });
}

void GraphicsContext::save() {
    Impl& i = *impl_;
    // The values must follow the order of the fields in Saved. A new piece of state has to be
    // added to Impl, to Saved, here and in restore().
    i.stack.push_back({i.fill, i.stroke, i.lineWidth, i.cap, i.join, i.miterLimit, i.dashes, i.dashPhase,
                       i.shadowOffset, i.shadowBlur, i.shadowColor});
    i.p->save();
}

void GraphicsContext::restore() {
    Impl& i = *impl_;
    // A restore() without its save() does nothing, so it cannot undo a state that the painter's
    // owner saved before handing the painter over.
    if (i.stack.empty()) return;
    const Impl::Saved s = i.stack.back();
    i.stack.pop_back();
    i.fill = s.fill, i.stroke = s.stroke, i.lineWidth = s.lineWidth, i.cap = s.cap, i.join = s.join;
    i.miterLimit = s.miterLimit, i.dashes = s.dashes, i.dashPhase = s.dashPhase;
    i.shadowOffset = s.shadowOffset, i.shadowBlur = s.shadowBlur, i.shadowColor = s.shadowColor;
    i.p->restore();
}

void GraphicsContext::translate(double dx, double dy) {
    impl_->p->translate(dx * scale(), dy * scale());
}
void GraphicsContext::rotate(double degrees) {
    impl_->p->rotate(degrees);
}
void GraphicsContext::scaleBy(double sx, double sy) {
    impl_->p->scale(sx, sy);
}
void GraphicsContext::concat(const AffineTransform& t) {
    const double s = scale();
    // Only the translation is a length and needs scaling: tx = 10 at scale 2 moves 20 pixels. The
    // final true combines t with the current transform instead of replacing it, and t acts on the
    // coordinates first.
    impl_->p->setTransform(QTransform(t.a, t.b, t.c, t.d, t.tx * s, t.ty * s), true);
}
void GraphicsContext::clipToRect(const Rect& r) {
    impl_->p->setClipRect(toPixels(r), Qt::IntersectClip);
}

// ---- image contexts

struct ImageContext::Data {
    // Each member below points into an earlier one: the painter into the image, impl to the
    // painter, the context to impl. Members are destroyed in reverse order, so this order keeps
    // each target alive long enough.
    QImage image;
    double scale = 1;
    std::unique_ptr<QPainter> painter;
    std::unique_ptr<GraphicsContext::Impl> impl;
    std::unique_ptr<GraphicsContext> context;
};

ImageContext::ImageContext(Size size, double pixelScale, bool opaque) : d_(std::make_unique<Data>()) {
    // The image may have another density than the screen. With ui::scale() 2 and pixelScale 1, 10
    // points are 20 pixels to the context, and the painter's factor of 0.5 set below turns them
    // into 10 image pixels.
    d_->scale = pixelScale > 0 ? pixelScale : scale();
    // At least one pixel each way, since a painter cannot start on an empty image.
    const int w = std::max(1, int(std::lround(size.width * d_->scale)));
    const int h = std::max(1, int(std::lround(size.height * d_->scale)));
    d_->image = QImage(w, h, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    d_->image.fill(opaque ? Qt::white : Qt::transparent);
    d_->painter = std::make_unique<QPainter>(&d_->image);
    d_->painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                                QPainter::TextAntialiasing);
    // The context works in the layer's pixels (points times ui::scale()); this maps them to the image's.
    d_->painter->scale(d_->scale / scale(), d_->scale / scale());
    d_->impl = std::make_unique<GraphicsContext::Impl>(GraphicsContext::Impl{d_->painter.get()});
    d_->context = std::make_unique<GraphicsContext>(d_->impl.get());
}

ImageContext::~ImageContext() {
    d_->context.reset();
    if (d_->painter) d_->painter->end();
}

GraphicsContext& ImageContext::context() {
    return *d_->context;
}

Image ImageContext::image() {
    // A copy: the painter may draw on.
    return imageFromQImage(d_->image.copy(), d_->scale);
}

void ImageContext::drawInto(GraphicsContext& g, const Rect& r) const {
    // Stretches the whole image over r, under the transform, opacity and blend mode of the other
    // context's painter.
    g.impl()->p->drawImage(toPixels(r), d_->image);
}

} // namespace ui

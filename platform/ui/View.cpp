// Views as items of their window's scene, the layout pass and the animation engine.
#include <QApplication>
#include <QGraphicsEffect>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRegion>
#include <QStyleOptionGraphicsItem>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "platform/ui/EditMenu.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/KeptPicturePrivate.h"
#include "platform/ui/PathPrivate.h"
#include "platform/ui/SceneHostPrivate.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewPrivate.h"

namespace ui {

// ---- item

ViewItem::ViewItem(ViewPrivate* d) : d_(d) {
    setAcceptedMouseButtons(Qt::NoButton); // the scene host routes input through the responder chain
}

QRectF ViewItem::boundingRect() const {
    if (!d_) return {};
    QRectF r(QPointF(0, 0), d_->pixelSize());
    if (const double reach = d_->shadowReach(); reach > 0) {
        const double s = scale();
        const QRectF sr = r.translated(d_->layer.shadowOffset.width * s, d_->layer.shadowOffset.height * s);
        r = r.united(sr.adjusted(-reach, -reach, reach, reach));
    }
    return r;
}

QPainterPath ViewItem::shape() const {
    if (!d_) return {};
    return d_->outline();
}

void ViewItem::paint(QPainter* p, const QStyleOptionGraphicsItem* option, QWidget*) {
    // The scene also paints items a pixel away from what it exposes: nothing of them shows.
    if (!d_ || (option && option->exposedRect.isEmpty())) return;
    const ShowsInPass shows = showsInPass(this);
    if (shows == ShowsInPass::Not) return;
    p->save();
    if (shows == ShowsInPass::OnlyUncovered) clipToUncovered(*p);
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    // With the extended option (views that redraw rectangles) the exposed part is what needs drawing.
    d_->paint(*p, option ? &option->exposedRect : nullptr);
    p->restore();
}

namespace {

// The current pass (painting is the main thread's): its two covers, how far it got, and the part of
// the exposed rectangle the upper cover leaves (scene pixels).
enum class PassAt { UnderAll, Between, Over };
const QGraphicsItem* g_coverAll = nullptr;
const QGraphicsItem* g_coverMost = nullptr;
PassAt g_passAt = PassAt::Over;
QRegion g_uncovered;

// A native editor's proxy under a covering view draws nothing, as views do.
class EditorProxy : public QGraphicsProxyWidget {
public:
    using QGraphicsProxyWidget::QGraphicsProxyWidget;
    void paint(QPainter* p, const QStyleOptionGraphicsItem* option, QWidget* widget) override {
        const ShowsInPass shows = showsInPass(this);
        if (shows == ShowsInPass::Not) return;
        p->save();
        if (shows == ShowsInPass::OnlyUncovered) clipToUncovered(*p);
        QGraphicsProxyWidget::paint(p, option, widget);
        p->restore();
    }
};

} // namespace

void beginCoveredPass(const QGraphicsItem* coverAll, const QGraphicsItem* coverMost,
                      const QRegion& uncovered) {
    g_coverAll = coverAll;
    g_coverMost = coverMost;
    g_passAt = !coverMost ? PassAt::Over : coverAll ? PassAt::UnderAll : PassAt::Between;
    g_uncovered = coverMost ? uncovered : QRegion();
}

void endCoveredPass() {
    beginCoveredPass(nullptr, nullptr, {});
}

ShowsInPass showsInPass(const QGraphicsItem* it, const QRectF& sceneExtent) {
    // Items are painted in stacking order: those before a cover are under it (or are its ancestors,
    // whose drawing it hides just as well).
    if (g_passAt == PassAt::Over) return ShowsInPass::Whole;
    if (it == g_coverMost) {
        g_passAt = PassAt::Over;
        return ShowsInPass::Whole;
    }
    if (it == g_coverAll) g_passAt = PassAt::Between;
    return g_passAt == PassAt::Between && g_uncovered.intersects(sceneExtent.toAlignedRect())
               ? ShowsInPass::OnlyUncovered
               : ShowsInPass::Not;
}

ShowsInPass showsInPass(const QGraphicsItem* it) {
    if (g_passAt == PassAt::Over) return ShowsInPass::Whole;
    return showsInPass(it, it->sceneBoundingRect());
}

void clipToUncovered(QPainter& p) {
    // The host's painter draws the scene at the viewport's corner, unscaled: scene pixels are its own.
    const QTransform world = p.worldTransform();
    p.setWorldTransform(QTransform());
    p.setClipRegion(g_uncovered, Qt::IntersectClip);
    p.setWorldTransform(world);
}

namespace {

// Composites a view with its subviews as one layer: drawn offscreen, masked to the layer's outline
// with smooth (anti-aliased) edges when it clips, and faded as a group when translucent (a
// half-transparent view with subviews looks half-transparent as a whole, not layer upon layer).
// The picture is kept until the view or a subview changes: moved by whole device pixels it looks the
// same, so a scrolled grid of rounded tiles draws each tile once, not once a frame.
class LayerEffect : public QGraphicsEffect {
public:
    explicit LayerEffect(ViewPrivate* d) : d_(d) {}
    void detach() {
        d_ = nullptr;
        invalidate();
    }
    void invalidate() { kept_.invalidate(); }

protected:
    void sourceChanged(ChangeFlags) override { invalidate(); }
    void draw(QPainter* painter) override {
        if (!d_) return drawSource(painter);
        // The layer holds the subviews too, wherever they reach.
        QGraphicsItem* it = d_->item;
        const ShowsInPass shows =
            showsInPass(it, it->sceneBoundingRect() | it->mapRectToScene(it->childrenBoundingRect()));
        if (shows == ShowsInPass::Not) return;
        if (shows == ShowsInPass::OnlyUncovered) {
            painter->save();
            clipToUncovered(*painter);
        }
        kept_.draw(*painter, d_->groupOpacity(),
                   [this](const QTransform& toDevice, QPainter::RenderHints hints, QPoint* corner) {
                       return composeLayer(toDevice, hints, *d_, corner);
                   });
        if (shows == ShowsInPass::OnlyUncovered) painter->restore();
    }

private:
    ViewPrivate* d_;
    KeptPictures kept_{true};
};

} // namespace

namespace {

// Masks drawn lately, by what they depend on: the tiles of a grid share one outline and, once their
// position is taken out, one transform, so a scrolled grid draws its mask once instead of every frame.
// Each keeps the runs of its pixels that are not fully opaque: only those change the image. Per
// thread, as painting is.
struct MaskKey {
    QSize size;
    QTransform itemToImage;
    QPainterPath outline;
    bool operator==(const MaskKey& o) const {
        return size == o.size && itemToImage == o.itemToImage && outline == o.outline;
    }
};
struct MaskRun {
    int y, x0, x1; // [x0, x1) of row y
};
struct KeptMask {
    MaskKey key;
    QImage mask;
    std::vector<MaskRun> runs;
};
constexpr size_t kKeptMasks = 8;
thread_local std::vector<KeptMask> keptMasks; // most recently used first

const KeptMask& maskFor(MaskKey key) {
    const auto hit =
        std::find_if(keptMasks.begin(), keptMasks.end(), [&](const KeptMask& m) { return m.key == key; });
    if (hit != keptMasks.end()) {
        std::rotate(keptMasks.begin(), hit, hit + 1);
        return keptMasks.front();
    }
    KeptMask kept{std::move(key), QImage(), {}};
    kept.mask = QImage(kept.key.size, QImage::Format_ARGB32_Premultiplied);
    kept.mask.fill(Qt::transparent);
    {
        QPainter mp(&kept.mask);
        mp.setRenderHint(QPainter::Antialiasing);
        mp.setTransform(kept.key.itemToImage);
        mp.fillPath(kept.key.outline, Qt::black);
    }
    for (int y = 0; y < kept.mask.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(kept.mask.constScanLine(y));
        for (int x = 0; x < kept.mask.width();) {
            if (qAlpha(row[x]) == 255) {
                ++x;
                continue;
            }
            const int x0 = x;
            while (x < kept.mask.width() && qAlpha(row[x]) != 255)
                ++x;
            kept.runs.push_back({y, x0, x});
        }
    }
    if (keptMasks.size() >= kKeptMasks) keptMasks.pop_back();
    keptMasks.insert(keptMasks.begin(), std::move(kept));
    return keptMasks.front();
}

// A premultiplied pixel times alpha/255, rounded as the raster engine's destination-in does it.
inline QRgb byteMul(QRgb x, uint a) {
    uint t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

} // namespace

void maskImage(QImage& img, QPointF imageOrigin, const QTransform& itemToDevice,
               const QPainterPath& outline) {
    const KeptMask& kept = maskFor(
        {img.size(), itemToDevice * QTransform::fromTranslate(-imageOrigin.x(), -imageOrigin.y()), outline});
    if (img.format() != QImage::Format_ARGB32_Premultiplied) {
        QPainter ip(&img);
        ip.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        ip.drawImage(0, 0, kept.mask);
        return;
    }
    // Inside the outline the mask is opaque and leaves the pixels as they are.
    for (const MaskRun& run : kept.runs) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(run.y));
        const auto* mask = reinterpret_cast<const QRgb*>(kept.mask.constScanLine(run.y));
        for (int x = run.x0; x < run.x1; ++x)
            row[x] = byteMul(row[x], qAlpha(mask[x]));
    }
}

// ---- private state

ViewPrivate::ViewPrivate() = default;

ViewPrivate::~ViewPrivate() {
    host.reset();
    if (item) {
        if (auto* e = dynamic_cast<LayerEffect*>(item->graphicsEffect())) e->detach();
        item->detach();
        delete item.data();
    }
}

void ViewPrivate::init(View* view) {
    q = view;
    item = new ViewItem(this);
    // The exposed rectangle is worked out for every view, so that a view's first rectangle redraw
    // is a rectangle too.
    item->setFlag(QGraphicsItem::ItemUsesExtendedStyleOption, true);
    didCreateItem();
}

void ViewPrivate::embed(QWidget* w) {
    w->setAttribute(Qt::WA_NoSystemBackground);
    auto* proxy = new EditorProxy(item);
    proxy->setWidget(w);
    proxy->setZValue(-1); // under every subview
}

void ViewPrivate::update() {
    if (item) item->update();
    // The pictures kept of the layers the view is in no longer show it: the scene tells an effect of
    // changes to its own item only.
    invalidateLayers();
}

int ViewPrivate::px(double points) {
    return int(std::lround(points * scale()));
}

bool ViewPrivate::wheel(double, double, bool, Point) {
    return false;
}

QSizeF ViewPrivate::pixelSize() const {
    const double s = scale();
    return QSizeF(presFrame.width() * s, presFrame.height() * s);
}

QTransform ViewPrivate::itemTransform() const {
    if (presTransform.isIdentity() && presTransform3D.isIdentity()) return QTransform();
    const double s = scale();
    const QSizeF size = pixelSize();
    const double ax = layer.anchor.x * size.width(), ay = layer.anchor.y * size.height();
    // The affine part first, then the 3-D one; points in pixels, perspective per pixel.
    const Transform3D t = Transform3D::fromAffine(presTransform).concat(presTransform3D);
    const auto& m = t.m;
    const QTransform M(m[0][0], m[0][1], m[0][3] / s, m[1][0], m[1][1], m[1][3] / s, m[3][0] * s, m[3][1] * s,
                       m[3][3]);
    return QTransform::fromTranslate(-ax, -ay) * M * QTransform::fromTranslate(ax, ay);
}

QPainterPath ViewPrivate::outline() const {
    const double s = scale();
    if (!layer.maskPath.isEmpty()) return toQPainterPath(layer.maskPath, s);
    QPainterPath path;
    const QRectF r(QPointF(0, 0), pixelSize());
    const double radius = std::min(layer.cornerRadius * s, std::min(r.width(), r.height()) / 2);
    if (radius > 0)
        path.addRoundedRect(r, radius, radius);
    else
        path.addRect(r);
    return path;
}

double ViewPrivate::shadowReach() const {
    if (layer.shadowOpacity <= 0) return 0;
    return std::max(1.0, layer.shadowRadius * scale()) + 1;
}

void ViewPrivate::applyFrame(const Rect& f) {
    presFrame = f;
    if (!item) return;
    const double s = scale();
    // Children sit in their superview's bounds: a scrolled superview moves them. A root shown in a
    // host of its own sits at the host's corner.
    Point o = superview ? superview->d()->boundsOrigin() : Point{};
    Point at = f.origin - o;
    if (!superview && !windowSelf) at = {};
    const QSizeF size = pixelSize();
    const bool resized = size != itemSize;
    if (resized) {
        item->geometryWillChange();
        itemSize = size;
    }
    const bool moved = item->pos() != QPointF(at.x * s, at.y * s);
    item->setPos(at.x * s, at.y * s);
    if (moved && superview) superview->d()->invalidateLayers();
    if (resized) {
        applyTransform(); // about the anchor, which moved with the size
        if (host) host->rootResized();
        geometryChanged();
        // Only a new size asks for drawing again: a move is the scene's to show, and the pictures
        // kept of the layers around the view are made again only when it moves inside them.
        update();
    }
}

void ViewPrivate::applyTransform() {
    if (!item) return;
    item->setTransform(itemTransform());
    if (superview) superview->d()->invalidateLayers();
}

void ViewPrivate::applyAlpha(double a) {
    presAlpha = std::clamp(a, 0.0, 1.0);
    applyClipping();
    if (item && item->graphicsEffect()) item->graphicsEffect()->update();
    // A subview's group fading is drawn inside the layers around it.
    if (superview) superview->d()->invalidateLayers();
}

bool ViewPrivate::needsSmoothClip() const {
    const bool shaped = layer.cornerRadius > 0 || !layer.maskPath.isEmpty();
    return (clips && shaped && !subviews.empty()) || !layer.maskPath.isEmpty();
}

bool ViewPrivate::needsGroupOpacity() const {
    return presAlpha < 1 && !subviews.empty();
}

double ViewPrivate::groupOpacity() const {
    return needsGroupOpacity() ? presAlpha : 1;
}

void ViewPrivate::applyVisibility() {
    if (superview) superview->d()->invalidateLayers();
    if (item) item->setVisible(!hidden);
    if (visibilityHook) visibilityHook();
}

void ViewPrivate::applyClipping() {
    if (!item) return;
    // Smooth edges and group fading need the offscreen pass; a plain rectangle clips exactly without
    // it, and a view without subviews fades alone.
    const bool smooth = needsSmoothClip();
    const bool group = needsGroupOpacity();
    item->setFlag(QGraphicsItem::ItemClipsChildrenToShape, clips && !smooth);
    item->setOpacity(group ? 1 : presAlpha);
    auto* current = dynamic_cast<LayerEffect*>(item->graphicsEffect());
    const bool offscreen = smooth || group || rasterizes;
    if (offscreen && !current) {
        item->setGraphicsEffect(new LayerEffect(this));
    } else if (!offscreen && current) {
        current->detach();
        item->setGraphicsEffect(nullptr);
    }
}

bool ViewPrivate::composedOffscreen() const {
    return item && dynamic_cast<LayerEffect*>(item->graphicsEffect());
}

void ViewPrivate::invalidateLayers() {
    for (View* v = q; v; v = v->d()->superview)
        if (auto* effect =
                v->d()->item ? dynamic_cast<LayerEffect*>(v->d()->item->graphicsEffect()) : nullptr)
            effect->invalidate();
}

void ViewPrivate::restack() {
    double z = 0;
    for (auto& s : subviews)
        if (s->d()->item) s->d()->item->setZValue(z++);
    // A new order among the subviews is no change the scene reports.
    invalidateLayers();
}

void ViewPrivate::attachItem(View* child) {
    ViewPrivate* cd = child->d();
    if (!cd->item) return;
    cd->host.reset(); // it was shown on its own
    if (cd->item->scene() && cd->item->scene() != item->scene() && !item->scene())
        cd->item->scene()->removeItem(cd->item);
    cd->item->setParentItem(item);
    cd->applyFrame(cd->presFrame);
    cd->applyAlpha(cd->presAlpha);
    cd->applyVisibility();
}

void ViewPrivate::detachItem() {
    if (!item) return;
    if (QGraphicsScene* sc = item->scene(); sc && !item->parentItem()) sc->removeItem(item);
    item->setParentItem(nullptr);
    if (item->scene()) item->scene()->removeItem(item);
}

void ViewPrivate::paint(QPainter& p, const QRectF* exposed) {
    const QRectF r(QPointF(0, 0), pixelSize());
    const double s = scale();
    const double radius = std::min(layer.cornerRadius * s, std::min(r.width(), r.height()) / 2);
    // Most views are plain rectangles: they fill without building and filling a path.
    const bool shaped = radius > 0 || !layer.maskPath.isEmpty();
    QPainterPath shape;
    if (!layer.maskPath.isEmpty())
        shape = toQPainterPath(layer.maskPath, s);
    else if (radius > 0)
        shape.addRoundedRect(r, radius, radius);
    else if (layer.shadowOpacity > 0 || !layer.gradient.empty())
        shape.addRect(r);
    if (layer.shadowOpacity > 0) {
        // Soft layers of the outline under the view, offset as the layer asks.
        const QPainterPath sp0 =
            shape.translated(layer.shadowOffset.width * s, layer.shadowOffset.height * s);
        const double blur = std::max(1.0, layer.shadowRadius * s);
        const int steps = 6;
        QColor col = toQColor(layer.shadowColor);
        col.setAlphaF(std::clamp(layer.shadowOpacity / steps, 0.0, 1.0));
        QPainterPathStroker stroker;
        stroker.setJoinStyle(Qt::RoundJoin);
        for (int i = steps; i >= 1; --i) {
            stroker.setWidth(2 * blur * i / steps);
            p.fillPath(stroker.createStroke(sp0).united(sp0), col);
        }
    }
    // The view's own drawing stays inside its rectangle, as a layer's backing store does.
    p.save();
    p.setClipRect(r, Qt::IntersectClip);
    if (!presBackground.isClear()) {
        if (shaped)
            p.fillPath(shape, toQColor(presBackground));
        else
            fillBackground(p, r);
    }
    if (!layer.gradient.empty()) {
        QLinearGradient g(QPointF(layer.gradientStart.x * r.width(), layer.gradientStart.y * r.height()),
                          QPointF(layer.gradientEnd.x * r.width(), layer.gradientEnd.y * r.height()));
        const auto& cs = layer.gradient;
        for (size_t i = 0; i < cs.size(); ++i)
            g.setColorAt(cs.size() == 1 ? 0 : double(i) / double(cs.size() - 1), toQColor(cs[i]));
        p.fillPath(shape, g);
    }
    p.save();
    if (radius > 0 || !layer.maskPath.isEmpty()) p.setClipPath(shape, Qt::IntersectClip);
    paintContent(p);
    {
        GraphicsContext::Impl impl{&p};
        GraphicsContext gc(&impl);
        const Point o = boundsOrigin();
        p.save();
        p.translate(-o.x * s, -o.y * s);
        Rect dirty(o, frame.size);
        if (exposed && redrawsRects) {
            // The exposed pixels as points of the bounds, out to whole pixels, inside the bounds.
            const QRectF e = exposed->intersected(r).toAlignedRect();
            dirty = e.isEmpty() ? Rect(o, Size{0, 0})
                                : Rect(o.x + e.x() / s, o.y + e.y() / s, e.width() / s, e.height() / s);
            p.setClipRect(QRectF(e.x() + o.x * s, e.y() + o.y * s, e.width(), e.height()), Qt::IntersectClip);
        }
        if (dirty.size.width > 0 && dirty.size.height > 0) q->drawRect(gc, dirty);
        p.restore();
    }
    p.restore();
    if (layer.borderWidth > 0) {
        QPen pen(toQColor(layer.borderColor));
        const double bw = layer.borderWidth * s;
        pen.setWidthF(bw);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QRectF br = r.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2);
        if (radius > 0)
            p.drawRoundedRect(br, std::max(0.0, radius - bw / 2), std::max(0.0, radius - bw / 2));
        else
            p.drawRect(br);
    }
    p.restore();
}

bool ViewPrivate::opaqueOverFrame() const {
    return item && item->isVisible() && presAlpha >= 1 && item->opacity() >= 1 && !item->graphicsEffect() &&
           presBackground.a >= 1 && layer.cornerRadius <= 0 && layer.maskPath.isEmpty() &&
           item->transform().isIdentity();
}

const ViewPrivate* ViewPrivate::coverInScene(const QRectF& sceneRect) const {
    if (!item || !item->isVisible() || presAlpha < 1 || item->opacity() < 1 || item->graphicsEffect() ||
        !item->transform().isIdentity())
        return nullptr;
    const bool inside = item->mapRectToScene(QRectF(QPointF(0, 0), pixelSize())).contains(sceneRect);
    // Subviews are clipped to a clipping view's rectangle.
    if (clips && !inside) return nullptr;
    // The topmost subview first: subviews are painted over the view, in their order.
    for (auto s = subviews.rbegin(); s != subviews.rend(); ++s)
        if (const ViewPrivate* cover = (*s)->d()->coverInScene(sceneRect)) return cover;
    return inside && opaqueOverFrame() ? this : nullptr;
}

void ViewPrivate::fillBackground(QPainter& p, const QRectF& r) {
    const QColor colour = toQColor(presBackground);
    const QTransform device = p.deviceTransform();
    const QRectF onDevice = device.mapRect(r);
    const QRect whole = onDevice.toRect();
    // The parts opaque subviews cover are not filled, when the rectangle lies on whole pixels (each
    // pixel then is either filled as before or left to the subview, which paints it over entirely).
    const bool aligned = device.type() <= QTransform::TxScale && p.opacity() >= 1 &&
                         p.compositionMode() == QPainter::CompositionMode_SourceOver &&
                         QRectF(whole) == onDevice && !whole.isEmpty();
    QRegion fill;
    if (aligned) {
        fill = whole;
        // The whole pixels of an item rectangle.
        auto leaveOut = [&](const QRectF& itemRect) {
            const QRectF c = device.mapRect(itemRect);
            const QPoint from(int(std::ceil(c.left() - 1e-6)), int(std::ceil(c.top() - 1e-6)));
            const QPoint to(int(std::floor(c.right() + 1e-6)), int(std::floor(c.bottom() + 1e-6)));
            if (to.x() > from.x() && to.y() > from.y())
                fill -= QRect(from, QSize(to.x() - from.x(), to.y() - from.y()));
        };
        for (const auto& s : subviews) {
            const ViewPrivate& sd = *s->d();
            if (sd.opaqueOverFrame()) leaveOut(QRectF(sd.item->pos(), sd.pixelSize()));
        }
        if (const QRectF own = opaqueContentRect(); !own.isEmpty()) leaveOut(own);
    }
    if (!aligned || fill == QRegion(whole)) return p.fillRect(r, colour);
    p.save();
    p.setWorldTransform(device == p.worldTransform() ? QTransform() : device.inverted() * p.worldTransform());
    for (const QRect& part : fill)
        p.fillRect(part, colour);
    p.restore();
}

// ---- animations

namespace {

enum class Prop { Frame, Alpha, Background, Transform, Transform3D, ShadowOpacity, Custom };

struct Track {
    std::weak_ptr<View> view;
    View* raw = nullptr;
    Prop prop;
    Rect fromFrame, toFrame;
    double fromValue = 0, toValue = 0;
    Color fromColor, toColor;
    AffineTransform fromTransform, toTransform;
    Transform3D fromTransform3D, toTransform3D;
    std::function<void(double)> custom; // a property a subclass animates (a stroke end, say)
    int customKey = 0;
};

struct Capture {
    std::vector<Track> tracks;
};

Capture* g_capture = nullptr;
int g_withoutAnimation = 0;
int g_running = 0;

// The running animations, by view and property, so that a new one replaces the old.
std::map<std::pair<const View*, Prop>, QVariantAnimation*>& running() {
    static std::map<std::pair<const View*, Prop>, QVariantAnimation*> m;
    return m;
}

// Every animation object not yet freed, and whether the application's end has ended them all.
std::set<QVariantAnimation*>& liveAnimations() {
    static std::set<QVariantAnimation*> s;
    return s;
}
bool g_animationsEnded = false;

// The application's end, before Qt frees its windows and the objects it owns: every animation still
// out is stopped and freed here, while its views, their scene and the application still stand, and
// the views its completion held go with it. Left to Qt, an animation would go among the application's
// children after the windows, and a view its completion held last would be freed half-way through.
// Later changes apply at once.
void endAnimationsAtTheEnd() {
    g_animationsEnded = true;
    while (!liveAnimations().empty()) {
        QVariantAnimation* a = *liveAnimations().begin();
        QObject::disconnect(a, &QVariantAnimation::finished, nullptr, nullptr);
        QObject::disconnect(a, &QVariantAnimation::valueChanged, nullptr, nullptr);
        delete a;
    }
    g_running = 0;
}

double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

void applyTrack(const Track& tr, double t) {
    auto v = tr.view.lock();
    if (!v) return;
    ViewPrivate* d = v->d();
    switch (tr.prop) {
    case Prop::Frame:
        d->applyFrame(Rect(lerp(tr.fromFrame.x(), tr.toFrame.x(), t),
                           lerp(tr.fromFrame.y(), tr.toFrame.y(), t),
                           lerp(tr.fromFrame.width(), tr.toFrame.width(), t),
                           lerp(tr.fromFrame.height(), tr.toFrame.height(), t)));
        break;
    case Prop::Alpha:
        d->applyAlpha(lerp(tr.fromValue, tr.toValue, t));
        break;
    case Prop::Transform: {
        const AffineTransform& a = tr.fromTransform;
        const AffineTransform& b = tr.toTransform;
        d->presTransform = {lerp(a.a, b.a, t), lerp(a.b, b.b, t),   lerp(a.c, b.c, t),
                            lerp(a.d, b.d, t), lerp(a.tx, b.tx, t), lerp(a.ty, b.ty, t)};
        d->applyTransform();
        break;
    }
    case Prop::Transform3D: {
        Transform3D m;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                m.m[i][j] = lerp(tr.fromTransform3D.m[i][j], tr.toTransform3D.m[i][j], t);
        d->presTransform3D = m;
        d->applyTransform();
        break;
    }
    case Prop::ShadowOpacity:
        d->layer.shadowOpacity = lerp(tr.fromValue, tr.toValue, t);
        d->update();
        break;
    default: // a subclass's own property
        if (tr.custom) tr.custom(lerp(tr.fromValue, tr.toValue, t));
        break;
    case Prop::Background:
        d->presBackground =
            Color(lerp(tr.fromColor.r, tr.toColor.r, t), lerp(tr.fromColor.g, tr.toColor.g, t),
                  lerp(tr.fromColor.b, tr.toColor.b, t), lerp(tr.fromColor.a, tr.toColor.a, t));
        d->update();
        break;
    }
}

// Records a change made inside an animation block; false when it should apply at once.
bool capture(View* v, Track tr) {
    if (!g_capture || g_withoutAnimation) return false;
    tr.view = v->weak_from_this();
    tr.raw = v;
    if (tr.view.expired()) return false;
    g_capture->tracks.push_back(tr);
    return true;
}

// A looping animation left with nothing to move (its views gone, or every change replaced) ends:
// nothing else would ever end it. Its completion learns it did not finish.
void endIdleLoop(QVariantAnimation* a, const std::vector<Track>& tracks) {
    if (!tracks.empty() || a->loopCount() != -1 || a->property("ended").toBool()) return;
    a->setProperty("ended", true);
    // Stopping a loop signals finished, whose handler is for animations that ran to their end.
    QObject::disconnect(a, &QVariantAnimation::finished, nullptr, nullptr);
    a->stop();
    --g_running;
    auto* completion = static_cast<std::function<void(bool)>*>(a->property("completion").value<void*>());
    if (completion && *completion) QTimer::singleShot(0, qApp, [done = *completion] { done(false); });
    a->deleteLater();
}

void stopRunning(const View* v, Prop p) {
    auto& m = running();
    auto it = m.find({v, p});
    if (it == m.end()) return;
    QVariantAnimation* a = it->second;
    m.erase(it);
    // The animation's remaining tracks keep going; it only forgets this one.
    a->setProperty("dropped", a->property("dropped").toInt() + 1);
    auto* tracks = static_cast<std::vector<Track>*>(a->property("tracks").value<void*>());
    if (tracks) {
        tracks->erase(std::remove_if(tracks->begin(), tracks->end(),
                                     [&](const Track& t) { return t.raw == v && t.prop == p; }),
                      tracks->end());
        endIdleLoop(a, *tracks);
    }
}

void stopAllRunning(const View* v) {
    std::vector<Prop> props;
    for (auto& [key, anim] : running())
        if (key.first == v) props.push_back(key.second);
    for (Prop p : props)
        stopRunning(v, p);
}

// Animates the change inside an animation block, else stops any animation of it and applies it.
template <class Apply> void change(View* v, const Track& tr, Apply apply) {
    if (capture(v, tr)) return;
    stopRunning(v, tr.prop);
    apply();
}

Track track(Prop p) {
    Track t;
    t.prop = p;
    return t;
}

} // namespace

void View::animate(double duration, const std::function<void()>& animations,
                   std::function<void(bool)> completion, AnimationOptions options) {
    if (isTestMode() || (duration <= 0 && options.delay <= 0) || g_withoutAnimation || g_animationsEnded ||
        !qApp) {
        if (animations) animations();
        if (completion) completion(true);
        return;
    }
    Capture cap;
    Capture* outer = g_capture;
    g_capture = &cap;
    if (animations) animations();
    g_capture = outer;

    static const bool endsWithTheApplication = [] {
        qAddPostRoutine(endAnimationsAtTheEnd);
        return true;
    }();
    (void)endsWithTheApplication;
    auto* tracks = new std::vector<Track>(std::move(cap.tracks));
    auto* anim = new QVariantAnimation(qApp);
    liveAnimations().insert(anim);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setDuration(std::max(1, int(duration * 1000)));
    QEasingCurve::Type curve = QEasingCurve::InOutQuad;
    if (options.curve == AnimationCurve::EaseIn) curve = QEasingCurve::InQuad;
    if (options.curve == AnimationCurve::EaseOut) curve = QEasingCurve::OutQuad;
    if (options.curve == AnimationCurve::Linear) curve = QEasingCurve::Linear;
    anim->setEasingCurve(curve);
    if (options.repeat) anim->setLoopCount(-1);
    anim->setProperty("tracks", QVariant::fromValue<void*>(tracks));
    for (auto& t : *tracks) {
        stopRunning(t.raw, t.prop);
        running()[{t.raw, t.prop}] = anim;
        applyTrack(t, 0);
    }
    const bool reverse = options.repeat && options.autoreverse;
    QObject::connect(anim, &QVariantAnimation::valueChanged, anim, [anim, reverse](const QVariant& v) {
        double t = v.toDouble();
        if (reverse) {
            const int loop = anim->currentLoop();
            if (loop % 2 == 1) t = 1 - t;
        }
        auto* tr = static_cast<std::vector<Track>*>(anim->property("tracks").value<void*>());
        for (auto& x : *tr)
            applyTrack(x, t);
    });
    ++g_running;
    // Owned by the animation: freed with it, also when it never finishes (a loop, or the application
    // ending first).
    auto* ownCompletion = new std::function<void(bool)>(completion);
    anim->setProperty("completion", QVariant::fromValue<void*>(ownCompletion));
    QObject::connect(anim, &QObject::destroyed, [anim, tracks, ownCompletion] {
        // Forgotten first: the views the completion frees look for their animations.
        liveAnimations().erase(anim);
        auto& m = running();
        for (auto it = m.begin(); it != m.end();)
            it = it->second == anim ? m.erase(it) : std::next(it);
        delete tracks;
        delete ownCompletion;
    });
    QObject::connect(anim, &QVariantAnimation::finished, anim, [anim, tracks, completion] {
        for (auto& x : *tracks) {
            applyTrack(x, 1);
            auto& m = running();
            auto it = m.find({x.raw, x.prop});
            if (it != m.end() && it->second == anim) m.erase(it);
        }
        tracks->clear();
        --g_running;
        anim->deleteLater();
        if (completion) completion(true);
    });
    if (options.delay > 0)
        QTimer::singleShot(int(options.delay * 1000), anim, [anim] { anim->start(); });
    else
        anim->start();
}

void View::transition(const std::shared_ptr<View>& from, const std::shared_ptr<View>& to, Transition style,
                      double duration, std::function<void()> completion) {
    View* parent = from ? from->superview() : nullptr;
    if (!parent || !to || from == to) return;
    const Rect f = from->frame();
    auto finish = [from, to, completion] {
        from->removeFromSuperview();
        performWithoutAnimation([&] {
            from->setAlpha(1);
            from->setTransform3D({});
            to->setAlpha(1);
            to->setTransform3D({});
        });
        if (completion) completion();
    };
    performWithoutAnimation([&] { to->setFrame(f); });
    switch (style) {
    case Transition::Fade:
        performWithoutAnimation([&] { to->setAlpha(0); });
        parent->insertSubviewAbove(to, from.get());
        animate(
            duration, [&] { to->setAlpha(1); }, [finish](bool) { finish(); });
        break;
    case Transition::Push:
        performWithoutAnimation([&] { to->setFrame(f.offsetBy(f.width(), 0)); });
        parent->insertSubviewAbove(to, from.get());
        animate(
            duration,
            [&] {
                from->setFrame(f.offsetBy(-f.width(), 0));
                to->setFrame(f);
            },
            [finish, from, f](bool) {
                performWithoutAnimation([&] { from->setFrame(f); });
                finish();
            });
        break;
    case Transition::Flip: {
        // The old side turns away to its edge, the new one turns in from the other edge.
        const Transform3D eye = Transform3D::makePerspective(std::max(f.width(), f.height()) * 2);
        const Transform3D edgeOn = Transform3D::makeRotation(M_PI / 2, 0, 1, 0).concat(eye);
        const Transform3D backEdge = Transform3D::makeRotation(-M_PI / 2, 0, 1, 0).concat(eye);
        animate(
            duration / 2, [&] { from->setTransform3D(edgeOn); },
            [from, to, parent = parent->weak_from_this(), backEdge, eye, duration, finish](bool) {
                auto p = parent.lock();
                if (!p) return;
                performWithoutAnimation([&] { to->setTransform3D(backEdge); });
                p->insertSubviewAbove(to, from.get());
                from->setHidden(true);
                animate(
                    duration / 2, [&] { to->setTransform3D(eye); },
                    [from, finish](bool) {
                        from->setHidden(false);
                        finish();
                    });
            });
        break;
    }
    }
}

void View::performWithoutAnimation(const std::function<void()>& changes) {
    ++g_withoutAnimation;
    if (changes) changes();
    --g_withoutAnimation;
}

bool View::areAnimationsRunning() {
    return g_running > 0;
}

// ---- layout scheduling

namespace {
std::vector<std::weak_ptr<View>>& pendingLayouts() {
    static std::vector<std::weak_ptr<View>> v;
    return v;
}
bool g_layoutScheduled = false;
} // namespace

void scheduleLayout(View* v) {
    auto w = v->weak_from_this();
    if (w.expired()) return;
    pendingLayouts().push_back(w);
    if (g_layoutScheduled || !qApp) return;
    g_layoutScheduled = true;
    QTimer::singleShot(0, qApp, [] {
        g_layoutScheduled = false;
        auto list = std::move(pendingLayouts());
        pendingLayouts().clear();
        for (auto& w : list)
            if (auto v = w.lock()) v->layoutIfNeeded();
    });
}

// ---- View

View::View() : View(std::make_unique<ViewPrivate>()) {}

View::View(const Rect& frame) : View() {
    setFrame(frame);
}

View::View(std::unique_ptr<ViewPrivate> d) : d_(std::move(d)) {
    liveViews().fetch_add(1);
    d_->init(this);
}

View::~View() {
    if (firstResponder() == this) resignFirstResponder();
    stopAllRunning(this);
    for (auto& s : d_->subviews) {
        s->d()->superview = nullptr;
        s->d()->detachItem();
    }
    liveViews().fetch_sub(1);
    d_->subviews.clear();
    for (auto& r : d_->recognizers)
        r->setView(nullptr);
}

Rect View::frame() const {
    return d_->frame;
}

void View::setFrame(const Rect& f) {
    const Rect old = d_->frame;
    if (old == f && d_->presFrame == f) return;
    d_->frame = f;
    Track tr = track(Prop::Frame);
    tr.fromFrame = d_->presFrame;
    tr.toFrame = f;
    change(this, tr, [&] { d_->applyFrame(f); });
    if (old.size != f.size) {
        if (d_->autoresizesSubviews) {
            const double dw = f.width() - old.width(), dh = f.height() - old.height();
            for (auto& s : d_->subviews) {
                unsigned m = s->d()->autoresizing;
                // A screen is built at the window's size before its container fits it between its bars:
                // a list that reached the screen's bottom (or right) edge keeps reaching it, so that its
                // last rows are not left under the tab bar.
                if (!m && d_->controller && dynamic_cast<ScrollView*>(s.get())) {
                    const Rect r = s->frame();
                    if (std::abs(r.maxY() - old.height()) < 0.5) m |= FlexibleHeight;
                    if (std::abs(r.maxX() - old.width()) < 0.5) m |= FlexibleWidth;
                }
                if (!m) continue;
                Rect r = s->frame();
                auto spread = [](double delta, bool lm, bool size, bool rm, double& pos, double& len) {
                    const int n = int(lm) + int(size) + int(rm);
                    if (!n) return;
                    const double part = delta / n;
                    if (lm) pos += part;
                    if (size) len += part;
                };
                double x = r.x(), w = r.width(), y = r.y(), h = r.height();
                spread(dw, m & FlexibleLeftMargin, m & FlexibleWidth, m & FlexibleRightMargin, x, w);
                spread(dh, m & FlexibleTopMargin, m & FlexibleHeight, m & FlexibleBottomMargin, y, h);
                s->setFrame(Rect(x, y, std::max(0.0, w), std::max(0.0, h)));
            }
        }
        setNeedsLayout();
    }
}

Rect View::bounds() const {
    return Rect(d_->boundsOrigin(), d_->frame.size);
}
Point View::center() const {
    return d_->frame.center();
}
void View::setCenter(Point c) {
    const Rect f = d_->frame;
    setFrame(Rect(c.x - f.width() / 2, c.y - f.height() / 2, f.width(), f.height()));
}
unsigned View::autoresizingMask() const {
    return d_->autoresizing;
}
void View::setAutoresizingMask(unsigned mask) {
    d_->autoresizing = mask;
}
bool View::autoresizesSubviews() const {
    return d_->autoresizesSubviews;
}
void View::setAutoresizesSubviews(bool on) {
    d_->autoresizesSubviews = on;
}

void View::addSubview(std::shared_ptr<View> view) {
    insertSubview(std::move(view), d_->subviews.size());
}

void View::insertSubview(std::shared_ptr<View> view, size_t index) {
    if (!view || view.get() == this) return;
    Window* oldWindow = view->window();
    if (view->d()->superview == this) {
        // Just a move within the same superview.
        auto& sv = d_->subviews;
        auto it = std::find(sv.begin(), sv.end(), view);
        const size_t from = size_t(it - sv.begin());
        sv.erase(it);
        if (index > from) --index;
        sv.insert(sv.begin() + std::min(index, sv.size()), view);
        d_->restack();
        return;
    }
    view->willMoveToSuperview(this);
    if (view->d()->superview) view->removeFromSuperview();
    auto& sv = d_->subviews;
    sv.insert(sv.begin() + std::min(index, sv.size()), view);
    view->d()->superview = this;
    d_->attachItem(view.get());
    d_->restack();
    d_->applyClipping();
    view->didMoveToSuperview();
    didAddSubview(view.get());
    if (view->window() != oldWindow) view->didMoveToWindow();
}

void View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling) {
    auto& sv = d_->subviews;
    auto it = std::find_if(sv.begin(), sv.end(), [&](auto& s) { return s.get() == sibling; });
    insertSubview(std::move(view), it == sv.end() ? 0 : size_t(it - sv.begin()));
}

void View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling) {
    auto& sv = d_->subviews;
    auto it = std::find_if(sv.begin(), sv.end(), [&](auto& s) { return s.get() == sibling; });
    insertSubview(std::move(view), it == sv.end() ? sv.size() : size_t(it - sv.begin()) + 1);
}

void View::removeFromSuperview() {
    View* parent = d_->superview;
    if (!parent) return;
    auto keep = shared_from_this(); // the superview held the last reference, maybe
    if (View* fr = firstResponder(); fr && (fr == this || fr->isDescendantOf(this)))
        fr->resignFirstResponder();
    parent->willRemoveSubview(this);
    willMoveToSuperview(nullptr);
    Window* oldWindow = window();
    auto& sv = parent->d()->subviews;
    sv.erase(std::remove(sv.begin(), sv.end(), keep), sv.end());
    d_->superview = nullptr;
    d_->detachItem();
    parent->d()->applyClipping();
    parent->d()->invalidateLayers();
    didMoveToSuperview();
    if (oldWindow) didMoveToWindow();
}

void View::bringSubviewToFront(const View* view) {
    auto& sv = d_->subviews;
    auto it = std::find_if(sv.begin(), sv.end(), [&](auto& s) { return s.get() == view; });
    if (it == sv.end()) return;
    auto v = *it;
    sv.erase(it);
    sv.push_back(v);
    d_->restack();
}

void View::sendSubviewToBack(const View* view) {
    auto& sv = d_->subviews;
    auto it = std::find_if(sv.begin(), sv.end(), [&](auto& s) { return s.get() == view; });
    if (it == sv.end()) return;
    auto v = *it;
    sv.erase(it);
    sv.insert(sv.begin(), v);
    d_->restack();
}

View* View::superview() const {
    return d_->superview;
}
const std::vector<std::shared_ptr<View>>& View::subviews() const {
    return d_->subviews;
}

View* View::viewWithTag(int tag) {
    if (d_->tag == tag) return this;
    for (auto& s : d_->subviews)
        if (View* v = s->viewWithTag(tag)) return v;
    return nullptr;
}

bool View::isDescendantOf(const View* view) const {
    for (const View* v = this; v; v = v->d_->superview)
        if (v == view) return true;
    return false;
}

Window* View::window() const {
    for (const View* v = this; v; v = v->d_->superview)
        if (v->d_->windowSelf) return v->d_->windowSelf;
    return nullptr;
}

bool View::isHidden() const {
    return d_->hidden;
}
void View::setHidden(bool hidden) {
    if (d_->hidden == hidden) return;
    d_->hidden = hidden;
    if (hidden) {
        if (View* fr = firstResponder(); fr && fr->isDescendantOf(this)) fr->resignFirstResponder();
    }
    d_->applyVisibility();
}

double View::alpha() const {
    return d_->alpha;
}
void View::setAlpha(double alpha) {
    alpha = std::clamp(alpha, 0.0, 1.0);
    d_->alpha = alpha;
    Track tr = track(Prop::Alpha);
    tr.fromValue = d_->presAlpha;
    tr.toValue = alpha;
    change(this, tr, [&] { d_->applyAlpha(alpha); });
}

Color View::backgroundColor() const {
    return d_->background;
}
void View::setBackgroundColor(const Color& color) {
    d_->background = color;
    Track tr = track(Prop::Background);
    tr.fromColor = d_->presBackground;
    tr.toColor = color;
    change(this, tr, [&] {
        d_->presBackground = color;
        d_->update();
    });
}

int View::tag() const {
    return d_->tag;
}
void View::setTag(int tag) {
    d_->tag = tag;
}
bool View::isUserInteractionEnabled() const {
    return d_->interaction;
}
void View::setUserInteractionEnabled(bool on) {
    d_->interaction = on;
}
bool View::shouldRasterize() const {
    return d_->rasterizes;
}
void View::setShouldRasterize(bool on) {
    d_->rasterizes = on;
    d_->applyClipping();
}
bool View::clipsToBounds() const {
    return d_->clips;
}
void View::setClipsToBounds(bool on) {
    d_->clips = on;
    d_->applyClipping();
}
ContentMode View::contentMode() const {
    return d_->contentMode;
}
void View::setContentMode(ContentMode mode) {
    d_->contentMode = mode;
    setNeedsDisplay();
}
bool View::isMultipleTouchEnabled() const {
    return d_->multiTouch;
}
void View::setMultipleTouchEnabled(bool on) {
    d_->multiTouch = on;
}

double View::cornerRadius() const {
    return d_->layer.cornerRadius;
}
void View::setCornerRadius(double r) {
    d_->layer.cornerRadius = std::max(0.0, r);
    d_->applyClipping();
    setNeedsDisplay();
}
double View::borderWidth() const {
    return d_->layer.borderWidth;
}
void View::setBorderWidth(double w) {
    d_->layer.borderWidth = std::max(0.0, w);
    setNeedsDisplay();
}
Color View::borderColor() const {
    return d_->layer.borderColor;
}
void View::setBorderColor(const Color& c) {
    d_->layer.borderColor = c;
    setNeedsDisplay();
}
void View::setShadow(const Color& color, double opacity, Size offset, double radius) {
    if (d_->item) d_->item->geometryWillChange();
    d_->layer.shadowColor = color;
    d_->layer.shadowOffset = offset;
    d_->layer.shadowRadius = std::max(0.0, radius);
    setShadowOpacity(opacity);
}
double View::shadowOpacity() const {
    return d_->layer.shadowOpacity;
}
void View::setShadowOpacity(double opacity) {
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (d_->item && (opacity > 0) != (d_->layer.shadowOpacity > 0)) d_->item->geometryWillChange();
    Track tr = track(Prop::ShadowOpacity);
    tr.fromValue = d_->layer.shadowOpacity;
    tr.toValue = opacity;
    change(this, tr, [&] {
        d_->layer.shadowOpacity = opacity;
        d_->update();
    });
}

Path View::maskPath() const {
    return d_->layer.maskPath;
}
void View::setMaskPath(const Path& path) {
    if (d_->item) d_->item->geometryWillChange();
    d_->layer.maskPath = path;
    d_->applyClipping();
    d_->update();
}
void View::setGradient(const std::vector<Color>& colors, Point startUnit, Point endUnit) {
    d_->layer.gradient = colors;
    d_->layer.gradientStart = startUnit;
    d_->layer.gradientEnd = endUnit;
    setNeedsDisplay();
}
void View::clearGradient() {
    d_->layer.gradient.clear();
    setNeedsDisplay();
}
AffineTransform View::transform() const {
    return d_->transform;
}

void View::setTransform(const AffineTransform& t) {
    d_->transform = t;
    Track tr = track(Prop::Transform);
    tr.fromTransform = d_->presTransform;
    tr.toTransform = t;
    change(this, tr, [&] {
        d_->presTransform = t;
        d_->applyTransform();
    });
}

Transform3D View::transform3D() const {
    return d_->transform3D;
}

void View::setTransform3D(const Transform3D& t) {
    d_->transform3D = t;
    Track tr = track(Prop::Transform3D);
    tr.fromTransform3D = d_->presTransform3D;
    tr.toTransform3D = t;
    change(this, tr, [&] {
        d_->presTransform3D = t;
        d_->applyTransform();
    });
}

Point View::anchorPoint() const {
    return d_->layer.anchor;
}

void View::setAnchorPoint(Point unit) {
    const Point keep = position();
    d_->layer.anchor = unit;
    setPosition(keep);
    d_->applyTransform();
}

Point View::position() const {
    const Rect& f = d_->frame;
    return {f.x() + d_->layer.anchor.x * f.width(), f.y() + d_->layer.anchor.y * f.height()};
}

void View::setPosition(Point p) {
    const Rect& f = d_->frame;
    setFrame(Rect(p.x - d_->layer.anchor.x * f.width(), p.y - d_->layer.anchor.y * f.height(), f.width(),
                  f.height()));
}

void View::animateValue(int key, double from, double to, std::function<void(double)> apply) {
    Track tr = track(Prop(int(Prop::Custom) + std::max(0, key)));
    tr.fromValue = from;
    tr.toValue = to;
    tr.custom = apply;
    change(this, tr, [&] { apply(to); });
}

double View::transformScale() const {
    return d_->transform.a;
}
void View::setTransformScale(double s) {
    setTransform(AffineTransform::makeScale(std::max(0.0, s), std::max(0.0, s)));
}

void View::setNeedsLayout() {
    if (d_->needsLayout) {
        scheduleLayout(this);
        return;
    }
    d_->needsLayout = true;
    scheduleLayout(this);
}

void View::layoutIfNeeded() {
    if (d_->needsLayout && !d_->inLayout) {
        d_->needsLayout = false;
        d_->inLayout = true;
        auto keep = weak_from_this().lock();
        if (d_->layoutHook) d_->layoutHook(true);
        layoutSubviews();
        if (d_->layoutHook) d_->layoutHook(false);
        d_->inLayout = false;
    }
    auto children = d_->subviews; // layout may change the list
    for (auto& s : children)
        s->layoutIfNeeded();
}

void View::layoutSubviews() {}
void View::setNeedsDisplay() {
    d_->update();
}
void View::setNeedsDisplayInRect(const Rect& rect) {
    d_->redrawsRects = true;
    if (!d_->item) return;
    const Point o = d_->boundsOrigin();
    const double s = scale();
    d_->item->update(QRectF((rect.origin.x - o.x) * s, (rect.origin.y - o.y) * s, rect.size.width * s,
                            rect.size.height * s));
}
Size View::sizeThatFits(Size) const {
    return d_->frame.size;
}
void View::sizeToFit() {
    const Size s = sizeThatFits(d_->frame.size);
    setFrame(Rect(d_->frame.origin, s));
}

namespace {
// A point of v's bounds as item pixels, and back.
QPointF toItem(const View* v, Point p) {
    const Point o = v->d()->boundsOrigin();
    const double s = scale();
    return QPointF((p.x - o.x) * s, (p.y - o.y) * s);
}
Point fromItem(const View* v, QPointF q) {
    const Point o = v->d()->boundsOrigin();
    const double s = scale();
    return {q.x() / s + o.x, q.y() / s + o.y};
}
const View* rootOf(const View* v) {
    while (v->superview())
        v = v->superview();
    return v;
}
} // namespace

Point View::convertPoint(Point p, const View* to) const {
    if (!to) to = rootOf(this);
    if (to == this) return p;
    return fromItem(to, d_->item->mapToItem(to->d()->item, toItem(this, p)));
}
Point View::convertPointFrom(Point p, const View* from) const {
    if (!from) from = rootOf(this);
    return from->convertPoint(p, this);
}
Rect View::convertRect(const Rect& r, const View* to) const {
    // The box around the turned corners, as the phone answers.
    const Point a = convertPoint(r.origin, to), b = convertPoint({r.maxX(), r.minY()}, to);
    const Point c = convertPoint({r.minX(), r.maxY()}, to), e = convertPoint({r.maxX(), r.maxY()}, to);
    const double x0 = std::min({a.x, b.x, c.x, e.x}), y0 = std::min({a.y, b.y, c.y, e.y});
    const double x1 = std::max({a.x, b.x, c.x, e.x}), y1 = std::max({a.y, b.y, c.y, e.y});
    return Rect(x0, y0, x1 - x0, y1 - y0);
}
Rect View::convertRectFrom(const Rect& r, const View* from) const {
    if (!from) from = rootOf(this);
    return from->convertRect(r, this);
}

bool View::pointInside(Point p) const {
    if (!d_->layer.maskPath.isEmpty()) {
        const Point o = d_->boundsOrigin();
        return d_->layer.maskPath.contains({p.x - o.x, p.y - o.y});
    }
    return bounds().contains(p);
}

View* View::hitTest(Point p) {
    if (d_->hidden || !d_->interaction || d_->alpha < 0.01 || !pointInside(p)) return nullptr;
    for (auto it = d_->subviews.rbegin(); it != d_->subviews.rend(); ++it) {
        View* s = it->get();
        const Point local = s->convertPointFrom(p, this);
        if (View* h = s->hitTest(local)) return h;
    }
    return this;
}

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> r) {
    if (!r) return;
    if (r->view() && r->view() != this) r->view()->removeGestureRecognizer(r.get());
    if (std::find(d_->recognizers.begin(), d_->recognizers.end(), r) != d_->recognizers.end()) return;
    r->setView(this);
    d_->recognizers.push_back(std::move(r));
}

void View::removeGestureRecognizer(const GestureRecognizer* r) {
    auto& v = d_->recognizers;
    auto it = std::find_if(v.begin(), v.end(), [&](auto& x) { return x.get() == r; });
    if (it == v.end()) return;
    (*it)->setView(nullptr);
    v.erase(it);
}

std::vector<std::shared_ptr<GestureRecognizer>> View::gestureRecognizers() const {
    return d_->recognizers;
}

void View::touchesBegan(const std::vector<Touch>& t) {
    Responder::touchesBegan(t);
}
void View::touchesMoved(const std::vector<Touch>& t) {
    Responder::touchesMoved(t);
}
void View::touchesEnded(const std::vector<Touch>& t) {
    Responder::touchesEnded(t);
}
void View::touchesCancelled(const std::vector<Touch>& t) {
    Responder::touchesCancelled(t);
}

namespace {
View* g_firstResponder = nullptr;
}

bool View::canBecomeFirstResponder() const {
    return false;
}
bool View::becomeFirstResponder() {
    if (g_firstResponder == this) return true;
    if (!canBecomeFirstResponder()) return false;
    if (g_firstResponder && !g_firstResponder->resignFirstResponder()) return false;
    g_firstResponder = this;
    return true;
}
bool View::resignFirstResponder() {
    if (g_firstResponder != this) return true;
    g_firstResponder = nullptr;
    // The edit menu acts on the first responder: it goes with it (a screen left by Back or a tab).
    if (MenuController::sharedMenuController().isMenuVisible())
        MenuController::sharedMenuController().setMenuVisible(false);
    return true;
}
bool View::isFirstResponder() const {
    return g_firstResponder == this;
}
View* View::firstResponder() {
    return g_firstResponder;
}
bool View::endEditing(bool) {
    if (g_firstResponder && g_firstResponder->isDescendantOf(this))
        return g_firstResponder->resignFirstResponder();
    return true;
}

ViewController* View::viewController() const {
    return d_->controller;
}

Responder* View::nextResponder() const {
    if (d_->controller) return controllerResponder(d_->controller);
    return d_->superview;
}

std::atomic<long>& liveViews() {
    static std::atomic<long> n{0};
    return n;
}

long View::liveViewCount() {
    return liveViews().load();
}

void View::drawRect(GraphicsContext&, const Rect&) {}
void View::willMoveToSuperview(View*) {}
void View::didMoveToSuperview() {}
void View::didMoveToWindow() {
    // A copy: a subview may leave (or add others) when it hears of its window.
    const auto subviews = d_->subviews;
    for (auto& s : subviews)
        if (s->superview() == this) s->didMoveToWindow();
}
void View::didAddSubview(View*) {}
void View::willRemoveSubview(View*) {}

Point Touch::locationInView(const View* v) const {
    return v ? v->convertPointFrom(windowLocation, nullptr) : windowLocation;
}
Point Touch::previousLocationInView(const View* v) const {
    return v ? v->convertPointFrom(previousWindowLocation, nullptr) : previousWindowLocation;
}

} // namespace ui

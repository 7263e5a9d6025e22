// Views over widgets, the layout pass and the animation engine.
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <map>

#include "platform/ui/Gesture.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewPrivate.h"

namespace ui {

// ---- widget

ViewWidget::ViewWidget(ViewPrivate* d) : d_(d) {
    setAttribute(Qt::WA_AcceptTouchEvents);
    setMouseTracking(false);
    setFocusPolicy(Qt::NoFocus);
}

void ViewWidget::paintEvent(QPaintEvent*) {
    if (!d_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    d_->paint(p);
}

bool ViewWidget::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        if (d_ && touch::touchEvent(this, e)) return true;
        break;
    default: break;
    }
    return QWidget::event(e);
}

void ViewWidget::mousePressEvent(QMouseEvent* e) {
    if (d_) touch::mouseEvent(this, e);
}
void ViewWidget::mouseMoveEvent(QMouseEvent* e) {
    if (d_) touch::mouseEvent(this, e);
}
void ViewWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (d_) touch::mouseEvent(this, e);
}
void ViewWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    if (d_) touch::mouseEvent(this, e);
}

void ViewWidget::wheelEvent(QWheelEvent* e) {
    if (!d_) return e->ignore();
    const double s = scale();
    QPoint delta = e->pixelDelta();
    double dx, dy;
    if (!delta.isNull()) {
        dx = -delta.x() / s;
        dy = -delta.y() / s;
    } else {
        // One notch (120) scrolls three lines of 20 points.
        dx = -e->angleDelta().x() / 120.0 * 60;
        dy = -e->angleDelta().y() / 120.0 * 60;
    }
    const QPointF pos = e->position();
    Point at{pos.x() / s + d_->boundsOrigin().x, pos.y() / s + d_->boundsOrigin().y};
    const bool zoom = e->modifiers() & Qt::ControlModifier;
    if (d_->wheel(dx, dy, zoom, at)) return e->accept();
    if (zoom) {
        // The desktop's pinch: the nearest pinch recogniser up the chain zooms by 10 % a notch.
        const double notches = e->angleDelta().y() / 120.0;
        const Point windowAt = d_->q->convertPoint(at, nullptr);
        for (View* v = d_->q; v && notches != 0; v = v->superview())
            for (auto& r : v->gestureRecognizers())
                if (auto* pinch = dynamic_cast<PinchGestureRecognizer*>(r.get()); pinch && pinch->isEnabled()) {
                    pinch->wheelPinch(std::pow(1.1, notches), windowAt);
                    return e->accept();
                }
    }
    e->ignore();
}

void ViewWidget::keyPressEvent(QKeyEvent* e) {
    if (d_ && d_->key(e->key())) e->accept();
    else QWidget::keyPressEvent(e);
}

// ---- private state

ViewPrivate::ViewPrivate() = default;

ViewPrivate::~ViewPrivate() {
    if (widget) {
        widget->detach();
        delete widget.data();
    }
}

void ViewPrivate::init(View* view) {
    q = view;
    widget = createWidget();
    widget->hide();
}

ViewWidget* ViewPrivate::createWidget() { return new ViewWidget(this); }

int ViewPrivate::px(double points) { return int(std::lround(points * scale())); }

bool ViewPrivate::wheel(double, double, bool, Point) { return false; }

QSizeF ViewPrivate::pixelSize() const {
    const double s = scale();
    return QSizeF(presFrame.width() * s, presFrame.height() * s);
}

QTransform ViewPrivate::paintTransform() const {
    if (presTransform.isIdentity()) return QTransform();
    const double s = scale();
    const AffineTransform& t = presTransform;
    // Turn about the centre of the untransformed rectangle, which sits at transformShift + size / 2.
    const double hw = presFrame.width() * s / 2, hh = presFrame.height() * s / 2;
    const double cx = transformShift.x * s + hw + t.tx * s, cy = transformShift.y * s + hh + t.ty * s;
    return QTransform(t.a, t.b, t.c, t.d, cx - (t.a * hw + t.c * hh), cy - (t.b * hw + t.d * hh));
}

void ViewPrivate::applyFrame(const Rect& f) {
    presFrame = f;
    if (!widget) return;
    // Children sit in their superview's bounds: a scrolled or transformed superview moves them.
    Point o = superview ? superview->d()->boundsOrigin() : Point{};
    if (superview) o = o - superview->d()->transformShift;
    Rect r = f.offsetBy(-o.x, -o.y);
    const Point oldShift = transformShift;
    transformShift = {};
    if (!presTransform.isIdentity()) {
        // The widget covers the bounding box of the turned rectangle.
        const AffineTransform& t = presTransform;
        const Point c = r.center();
        double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
        for (Point corner : {Point{r.minX(), r.minY()}, Point{r.maxX(), r.minY()}, Point{r.minX(), r.maxY()},
                             Point{r.maxX(), r.maxY()}}) {
            const Point q = t.apply(corner - c);
            x0 = std::min(x0, q.x);
            y0 = std::min(y0, q.y);
            x1 = std::max(x1, q.x);
            y1 = std::max(y1, q.y);
        }
        const Rect box(c.x + x0, c.y + y0, x1 - x0, y1 - y0);
        transformShift = r.origin - box.origin;
        r = box;
    }
    // Round the edges, not the size, so that neighbours meet without gaps.
    const int x0 = px(r.minX()), y0 = px(r.minY()), x1 = px(r.maxX()), y1 = px(r.maxY());
    const QSize old = widget->size();
    widget->setGeometry(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
    if (layer.cornerRadius > 0 && clips && presTransform.isIdentity() && !subviews.empty()) {
        // Only subviews need the mask; the view's own drawing is clipped smoothly in paint().
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, x1 - x0, y1 - y0), layer.cornerRadius * scale(), layer.cornerRadius * scale());
        widget->setMask(QRegion(path.toFillPolygon().toPolygon()));
    } else if (!widget->mask().isEmpty()) {
        widget->clearMask();
    }
    if (widget->size() != old) geometryChanged();
    if (!(transformShift == oldShift))
        for (auto& s : subviews) s->d()->applyFrame(s->d()->presFrame);
    if (superview && superview->d()->widget) superview->d()->widget->update();
}

void ViewPrivate::applyAlpha(double a) {
    presAlpha = std::clamp(a, 0.0, 1.0);
    if (!widget) return;
    if (presAlpha >= 1) {
        if (widget->graphicsEffect()) widget->setGraphicsEffect(nullptr);
    } else {
        auto* eff = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
        if (!eff) {
            eff = new QGraphicsOpacityEffect(widget);
            widget->setGraphicsEffect(eff);
        }
        eff->setOpacity(presAlpha);
    }
    // Nearly transparent views take no touches, like hidden ones.
    widget->setAttribute(Qt::WA_TransparentForMouseEvents, !interaction || presAlpha < 0.01);
}

void ViewPrivate::applyVisibility() {
    if (!widget) return;
    if (windowSelf || widget->parentWidget()) widget->setVisible(!hidden);
    if (visibilityHook) visibilityHook();
}

void ViewPrivate::restack() {
    for (auto& s : subviews)
        if (s->d()->widget) s->d()->widget->raise();
}

void ViewPrivate::attachWidget(View* child) {
    QWidget* parent = containerFor(child);
    ViewPrivate* cd = child->d();
    if (!cd->widget) return;
    cd->widget->setParent(parent);
    cd->applyFrame(cd->presFrame);
    cd->applyAlpha(cd->presAlpha);
    cd->applyVisibility();
}

void ViewPrivate::paint(QPainter& p) {
    if (!presTransform.isIdentity()) p.setTransform(paintTransform(), true);
    const QRectF r(QPointF(0, 0), pixelSize());
    const double s = scale();
    const double radius = layer.cornerRadius * s;
    QPainterPath shape;
    if (radius > 0) shape.addRoundedRect(r, radius, radius);
    else shape.addRect(r);
    if (!presBackground.isClear()) p.fillPath(shape, toQColor(presBackground));
    if (!layer.gradient.empty()) {
        QLinearGradient g(QPointF(layer.gradientStart.x * r.width(), layer.gradientStart.y * r.height()),
                          QPointF(layer.gradientEnd.x * r.width(), layer.gradientEnd.y * r.height()));
        const auto& cs = layer.gradient;
        for (size_t i = 0; i < cs.size(); ++i)
            g.setColorAt(cs.size() == 1 ? 0 : double(i) / double(cs.size() - 1), toQColor(cs[i]));
        p.fillPath(shape, g);
    }
    // Shadows of subviews fall on this view, under the subviews.
    for (auto& sv : subviews) {
        ViewPrivate* c = sv->d();
        if (c->hidden || c->layer.shadowOpacity <= 0 || !c->widget) continue;
        if (c->widget->parentWidget() != widget) continue;
        QRectF sr = QRectF(c->widget->geometry()).translated(c->layer.shadowOffset.width * s,
                                                            c->layer.shadowOffset.height * s);
        const double blur = std::max(1.0, c->layer.shadowRadius * s);
        const int steps = 6;
        for (int i = steps; i >= 1; --i) {
            const double grow = blur * i / steps;
            QColor col = toQColor(c->layer.shadowColor);
            col.setAlphaF(std::clamp(c->layer.shadowOpacity * c->presAlpha / steps, 0.0, 1.0));
            QPainterPath sp;
            const double cr = c->layer.cornerRadius * s + grow;
            sp.addRoundedRect(sr.adjusted(-grow, -grow, grow, grow), cr, cr);
            p.fillPath(sp, col);
        }
    }
    p.save();
    if (radius > 0) p.setClipPath(shape);
    paintContent(p);
    {
        GraphicsContext::Impl impl{&p};
        GraphicsContext gc(&impl);
        const Point o = boundsOrigin();
        p.save();
        p.translate(-o.x * s, -o.y * s);
        q->drawRect(gc, Rect(o, frame.size));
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
        if (radius > 0) p.drawRoundedRect(br, std::max(0.0, radius - bw / 2), std::max(0.0, radius - bw / 2));
        else p.drawRect(br);
    }
}

// ---- animations

namespace {

enum class Prop { Frame, Alpha, Background, Transform };

struct Track {
    std::weak_ptr<View> view;
    View* raw = nullptr;
    Prop prop;
    Rect fromFrame, toFrame;
    double fromValue = 0, toValue = 0;
    Color fromColor, toColor;
    AffineTransform fromTransform, toTransform;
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

double lerp(double a, double b, double t) { return a + (b - a) * t; }

void applyTrack(const Track& tr, double t) {
    auto v = tr.view.lock();
    if (!v) return;
    ViewPrivate* d = v->d();
    switch (tr.prop) {
    case Prop::Frame:
        d->applyFrame(Rect(lerp(tr.fromFrame.x(), tr.toFrame.x(), t), lerp(tr.fromFrame.y(), tr.toFrame.y(), t),
                           lerp(tr.fromFrame.width(), tr.toFrame.width(), t),
                           lerp(tr.fromFrame.height(), tr.toFrame.height(), t)));
        break;
    case Prop::Alpha: d->applyAlpha(lerp(tr.fromValue, tr.toValue, t)); break;
    case Prop::Transform: {
        const AffineTransform& a = tr.fromTransform;
        const AffineTransform& b = tr.toTransform;
        d->presTransform = {lerp(a.a, b.a, t), lerp(a.b, b.b, t), lerp(a.c, b.c, t),
                            lerp(a.d, b.d, t), lerp(a.tx, b.tx, t), lerp(a.ty, b.ty, t)};
        d->applyFrame(d->presFrame);
        if (d->widget) d->widget->update();
        break;
    }
    case Prop::Background:
        d->presBackground = Color(lerp(tr.fromColor.r, tr.toColor.r, t), lerp(tr.fromColor.g, tr.toColor.g, t),
                                  lerp(tr.fromColor.b, tr.toColor.b, t), lerp(tr.fromColor.a, tr.toColor.a, t));
        if (d->widget) d->widget->update();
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

void stopRunning(const View* v, Prop p) {
    auto& m = running();
    auto it = m.find({v, p});
    if (it == m.end()) return;
    QVariantAnimation* a = it->second;
    m.erase(it);
    // The animation's remaining tracks keep going; it only forgets this one.
    a->setProperty("dropped", a->property("dropped").toInt() + 1);
    auto* tracks = static_cast<std::vector<Track>*>(a->property("tracks").value<void*>());
    if (tracks)
        tracks->erase(std::remove_if(tracks->begin(), tracks->end(),
                                     [&](const Track& t) { return t.raw == v && t.prop == p; }),
                      tracks->end());
}

// Animates the change inside an animation block, else stops any animation of it and applies it.
template <class Apply>
void change(View* v, const Track& tr, Apply apply) {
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

void View::animate(double duration, const std::function<void()>& animations, std::function<void(bool)> completion,
                   AnimationOptions options) {
    if (isTestMode() || (duration <= 0 && options.delay <= 0) || g_withoutAnimation) {
        if (animations) animations();
        if (completion) completion(true);
        return;
    }
    Capture cap;
    Capture* outer = g_capture;
    g_capture = &cap;
    if (animations) animations();
    g_capture = outer;

    auto* tracks = new std::vector<Track>(std::move(cap.tracks));
    auto* anim = new QVariantAnimation(qApp);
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
        for (auto& x : *tr) applyTrack(x, t);
    });
    ++g_running;
    QObject::connect(anim, &QVariantAnimation::finished, anim, [anim, tracks, completion] {
        for (auto& x : *tracks) {
            applyTrack(x, 1);
            auto& m = running();
            auto it = m.find({x.raw, x.prop});
            if (it != m.end() && it->second == anim) m.erase(it);
        }
        --g_running;
        delete tracks;
        anim->deleteLater();
        if (completion) completion(true);
    });
    if (options.delay > 0) QTimer::singleShot(int(options.delay * 1000), anim, [anim] { anim->start(); });
    else anim->start();
}

void View::performWithoutAnimation(const std::function<void()>& changes) {
    ++g_withoutAnimation;
    if (changes) changes();
    --g_withoutAnimation;
}

bool View::areAnimationsRunning() { return g_running > 0; }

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

View::View(const Rect& frame) : View() { setFrame(frame); }

View::View(std::unique_ptr<ViewPrivate> d) : d_(std::move(d)) { d_->init(this); }

View::~View() {
    if (firstResponder() == this) resignFirstResponder();
    for (Prop p : {Prop::Frame, Prop::Alpha, Prop::Background, Prop::Transform}) stopRunning(this, p);
    for (auto& s : d_->subviews) {
        s->d()->superview = nullptr;
        if (s->d()->widget) {
            s->d()->widget->hide();
            s->d()->widget->setParent(nullptr);
        }
    }
    d_->subviews.clear();
    for (auto& r : d_->recognizers) r->setView(nullptr);
}

Rect View::frame() const { return d_->frame; }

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
                const unsigned m = s->d()->autoresizing;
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

Rect View::bounds() const { return Rect(d_->boundsOrigin(), d_->frame.size); }
Point View::center() const { return d_->frame.center(); }
void View::setCenter(Point c) {
    const Rect f = d_->frame;
    setFrame(Rect(c.x - f.width() / 2, c.y - f.height() / 2, f.width(), f.height()));
}
unsigned View::autoresizingMask() const { return d_->autoresizing; }
void View::setAutoresizingMask(unsigned mask) { d_->autoresizing = mask; }
bool View::autoresizesSubviews() const { return d_->autoresizesSubviews; }
void View::setAutoresizesSubviews(bool on) { d_->autoresizesSubviews = on; }

void View::addSubview(std::shared_ptr<View> view) { insertSubview(std::move(view), d_->subviews.size()); }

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
    d_->attachWidget(view.get());
    d_->restack();
    if (d_->clips && d_->layer.cornerRadius > 0 && sv.size() == 1) d_->applyFrame(d_->presFrame);
    view->didMoveToSuperview();
    didAddSubview(view.get());
    if (view->window() != oldWindow) view->didMoveToWindow();
    if (d_->widget) d_->widget->update();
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
    if (View* fr = firstResponder(); fr && (fr == this || fr->isDescendantOf(this))) fr->resignFirstResponder();
    parent->willRemoveSubview(this);
    willMoveToSuperview(nullptr);
    Window* oldWindow = window();
    auto& sv = parent->d()->subviews;
    sv.erase(std::remove(sv.begin(), sv.end(), keep), sv.end());
    d_->superview = nullptr;
    if (d_->widget) {
        d_->widget->hide();
        d_->widget->setParent(nullptr);
    }
    if (parent->d()->widget) parent->d()->widget->update();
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

View* View::superview() const { return d_->superview; }
const std::vector<std::shared_ptr<View>>& View::subviews() const { return d_->subviews; }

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

bool View::isHidden() const { return d_->hidden; }
void View::setHidden(bool hidden) {
    if (d_->hidden == hidden) return;
    d_->hidden = hidden;
    if (hidden) {
        if (View* fr = firstResponder(); fr && fr->isDescendantOf(this)) fr->resignFirstResponder();
    }
    d_->applyVisibility();
    if (d_->superview && d_->superview->d()->widget) d_->superview->d()->widget->update();
}

double View::alpha() const { return d_->alpha; }
void View::setAlpha(double alpha) {
    alpha = std::clamp(alpha, 0.0, 1.0);
    d_->alpha = alpha;
    Track tr = track(Prop::Alpha);
    tr.fromValue = d_->presAlpha;
    tr.toValue = alpha;
    change(this, tr, [&] { d_->applyAlpha(alpha); });
}

Color View::backgroundColor() const { return d_->background; }
void View::setBackgroundColor(const Color& color) {
    d_->background = color;
    Track tr = track(Prop::Background);
    tr.fromColor = d_->presBackground;
    tr.toColor = color;
    change(this, tr, [&] {
        d_->presBackground = color;
        if (d_->widget) d_->widget->update();
    });
}

int View::tag() const { return d_->tag; }
void View::setTag(int tag) { d_->tag = tag; }
bool View::isUserInteractionEnabled() const { return d_->interaction; }
void View::setUserInteractionEnabled(bool on) {
    d_->interaction = on;
    d_->applyAlpha(d_->presAlpha);
}
bool View::clipsToBounds() const { return d_->clips; }
void View::setClipsToBounds(bool on) {
    d_->clips = on;
    d_->applyFrame(d_->presFrame);
}
ContentMode View::contentMode() const { return d_->contentMode; }
void View::setContentMode(ContentMode mode) {
    d_->contentMode = mode;
    setNeedsDisplay();
}
bool View::isMultipleTouchEnabled() const { return d_->multiTouch; }
void View::setMultipleTouchEnabled(bool on) { d_->multiTouch = on; }

double View::cornerRadius() const { return d_->layer.cornerRadius; }
void View::setCornerRadius(double r) {
    d_->layer.cornerRadius = std::max(0.0, r);
    d_->applyFrame(d_->presFrame);
    setNeedsDisplay();
}
double View::borderWidth() const { return d_->layer.borderWidth; }
void View::setBorderWidth(double w) {
    d_->layer.borderWidth = std::max(0.0, w);
    setNeedsDisplay();
}
Color View::borderColor() const { return d_->layer.borderColor; }
void View::setBorderColor(const Color& c) {
    d_->layer.borderColor = c;
    setNeedsDisplay();
}
void View::setShadow(const Color& color, double opacity, Size offset, double radius) {
    d_->layer.shadowColor = color;
    d_->layer.shadowOpacity = std::clamp(opacity, 0.0, 1.0);
    d_->layer.shadowOffset = offset;
    d_->layer.shadowRadius = std::max(0.0, radius);
    if (d_->superview && d_->superview->d()->widget) d_->superview->d()->widget->update();
}
double View::shadowOpacity() const { return d_->layer.shadowOpacity; }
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
AffineTransform View::transform() const { return d_->transform; }

void View::setTransform(const AffineTransform& t) {
    d_->transform = t;
    Track tr = track(Prop::Transform);
    tr.fromTransform = d_->presTransform;
    tr.toTransform = t;
    change(this, tr, [&] {
        d_->presTransform = t;
        d_->applyFrame(d_->presFrame);
        if (d_->widget) d_->widget->update();
    });
}

double View::transformScale() const { return d_->transform.a; }
void View::setTransformScale(double s) { setTransform(AffineTransform::makeScale(std::max(0.0, s), std::max(0.0, s))); }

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
    for (auto& s : children) s->layoutIfNeeded();
}

void View::layoutSubviews() {}
void View::setNeedsDisplay() {
    if (d_->widget) d_->widget->update();
}
Size View::sizeThatFits(Size) const { return d_->frame.size; }
void View::sizeToFit() {
    const Size s = sizeThatFits(d_->frame.size);
    setFrame(Rect(d_->frame.origin, s));
}

namespace {
// Origin of v's bounds in the coordinates of its topmost superview.
Point originInRoot(const View* v) {
    Point p;
    for (; v; v = v->superview()) {
        const Point bo = v->bounds().origin;
        p.x -= bo.x;
        p.y -= bo.y;
        if (v->superview()) {
            p.x += v->frame().x();
            p.y += v->frame().y();
        }
    }
    return p;
}
} // namespace

Point View::convertPoint(Point p, const View* to) const {
    const Point a = originInRoot(this);
    const Point b = to ? originInRoot(to) : Point{};
    return {p.x + a.x - b.x, p.y + a.y - b.y};
}
Point View::convertPointFrom(Point p, const View* from) const {
    const Point a = from ? originInRoot(from) : Point{};
    const Point b = originInRoot(this);
    return {p.x + a.x - b.x, p.y + a.y - b.y};
}
Rect View::convertRect(const Rect& r, const View* to) const { return Rect(convertPoint(r.origin, to), r.size); }
Rect View::convertRectFrom(const Rect& r, const View* from) const {
    return Rect(convertPointFrom(r.origin, from), r.size);
}

bool View::pointInside(Point p) const { return bounds().contains(p); }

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

std::vector<std::shared_ptr<GestureRecognizer>> View::gestureRecognizers() const { return d_->recognizers; }

void View::touchesBegan(const std::vector<Touch>&) {}
void View::touchesMoved(const std::vector<Touch>&) {}
void View::touchesEnded(const std::vector<Touch>&) {}
void View::touchesCancelled(const std::vector<Touch>&) {}

namespace {
View* g_firstResponder = nullptr;
}

bool View::canBecomeFirstResponder() const { return false; }
bool View::becomeFirstResponder() {
    if (g_firstResponder == this) return true;
    if (!canBecomeFirstResponder()) return false;
    if (g_firstResponder && !g_firstResponder->resignFirstResponder()) return false;
    g_firstResponder = this;
    return true;
}
bool View::resignFirstResponder() {
    if (g_firstResponder == this) g_firstResponder = nullptr;
    return true;
}
bool View::isFirstResponder() const { return g_firstResponder == this; }
View* View::firstResponder() { return g_firstResponder; }
bool View::endEditing(bool) {
    if (g_firstResponder && g_firstResponder->isDescendantOf(this)) return g_firstResponder->resignFirstResponder();
    return true;
}

ViewController* View::viewController() const { return d_->controller; }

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

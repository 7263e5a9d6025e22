// The desktop widgets that show scenes of views and feed them input.
#include "platform/ui/SceneHostPrivate.h"

#include <QAbstractNativeEventFilter>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <QTouchEvent>
#include <QWheelEvent>
#include <cmath>
#include <xcb/xcb.h>

#include "platform/ui/Gesture.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewPrivate.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

QSize pixelsOf(const Rect& r) {
    return QSize(std::max(1, ViewPrivate::px(r.width())), std::max(1, ViewPrivate::px(r.height())));
}

// The root whose touches are in progress, by its item (a root may go away mid-gesture).
QPointer<ViewItem> g_touchRoot;

std::function<Point(QPointF)> mapper(QPointer<ViewItem> rootItem) {
    return [rootItem](QPointF scenePos) -> Point {
        if (!rootItem || !rootItem->viewPrivate()) return {};
        return SceneHost::toRoot(rootItem->viewPrivate()->q, scenePos);
    };
}

} // namespace

SceneHost::SceneHost(View* root) : root_(root) {
    setUp(pixelsOf(root->frame()));
    scene()->addItem(root->d()->item);
    tops_.push_back(root->d()->item);
}

namespace {

// The screen's window destroyed by another X client (a script, a session's clean-up) while the
// X connection stays: Qt neither closes the window nor quits, and the process would go on unseen with
// its call up. It ends as a close of the window does.
class WindowDestroyedFilter : public QAbstractNativeEventFilter {
public:
    explicit WindowDestroyedFilter(QWidget* host) : host_(host) {}
    bool nativeEventFilter(const QByteArray& type, void* message, long*) override {
        if (type != "xcb_generic_event_t" || !host_) return false;
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        if ((e->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
        const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
        // The window Qt has now: one it replaced itself is no longer it.
        const WId id = host_->internalWinId();
        if (id && destroyed->window == xcb_window_t(id)) QCoreApplication::quit();
        return false;
    }

private:
    QPointer<QWidget> host_;
};

} // namespace

SceneHost::SceneHost() {
    setUp(pixelsOf(screenBounds()));
    setWindowTitle("zavrel");
    destroyedFilter_ = std::make_unique<WindowDestroyedFilter>(this);
    QCoreApplication::instance()->installNativeEventFilter(destroyedFilter_.get());
}

SceneHost::~SceneHost() {
    if (destroyedFilter_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(destroyedFilter_.get());
    // The views own their items; the scene must not delete them.
    if (QGraphicsScene* sc = scene()) {
        for (QGraphicsItem* it : sc->items())
            if (!it->parentItem()) sc->removeItem(it);
    }
}

void SceneHost::setUp(QSize pixels) {
    auto* sc = new QGraphicsScene(this);
    sc->setSceneRect(0, 0, pixels.width(), pixels.height());
    sc->setItemIndexMethod(QGraphicsScene::NoIndex); // views move all the time; the tree is shallow
    setScene(sc);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true); // the pointer's moves without a button are hovers
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    // A view draws inside its item's rectangle (its shadow included): what changed is repainted
    // without the margin of two pixels the scene adds for drawing that spills over, which would draw
    // the neighbours of a video picture (and what lies under them) with every frame.
    setOptimizationFlag(QGraphicsView::DontAdjustForAntialiasing);
    setFixedSize(pixels);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    // The viewport covers the whole widget and fills the background itself, where no opaque view
    // hides it (a screen is mostly covered), in the colour the viewport would fill.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, viewport()->palette().color(viewport()->backgroundRole()));
    setPalette(colours);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SceneHost::drawBackground(QPainter* painter, const QRectF& rect) {
    // The topmost views that hide the exposed part: what lies under them is not drawn, nor the
    // background (a video's picture under its page's bars repaints the bars and itself, not the page
    // the call was started from). The scene exposes a pixel more around each change than the views
    // changed (they draw inside their rectangles): the view that hides all but that ring may lie
    // over the one that hides it all.
    const QRect exposed = rect.toAlignedRect();
    const QRectF inner = QRectF(exposed.adjusted(1, 1, -1, -1));
    const ViewPrivate* coverAll = topCover(QRectF(exposed));
    const ViewPrivate* coverMost = inner.isEmpty() ? coverAll : topCover(inner);
    if (!coverMost) {
        beginCoveredPass(nullptr, nullptr, {});
        return painter->fillRect(rect, palette().color(QPalette::Window));
    }
    const QRectF covered = coverMost->item->sceneBoundingRect();
    // Whole pixels it fills.
    const QRect filled(
        QPoint(int(std::ceil(covered.left() - 1e-6)), int(std::ceil(covered.top() - 1e-6))),
        QPoint(int(std::floor(covered.right() + 1e-6)) - 1, int(std::floor(covered.bottom() + 1e-6)) - 1));
    const QRegion uncovered = QRegion(exposed) - QRegion(filled);
    beginCoveredPass(coverAll ? coverAll->item.data() : nullptr, coverMost->item, uncovered);
    if (!coverAll)
        for (const QRect& r : uncovered)
            painter->fillRect(r, palette().color(QPalette::Window));
}

const ViewPrivate* SceneHost::topCover(const QRectF& sceneRect) const {
    // Only the windows are asked: the scene's own list of its items is every view of every screen.
    for (ViewItem* top : topItems())
        if (const ViewPrivate* cover =
                top->viewPrivate() ? top->viewPrivate()->coverInScene(sceneRect) : nullptr)
            return cover;
    return nullptr;
}

void SceneHost::drawForeground(QPainter*, const QRectF&) {
    endCoveredPass();
}

void SceneHost::rootResized() {
    if (!root_) return;
    const QSize px = pixelsOf(root_->frame());
    scene()->setSceneRect(0, 0, px.width(), px.height());
    setFixedSize(px);
}

void SceneHost::screenResized() {
    const QSize px = pixelsOf(screenBounds());
    scene()->setSceneRect(0, 0, px.width(), px.height());
    setFixedSize(px);
}

void SceneHost::addWindow(View* window) {
    scene()->addItem(window->d()->item);
    tops_.push_back(window->d()->item);
}

void SceneHost::removeWindow(View* window) {
    if (window->d()->item && window->d()->item->scene() == scene()) scene()->removeItem(window->d()->item);
    std::erase_if(tops_, [&](const QPointer<ViewItem>& t) { return !t || t == window->d()->item; });
}

std::vector<ViewItem*> SceneHost::topItems() const {
    // The scene's order: the highest z first, and among equals the one added last.
    std::vector<ViewItem*> tops;
    for (auto t = tops_.rbegin(); t != tops_.rend(); ++t)
        if (*t && (*t)->scene() == scene() && !(*t)->parentItem()) tops.push_back(*t);
    std::stable_sort(tops.begin(), tops.end(),
                     [](const ViewItem* a, const ViewItem* b) { return a->zValue() > b->zValue(); });
    return tops;
}

Point SceneHost::toRoot(const View* root, QPointF scenePos) {
    const QPointF ip = root->d()->item->mapFromScene(scenePos);
    const Point o = root->d()->boundsOrigin();
    const double s = ui::scale();
    return {ip.x() / s + o.x, ip.y() / s + o.y};
}

View* SceneHost::hitAt(QPointF viewportPos, View** rootOut) const {
    // The scene sits at the viewport's corner, unscrolled and unscaled.
    QList<QGraphicsItem*> tops;
    for (QGraphicsItem* it : scene()->items())
        if (!it->parentItem()) tops.push_back(it);
    std::stable_sort(tops.begin(), tops.end(),
                     [](QGraphicsItem* a, QGraphicsItem* b) { return a->zValue() > b->zValue(); });
    for (QGraphicsItem* it : tops) {
        if (!it->isVisible()) continue;
        auto* vi = dynamic_cast<ViewItem*>(it);
        if (!vi || !vi->viewPrivate()) continue;
        View* root = vi->viewPrivate()->q;
        View* hit = root->hitTest(toRoot(root, viewportPos));
        if (hit == root && root->d()->passesTouches) continue;
        if (hit) {
            if (rootOut) *rootOut = root;
            return hit;
        }
    }
    return nullptr;
}

namespace {
// Whether the press lands on the native editor of the hit view. Its own proxy is asked, not the top
// item there: a view that takes no touches may be drawn over the editor (a placeholder label), and
// the hit test has let the press through it.
bool onEditor(const QGraphicsView* host, View* hit, QPoint pos) {
    if (!hit || !hit->d()->editorWidget()) return false;
    const QPointF at = host->mapToScene(pos);
    for (QGraphicsItem* child : hit->d()->item->childItems()) {
        auto* proxy = qgraphicsitem_cast<QGraphicsProxyWidget*>(child);
        if (proxy && proxy->isVisible() && proxy->sceneBoundingRect().contains(at)) return true;
    }
    return false;
}
} // namespace

void SceneHost::mousePressEvent(QMouseEvent* e) {
    // The pointer is over the place it presses, whether it moved there or rested there while the
    // screen changed under it (bars that hid themselves): what the pointer brings there is there for
    // the press, which then lands on it.
    pointerOver(e->localPos());
    View* root = nullptr;
    View* hit = hitAt(e->localPos(), &root);
    nativeGrab_ = onEditor(this, hit, e->pos());
    if (nativeGrab_) {
        if (e->type() == QEvent::MouseButtonDblClick) return QGraphicsView::mouseDoubleClickEvent(e);
        return QGraphicsView::mousePressEvent(e);
    }
    if (!hit) return e->ignore();
    g_touchRoot = root->d()->item;
    touch::mouseEvent(hit, mapper(g_touchRoot), e);
}

void SceneHost::mouseMoveEvent(QMouseEvent* e) {
    if (nativeGrab_) return QGraphicsView::mouseMoveEvent(e);
    if (e->buttons() == Qt::NoButton) return pointerOver(e->localPos());
    touch::mouseEvent(nullptr, mapper(g_touchRoot), e);
}

void SceneHost::pointerOver(QPointF viewportPos) {
    View* root = nullptr;
    View* hit = hitAt(viewportPos, &root);
    touch::hoverEvent(hit, root ? mapper(root->d()->item)(viewportPos) : Point{});
}

void SceneHost::leaveEvent(QEvent* e) {
    touch::hoverEvent(nullptr, {});
    QGraphicsView::leaveEvent(e);
}

void SceneHost::mouseReleaseEvent(QMouseEvent* e) {
    if (nativeGrab_) {
        nativeGrab_ = false;
        return QGraphicsView::mouseReleaseEvent(e);
    }
    touch::mouseEvent(nullptr, mapper(g_touchRoot), e);
}

// Widgets get the second press of a double click as this event, in the press's place: it begins a
// touch as the first press did.
void SceneHost::mouseDoubleClickEvent(QMouseEvent* e) {
    mousePressEvent(e);
}

bool SceneHost::event(QEvent* e) {
    // The window lost the pointer (another window came in front mid-drag): no release will come, so
    // the touch ends now as cancelled.
    if (e->type() == QEvent::WindowDeactivate && !nativeGrab_) touch::cancelAll();
    // The screen's window minimised or shown again: the application goes to the background and back.
    if (e->type() == QEvent::WindowStateChange && !root_)
        Application::sharedApplication().desktopWindowMinimised(isMinimized());
    return QGraphicsView::event(e);
}

bool SceneHost::viewportEvent(QEvent* e) {
    switch (e->type()) {
    case QEvent::TouchBegin: {
        auto* te = static_cast<QTouchEvent*>(e);
        if (te->touchPoints().isEmpty()) return true;
        View* root = nullptr;
        View* hit = hitAt(te->touchPoints().front().pos(), &root);
        if (!hit) return true;
        g_touchRoot = root->d()->item;
        return touch::touchEvent(hit, mapper(g_touchRoot), e);
    }
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        return touch::touchEvent(nullptr, mapper(g_touchRoot), e);
    default:
        return QGraphicsView::viewportEvent(e);
    }
}

void SceneHost::wheelEvent(QWheelEvent* e) {
    View* root = nullptr;
    const QPointF pos = e->position();
    View* hit = hitAt(pos, &root);
    if (!hit) return e->ignore();
    if (onEditor(this, hit, pos.toPoint())) return QGraphicsView::wheelEvent(e);
    const double s = ui::scale();
    const QPoint delta = e->pixelDelta();
    double dx, dy;
    if (!delta.isNull()) {
        dx = -delta.x() / s;
        dy = -delta.y() / s;
    } else {
        // One notch (120) scrolls three lines of 20 points.
        dx = -e->angleDelta().x() / 120.0 * 60;
        dy = -e->angleDelta().y() / 120.0 * 60;
    }
    const Point windowAt = toRoot(root, pos);
    const bool zoom = e->modifiers() & Qt::ControlModifier;
    for (View* v = hit; v; v = v->superview()) {
        const Point at = v->convertPointFrom(windowAt, nullptr);
        if (v->d()->wheel(dx, dy, zoom, at)) return e->accept();
        if (!zoom) continue;
        // The desktop's pinch: the nearest pinch recogniser up the chain zooms by 10 % a notch.
        const double notches = e->angleDelta().y() / 120.0;
        for (View* u = v; u && notches != 0; u = u->superview())
            for (auto& r : u->gestureRecognizers())
                if (auto* pinch = dynamic_cast<PinchGestureRecognizer*>(r.get());
                    pinch && pinch->isEnabled()) {
                    pinch->wheelPinch(std::pow(1.1, notches), windowAt);
                    return e->accept();
                }
    }
    e->ignore();
}

void SceneHost::showEvent(QShowEvent* e) {
    QGraphicsView::showEvent(e);
    // The launch ends with the first window up, once the code that showed it has run.
    QTimer::singleShot(0, this, [] { Application::sharedApplication().windowDidShow(); });
}

void SceneHost::keyPressEvent(QKeyEvent* e) {
    // Escape while the mouse is held cancels that touch (a drag, a stroke being drawn): the views get
    // touchesCancelled and the release that follows is nobody's. A button held is no step of its own:
    // it is let go and the key goes on. Otherwise Escape is Cancel or Back, whatever has the focus (a
    // text field has no use for it).
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && !nativeGrab_) {
        const bool onControl = touch::heldOnControl();
        if (touch::cancelAll() && !onControl) return e->accept();
    }
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && escapeKey()) return e->accept();
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        !(e->modifiers() & ~Qt::KeypadModifier) && returnKey())
        return e->accept();
    if (qgraphicsitem_cast<QGraphicsProxyWidget*>(scene()->focusItem()))
        return QGraphicsView::keyPressEvent(e);
    // Control-Shift-Z stands for shaking the phone.
    if (e->key() == Qt::Key_Z && (e->modifiers() & Qt::ControlModifier) &&
        (e->modifiers() & Qt::ShiftModifier)) {
        Application::sharedApplication().sendMotion(MotionType::Shake);
        return e->accept();
    }
    for (View* v = View::firstResponder(); v; v = v->superview())
        if (v->d()->key(e->key())) return e->accept();
    QGraphicsView::keyPressEvent(e);
}

void SceneHost::closeEvent(QCloseEvent* e) {
    QGraphicsView::closeEvent(e);
    // Closing the screen's window ends the application, as on a desktop it must: Qt quits by itself only
    // once no other top-level window is shown (one still up would keep the process and its call).
    if (e->isAccepted() && !root_) QCoreApplication::quit();
}

SceneHost* screenHost() {
    static QPointer<SceneHost> s;
    if (!s) s = new SceneHost;
    return s;
}

} // namespace ui

// Private: a desktop widget that shows one scene of view items and turns the window system's mouse,
// touch, wheel and key events into touches and responder calls. The screen is one host whose scene
// holds every window; a view shown without a window gets a host of its own.
#pragma once

#include <QGraphicsView>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"

class QAbstractNativeEventFilter;
class QGraphicsScene;

namespace ui {

class View;
class ViewItem;
class ViewPrivate;

// The Escape key: cancels the alert, sheet or picker sheet in front, else what the front screen closes
// itself, else ends a search being edited, else taps the front screen's Cancel item, else its own Back
// item, else its own plain Cancel, Back or Close button, else goes Back. False when the screen has
// none. Under a progress indicator that blocks touches it only does what a tap on the indicator does.
bool escapeKey();
// The Return key with an alert up and none of the alert's fields typing: a one-button alert is
// answered; the screen beneath gets no Return either way (true).
bool returnKey();

class SceneHost : public QGraphicsView {
public:
    // A host for a root view that is not a window: its item is the scene's only top-level item.
    explicit SceneHost(View* root);
    // The screen: windows are added with addWindow.
    SceneHost();
    ~SceneHost() override;

    void addWindow(View* window);
    void removeWindow(View* window);
    // The root's size changed: the host follows it.
    void rootResized();
    // The screen changed shape: the screen's host follows it.
    void screenResized();

    // The view under a point of the viewport (window rules: hidden, non-interactive and pass-through
    // windows are skipped), with the point in that view's window.
    View* hitAt(QPointF viewportPos, View** root = nullptr) const;
    // The point of the viewport in the root's coordinates (points).
    static Point toRoot(const View* root, QPointF scenePos);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool event(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    // The pointer is over this point: the hover recognisers there hear of it.
    void pointerOver(QPointF viewportPos);
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;

private:
    void setUp(QSize pixels);
    // The windows (or the root) shown, topmost first.
    std::vector<ViewItem*> topItems() const;
    // The view painted last that hides the whole rectangle of the scene, or nullptr.
    const ViewPrivate* topCover(const QRectF& sceneRect) const;
    std::function<Point(QPointF)> mapperFor(View* root) const;
    View* root_ = nullptr;                 // the root of a host of its own
    std::vector<QPointer<ViewItem>> tops_; // the scene's top-level items, in the order added
    bool nativeGrab_ = false; // a press went to a native editor: the rest of the gesture follows it
    std::unique_ptr<QAbstractNativeEventFilter> destroyedFilter_; // the screen's: its window destroyed
};

// The host that shows the phone's screen.
SceneHost* screenHost();

// The screen's shape (Basics.cpp); setScreenLandscape (Window.cpp) changes it.
extern bool g_screenLandscape;

class ViewController;
// After a landscape screen closed (`leaving`, which may still sit in its window): the screen keeps its
// landscape shape while a shown window still holds another landscape screen presented over it, and
// turns upright only when none is left.
void screenShapeFollowsScreens(const ViewController* leaving);

} // namespace ui

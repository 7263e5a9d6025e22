// Private: the widget behind a view and the state the layer keeps for it. Only the layer's .cpp files
// and the testing helpers include this.
#pragma once

#include <QColor>
#include <QFont>
#include <QGraphicsObject>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QTransform>
#include <QWidget>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/ui/GraphicsPrivate.h"
#include "platform/ui/Path.h"
#include "platform/ui/View.h"

namespace ui {

class ViewPrivate;

// A view's item in its window's scene. Items are in pixels; a view's own drawing fills
// (0, 0, pixelSize). The scene host turns window-system input into touches; items take none themselves.
class ViewItem : public QGraphicsObject {
public:
    explicit ViewItem(ViewPrivate* d);
    ViewPrivate* viewPrivate() const { return d_; }
    void detach() { d_ = nullptr; }

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override;
    // Called by the owner when what boundingRect() answers is about to change.
    void geometryWillChange() { prepareGeometryChange(); }

private:
    ViewPrivate* d_;
};

// A pass of the scene host over an exposed part: `coverAll` hides all of it with opaque pixels,
// `coverMost` (the same or painted later) all but `uncovered` (scene pixels). What is painted before
// coverAll lies under it and draws nothing; what comes between the two draws only when it reaches into
// `uncovered`. Either may be null (no coverMost: everything draws). Set before the items are painted
// and ended after.
void beginCoveredPass(const QGraphicsItem* coverAll, const QGraphicsItem* coverMost,
                      const QRegion& uncovered);
void endCoveredPass();
// How the item, about to be painted, shows in the current pass (what it draws, in the scene, is its
// bounding rectangle unless said): whole, only where the upper cover leaves some, or not at all.
enum class ShowsInPass { Whole, OnlyUncovered, Not };
ShowsInPass showsInPass(const QGraphicsItem* it);
ShowsInPass showsInPass(const QGraphicsItem* it, const QRectF& sceneExtent);
// Limits the scene host's painter to what the upper cover leaves.
void clipToUncovered(QPainter& p);

struct Layer {
    double cornerRadius = 0;
    double borderWidth = 0;
    Color borderColor = Color::black();
    Color shadowColor = Color::black();
    double shadowOpacity = 0;
    Size shadowOffset{0, -3};
    double shadowRadius = 3;
    std::vector<Color> gradient;
    Point gradientStart{0.5, 0}, gradientEnd{0.5, 1};
    Point anchor{0.5, 0.5};
    Path maskPath; // clips this view and its subviews (points), when not empty
};

class SceneHost;

class ViewPrivate {
public:
    ViewPrivate();
    virtual ~ViewPrivate();

    // Called once q is set; makes the item.
    void init(View* view);
    // The item exists: subclasses add native children (text editors) here.
    virtual void didCreateItem() {}
    // Paints the background, layer and content; subclasses add their content in paintContent.
    void paint(QPainter& p, const QRectF* exposed = nullptr);
    virtual void paintContent(QPainter&) {}
    // Fills the rectangle (item pixels) with the background colour, less what opaque subviews cover.
    void fillBackground(QPainter& p, const QRectF& r);
    // The part of the item (pixels) the view's own drawing covers with opaque pixels: its
    // background is not filled there.
    virtual QRectF opaqueContentRect() const { return {}; }
    // The view fills its whole frame with an opaque colour: nothing under it shows.
    bool opaqueOverFrame() const;
    // The view painted last (this one or a subview) that hides the whole scene rectangle with opaque
    // pixels, or nullptr.
    const ViewPrivate* coverInScene(const QRectF& sceneRect) const;
    // After the item got a new size (pixels): place native children.
    virtual void geometryChanged() {}
    // The native editor inside the view (text inputs), if any.
    virtual QWidget* editorWidget() const { return nullptr; }
    // Shows a native widget inside the view, below its subviews; the item owns it.
    void embed(QWidget* w);
    // Wheel events: true when used (scroll views, pickers); others pass to the superview's widget.
    virtual bool wheel(double dxPoints, double dyPoints, bool zoomModifier, Point at);
    // Key presses reaching a view (arrow keys in a picker, say); true when used.
    virtual bool key(int) { return false; }
    virtual Point boundsOrigin() const { return {}; }
    // The item gets the presentation values (what is drawn now; the model may be ahead while an
    // animation runs).
    void applyFrame(const Rect& f);
    void applyAlpha(double a);
    void applyTransform();
    void applyVisibility();
    void applyClipping();
    // Pictures kept of the layers this view is drawn in (its own and its superviews') are stale.
    void invalidateLayers();
    void restack();
    void attachItem(View* child);
    // Takes the item out of its parent item and scene.
    void detachItem();
    // The view and its subviews are drawn offscreen and composited as one layer (smooth clipping,
    // group opacity).
    bool composedOffscreen() const;
    bool needsSmoothClip() const;
    bool needsGroupOpacity() const;
    double groupOpacity() const; // what the layer is faded by as a whole (1: each item by its own)
    void update();
    Rect presentationFrame() const { return presFrame; }
    // The untransformed size in pixels: what the view's own drawing fills.
    QSizeF pixelSize() const;
    // The item's transform in its parent (anchor, affine and 3-D parts), without the position.
    QTransform itemTransform() const;
    // The layer's outline in item pixels (rounded rectangle or mask path).
    QPainterPath outline() const;
    // How far the shadow reaches past the rectangle (pixels).
    double shadowReach() const;

    // Pixels per point for geometry.
    static int px(double points);

    View* q = nullptr;
    QPointer<ViewItem> item;
    // A view with no superview that is not a window gets a host of its own once it must be shown.
    std::unique_ptr<SceneHost> host;

    Rect frame;
    Rect presFrame;
    double alpha = 1, presAlpha = 1;
    AffineTransform transform, presTransform;
    Transform3D transform3D, presTransform3D; // composed after the affine transform
    QSizeF itemSize;                          // the size the item last reported
    Color background = Color::clear(), presBackground = Color::clear();
    bool hidden = false;
    int tag = 0;
    bool interaction = true;
    bool clips = false;
    bool rasterizes = false; // composed offscreen and kept as a picture until it or a subview changes
    bool multiTouch = false;
    bool isControl = false; // controls keep taps from their superviews' recognisers
    unsigned autoresizing = 0;
    bool autoresizesSubviews = true;
    ContentMode contentMode = ContentMode::ScaleToFill;
    Layer layer;
    bool needsLayout = true;
    bool inLayout = false;

    View* superview = nullptr;
    std::vector<std::shared_ptr<View>> subviews;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
    ViewController* controller = nullptr;
    std::function<void(bool before)> layoutHook; // the controller's will/did layout calls
    Window* windowSelf = nullptr;                // set when this view is a window
    bool redrawsRects = false;  // drawRect gets the exposed part of the bounds (setNeedsDisplayInRect)
    bool passesTouches = false; // windows: touches that hit only the window fall through to those below
    std::function<void()> visibilityHook; // windows: shown or hidden
};

class Control;

// State of every control.
class ControlPrivate : public ViewPrivate {
public:
    ControlPrivate() { isControl = true; }
    struct Target {
        unsigned events;
        std::function<void(Control&)> action;
        uint64_t id = 0;                     // tells a live target from one removed while actions run
        std::weak_ptr<const void> context{}; // with tied: the target lives as long as this
        bool tied = false;
    };
    std::vector<Target> targets;
    uint64_t nextTargetId = 1;
    bool enabled = true, selected = false, highlighted = false;
    bool tracking = false, inside = false;
};

// Touch sequences from Qt events to views and recognisers. `hit` is the view under the first point
// and `toWindow` maps host pixels to window points.
namespace touch {
void mouseEvent(View* hit, const std::function<Point(QPointF)>& toWindow, QMouseEvent* e);
bool touchEvent(View* hit, const std::function<Point(QPointF)>& toWindow, QEvent* e);
// The pointer moved with no button held, over `hit` at a window point (none: it left the window).
void hoverEvent(View* hit, Point windowLocation);
// Cancels the sequence in progress (a view went away, a modal controller covered it, the Escape key,
// the window lost the pointer). True when a finger was still down.
bool cancelAll();
// True when every finger down began on a control (a button held, not a drag or a stroke).
bool heldOnControl();
} // namespace touch

// Qt conversions used across the layer.
QColor toQColor(const Color& c);
QFont toQFont(const Font& f);
QRectF toPixels(const Rect& r);
// Draws an image into a pixel rectangle honouring the content mode and stretchable caps.
void drawImageIn(QPainter& p, const Image& image, const QRectF& target, ContentMode mode);
// A transparent image in device pixels over `bounds` (in the painter's current coordinates) grown by
// `pad` pixels, with `paint` drawn into it as the painter would draw it; null when empty or huge.
// `corner` gets the image's device position.
QImage paintOffscreen(const QPainter& p, const QRectF& bounds, int pad,
                      const std::function<void(QPainter&)>& paint, QPoint* corner);
// The same with the transform from `bounds` to the image's device pixels given.
QImage paintOffscreen(const QTransform& toDevice, QPainter::RenderHints hints, const QRectF& bounds, int pad,
                      const std::function<void(QPainter&)>& paint, QPoint* corner);
// The view and its subviews drawn offscreen as one layer at the painter's transform, masked to the
// layer's outline when it clips smoothly (its group opacity is not applied); null when empty or huge.
// `corner` gets the picture's device position.
QImage composeLayer(const QPainter& p, const ViewPrivate& d, QPoint* corner);
// The same at a transform from the view's item to device pixels.
QImage composeLayer(const QTransform& toDevice, QPainter::RenderHints hints, const ViewPrivate& d,
                    QPoint* corner);
// Keeps the pixels of img (whose top-left is imageOrigin in device pixels) inside the outline, with
// smooth edges; itemToDevice maps the outline.
void maskImage(QImage& img, QPointF imageOrigin, const QTransform& itemToDevice, const QPainterPath& outline);
// The count behind View::liveViewCount().
std::atomic<long>& liveViews();
// A controller as a responder (the controller's header is not needed here).
Responder* controllerResponder(ViewController* vc);
// The view and its subviews drawn into an image at pixelScale (ui::scale() when <= 0).
QImage renderView(const View& view, double pixelScale);
// Schedules a layout pass for the view on the next turn of the event loop.
void scheduleLayout(View* v);

} // namespace ui

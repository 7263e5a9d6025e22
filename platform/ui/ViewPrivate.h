// Private: the widget behind a view and the state the layer keeps for it. Only the layer's .cpp files
// and the testing helpers include this.
#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QRectF>
#include <QTransform>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

class QPainter;

namespace ui {

class ViewPrivate;

// Paints a view and turns mouse, touch and wheel events into touches for it.
class ViewWidget : public QWidget {
public:
    explicit ViewWidget(ViewPrivate* d);
    ViewPrivate* viewPrivate() const { return d_; }
    void detach() { d_ = nullptr; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    ViewPrivate* d_;
};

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
};

class ViewPrivate {
public:
    ViewPrivate();
    virtual ~ViewPrivate();

    // Called once q is set; makes the widget.
    void init(View* view);
    virtual ViewWidget* createWidget();
    // Where subviews' widgets live (a scroll view's moving content, say).
    virtual QWidget* container() const { return widget; }
    // Paints the background, layer and content; subclasses add their content in paintContent.
    void paint(QPainter& p);
    virtual void paintContent(QPainter&) {}
    // After the widget got a new size (pixels): place native children.
    virtual void geometryChanged() {}
    // Wheel events: true when used (scroll views, pickers); others pass to the superview's widget.
    virtual bool wheel(double dxPoints, double dyPoints, bool zoomModifier, Point at);
    // Key presses reaching a view (arrow keys in a picker, say); true when used.
    virtual bool key(int) { return false; }
    virtual Point boundsOrigin() const { return {}; }
    // Whether the widget of a subview sits in container() (false: above the moving content).
    virtual QWidget* containerFor(const View*) const { return container(); }

    // The widget gets the presentation values (what is drawn now; the model may be ahead while an
    // animation runs).
    void applyFrame(const Rect& f);
    void applyAlpha(double a);
    void applyVisibility();
    void restack();
    void attachWidget(View* child);
    Rect presentationFrame() const { return presFrame; }
    // The untransformed size in pixels: what the view's own drawing fills.
    QSizeF pixelSize() const;
    // Maps the view's own drawing (pixels, untransformed) into its widget.
    QTransform paintTransform() const;

    // Pixels per point for geometry.
    static int px(double points);

    View* q = nullptr;
    QPointer<ViewWidget> widget;

    Rect frame;
    Rect presFrame;
    double alpha = 1, presAlpha = 1;
    AffineTransform transform, presTransform;
    // Where the untransformed rectangle's origin lies inside the widget (points): children keep to it.
    Point transformShift;
    Color background = Color::clear(), presBackground = Color::clear();
    bool hidden = false;
    int tag = 0;
    bool interaction = true;
    bool clips = false;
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
    Window* windowSelf = nullptr; // set when this view is a window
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
        uint64_t id = 0; // tells a live target from one removed while actions run
    };
    std::vector<Target> targets;
    uint64_t nextTargetId = 1;
    bool enabled = true, selected = false, highlighted = false;
    bool tracking = false, inside = false;
};

// Touch sequences from Qt events to views and recognisers.
namespace touch {
void mouseEvent(ViewWidget* w, QMouseEvent* e);
bool touchEvent(ViewWidget* w, QEvent* e);
// Cancels the sequence in progress (a view went away, a modal controller covered it).
void cancelAll();
} // namespace touch

// Implementation of GraphicsContext over a painter; coordinates in points.
struct GraphicsContext::Impl {
    QPainter* p;
    Color fill = Color::black();
    Color stroke = Color::black();
    double lineWidth = 1;
};

// Qt conversions used across the layer.
QColor toQColor(const Color& c);
QFont toQFont(const Font& f);
QRectF toPixels(const Rect& r);
// Draws an image into a pixel rectangle honouring the content mode and stretchable caps.
void drawImageIn(QPainter& p, const Image& image, const QRectF& target, ContentMode mode);
// Schedules a layout pass for the view on the next turn of the event loop.
void scheduleLayout(View* v);

} // namespace ui

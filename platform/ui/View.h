// The base of everything on screen: a rectangle in points in its superview's coordinates, with
// subviews, appearance, gesture recognisers, touches and animations. Every view is an item of its
// window's one composited scene, so transforms, alpha and clipping carry over to its subviews.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Object.h"
#include "platform/ui/Path.h"
#include "platform/ui/Responder.h"

namespace ui {

class GestureRecognizer;
class View;
class ViewController;
class ViewPrivate;
class Window;

enum AutoresizingMask : unsigned {
    AutoresizingNone = 0,
    FlexibleLeftMargin = 1 << 0,
    FlexibleWidth = 1 << 1,
    FlexibleRightMargin = 1 << 2,
    FlexibleTopMargin = 1 << 3,
    FlexibleHeight = 1 << 4,
    FlexibleBottomMargin = 1 << 5,
};

enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

struct AnimationOptions {
    AnimationCurve curve = AnimationCurve::EaseInOut;
    double delay = 0;
    bool repeat = false;      // loops until the property is animated or set again
    bool autoreverse = false; // with repeat: back and forth
};

class View : public Responder, public virtual Object, public std::enable_shared_from_this<View> {
public:
    View();
    explicit View(const Rect& frame);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Geometry. frame is in the superview's coordinates; bounds.origin is the scroll offset (zero for
    // views that do not scroll).
    Rect frame() const;
    virtual void setFrame(const Rect& frame);
    Rect bounds() const;
    Point center() const;
    void setCenter(Point c);
    unsigned autoresizingMask() const;
    void setAutoresizingMask(unsigned mask);
    bool autoresizesSubviews() const;
    void setAutoresizesSubviews(bool on);

    // Hierarchy. A superview keeps its subviews alive.
    void addSubview(std::shared_ptr<View> view);
    void insertSubview(std::shared_ptr<View> view, size_t index);
    void insertSubviewBelow(std::shared_ptr<View> view, const View* sibling);
    void insertSubviewAbove(std::shared_ptr<View> view, const View* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    View* superview() const;
    const std::vector<std::shared_ptr<View>>& subviews() const;
    // This view or the first descendant (depth first) with the tag.
    View* viewWithTag(int tag);
    bool isDescendantOf(const View* view) const;
    Window* window() const;
    std::shared_ptr<View> sharedFromThis() { return shared_from_this(); }

    // Appearance.
    bool isHidden() const;
    void setHidden(bool hidden);
    double alpha() const;
    void setAlpha(double alpha);
    Color backgroundColor() const;
    void setBackgroundColor(const Color& color);
    int tag() const;
    void setTag(int tag);
    bool isUserInteractionEnabled() const;
    void setUserInteractionEnabled(bool on);
    bool clipsToBounds() const;
    void setClipsToBounds(bool on); // subviews are always clipped to the rectangle; this rounds it too
    ContentMode contentMode() const;
    void setContentMode(ContentMode mode);
    bool isMultipleTouchEnabled() const;
    void setMultipleTouchEnabled(bool on);

    // Layer look: corners, border, shadow (drawn by the superview under this view) and a gradient
    // drawn over the background colour.
    double cornerRadius() const;
    void setCornerRadius(double r);
    double borderWidth() const;
    void setBorderWidth(double w);
    Color borderColor() const;
    void setBorderColor(const Color& c);
    void setShadow(const Color& color, double opacity, Size offset, double radius);
    double shadowOpacity() const;
    void setShadowOpacity(double opacity); // animates
    // Clips the view and its subviews to a path (points, in the view's own rectangle) with smooth
    // edges; touches outside it pass by. An empty path removes the mask.
    Path maskPath() const;
    void setMaskPath(const Path& path);
    void setGradient(const std::vector<Color>& colors, Point startUnit = {0.5, 0}, Point endUnit = {0.5, 1});
    void clearGradient();
    // The view and its subviews are kept as one picture, made again only when one of them changes: an
    // overlay over a moving picture (a video's bars) is then laid over it instead of drawn each frame.
    bool shouldRasterize() const;
    void setShouldRasterize(bool on);
    // A transform about the anchor point (the centre unless set). The view and all its subviews turn,
    // scale and move with it, and touches follow it. frame stays the untransformed rectangle.
    AffineTransform transform() const;
    void setTransform(const AffineTransform& t);
    // A transform in three dimensions (perspective through m34), composed after the affine one.
    Transform3D transform3D() const;
    void setTransform3D(const Transform3D& t);
    // The point of the view's rectangle (in units of its size) that transforms turn about and that
    // position() places. Setting it keeps the position, so the frame moves, as on the phone.
    Point anchorPoint() const;
    void setAnchorPoint(Point unit);
    // Where the anchor point lies in the superview (the centre for the default anchor).
    Point position() const;
    void setPosition(Point p);
    double transformScale() const; // the horizontal scale of the transform
    void setTransformScale(double s);

    // Layout and drawing.
    void setNeedsLayout();
    void layoutIfNeeded();
    virtual void layoutSubviews();
    void setNeedsDisplay();
    // Redraws only this rectangle of the bounds (the rest of the picture stays): from the first call
    // on, drawRect gets the part of the bounds to draw, and the drawing is clipped to it.
    void setNeedsDisplayInRect(const Rect& rect);
    virtual Size sizeThatFits(Size size) const;
    // Draws the view and its subviews, as composited on screen, into the context at its origin.
    void drawHierarchy(GraphicsContext& context) const;
    void sizeToFit();

    // Coordinates. A null view means the window (or the topmost superview when not in a window).
    Point convertPoint(Point p, const View* to) const;
    Point convertPointFrom(Point p, const View* from) const;
    Rect convertRect(const Rect& r, const View* to) const;
    Rect convertRectFrom(const Rect& r, const View* from) const;
    virtual bool pointInside(Point p) const;
    // The deepest visible, interactive view under p (in this view's coordinates), or null.
    View* hitTest(Point p);

    // Gestures and touches. The hit view and its superviews' recognisers see every touch.
    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers() const;
    // Touches the view does not handle go up the responder chain.
    void touchesBegan(const std::vector<Touch>& touches) override;
    void touchesMoved(const std::vector<Touch>& touches) override;
    void touchesEnded(const std::vector<Touch>& touches) override;
    void touchesCancelled(const std::vector<Touch>& touches) override;

    // First responder (keyboard focus).
    virtual bool canBecomeFirstResponder() const;
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    static View* firstResponder();
    // Resigns the first responder when it is this view or inside it.
    bool endEditing(bool force);

    // Animations: properties set inside `animations` (frame, center, alpha, background colour, transform)
    // move there over `duration` seconds; completion(true) when done. In test mode all at once.
    static void animate(double duration, const std::function<void()>& animations,
                        std::function<void(bool)> completion = {}, AnimationOptions options = {});
    // Replaces `from` by `to` in from's superview (to takes from's frame) with a transition; from
    // leaves its superview at the end, its look restored. At once in test mode.
    enum class Transition { Fade, Push, Flip };
    static void transition(const std::shared_ptr<View>& from, const std::shared_ptr<View>& to,
                           Transition style, double duration, std::function<void()> completion = {});
    // Runs changes without animating even inside an animation block.
    static void performWithoutAnimation(const std::function<void()>& changes);
    static bool areAnimationsRunning();

    // The controller whose view this is, if any.
    ViewController* viewController() const;

    // The next responder: the controller whose view this is, else the superview (a window's is the
    // application).
    Responder* nextResponder() const override;

    // Views alive now; a closed screen that leaves views behind shows up here.
    static long liveViewCount();

    ViewPrivate* d() const { return d_.get(); }

protected:
    explicit View(std::unique_ptr<ViewPrivate> d);
    // Custom drawing over the background, in this view's coordinates.
    virtual void drawRect(GraphicsContext& context, const Rect& rect);
    virtual void willMoveToSuperview(View* newSuperview);
    virtual void didMoveToSuperview();
    virtual void didMoveToWindow();
    virtual void didAddSubview(View* subview);
    virtual void willRemoveSubview(View* subview);
    // A property of a subclass that animates: inside an animation block it moves from `from` to `to`
    // through `apply`; elsewhere apply(to) runs at once. `key` tells a subclass's properties apart.
    void animateValue(int key, double from, double to, std::function<void(double)> apply);

private:
    friend class ViewPrivate;
    std::unique_ptr<ViewPrivate> d_;
};

// Makes a shared view of type T; the way screens create views.
template <class T, class... Args> std::shared_ptr<T> make(Args&&... args) {
    return std::make_shared<T>(std::forward<Args>(args)...);
}

} // namespace ui

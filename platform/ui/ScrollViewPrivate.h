// Private: the state of a scroll view, shared with tables and collections.
#pragma once

#include <QPointer>
#include <QVariantAnimation>

#include "platform/ui/Gesture.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewPrivate.h"

namespace ui {

class ScrollViewPrivate : public ViewPrivate, public GestureRecognizerDelegate {
public:
    ~ScrollViewPrivate() override;

    ScrollView* scrollView() const { return static_cast<ScrollView*>(q); }
    Point boundsOrigin() const override { return offset; }
    bool wheel(double dx, double dy, bool zoom, Point at) override;

    bool canScrollVertically() const;
    bool canScrollHorizontally() const;
    Point clamp(Point p) const;
    // Sets the offset now: children move, the delegate hears of it.
    void applyOffset(Point p);
    // Moves there over `seconds` (at once in test mode), then runs done.
    void animateOffset(Point to, double seconds, std::function<void()> done);
    void stopAnimation();
    void onPan(PanGestureRecognizer& pan);
    // Ends a drag, a finger's or the wheel's: the delegate and watchers hear it and the content
    // settles on a page, coasts on, or springs back inside its edges.
    void endDragging(Point velocity, Point translation, Point fingerVelocity);
    // The wheel turned on at an edge pulls the content past it as a drag does; the pull ends as a
    // drag once the wheel rests. False when the wheel pulls nothing here.
    bool wheelPull(Point want, Point target);
    void onPinch(PinchGestureRecognizer& pinch);
    Point pageTarget(Point velocity, Point translation) const;
    void applyZoom(double s, Point anchorInView);

    bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer& a, GestureRecognizer& b) override;

    Size contentSize;
    Point offset;
    EdgeInsets inset;
    bool paging = false, scrollEnabled = true, bounces = true;
    bool alwaysBounceV = false, alwaysBounceH = false, directionalLock = false;
    bool showsV = true, showsH = true, scrollsToTop = true;
    double zoom = 1, minZoom = 1, maxZoom = 1;
    Size zoomBase;
    double zoomAtStart = 1;
    Weak<ScrollViewDelegate> delegate;
    bool dragging = false, decelerating = false, zooming = false;
    bool wheelPulling = false;
    unsigned wheelGeneration = 0; // a later turn of the wheel postpones the pull's end
    Point dragStartOffset;
    std::shared_ptr<PanGestureRecognizer> pan;
    std::shared_ptr<PinchGestureRecognizer> pinch;
    QPointer<QVariantAnimation> animation;
    std::vector<std::pair<std::weak_ptr<const void>, std::function<void(ScrollView::ScrollEvent)>>> watchers;
    void tellWatchers(ScrollView::ScrollEvent e);
};

} // namespace ui

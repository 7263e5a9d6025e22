// Scroll views: content larger than the view, moved by dragging (or the wheel), with paging and zoom.
#pragma once

#include <memory>

#include "platform/ui/Object.h"
#include "platform/ui/View.h"

namespace ui {

class PanGestureRecognizer;
class PinchGestureRecognizer;
class ScrollView;

class ScrollViewDelegate : public virtual Object {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    // The finger lifts: its velocity in points per second (positive where the content offset grows)
    // and where the content will come to rest, which the delegate may change.
    virtual void scrollViewWillEndDragging(ScrollView&, Point /*velocity*/, Point& /*targetContentOffset*/) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
    virtual View* viewForZoomingInScrollView(ScrollView&) { return nullptr; }
    virtual void scrollViewWillBeginZooming(ScrollView&, View*) {}
    virtual void scrollViewDidZoom(ScrollView&) {}
    virtual void scrollViewDidEndZooming(ScrollView&, View*, double /*scale*/) {}
};

// Dragging follows the finger; past the edges it gives half the distance when bouncing and springs
// back on release. Outside test mode a fast release coasts on; in test mode a drag moves the content
// exactly by the finger's travel.
class ScrollView : public View {
public:
    ScrollView();
    explicit ScrollView(const Rect& frame);
    ~ScrollView() override;

    Size contentSize() const;
    void setContentSize(Size s);
    Point contentOffset() const;
    void setContentOffset(Point p, bool animated = false);
    EdgeInsets contentInset() const;
    void setContentInset(const EdgeInsets& e);
    // The offsets the content may rest at.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;

    bool isPagingEnabled() const;
    void setPagingEnabled(bool on);
    bool isScrollEnabled() const;
    void setScrollEnabled(bool on);
    bool bounces() const;
    void setBounces(bool on);
    bool alwaysBounceVertical() const;
    void setAlwaysBounceVertical(bool on);
    bool alwaysBounceHorizontal() const;
    void setAlwaysBounceHorizontal(bool on);
    bool isDirectionalLockEnabled() const;
    void setDirectionalLockEnabled(bool on);
    bool showsVerticalScrollIndicator() const;
    void setShowsVerticalScrollIndicator(bool on);
    bool showsHorizontalScrollIndicator() const;
    void setShowsHorizontalScrollIndicator(bool on);
    bool scrollsToTop() const;
    void setScrollsToTop(bool on);

    // Zoom applies to the delegate's viewForZoomingInScrollView: its frame grows with the scale.
    double zoomScale() const;
    void setZoomScale(double s, bool animated = false);
    double minimumZoomScale() const;
    void setMinimumZoomScale(double s);
    double maximumZoomScale() const;
    void setMaximumZoomScale(double s);
    // r in the zoomed view's unscaled coordinates.
    void zoomToRect(const Rect& r, bool animated);

    ScrollViewDelegate* delegate() const;
    void setDelegate(ScrollViewDelegate* d);
    bool isDragging() const;
    bool isDecelerating() const;
    bool isZooming() const;
    void scrollRectToVisible(const Rect& r, bool animated);
    PanGestureRecognizer* panGestureRecognizer() const;
    PinchGestureRecognizer* pinchGestureRecognizer() const;
    void setFrame(const Rect& frame) override;

    // Watches scrolling beside the delegate (pull-to-refresh, load-more), while the context lives.
    // EndedDragging comes before the content springs back, so a watcher may still change the inset.
    enum class ScrollEvent { Scrolled, EndedDragging };
    void addScrollWatcher(const Object& context, std::function<void(ScrollEvent)> watcher);

protected:
    explicit ScrollView(std::unique_ptr<ViewPrivate> d);
    // After every change of the offset (tables lay out their rows here).
    virtual void contentOffsetDidChange() {}

private:
    friend class ScrollViewPrivate;
    void setUp();
};

} // namespace ui

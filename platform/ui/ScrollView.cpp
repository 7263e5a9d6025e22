// Scroll views: offset, dragging with bounce and paging, wheel scrolling and zoom.
#include "platform/ui/ScrollView.h"

#include <QApplication>
#include <QTimer>
#include <cmath>

#include "platform/ui/ScrollViewPrivate.h"
#include "platform/ui/Ui.h"

namespace ui {

namespace {
constexpr double kSettle = 0.25;      // seconds for springing back and paging
// The timer armed by each pulling notch waits this long, so notches closer together than 250 ms
// count as one pull with a single spring back at the end.
constexpr int kWheelRestMs = 250;     // a wheel still this long has let go
constexpr double kWheelMaxPull = 120; // points past an edge
// The cast is unchecked: a subclass that hands its own private object to the ScrollView
// constructor must derive it from ScrollViewPrivate.
ScrollViewPrivate* S(const View* v) {
    return static_cast<ScrollViewPrivate*>(v->d());
}
} // namespace

// The animation's slots hold a bare pointer to this object, so it has to be cut off before the
// members go.
ScrollViewPrivate::~ScrollViewPrivate() {
    stopAnimation();
}

// Insets count as content, and half a point of slack keeps rounding from making a fitting view
// scroll: 400.3 points of content in a 400 point view stay put unless the view bounces anyway.
bool ScrollViewPrivate::canScrollVertically() const {
    return scrollEnabled &&
           (contentSize.height + inset.top + inset.bottom > frame.height() + 0.5 || alwaysBounceV);
}

bool ScrollViewPrivate::canScrollHorizontally() const {
    return scrollEnabled &&
           (contentSize.width + inset.left + inset.right > frame.width() + 0.5 || alwaysBounceH);
}

// The upper bound is raised to the lower one because std::clamp is undefined when its bounds
// cross. With 500 points of content in a 400 point view and no insets, the offset stays within 0
// to 100.
Point ScrollViewPrivate::clamp(Point p) const {
    const Point lo = scrollView()->minimumContentOffset(), hi = scrollView()->maximumContentOffset();
    return {std::clamp(p.x, lo.x, std::max(lo.x, hi.x)), std::clamp(p.y, lo.y, std::max(lo.y, hi.y))};
}

// The one place where the offset changes. It takes any point, even past the edges, since bouncing
// needs that; callers that want it in range clamp first. An unchanged offset returns early, so
// neither the delegate nor the watchers hear of it.
void ScrollViewPrivate::applyOffset(Point p) {
    if (p == offset) return;
    offset = p;
    for (auto& s : subviews)
        s->d()->applyFrame(s->d()->presFrame);
    update();
    // The delegate may drop the last reference to this view while it is being told; this one keeps
    // the members valid until the watchers have been told too.
    auto keep = q->weak_from_this().lock();
    scrollView()->contentOffsetDidChange();
    if (delegate) delegate->scrollViewDidScroll(*scrollView());
    tellWatchers(ScrollView::ScrollEvent::Scrolled);
}

// Works on a copy, so a watcher added during the round first hears the next event, and one whose
// context dies during the round is skipped. Both callers hold a reference to the view, which the
// clean-up after the loop relies on.
void ScrollViewPrivate::tellWatchers(ScrollView::ScrollEvent e) {
    auto list = watchers; // a watcher may add or end others
    for (auto& [life, fn] : list)
        if (!life.expired()) fn(e);
    watchers.erase(
        std::remove_if(watchers.begin(), watchers.end(), [](auto& w) { return w.first.expired(); }),
        watchers.end());
}

void ScrollView::addScrollWatcher(const Object& context, std::function<void(ScrollEvent)> watcher) {
    if (watcher) S(this)->watchers.emplace_back(context.lifetime(), std::move(watcher));
}

// Disconnecting means that the done callback of an animation cut short never runs. Deletion is
// deferred because this can be reached from the animation's own valueChanged signal, when a
// delegate sets the offset while being told of a scroll.
void ScrollViewPrivate::stopAnimation() {
    if (animation) {
        animation->disconnect();
        animation->stop();
        animation->deleteLater();
    }
    animation = nullptr;
}

// Replaces any animation under way. In test mode, with no duration or with nowhere to go, the
// offset is set and done runs before this returns, so callers must have their state ready before
// calling.
void ScrollViewPrivate::animateOffset(Point to, double seconds, std::function<void()> done) {
    stopAnimation();
    if (isTestMode() || seconds <= 0 || to == offset) {
        applyOffset(to);
        if (done) done();
        return;
    }
    auto* a = new QVariantAnimation(item);
    const Point from = offset;
    a->setStartValue(0.0);
    a->setEndValue(1.0);
    a->setDuration(int(seconds * 1000));
    a->setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(a, &QVariantAnimation::valueChanged, a, [this, from, to](const QVariant& v) {
        // The value is already eased and runs from 0 to 1: going from 0 to 100, a value of 0.5
        // gives an offset of 50.
        const double t = v.toDouble();
        applyOffset(Point{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    });
    QObject::connect(a, &QVariantAnimation::finished, a, [this, to, done, a] {
        applyOffset(to);
        // Applying the offset can start another animation through the delegate; its pointer must
        // not be cleared here.
        if (animation == a) animation = nullptr;
        a->deleteLater();
        if (done) done();
    });
    animation = a;
    a->start();
}

// Picks the page to rest on, at most one away from where the drag began. Dragging moves the offset
// against the finger, so adding the translation back gives the starting offset. With pages of 320,
// a drag from 320 by -120 stands at 440: 440 - 120 is page 1, and 120 is over a third of 320, so
// the target is page 2 at 640. A slow drag by -90 stands at 410 and returns to 320.
Point ScrollViewPrivate::pageTarget(Point velocity, Point translation) const {
    // At least one point, as the sizes are divisors below.
    const double pw = std::max(1.0, frame.width()), ph = std::max(1.0, frame.height());
    auto page = [](double off, double size, double v, double t) {
        const double start = std::round((off + t) / size); // the page the drag began on
        double p = std::round(off / size);
        if (std::abs(v) > 300 || std::abs(t) > size / 3) p = start + (t > 0 || (t == 0 && v < 0) ? -1 : 1);
        return std::clamp(p, start - 1, start + 1) * size;
    };
    Point target = offset;
    if (canScrollHorizontally()) target.x = page(offset.x, pw, velocity.x, translation.x);
    if (canScrollVertically()) target.y = page(offset.y, ph, velocity.y, translation.y);
    // A last page that is not full ends at the edge: with 800 points of content and pages of 320,
    // page 2 at 640 becomes 480.
    return clamp(target);
}

void ScrollViewPrivate::onPan(PanGestureRecognizer& g) {
    ScrollView* sv = scrollView();
    auto keep = q->weak_from_this().lock();
    switch (g.state()) {
    case GestureState::Began:
        // Must come before the start offset is taken: a finger that catches a moving view drags on
        // from where the view is at that moment.
        stopAnimation();
        decelerating = false;
        dragging = true;
        if (wheelPulling) {
            wheelPulling = false; // the finger takes over the wheel's pull
            // Makes the pending wheel timer stale, so that it cannot end the finger's drag.
            ++wheelGeneration;
        }
        dragStartOffset = offset;
        if (delegate) delegate->scrollViewWillBeginDragging(*sv);
        [[fallthrough]];
    case GestureState::Changed: {
        Point t = g.translationInView(sv);
        if (!canScrollHorizontally()) t.x = 0;
        if (!canScrollVertically()) t.y = 0;
        // Drops the smaller part of the movement: (30, 10) becomes (30, 0). When both are equal
        // the vertical part stays.
        if (directionalLock) (std::abs(t.x) > std::abs(t.y) ? t.y : t.x) = 0;
        Point want{dragStartOffset.x - t.x, dragStartOffset.y - t.y};
        // The offset is worked out from the start of the drag each time, so the halving below does
        // not build up from one change to the next. With a range of 0 to 100, a wanted 140 shows
        // as 120 when bouncing and as 100 otherwise.
        const Point c = clamp(want);
        // Past the edges: half the travel when bouncing, none otherwise.
        want = bounces ? Point{c.x + (want.x - c.x) / 2, c.y + (want.y - c.y) / 2} : c;
        applyOffset(want);
        break;
    }
    case GestureState::Ended:
    case GestureState::Cancelled:
        // Test drags report their velocity to the delegate, but coast and page as if released still.
        endDragging(isTestMode() ? Point{} : g.velocityInView(sv), g.translationInView(sv),
                    g.velocityInView(sv));
        break;
    default:
        break;
    }
}

// Finishes a drag by finger or by wheel: finds where the view comes to rest, lets the delegate
// have its say, then animates there. `v` decides the resting place, while `finger` is only
// reported to the delegate. Past an edge the clamped target differs from the offset, so the view
// springs back and does not coast. Within range, a flick at 1000 points a second coasts 300 points
// further, as far as the edge allows.
void ScrollViewPrivate::endDragging(Point v, Point translation, Point finger) {
    ScrollView* sv = scrollView();
    auto keep = q->weak_from_this().lock();
    dragging = false;
    tellWatchers(ScrollView::ScrollEvent::EndedDragging);
    Point target = clamp(offset);
    if (paging) {
        target = pageTarget(v, translation);
    } else if (std::hypot(v.x, v.y) > 200 && target == offset) {
        // Coast on for a while in the direction of the flick.
        target = clamp(Point{offset.x - (canScrollHorizontally() ? v.x * 0.3 : 0),
                             offset.y - (canScrollVertically() ? v.y * 0.3 : 0)});
    }
    if (delegate) {
        // The finger's velocity, told the way content moves.
        const Point velocity{canScrollHorizontally() ? -finger.x : 0, canScrollVertically() ? -finger.y : 0};
        delegate->scrollViewWillEndDragging(*sv, velocity, target);
        // Whatever the target is after the delegate's call, the view must come to rest within its
        // range.
        target = clamp(target);
    }
    // Compared with the offset as it is now, after the watchers and the delegate have been called.
    const bool willDecelerate = !(target == offset);
    if (delegate) delegate->scrollViewDidEndDragging(*sv, willDecelerate);
    if (!willDecelerate) return;
    // Set before the animation starts, because the callback that clears it may run within
    // animateOffset.
    decelerating = true;
    if (delegate) delegate->scrollViewWillBeginDecelerating(*sv);
    std::weak_ptr<View> weak = q->weak_from_this();
    animateOffset(target, kSettle, [this, weak] {
        // The callback uses this object directly, so it first makes sure that the view still
        // exists.
        if (weak.expired()) return;
        decelerating = false;
        if (delegate) delegate->scrollViewDidEndDecelerating(*scrollView());
    });
}

// Pulls past an edge by wheel, reported to the delegate as a drag. `want` is the unclamped goal
// and `target` the clamped one. With a range of 0 to 100 and notches of 80, a view at 60 is not
// pulled (want 140, target 100, not yet at the edge) and the caller scrolls it to 100. The next
// notch pulls it to 140, the one after to 180, and 220 is the limit. Returns false when neither
// axis pulls.
bool ScrollViewPrivate::wheelPull(Point want, Point target) {
    // Only an axis that bounces, turned on where the content already meets its edge.
    auto pulls = [](bool can, double w, double t, double now) {
        return can && w != t && (w > t ? now >= t : now <= t);
    };
    const bool px = pulls(bounces && canScrollHorizontally(), want.x, target.x, offset.x);
    const bool py = pulls(bounces && canScrollVertically(), want.y, target.y, offset.y);
    if (!px && !py) return false;
    // Only the first notch of a pull begins a drag; later ones move the offset and renew the
    // timer.
    if (!wheelPulling) {
        stopAnimation();
        decelerating = false;
        dragging = true;
        wheelPulling = true;
        dragStartOffset = offset;
        if (delegate) delegate->scrollViewWillBeginDragging(*scrollView());
    }
    // Half the wheel's travel past the edge, as a finger's drag there moves it.
    auto pulled = [](double now, double w, double t) {
        return std::clamp(now + (w - now) / 2, t - kWheelMaxPull, t + kWheelMaxPull);
    };
    applyOffset(Point{px ? pulled(offset.x, want.x, target.x) : offset.x,
                      py ? pulled(offset.y, want.y, target.y) : offset.y});
    // Each notch takes a new number, so of the timers still waiting only the latest finds its own
    // number and ends the pull.
    const unsigned generation = ++wheelGeneration;
    std::weak_ptr<View> weak = q->weak_from_this();
    // The timer is dropped with its context object, so the view's item is preferred; the
    // application stands in when there is none.
    QObject* context = item ? static_cast<QObject*>(item.data()) : qApp;
    QTimer::singleShot(kWheelRestMs, context, [this, weak, generation] {
        if (weak.expired() || !wheelPulling || generation != wheelGeneration) return;
        wheelPulling = false;
        endDragging(Point{}, Point{}, Point{});
    });
    return true;
}

// Sets the scale, limited to the zoom range, and resizes the delegate's zoomed view to match.
// `anchor` is measured from the visible top left corner, not in content coordinates. Does nothing,
// not even storing the scale, when the delegate names no view to zoom.
void ScrollViewPrivate::applyZoom(double s, Point anchor) {
    View* zv = delegate ? delegate->viewForZoomingInScrollView(*scrollView()) : nullptr;
    if (!zv) return;
    s = std::clamp(s, minZoom, std::max(minZoom, maxZoom));
    // The size at scale 1, taken once and reused, so that repeated zooming scales from the same
    // base instead of piling up rounding.
    if (zoomBase.isEmpty()) zoomBase = Size{zv->frame().width() / zoom, zv->frame().height() / zoom};
    // Keep the content point under the anchor where it is.
    const Point contentAnchor{(offset.x + anchor.x) / zoom, (offset.y + anchor.y) / zoom};
    zoom = s;
    const Size z{zoomBase.width * s, zoomBase.height * s};
    View::performWithoutAnimation([&] { zv->setFrame(Rect(0, 0, z.width, z.height)); });
    // Has to precede the clamp below, which takes its range from the content size. Going from
    // scale 1 to 2 at offset 100 with the anchor at 50, content point 150 moves to 300, so the new
    // offset is 250; the old, smaller range might not have allowed that.
    contentSize = z;
    applyOffset(clamp(Point{contentAnchor.x * s - anchor.x, contentAnchor.y * s - anchor.y}));
    if (delegate) delegate->scrollViewDidZoom(*scrollView());
}

void ScrollViewPrivate::onPinch(PinchGestureRecognizer& g) {
    ScrollView* sv = scrollView();
    View* zv = delegate ? delegate->viewForZoomingInScrollView(*sv) : nullptr;
    if (!zv || maxZoom <= minZoom) return;
    auto keep = q->weak_from_this().lock();
    const Point at = g.locationInView(sv);
    // The location includes the scroll offset; taking it off gives the distance from the visible
    // corner that applyZoom expects.
    const Point anchor{at.x - offset.x, at.y - offset.y};
    switch (g.state()) {
    case GestureState::Began:
        zooming = true;
        zoomAtStart = zoom;
        if (delegate) delegate->scrollViewWillBeginZooming(*sv, zv);
        break;
    case GestureState::Changed:
        // The recogniser's scale counts from the start of the pinch, so it multiplies the zoom
        // stored then: a pinch of 1.5 begun at 2 asks for 3.
        applyZoom(zoomAtStart * g.scale, anchor);
        break;
    case GestureState::Ended:
    case GestureState::Cancelled:
        zooming = false;
        if (delegate) delegate->scrollViewDidEndZooming(*sv, zv, zoom);
        break;
    default:
        break;
    }
}

// A pair with a recogniser from elsewhere, such as the pan of an outer scroll view, gets false.
bool ScrollViewPrivate::gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer& a,
                                                                       GestureRecognizer& b) {
    // The scroll view's own pan and pinch work together.
    const bool ownA = &a == pan.get() || &a == pinch.get();
    const bool ownB = &b == pan.get() || &b == pinch.get();
    return ownA && ownB;
}

// Positive deltas raise the offset. True means that the wheel was used up here; false leaves it to
// the caller, which is also the answer when the view already stands at the edge and cannot be
// pulled.
bool ScrollViewPrivate::wheel(double dx, double dy, bool zoomModifier, Point) {
    if (zoomModifier || !scrollEnabled) return false;
    // Lets an ordinary vertical wheel move a view that scrolls only sideways.
    if (!canScrollVertically() && canScrollHorizontally() && dx == 0) std::swap(dx, dy);
    Point want{offset.x + (canScrollHorizontally() ? dx : 0), offset.y + (canScrollVertically() ? dy : 0)};
    if (paging) {
        // One notch turns one page.
        if (dy != 0 && canScrollVertically()) want.y = offset.y + (dy > 0 ? frame.height() : -frame.height());
        if (dx != 0 && canScrollHorizontally()) want.x = offset.x + (dx > 0 ? frame.width() : -frame.width());
    }
    const Point target = clamp(want);
    // At the edge the wheel pulls past it as a drag would (a list loads its next page, say); where
    // nothing bounces, an outer scroll view has it.
    if (!paging && wheelPull(want, target)) return true;
    if (target == offset) return false;
    stopAnimation();
    applyOffset(target);
    return true;
}

// ---- ScrollView

ScrollView::ScrollView() : ScrollView(std::make_unique<ScrollViewPrivate>()) {}
ScrollView::ScrollView(const Rect& frame) : ScrollView() {
    setFrame(frame);
}
// For subclasses that bring their own private object.
ScrollView::ScrollView(std::unique_ptr<ViewPrivate> d) : View(std::move(d)) {
    setUp();
}
ScrollView::~ScrollView() = default;

// The recognisers call back into the private object by bare pointer. The pinch starts disabled,
// and the zoom limit setters switch it on once the maximum exceeds the minimum.
void ScrollView::setUp() {
    auto* d = S(this);
    setClipsToBounds(true);
    d->pan = std::make_shared<PanGestureRecognizer>(
        [d](GestureRecognizer& g) { d->onPan(static_cast<PanGestureRecognizer&>(g)); });
    d->pan->setDelegate(d);
    // Decides whether the pan takes a touch at all. An exactly diagonal move is accepted, since
    // only a strictly larger movement along the axis that cannot scroll is refused.
    d->pan->shouldBeginForTranslation = [d](Point t) {
        const bool h = d->canScrollHorizontally(), v = d->canScrollVertically();
        if (!h && !v) return false;
        // A sideways move in a view that only scrolls up and down is for someone else (a swipe).
        if (!h && std::abs(t.x) > std::abs(t.y)) return false;
        if (!v && std::abs(t.y) > std::abs(t.x)) return false;
        return true;
    };
    addGestureRecognizer(d->pan);
    d->pinch = std::make_shared<PinchGestureRecognizer>(
        [d](GestureRecognizer& g) { d->onPinch(static_cast<PinchGestureRecognizer&>(g)); });
    d->pinch->setDelegate(d);
    d->pinch->setEnabled(false);
    addGestureRecognizer(d->pinch);
}

void ScrollView::setFrame(const Rect& frame) {
    View::setFrame(frame);
    // The same offset may now be out of range.
    auto* d = S(this);
    // A drag may rightly be past the edge, and an animation sets its own offsets, so both are left
    // alone. Otherwise, with 1000 points of content at offset 600, growing the view from 400 to
    // 600 points high moves the offset to 400.
    if (!d->dragging && !d->animation) d->applyOffset(d->clamp(d->offset));
}

Size ScrollView::contentSize() const {
    return S(this)->contentSize;
}
// Negative sizes become zero. The offset is not moved here, even if the new size leaves it out of
// range.
void ScrollView::setContentSize(Size s) {
    S(this)->contentSize = Size{std::max(0.0, s.width), std::max(0.0, s.height)};
}
Point ScrollView::contentOffset() const {
    return S(this)->offset;
}
// The point is used as given, without clamping; the callers in this file clamp it first. Only an
// animated move reports the end of a scrolling animation, and it does so even if the offset is
// already there.
void ScrollView::setContentOffset(Point p, bool animated) {
    auto* d = S(this);
    std::weak_ptr<View> weak = weak_from_this();
    if (!animated) {
        d->stopAnimation();
        d->applyOffset(p);
        return;
    }
    d->animateOffset(p, kSettle, [d, weak] {
        if (!weak.expired() && d->delegate) d->delegate->scrollViewDidEndScrollingAnimation(*d->scrollView());
    });
}
EdgeInsets ScrollView::contentInset() const {
    return S(this)->inset;
}
void ScrollView::setContentInset(const EdgeInsets& e) {
    S(this)->inset = e;
}
Point ScrollView::minimumContentOffset() const {
    return {-S(this)->inset.left, -S(this)->inset.top};
}
// Never below the minimum: content shorter than the view has a single resting place. With 1000
// points of content, a bottom inset of 50 and a 400 point high view, the vertical maximum is 650.
Point ScrollView::maximumContentOffset() const {
    auto* d = S(this);
    return {std::max(-d->inset.left, d->contentSize.width + d->inset.right - d->frame.width()),
            std::max(-d->inset.top, d->contentSize.height + d->inset.bottom - d->frame.height())};
}

bool ScrollView::isPagingEnabled() const {
    return S(this)->paging;
}
void ScrollView::setPagingEnabled(bool on) {
    S(this)->paging = on;
}
bool ScrollView::isScrollEnabled() const {
    return S(this)->scrollEnabled;
}
void ScrollView::setScrollEnabled(bool on) {
    S(this)->scrollEnabled = on;
}
bool ScrollView::bounces() const {
    return S(this)->bounces;
}
void ScrollView::setBounces(bool on) {
    S(this)->bounces = on;
}
bool ScrollView::alwaysBounceVertical() const {
    return S(this)->alwaysBounceV;
}
void ScrollView::setAlwaysBounceVertical(bool on) {
    S(this)->alwaysBounceV = on;
}
bool ScrollView::alwaysBounceHorizontal() const {
    return S(this)->alwaysBounceH;
}
void ScrollView::setAlwaysBounceHorizontal(bool on) {
    S(this)->alwaysBounceH = on;
}
bool ScrollView::isDirectionalLockEnabled() const {
    return S(this)->directionalLock;
}
void ScrollView::setDirectionalLockEnabled(bool on) {
    S(this)->directionalLock = on;
}
bool ScrollView::showsVerticalScrollIndicator() const {
    return S(this)->showsV;
}
void ScrollView::setShowsVerticalScrollIndicator(bool on) {
    S(this)->showsV = on;
}
bool ScrollView::showsHorizontalScrollIndicator() const {
    return S(this)->showsH;
}
void ScrollView::setShowsHorizontalScrollIndicator(bool on) {
    S(this)->showsH = on;
}
bool ScrollView::scrollsToTop() const {
    return S(this)->scrollsToTop;
}
void ScrollView::setScrollsToTop(bool on) {
    S(this)->scrollsToTop = on;
}

double ScrollView::zoomScale() const {
    return S(this)->zoom;
}
// Zooms about the middle of the visible area.
void ScrollView::setZoomScale(double s, bool) {
    auto* d = S(this);
    d->applyZoom(s, Point{frame().width() / 2, frame().height() / 2});
}
double ScrollView::minimumZoomScale() const {
    return S(this)->minZoom;
}
void ScrollView::setMinimumZoomScale(double s) {
    // The floor keeps the scale above zero, as applyZoom divides by it. The current zoom is not
    // changed here; it meets the new limit at the next zoom.
    S(this)->minZoom = std::max(0.01, s);
    S(this)->pinch->setEnabled(S(this)->maxZoom > S(this)->minZoom);
}
double ScrollView::maximumZoomScale() const {
    return S(this)->maxZoom;
}
void ScrollView::setMaximumZoomScale(double s) {
    S(this)->maxZoom = std::max(0.01, s);
    S(this)->pinch->setEnabled(S(this)->maxZoom > S(this)->minZoom);
}

// The smaller of the two ratios is used so that the whole rectangle fits: 100 by 100 in a 320 by
// 480 view gives 3.2, if the limits allow it. Without a view to zoom, or with an empty rectangle,
// nothing happens.
void ScrollView::zoomToRect(const Rect& r, bool animated) {
    auto* d = S(this);
    View* zv = d->delegate ? d->delegate->viewForZoomingInScrollView(*this) : nullptr;
    if (r.isEmpty() || !zv) return;
    // r is in the zoomed view's unscaled coordinates; it ends up filling the view, centred.
    const double target = std::clamp(std::min(frame().width() / r.width(), frame().height() / r.height()),
                                     d->minZoom, std::max(d->minZoom, d->maxZoom));
    // Zooming comes first, since the centre below needs the resulting scale and the clamp needs
    // the new content size. Only the move after it is animated.
    d->applyZoom(target, Point{});
    const Point c{r.midX() * d->zoom, r.midY() * d->zoom};
    setContentOffset(d->clamp(Point{c.x - frame().width() / 2, c.y - frame().height() / 2}), animated);
}

ScrollViewDelegate* ScrollView::delegate() const {
    return S(this)->delegate;
}
void ScrollView::setDelegate(ScrollViewDelegate* d) {
    S(this)->delegate = d;
}
bool ScrollView::isDragging() const {
    return S(this)->dragging;
}
bool ScrollView::isDecelerating() const {
    return S(this)->decelerating;
}
bool ScrollView::isZooming() const {
    return S(this)->zooming;
}

// Moves no further than needed: with a 400 point high view at offset 0, a rectangle from 450 to
// 500 gives an offset of 100. A rectangle that starts before the visible area is aligned by its
// start, otherwise one that ends beyond it is aligned by its end.
void ScrollView::scrollRectToVisible(const Rect& r, bool animated) {
    auto* d = S(this);
    Point o = d->offset;
    if (r.minX() < o.x)
        o.x = r.minX();
    else if (r.maxX() > o.x + frame().width())
        o.x = r.maxX() - frame().width();
    if (r.minY() < o.y)
        o.y = r.minY();
    else if (r.maxY() > o.y + frame().height())
        o.y = r.maxY() - frame().height();
    setContentOffset(d->clamp(o), animated);
}

PanGestureRecognizer* ScrollView::panGestureRecognizer() const {
    return S(this)->pan.get();
}
PinchGestureRecognizer* ScrollView::pinchGestureRecognizer() const {
    return S(this)->pinch.get();
}

} // namespace ui

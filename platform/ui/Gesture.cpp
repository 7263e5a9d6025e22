// Gesture recognisers and the touch dispatcher that feeds them and the views from Qt events.
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>
#include <QTouchEvent>
#include <algorithm>
#include <cmath>

#include "platform/ui/CollectionView.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewPrivate.h"

namespace ui {

namespace {

// Seconds on a monotonic clock that starts with the first call, so values can be compared with
// each other but say nothing about the time of day.
double now() {
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    return clock.nsecsElapsed() / 1e9;
}

// When the input happened, by its event's own clock (milliseconds of the window system): a swipe is
// judged by how fast the finger moved, not by how late a loaded machine delivered it. Events made
// without a time fall back to the moment they are handled.
double eventTime(const QInputEvent* e) {
    // Qt's milliseconds become seconds here, so a timestamp of 1500 gives 1.5; zero counts as no
    // timestamp.
    return e->timestamp() ? double(e->timestamp()) / 1000.0 : now();
}

double distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The touch sequence in progress: from the first finger down to the last one up.
struct Sequence {
    // Holds the hit view alive until the sequence ends, since a callback may drop the view's last
    // owner while `hit` is still in use. It stays null for a view that no shared_ptr owns.
    std::shared_ptr<View> hitKeep;
    View* hit = nullptr;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
    bool viewCancelled = false;
    // The first recogniser of the sequence to recognise. The raw pointer stays valid because
    // `recognizers` holds a shared reference to it for as long as the sequence lives.
    GestureRecognizer* winner = nullptr;
    std::vector<Touch> touches; // the fingers down
};

// Null whenever no touch is in progress. begin() allocates it and endSequence() frees it;
// callbacks can end the sequence, so code that calls out must look at the pointer again
// afterwards.
Sequence* g_seq = nullptr;

// Tells setState() whether a finished recogniser resets at once or keeps its final state until
// endSequence() resets it.
bool inSequence(const GestureRecognizer* r) {
    if (!g_seq) return false;
    return std::any_of(g_seq->recognizers.begin(), g_seq->recognizers.end(),
                       [&](auto& x) { return x.get() == r; });
}

// One delegate's consent is enough. Each delegate is asked with its own recogniser as the first
// argument.
bool simultaneous(GestureRecognizer& a, GestureRecognizer& b) {
    if (a.delegate() && a.delegate()->gestureRecognizerShouldRecognizeSimultaneously(a, b)) return true;
    if (b.delegate() && b.delegate()->gestureRecognizerShouldRecognizeSimultaneously(b, a)) return true;
    return false;
}

void cancelViewTouches() {
    if (!g_seq || g_seq->viewCancelled) return;
    // Set before the view is called, so the view is cancelled at most once per sequence even if
    // its handler leads back here. deliver() also reads it and stops feeding the view.
    g_seq->viewCancelled = true;
    auto touches = g_seq->touches;
    for (auto& t : touches)
        t.phase = TouchPhase::Cancelled;
    if (g_seq->hit) g_seq->hit->touchesCancelled(touches);
}

// Last press, for tap counts of mouse clicks.
Point g_lastTapPoint;
// Far enough in the past that a press at time 0 is not taken for a repeat: 0 - (-10) is 10
// seconds, well over the 0.35 limit.
double g_lastTapTime = -10;
int g_lastTapCount = 0;

} // namespace

// ---- GestureRecognizer

GestureRecognizer::GestureRecognizer() = default;
GestureRecognizer::GestureRecognizer(Action action) {
    addTarget(std::move(action));
}
GestureRecognizer::~GestureRecognizer() = default;

// Empty functions are dropped here because fire() calls each stored action without checking it.
void GestureRecognizer::addTarget(Action action) {
    if (action) actions_.push_back(std::move(action));
}
void GestureRecognizer::removeAllTargets() {
    actions_.clear();
}

void GestureRecognizer::setEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    if (!on) {
        // A gesture under way ends with Cancelled, so its targets hear about it. The reset() below
        // is still needed, because setState() leaves a recogniser that is in the current sequence
        // in its final state.
        if (state_ == GestureState::Began || state_ == GestureState::Changed)
            setState(GestureState::Cancelled);
        reset();
    }
}

// The links are weak both ways, so neither recogniser keeps the other alive. This one must already
// be owned by a shared_ptr: otherwise weak_from_this() is empty and otherFinished() would not
// reach it.
void GestureRecognizer::requireGestureRecognizerToFail(std::shared_ptr<GestureRecognizer> other) {
    if (!other || other.get() == this) return;
    mustFail_.push_back(other);
    other->waitingOnMe_.push_back(weak_from_this());
}

// The mean of the tracked fingers in window coordinates: fingers at (0,0) and (10,20) give (5,10).
// With no finger down it gives the last known location, which also serves gestures made without
// touches, such as hover and wheel pinch.
Point GestureRecognizer::centroid() const {
    if (touches_.empty()) return lastLocation_;
    Point c;
    for (auto& t : touches_) {
        c.x += t.windowLocation.x;
        c.y += t.windowLocation.y;
    }
    return {c.x / touches_.size(), c.y / touches_.size()};
}

// Merges the touches by id, then removes them if they are lifting.
void GestureRecognizer::trackTouches(const std::vector<Touch>& touches, bool lifting) {
    for (auto& t : touches) {
        auto it = std::find_if(touches_.begin(), touches_.end(), [&](auto& x) { return x.id == t.id; });
        if (it == touches_.end())
            touches_.push_back(t);
        else
            *it = t;
    }
    // Taken before the lifted fingers are erased, so that after the last one goes centroid() still
    // gives the place where it was lifted.
    lastLocation_ = centroid();
    if (lifting)
        for (auto& t : touches)
            touches_.erase(
                std::remove_if(touches_.begin(), touches_.end(), [&](auto& x) { return x.id == t.id; }),
                touches_.end());
}

// Without a view the result stays in window coordinates.
Point GestureRecognizer::locationInView(const View* v) const {
    const Point c = centroid();
    return v ? v->convertPointFrom(c, nullptr) : c;
}

// An index past the tracked fingers falls back to the centroid instead of failing.
Point GestureRecognizer::locationOfTouch(size_t index, const View* v) const {
    if (index >= touches_.size()) return locationInView(v);
    return touches_[index].locationInView(v);
}

void GestureRecognizer::touchesBegan(const std::vector<Touch>& t) {
    trackTouches(t, false);
}
void GestureRecognizer::touchesMoved(const std::vector<Touch>& t) {
    trackTouches(t, false);
}
void GestureRecognizer::touchesEnded(const std::vector<Touch>& t) {
    trackTouches(t, true);
}
// A gesture that had begun reports Cancelled to its targets; one still undecided fails silently,
// which also releases the recognisers waiting on it.
void GestureRecognizer::touchesCancelled(const std::vector<Touch>& t) {
    trackTouches(t, true);
    if (state_ == GestureState::Began || state_ == GestureState::Changed)
        setState(GestureState::Cancelled);
    else if (state_ == GestureState::Possible)
        setState(GestureState::Failed);
}

// Writes the state directly, so no action fires and no waiting recogniser is told. Forgetting the
// touches and the timer keeps the old gesture from leaking into the next.
void GestureRecognizer::reset() {
    state_ = GestureState::Possible;
    pending_ = false;
    tracking_ = false;
    touches_.clear();
    cancelTimer();
}

// Each call raises the generation, so an earlier shot that comes due finds a different number and
// does nothing. The weak pointer lets the recogniser die before the timer does; the locked one
// keeps it alive while `fn` runs, which matters because the callers capture a bare `this`.
void GestureRecognizer::startTimer(double seconds, std::function<void()> fn) {
    const unsigned gen = ++timerGeneration_;
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    QTimer::singleShot(std::max(0, int(seconds * 1000)), qApp, [weak, gen, fn = std::move(fn)] {
        auto self = weak.lock();
        if (self && self->timerGeneration_ == gen) fn();
    });
}

void GestureRecognizer::fire() {
    // An action may release the last owner of this recogniser or change its targets, so the loop
    // runs over a copy and under a strong reference.
    auto keep = weak_from_this().lock();
    auto actions = actions_;
    for (auto& a : actions)
        a(*this);
}

// Leaving Possible for Began or Ended counts as recognition and must pass the delegate, the
// failure requirements and the contest with the other recognisers; other changes go straight
// through. The request can therefore end in Failed or be put on hold, so a caller that depends on
// the result must read state() afterwards.
void GestureRecognizer::setState(GestureState s) {
    auto keep = weak_from_this().lock();
    const bool recognizing =
        state_ == GestureState::Possible && (s == GestureState::Began || s == GestureState::Ended);
    if (recognizing) {
        if (!enabled_ || (delegate_ && !delegate_->gestureRecognizerShouldBegin(*this))) {
            // Going through setState() again, rather than writing the state, lets the recognisers
            // waiting on this one learn of the failure.
            setState(GestureState::Failed);
            return;
        }
        // Wait for recognisers that must fail first and are still in play.
        for (auto& w : mustFail_) {
            auto o = w.lock();
            // The other one is undecided, so the wanted state is parked and this recogniser stays
            // Possible until otherFinished() takes it up again. One that is not tracking received
            // no touch and cannot hold anything up.
            if (o && o->tracking_ && (o->state_ == GestureState::Possible || o->pending_)) {
                pending_ = true;
                pendingState_ = s;
                return;
            }
            // Neither undecided nor failed, the other has recognised already, so this one loses.
            if (o && o->tracking_ && o->state_ != GestureState::Failed) {
                state_ = GestureState::Failed;
                return;
            }
        }
        // The contest is held only within a touch sequence. A tap confirmed by a timer after the
        // finger has gone, or a wheel pinch outside a sequence, skips it.
        if (g_seq && inSequence(this)) {
            // Somebody else won the sequence and neither delegate allows both, so this one fails
            // and tells those waiting on it.
            if (g_seq->winner && g_seq->winner != this && !simultaneous(*g_seq->winner, *this)) {
                state_ = GestureState::Failed;
                for (auto& w : waitingOnMe_)
                    if (auto o = w.lock()) o->otherFinished(this, true);
                return;
            }
            if (!g_seq->winner) g_seq->winner = this;
            // The winner fails the rivals that are still undecided: a pan that begins ends a tap's
            // chances. Pending ones are left out, as otherFinished() settles them. The list is
            // copied because failing a rival can run further callbacks.
            auto others = g_seq->recognizers;
            for (auto& o : others)
                if (o.get() != this && o->state_ == GestureState::Possible && !o->pending_ &&
                    !simultaneous(*this, *o))
                    o->setState(GestureState::Failed);
            if (cancelsTouches_) cancelViewTouches();
        }
    }
    // Stored before anyone is told, since otherFinished() reads this state to decide whether the
    // waiting recogniser may go on.
    state_ = s;
    if (s == GestureState::Failed) {
        cancelTimer();
        // A failure frees the waiting recognisers to proceed, while recognition makes them fail.
        // Both happen before this recogniser's own actions fire.
        for (auto& w : waitingOnMe_)
            if (auto o = w.lock()) o->otherFinished(this, true);
    } else if (recognizing) {
        for (auto& w : waitingOnMe_)
            if (auto o = w.lock()) o->otherFinished(this, false);
    }
    // Targets hear of Began, Changed, Ended and Cancelled, but not of a failure.
    if (s != GestureState::Possible && s != GestureState::Failed) fire();
    const bool terminal =
        s == GestureState::Ended || s == GestureState::Cancelled || s == GestureState::Failed;
    // Within a sequence the final state must stay, or the next move of the same finger could start
    // the gesture anew; endSequence() resets it later. Outside a sequence nothing else would, so
    // it is done here.
    if (terminal && !inSequence(this)) reset();
}

// Takes up a recognition parked by setState(). Take a single tap that requires a double tap to
// fail: its Ended is parked at the first lift, and when the double tap's 0.35 second wait runs
// out, this call lets the single tap fire. If the double tap succeeds, the single tap fails
// instead.
void GestureRecognizer::otherFinished(GestureRecognizer*, bool failed) {
    if (!pending_) return;
    if (!failed) {
        pending_ = false;
        setState(GestureState::Failed);
        return;
    }
    // One failure is not enough while another required recogniser is still undecided.
    for (auto& w : mustFail_) {
        auto o = w.lock();
        if (o && o->tracking_ && (o->state_ == GestureState::Possible || o->pending_)) return;
    }
    // Cleared first, because setState() runs all its checks again and may park the state once
    // more.
    pending_ = false;
    setState(pendingState_);
}

// ---- tap

void TapGestureRecognizer::touchesBegan(const std::vector<Touch>& t) {
    GestureRecognizer::touchesBegan(t);
    // The next finger came in time, so the wait between taps must not fail the series.
    cancelTimer();
    // Set by the first tap only while no tap is counted; moves during the later taps of a series
    // are measured from there too.
    if (taps_ == 0) start_ = centroid();
    // Fingers may land in separate events, so the largest number seen down together is what counts
    // as the tap's finger count.
    maxTouches_ = std::max(maxTouches_, int(touches_.size()));
}

void TapGestureRecognizer::touchesMoved(const std::vector<Touch>& t) {
    GestureRecognizer::touchesMoved(t);
    // A finger may wobble by up to 10 units; beyond that it is no tap.
    if (state() == GestureState::Possible && distance(centroid(), start_) > 10)
        setState(GestureState::Failed);
}

void TapGestureRecognizer::touchesEnded(const std::vector<Touch>& t) {
    GestureRecognizer::touchesEnded(t);
    // Judged only when the last finger is up, so a two-finger tap survives its fingers lifting one
    // after the other.
    if (state() != GestureState::Possible || !touches_.empty()) return;
    if (maxTouches_ != numberOfTouchesRequired) {
        setState(GestureState::Failed);
        return;
    }
    // The next tap of the series counts its fingers afresh, while taps_ carries over.
    maxTouches_ = 0;
    if (++taps_ >= numberOfTapsRequired) {
        setState(GestureState::Ended);
        return;
    }
    // Wait for the next tap.
    startTimer(0.35, [this] {
        // By now the sequence has normally ended, so this failure resets the recogniser at once
        // and taps_ returns to 0.
        if (state() == GestureState::Possible) setState(GestureState::Failed);
    });
}

void TapGestureRecognizer::touchesCancelled(const std::vector<Touch>& t) {
    GestureRecognizer::touchesCancelled(t);
}

// A tap between two taps of a series is still Possible, and endSequence() does not reset that
// state; this is what lets taps_ survive from one touch to the next.
void TapGestureRecognizer::reset() {
    GestureRecognizer::reset();
    taps_ = 0;
    maxTouches_ = 0;
}

// ---- long press

void LongPressGestureRecognizer::touchesBegan(const std::vector<Touch>& t) {
    GestureRecognizer::touchesBegan(t);
    if (state() != GestureState::Possible) return;
    // Each new finger shifts the centroid, so the allowed movement is measured afresh from here.
    start_ = centroid();
    // The timer runs only while exactly the required number of fingers is down. With one required,
    // a second finger cancels the press.
    if (int(touches_.size()) == numberOfTouchesRequired) {
        startTimer(minimumPressDuration, [this] {
            if (state() == GestureState::Possible && int(touches_.size()) == numberOfTouchesRequired)
                setState(GestureState::Began);
        });
    } else {
        cancelTimer();
    }
}

void LongPressGestureRecognizer::touchesMoved(const std::vector<Touch>& t) {
    GestureRecognizer::touchesMoved(t);
    // The movement limit applies only before the press is recognised. After that a move of any
    // length is reported as Changed.
    if (state() == GestureState::Possible && distance(centroid(), start_) > allowableMovement)
        setState(GestureState::Failed);
    else if (state() == GestureState::Began || state() == GestureState::Changed)
        setState(GestureState::Changed);
}

// The first finger to lift decides: it ends a press that had begun, and fails one whose time had
// not yet come, which also cancels the timer.
void LongPressGestureRecognizer::touchesEnded(const std::vector<Touch>& t) {
    GestureRecognizer::touchesEnded(t);
    if (state() == GestureState::Began || state() == GestureState::Changed)
        setState(GestureState::Ended);
    else if (state() == GestureState::Possible)
        setState(GestureState::Failed);
}

void LongPressGestureRecognizer::touchesCancelled(const std::vector<Touch>& t) {
    GestureRecognizer::touchesCancelled(t);
}

void LongPressGestureRecognizer::reset() {
    GestureRecognizer::reset();
}

// Plays a whole press, Began and Ended, in one call. A false result lets mouseEvent() try the next
// recogniser, further up the view tree if need be.
bool LongPressGestureRecognizer::rightClick(Point at) {
    if (!isEnabled() || state() != GestureState::Possible || numberOfTouchesRequired != 1) return false;
    // No touch is tracked, so centroid() gives this point to targets that ask for the location.
    lastLocation_ = at;
    setTracking(true);
    setState(GestureState::Began);
    // The delegate may have refused, or the recognition may be parked behind another recogniser. A
    // right click cannot wait, so the reset drops both cases.
    if (state() != GestureState::Began) {
        reset();
        return false;
    }
    setState(GestureState::Ended);
    return true;
}

// ---- pan

Point PanGestureRecognizer::translationInView(const View*) const {
    // Measured in window units; the view argument is not used.
    return centroid() - start_;
}

void PanGestureRecognizer::setTranslation(Point t, const View*) {
    // Moves the origin so that the translation reads `t` at this moment. With the centroid at
    // (100,50) and a zero `t`, the origin becomes (100,50), and a move to (110,50) then reads
    // (10,0).
    start_ = centroid() - t;
}

Point PanGestureRecognizer::velocityInView(const View*) const {
    return velocity_;
}

void PanGestureRecognizer::touchesBegan(const std::vector<Touch>& t) {
    // Needed before the new finger is merged. A finger dragged from x=0 to x=30 has a translation
    // of 30; a second one landing at x=50 moves the centroid to 40, so the origin shifts by 10 and
    // the translation stays 30.
    const Point before = centroid();
    const bool first = touches_.empty();
    GestureRecognizer::touchesBegan(t);
    if (first) {
        start_ = centroid();
        velocity_ = {};
    } else {
        start_ = start_ + (centroid() - before); // a new finger must not jump the translation
    }
    // Starting from the new centroid keeps the jump caused by an added finger out of the next
    // velocity.
    lastPoint_ = centroid();
    lastTime_ = t.empty() ? now() : t.front().timestamp;
    touchCount_ = touches_.size();
}

void PanGestureRecognizer::touchesMoved(const std::vector<Touch>& t) {
    GestureRecognizer::touchesMoved(t);
    const double ts = t.empty() ? now() : t.front().timestamp;
    const Point c = centroid();
    // Two events with the same timestamp would divide by zero, so the former velocity stands.
    // Otherwise 5 units in 0.01 seconds gives 500 units per second.
    if (ts > lastTime_) {
        const double dt = ts - lastTime_;
        velocity_ = {(c.x - lastPoint_.x) / dt, (c.y - lastPoint_.y) / dt};
    }
    lastPoint_ = c;
    lastTime_ = ts;
    const int n = int(touches_.size());
    if (state() == GestureState::Possible) {
        // The finger count matters only for starting. It does not fail the pan, so a missing
        // finger may still come.
        if (n < minimumNumberOfTouches || n > maximumNumberOfTouches) return;
        const Point tr = translationInView(nullptr);
        // Small movements are left for other recognisers such as a tap, which tolerates the same
        // 10 units.
        if (std::hypot(tr.x, tr.y) < 10) return;
        // A refusal here, by direction for instance, fails the pan for the rest of the sequence,
        // not just for this move.
        if (shouldBeginForTranslation && !shouldBeginForTranslation(tr)) {
            setState(GestureState::Failed);
            return;
        }
        setState(GestureState::Began);
    } else if (state() == GestureState::Began || state() == GestureState::Changed) {
        setState(GestureState::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const std::vector<Touch>& t) {
    const Point before = centroid();
    GestureRecognizer::touchesEnded(t);
    if (!touches_.empty()) {
        // With fingers still down the pan goes on; the origin follows the centroid's jump so that
        // the translation does not change.
        start_ = start_ + (centroid() - before);
        return;
    }
    // A finger that rested before lifting has no speed left.
    if (!t.empty() && t.front().timestamp - lastTime_ > 0.1) velocity_ = {};
    if (state() == GestureState::Began || state() == GestureState::Changed)
        setState(GestureState::Ended);
    else if (state() == GestureState::Possible)
        setState(GestureState::Failed);
}

void PanGestureRecognizer::touchesCancelled(const std::vector<Touch>& t) {
    GestureRecognizer::touchesCancelled(t);
}

void PanGestureRecognizer::reset() {
    GestureRecognizer::reset();
    touchCount_ = 0;
}

// ---- pinch

double PinchGestureRecognizer::spread() const {
    // Only the first two tracked fingers are measured; further ones do not affect the scale.
    if (touches_.size() < 2) return 0;
    return distance(touches_[0].windowLocation, touches_[1].windowLocation);
}

void PinchGestureRecognizer::touchesBegan(const std::vector<Touch>& t) {
    GestureRecognizer::touchesBegan(t);
    // The distance at this moment counts as scale 1. A further finger landing before recognition
    // sets it anew, but one landing later leaves it alone.
    if (touches_.size() >= 2 && state() == GestureState::Possible) {
        startSpread_ = spread();
        scale = 1;
        lastScale_ = 1;
        lastTime_ = t.empty() ? now() : t.front().timestamp;
    }
}

void PinchGestureRecognizer::touchesMoved(const std::vector<Touch>& t) {
    GestureRecognizer::touchesMoved(t);
    // A zero starting distance, from two fingers on one point, would make the division below
    // meaningless.
    if (touches_.size() < 2 || startSpread_ <= 0) return;
    const double ts = t.empty() ? now() : t.front().timestamp;
    // Fingers that go from 100 to 106 units apart give 1.06, which is past the 0.05 threshold, so
    // the pinch begins.
    scale = spread() / startSpread_;
    if (ts > lastTime_) velocity_ = (scale - lastScale_) / (ts - lastTime_);
    lastScale_ = scale;
    lastTime_ = ts;
    if (state() == GestureState::Possible) {
        if (std::abs(scale - 1) > 0.05) setState(GestureState::Began);
    } else if (state() == GestureState::Began || state() == GestureState::Changed) {
        setState(GestureState::Changed);
    }
}

void PinchGestureRecognizer::touchesEnded(const std::vector<Touch>& t) {
    GestureRecognizer::touchesEnded(t);
    // The pinch ends when fewer than two fingers remain. If it had not begun, one remaining finger
    // keeps it Possible, and a second finger may land again.
    if (touches_.size() >= 2) return;
    if (state() == GestureState::Began || state() == GestureState::Changed)
        setState(GestureState::Ended);
    else if (touches_.empty() && state() == GestureState::Possible)
        setState(GestureState::Failed);
}

void PinchGestureRecognizer::touchesCancelled(const std::vector<Touch>& t) {
    GestureRecognizer::touchesCancelled(t);
}

void PinchGestureRecognizer::reset() {
    GestureRecognizer::reset();
    startSpread_ = 0;
    velocity_ = 0;
}

// Plays a complete pinch for one wheel step: Began at scale 1, then Changed with the factor, then
// Ended, so targets see the same order as with fingers. Nonpositive factors are refused.
void PinchGestureRecognizer::wheelPinch(double factor, Point at) {
    if (!isEnabled() || state() != GestureState::Possible || factor <= 0) return;
    lastLocation_ = at;
    scale = 1;
    setTracking(true);
    setState(GestureState::Began);
    // Began may have been refused or parked, and reporting Changed after that would show targets a
    // gesture that never started.
    if (state() != GestureState::Began) return reset();
    scale = factor;
    velocity_ = 0;
    setState(GestureState::Changed);
    setState(GestureState::Ended);
}

// ---- swipe

bool SwipeGestureRecognizer::check(bool final) {
    const Point d = centroid() - start_;
    const double ax = std::abs(d.x), ay = std::abs(d.y);
    unsigned dir = 0;
    double primary = 0, off = 0;
    if (ax >= ay) {
        dir = d.x > 0 ? SwipeRight : SwipeLeft;
        primary = ax;
        off = ay;
    } else {
        dir = d.y > 0 ? SwipeDown : SwipeUp;
        primary = ay;
        off = ax;
    }
    // The path must cover 50 units and stray sideways by at most 60 percent of that: (60,-30)
    // passes, as 30 is under 36, while (60,40) does not and waits for more movement.
    if (primary >= 50 && off <= primary * 0.6 && (direction & dir)) {
        if (maxTouches_ != numberOfTouchesRequired) return setState(GestureState::Failed), true;
        setState(GestureState::Ended);
        return true;
    }
    // Movement of 20 units in a direction not asked for settles the matter early, which frees
    // recognisers waiting on this one.
    if (primary >= 20 && !(direction & dir)) return setState(GestureState::Failed), true;
    if (final) return setState(GestureState::Failed), true;
    return false;
}

void SwipeGestureRecognizer::touchesBegan(const std::vector<Touch>& t) {
    const bool first = touches_.empty();
    GestureRecognizer::touchesBegan(t);
    if (first) {
        start_ = centroid();
        startTime_ = t.empty() ? now() : t.front().timestamp;
    }
    // The most fingers down together; check() compares this with the required number, so an extra
    // finger fails the swipe even if it has lifted again.
    maxTouches_ = std::max(maxTouches_, int(touches_.size()));
}

void SwipeGestureRecognizer::touchesMoved(const std::vector<Touch>& t) {
    GestureRecognizer::touchesMoved(t);
    if (state() != GestureState::Possible) return;
    const double ts = t.empty() ? now() : t.front().timestamp;
    // A swipe still undecided after 0.8 seconds, by the events' own times, is too slow.
    if (ts - startTime_ > 0.8) return (void)setState(GestureState::Failed);
    check(false);
}

void SwipeGestureRecognizer::touchesEnded(const std::vector<Touch>& t) {
    GestureRecognizer::touchesEnded(t);
    // centroid() still gives the lift position here, so the final check covers the whole path.
    if (state() == GestureState::Possible && touches_.empty()) check(true);
}

void SwipeGestureRecognizer::touchesCancelled(const std::vector<Touch>& t) {
    GestureRecognizer::touchesCancelled(t);
}

void SwipeGestureRecognizer::reset() {
    GestureRecognizer::reset();
    maxTouches_ = 0;
}

// ---- hover

void HoverGestureRecognizer::pointerMoved(Point at) {
    // No touches are involved, so this is the point that centroid() will report. The first call
    // begins the hover and later ones change it.
    lastLocation_ = at;
    if (state() == GestureState::Began || state() == GestureState::Changed)
        setState(GestureState::Changed);
    else
        setState(GestureState::Began);
}

void HoverGestureRecognizer::pointerLeft() {
    if (state() == GestureState::Began || state() == GestureState::Changed) setState(GestureState::Ended);
}

// ---- dispatcher

namespace touch {

namespace {

// The hover recognisers the pointer is over.
std::vector<std::weak_ptr<HoverGestureRecognizer>> g_hovered;

// A long press belongs to the row it is on, over any button inside it (a picture's, a voice note's):
// the row's menu comes, and the button's release is cancelled.
bool keepsOverControls(const View& v, const GestureRecognizer& r) {
    return dynamic_cast<const LongPressGestureRecognizer*>(&r) &&
           (dynamic_cast<const TableViewCell*>(&v) || dynamic_cast<const CollectionViewCell*>(&v));
}

// Collects the innermost view's recognisers first and the root's last; deliver() keeps that order,
// so an inner recogniser gets the first chance to win.
std::vector<std::shared_ptr<GestureRecognizer>> collect(View* hit) {
    std::vector<std::shared_ptr<GestureRecognizer>> out;
    bool passedControl = false;
    for (View* v = hit; v; v = v->superview()) {
        for (auto& r : v->d()->recognizers) {
            // Hover recognisers are fed by hoverEvent(), not by touches.
            if (!r->isEnabled() || dynamic_cast<HoverGestureRecognizer*>(r.get())) continue;
            if (passedControl && r->yieldsToControls() && !keepsOverControls(*v, *r)) continue;
            // Left over from an earlier touch. A single tap still waiting for a double tap to
            // fail, for example, must not be fed the second tap.
            if (r->state() == GestureState::Failed || r->isPendingOnFailure()) continue;
            out.push_back(r);
        }
        // Set after the control's own recognisers were visited, so only those of the views above
        // it yield.
        if (v->d()->isControl) passedControl = true;
    }
    return out;
}

void endSequence() {
    if (!g_seq) return;
    std::unique_ptr<Sequence> seq(g_seq);
    // Cleared before the resets, so that anything they set off already sees no sequence. The
    // unique_ptr frees it on return.
    g_seq = nullptr;
    for (auto& r : seq->recognizers) {
        const GestureState s = r->state();
        // Recognisers still Possible or pending are left alone, because a double tap needs its
        // count and a parked tap its state after the finger has gone.
        if ((s == GestureState::Ended || s == GestureState::Cancelled || s == GestureState::Failed) &&
            !r->isPendingOnFailure())
            r->reset();
    }
}

// Recognisers get the touches before the hit view, so a winner that cancels view touches also
// keeps this very event from the view.
void deliver(TouchPhase phase, std::vector<Touch> changed) {
    if (!g_seq || changed.empty()) return;
    // Copied, because callbacks may end the sequence and free the original list.
    auto recs = g_seq->recognizers;
    for (auto& r : recs) {
        if (r->view() == nullptr || r->state() == GestureState::Failed) continue;
        if (phase == TouchPhase::Began) {
            // A recogniser refused the touch is not marked as tracking, so it gets none of the
            // later phases either unless another finger is accepted.
            if (r->delegate() && !r->delegate()->gestureRecognizerShouldReceiveTouch(*r, changed.front()))
                continue;
            r->setTracking(true);
            r->touchesBegan(changed);
        } else if (!r->isTracking()) {
            continue;
        } else if (phase == TouchPhase::Moved) {
            r->touchesMoved(changed);
        } else if (phase == TouchPhase::Ended) {
            r->touchesEnded(changed);
        } else {
            r->touchesCancelled(changed);
        }
        // The recogniser's actions may have ended the sequence, after which nobody else should
        // hear of this event.
        if (!g_seq) return;
    }
    if (!g_seq || g_seq->viewCancelled || !g_seq->hit) return;
    View* hit = g_seq->hit;
    switch (phase) {
    case TouchPhase::Began:
        hit->touchesBegan(changed);
        break;
    case TouchPhase::Moved:
        hit->touchesMoved(changed);
        break;
    case TouchPhase::Ended:
        hit->touchesEnded(changed);
        break;
    default:
        hit->touchesCancelled(changed);
        break;
    }
}

// `hit` must not be null; both callers check it.
void begin(View* hit) {
    if (g_seq) {
        // A stale sequence (a grab lost on the way): cancel it first.
        auto touches = g_seq->touches;
        deliver(TouchPhase::Cancelled, touches);
        endSequence();
    }
    g_seq = new Sequence;
    g_seq->hit = hit;
    g_seq->hitKeep = hit->weak_from_this().lock();
    // Collected after the stale sequence was ended, since recognisers still marked Failed by it
    // would be passed over.
    g_seq->recognizers = collect(hit);
}

} // namespace

// Treats the left button as a finger with id 0. `hit` matters only for presses: moves and the
// release go to the view where the press began.
void mouseEvent(View* hit, const std::function<Point(QPointF)>& toWindow, QMouseEvent* e) {
    // A double click's second press comes as a double-click event in its place (and is ignored should a
    // press have begun the touch already).
    const bool press = e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick;
    if (e->type() == QEvent::MouseButtonDblClick && g_seq && !g_seq->touches.empty()) return;
    if (press && e->button() == Qt::RightButton && hit) {
        // A right click is the long press of the nearest view that has one.
        const Point at = toWindow(e->localPos());
        for (View* v = hit; v; v = v->superview())
            for (auto& r : v->gestureRecognizers())
                if (auto* lp = dynamic_cast<LongPressGestureRecognizer*>(r.get()); lp && lp->rightClick(at))
                    return e->accept();
        return;
    }
    if (press && e->button() != Qt::LeftButton) return;
    const double ts = eventTime(e);
    Touch t;
    t.id = 0;
    t.timestamp = ts;
    t.windowLocation = toWindow(e->localPos());
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        if (!hit) return;
        begin(hit);
        // Each press is compared with the one before it: presses at 1.0, 1.2 and 1.5 seconds on
        // one spot count 1, 2, 3, and one at 2.0 starts again at 1.
        const bool repeat = ts - g_lastTapTime < 0.35 && distance(t.windowLocation, g_lastTapPoint) < 20;
        g_lastTapCount = repeat ? g_lastTapCount + 1 : 1;
        g_lastTapTime = ts;
        g_lastTapPoint = t.windowLocation;
        t.tapCount = g_lastTapCount;
        t.phase = TouchPhase::Began;
        t.previousWindowLocation = t.windowLocation;
        t.view = g_seq->hit;
        // Stored before delivery, because cancelViewTouches() takes the view's touches from here.
        g_seq->touches = {t};
        deliver(TouchPhase::Began, {t});
        break;
    }
    case QEvent::MouseMove: {
        if (!g_seq || g_seq->touches.empty() || !(e->buttons() & Qt::LeftButton)) return;
        Touch& cur = g_seq->touches.front();
        t.tapCount = cur.tapCount;
        t.view = cur.view;
        t.previousWindowLocation = cur.windowLocation;
        t.phase = TouchPhase::Moved;
        // Updated before delivery, and not used after it, since a callback may free the sequence
        // this reference points into.
        cur = t;
        deliver(TouchPhase::Moved, {t});
        break;
    }
    case QEvent::MouseButtonRelease: {
        if (e->button() != Qt::LeftButton || !g_seq || g_seq->touches.empty()) return;
        // A copy this time, as the list is cleared before delivery.
        Touch cur = g_seq->touches.front();
        t.tapCount = cur.tapCount;
        t.view = cur.view;
        t.previousWindowLocation = cur.windowLocation;
        t.phase = TouchPhase::Ended;
        g_seq->touches.clear();
        deliver(TouchPhase::Ended, {t});
        endSequence();
        break;
    }
    default:
        break;
    }
    e->accept();
}

bool touchEvent(View* hit, const std::function<Point(QPointF)>& toWindow, QEvent* ev) {
    auto* e = static_cast<QTouchEvent*>(ev);
    const double ts = eventTime(e);
    if (ev->type() == QEvent::TouchBegin) {
        if (!hit) return true;
        begin(hit);
    }
    // The sequence may have been cancelled with fingers still down; what they do is ignored until
    // the next TouchBegin.
    if (!g_seq) return true;
    if (ev->type() == QEvent::TouchCancel) {
        auto touches = g_seq->touches;
        deliver(TouchPhase::Cancelled, touches);
        endSequence();
        return true;
    }
    // One Qt event can carry fingers in different phases, while deliver() takes a single phase per
    // call.
    std::vector<Touch> began, moved, ended;
    for (const QTouchEvent::TouchPoint& tp : e->touchPoints()) {
        Touch t;
        t.id = tp.id();
        t.timestamp = ts;
        t.windowLocation = toWindow(tp.pos());
        auto it =
            std::find_if(g_seq->touches.begin(), g_seq->touches.end(), [&](auto& x) { return x.id == t.id; });
        switch (tp.state()) {
        case Qt::TouchPointPressed:
            t.phase = TouchPhase::Began;
            t.previousWindowLocation = t.windowLocation;
            t.view = g_seq->hit;
            t.tapCount = 1;
            // Where there are recognisers, every finger is let in, since some of them need
            // several. A finger turned away is not stored, so its moves and release are skipped
            // below.
            if (!g_seq->touches.empty() && g_seq->hit && !g_seq->hit->isMultipleTouchEnabled() &&
                g_seq->recognizers.empty())
                continue; // a view without multi-touch sees one finger only
            g_seq->touches.push_back(t);
            began.push_back(t);
            break;
        case Qt::TouchPointMoved:
            if (it == g_seq->touches.end()) continue;
            t.phase = TouchPhase::Moved;
            t.previousWindowLocation = it->windowLocation;
            t.view = it->view;
            *it = t;
            moved.push_back(t);
            break;
        case Qt::TouchPointReleased:
            if (it == g_seq->touches.end()) continue;
            t.phase = TouchPhase::Ended;
            t.previousWindowLocation = it->windowLocation;
            t.view = it->view;
            // Erasing invalidates `it`, so the previous location and the view are read first.
            g_seq->touches.erase(it);
            ended.push_back(t);
            break;
        default:
            break;
        }
    }
    deliver(TouchPhase::Began, began);
    deliver(TouchPhase::Moved, moved);
    deliver(TouchPhase::Ended, ended);
    // Both conditions are needed: a sequence goes on while any accepted finger is down or Qt has
    // yet to report the end of the touch.
    if (g_seq && g_seq->touches.empty() && ev->type() == QEvent::TouchEnd) endSequence();
    ev->accept();
    return true;
}

void hoverEvent(View* hit, Point at) {
    // Strong references keep the recognisers alive through the callbacks below. With no hit view
    // the list is empty, so everything hovered before is left.
    std::vector<std::shared_ptr<HoverGestureRecognizer>> now;
    for (View* v = hit; v; v = v->superview())
        for (auto& r : v->d()->recognizers)
            if (auto h = std::dynamic_pointer_cast<HoverGestureRecognizer>(r); h && h->isEnabled())
                now.push_back(h);
    // The new list is in place before any callback runs, so a nested hover event compares against
    // the current state.
    auto before = std::move(g_hovered);
    g_hovered.clear();
    for (auto& h : now)
        g_hovered.push_back(h);
    // Those left first, then those the pointer is over, outermost last.
    for (auto& w : before) {
        auto h = w.lock();
        if (h && std::find(now.begin(), now.end(), h) == now.end()) h->pointerLeft();
    }
    for (auto& h : now)
        if (h->view()) h->pointerMoved(at);
}

// True only if each finger down started on a control or on something inside one. The first check
// is needed because all_of is true for an empty list.
bool heldOnControl() {
    if (!g_seq || g_seq->touches.empty()) return false;
    return std::all_of(g_seq->touches.begin(), g_seq->touches.end(), [](const Touch& t) {
        for (View* v = t.view; v; v = v->superview())
            if (v->d()->isControl) return true;
        return false;
    });
}

bool cancelAll() {
    if (!g_seq) return false;
    // Read before the sequence goes: the caller learns whether fingers were actually down. Without
    // any, deliver() does nothing, but the sequence is still ended.
    const bool held = !g_seq->touches.empty();
    auto touches = g_seq->touches;
    for (auto& t : touches)
        t.phase = TouchPhase::Cancelled;
    deliver(TouchPhase::Cancelled, touches);
    endSequence();
    return held;
}

} // namespace touch

} // namespace ui

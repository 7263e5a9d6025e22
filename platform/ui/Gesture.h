// Gesture recognisers: they watch the touches of the view they are attached to (and of its
// subviews) and call their actions as the gesture begins, changes and ends.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Object.h"
#include "platform/ui/View.h"

namespace ui {

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };

class GestureRecognizer;

class GestureRecognizerDelegate : public virtual Object {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
    virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, const Touch&) { return true; }
    virtual bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) {
        return false;
    }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer&)>;

    GestureRecognizer();
    explicit GestureRecognizer(Action action);
    virtual ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    void addTarget(Action action);
    void removeAllTargets();

    GestureState state() const { return state_; }
    View* view() const { return view_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on);
    bool cancelsTouchesInView() const { return cancelsTouches_; }
    void setCancelsTouchesInView(bool on) { cancelsTouches_ = on; }
    GestureRecognizerDelegate* delegate() const { return delegate_; }
    void setDelegate(GestureRecognizerDelegate* d) { delegate_ = d; }
    // This recogniser waits until the other has failed before it recognises.
    void requireGestureRecognizerToFail(std::shared_ptr<GestureRecognizer> other);

    // Centroid of the touches (the last ones, once they have lifted).
    Point locationInView(const View* v) const;
    size_t numberOfTouches() const { return touches_.size(); }
    Point locationOfTouch(size_t index, const View* v) const;

    // Called by the touch dispatcher.
    void setView(View* v) { view_ = v; }
    virtual void touchesBegan(const std::vector<Touch>& touches);
    virtual void touchesMoved(const std::vector<Touch>& touches);
    virtual void touchesEnded(const std::vector<Touch>& touches);
    virtual void touchesCancelled(const std::vector<Touch>& touches);
    virtual void reset();
    // True for taps and long presses: a control under the touch keeps it for itself.
    virtual bool yieldsToControls() const { return false; }
    // Continuous gestures report Began/Changed; discrete ones go straight to Ended.
    bool isPendingOnFailure() const { return pending_; }
    // Internal: a recogniser this one waits for has failed or recognised.
    void otherFinished(GestureRecognizer* other, bool failed);
    // Internal: set while the recogniser takes part in a touch sequence or waits for a next tap.
    bool isTracking() const { return tracking_; }
    void setTracking(bool on) { tracking_ = on; }

protected:
    void setState(GestureState s);
    // Runs fn after the delay unless cancelTimer() (or another startTimer) comes first.
    void startTimer(double seconds, std::function<void()> fn);
    void cancelTimer() { ++timerGeneration_; }
    Point centroid() const;
    void trackTouches(const std::vector<Touch>& touches, bool lifting);
    std::vector<Touch> touches_;
    Point lastLocation_;

private:
    void fire();
    std::vector<Action> actions_;
    GestureState state_ = GestureState::Possible;
    View* view_ = nullptr;
    bool enabled_ = true;
    bool cancelsTouches_ = true;
    bool pending_ = false;
    bool tracking_ = false;
    GestureState pendingState_ = GestureState::Ended;
    unsigned timerGeneration_ = 0;
    Weak<GestureRecognizerDelegate> delegate_;
    std::vector<std::weak_ptr<GestureRecognizer>> mustFail_;
    std::vector<std::weak_ptr<GestureRecognizer>> waitingOnMe_;
};

class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    int numberOfTapsRequired = 1;
    int numberOfTouchesRequired = 1;

    void touchesBegan(const std::vector<Touch>& touches) override;
    void touchesMoved(const std::vector<Touch>& touches) override;
    void touchesEnded(const std::vector<Touch>& touches) override;
    void touchesCancelled(const std::vector<Touch>& touches) override;
    void reset() override;
    bool yieldsToControls() const override { return true; }

private:
    int taps_ = 0;
    int maxTouches_ = 0;
    Point start_;
};

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    double minimumPressDuration = 0.5;
    double allowableMovement = 10;
    int numberOfTouchesRequired = 1;

    void touchesBegan(const std::vector<Touch>& touches) override;
    void touchesMoved(const std::vector<Touch>& touches) override;
    void touchesEnded(const std::vector<Touch>& touches) override;
    void touchesCancelled(const std::vector<Touch>& touches) override;
    void reset() override;
    bool yieldsToControls() const override { return true; }
    // The desktop's long press without the wait: a right click at a window point. False when the
    // recogniser cannot begin (disabled, busy, refused by its delegate, or asking for more fingers).
    bool rightClick(Point at);

private:
    Point start_;
};

class PanGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    int minimumNumberOfTouches = 1;
    int maximumNumberOfTouches = 10;

    Point translationInView(const View* v) const;
    void setTranslation(Point t, const View* v);
    Point velocityInView(const View* v) const; // points per second

    void touchesBegan(const std::vector<Touch>& touches) override;
    void touchesMoved(const std::vector<Touch>& touches) override;
    void touchesEnded(const std::vector<Touch>& touches) override;
    void touchesCancelled(const std::vector<Touch>& touches) override;
    void reset() override;
    // A scroll view's pan may refuse to begin for a movement it cannot follow.
    std::function<bool(Point translation)> shouldBeginForTranslation;

private:
    Point start_;
    Point velocity_;
    Point lastPoint_;
    double lastTime_ = 0;
    size_t touchCount_ = 0;
};

class PinchGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    double scale = 1;
    double velocity() const { return velocity_; }

    void touchesBegan(const std::vector<Touch>& touches) override;
    void touchesMoved(const std::vector<Touch>& touches) override;
    void touchesEnded(const std::vector<Touch>& touches) override;
    void touchesCancelled(const std::vector<Touch>& touches) override;
    void reset() override;
    // The desktop's pinch: a control-wheel step zooms by `factor` about a point (window coordinates).
    void wheelPinch(double factor, Point at);

private:
    double spread() const;
    double startSpread_ = 0;
    double velocity_ = 0;
    double lastScale_ = 1;
    double lastTime_ = 0;
};

// The desktop's pointer over the view with no button held: Began as it comes over the view (or one
// of its subviews), Changed as it moves there, Ended as it leaves. Touches never make one, and it
// takes no part in touch sequences.
class HoverGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    // Called by the pointer dispatcher: the pointer is over the view at this window point, or gone.
    void pointerMoved(Point windowLocation);
    void pointerLeft();
};

enum SwipeDirection : unsigned { SwipeRight = 1, SwipeLeft = 2, SwipeUp = 4, SwipeDown = 8 };

class SwipeGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    unsigned direction = SwipeRight;
    int numberOfTouchesRequired = 1;

    void touchesBegan(const std::vector<Touch>& touches) override;
    void touchesMoved(const std::vector<Touch>& touches) override;
    void touchesEnded(const std::vector<Touch>& touches) override;
    void touchesCancelled(const std::vector<Touch>& touches) override;
    void reset() override;

private:
    bool check(bool final);
    Point start_;
    double startTime_ = 0;
    int maxTouches_ = 0;
};

} // namespace ui

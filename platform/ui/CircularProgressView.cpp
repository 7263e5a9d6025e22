/*
 * Draws progress as an arc over a faint full circle; both shapes share one path and progress only
 * moves the end of the upper one's stroke, so a new frame rebuilds the path and leaves the
 * progress alone.
 */
#include "platform/ui/CircularProgressView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Path.h"
#include "platform/ui/ShapeView.h"

namespace ui {

namespace {

constexpr double kRingWidth = 4;

} // namespace

CircularProgressView::CircularProgressView(const Rect& frame) : Control(frame) {
    setBackgroundColor(Color::rgb(0, 0, 0, 0.35));
    track_ = std::make_shared<ShapeView>(bounds());
    track_->setStrokeColor(Color::white(1, 0.35));
    track_->setLineWidth(kRingWidth);
    track_->setUserInteractionEnabled(false);
    addSubview(track_);
    ring_ = std::make_shared<ShapeView>(bounds());
    ring_->setStrokeColor(Color::white());
    ring_->setLineWidth(kRingWidth);
    ring_->setLineCap(LineCap::Round);
    ring_->setUserInteractionEnabled(false);
    ring_->setStrokeEnd(0);
    addSubview(ring_);
    layoutRing();
}

void CircularProgressView::setFrame(const Rect& frame) {
    Control::setFrame(frame);
    layoutRing();
}

void CircularProgressView::layoutRing() {
    // ring_ is made after track_, so this one test covers both.
    if (!ring_) return;
    const Rect b = bounds();
    // Bounds of 100 x 60 give 30 - 12 = 18; a shorter side under 24 gives 0, not a negative
    // radius.
    const double radius = std::max(0.0, std::min(b.width(), b.height()) / 2 - 12);
    Path circle;
    const Point centre{b.width() / 2, b.height() / 2};
    // From twelve o'clock, clockwise.
    circle.addArc(centre, radius, -M_PI / 2, 3 * M_PI / 2, true);
    for (const auto& shape : {track_, ring_}) {
        shape->setFrame(b);
        shape->setPath(circle);
    }
}

void CircularProgressView::setProgress(float progress) {
    // NaN would pass through the clamp; infinity too becomes 0, not full.
    progress_ = std::isfinite(progress) ? std::clamp(progress, 0.0f, 1.0f) : 0.0f;
    ring_->setStrokeEnd(progress_);
}

void CircularProgressView::startAnimation() {
    // Set outside the animation, so the sweep starts from empty; progress_ is untouched.
    ring_->setStrokeEnd(0);
    View::animate(0.4, [this] { ring_->setStrokeEnd(progress_); });
}

} // namespace ui

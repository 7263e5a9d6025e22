// The segmented level bar.
#include "platform/ui/LevelGauge.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Graphics.h"

namespace ui {

namespace {
// Draws a value from 0 to 1 as a row of coloured segments. The setters bring their input into
// range and ask for a redraw; drawing then works out each colour and rectangle afresh from the
// value, the segment count and the two levels.
constexpr double kGap = 2;   // between segments
constexpr double kInset = 3; // around them
} // namespace

LevelGauge::LevelGauge() {
    setBackgroundColor(Color::black());
    setUserInteractionEnabled(false);
}

LevelGauge::LevelGauge(const Rect& frame) : LevelGauge() {
    setFrame(frame);
}

void LevelGauge::setValue(double v) {
    // NaN would pass through the clamp and reach the int conversion in litSegments().
    if (std::isnan(v)) v = 0;
    v = std::clamp(v, 0.0, 1.0);
    if (v == value_) return;
    value_ = v;
    setNeedsDisplay();
}

void LevelGauge::setNumberOfSegments(int n) {
    segments_ = std::max(1, n);
    setNeedsDisplay();
}

void LevelGauge::setLevels(double warning, double danger) {
    warn_ = std::clamp(warning, 0.0, 1.0);
    // Danger is held at or above the warning level, so the colours keep their order.
    danger_ = std::clamp(danger, warn_, 1.0);
    setNeedsDisplay();
}

int LevelGauge::litSegments() const {
    // A segment lights once the value reaches its upper end (a hair of rounding forgiven).
    return std::clamp(int(std::floor(value_ * segments_ + 1e-9)), 0, segments_);
}

Color LevelGauge::segmentColor(int index) const {
    // The upper end decides the colour: with 20 segments and warning at 0.6, index 11 ends at 0.6
    // and stays green, index 12 ends at 0.65 and is yellow.
    const double top = double(index + 1) / segments_;
    Color c = top > danger_ ? Color::rgb(230, 40, 30)
              : top > warn_ ? Color::rgb(250, 200, 0)
                            : Color::rgb(40, 200, 60);
    return index < litSegments() ? c : c.withAlpha(0.18);
}

Rect LevelGauge::segmentRect(int index) const {
    const Rect b = bounds().insetBy(kInset, kInset);
    const double w = (b.width() - kGap * (segments_ - 1)) / segments_;
    return Rect(b.x() + index * (w + kGap), b.y(), std::max(0.0, w), b.height());
}

void LevelGauge::drawRect(GraphicsContext& gc, const Rect&) {
    for (int i = 0; i < segments_; ++i) {
        gc.setFillColor(segmentColor(i));
        gc.fillRect(segmentRect(i));
    }
}

} // namespace ui

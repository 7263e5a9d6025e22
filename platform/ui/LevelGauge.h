// A segmented level bar: a value from 0 to 1 lights that share of its segments, green, then yellow
// past the warning level and red past the danger level.
#pragma once

#include "platform/ui/View.h"

namespace ui {

class LevelGauge : public View {
public:
    LevelGauge();
    explicit LevelGauge(const Rect& frame);

    double value() const { return value_; }
    void setValue(double v); // clamped to 0...1
    int numberOfSegments() const { return segments_; }
    void setNumberOfSegments(int n); // at least 1
    double warningLevel() const { return warn_; }
    double dangerLevel() const { return danger_; }
    void setLevels(double warning, double danger);
    // The segments lit by the value.
    int litSegments() const;
    // The colour a segment has now (dimmed when unlit).
    Color segmentColor(int index) const;
    // Where a segment is drawn.
    Rect segmentRect(int index) const;

protected:
    void drawRect(GraphicsContext& gc, const Rect& r) override;

private:
    double value_ = 0;
    int segments_ = 20;
    double warn_ = 0.6, danger_ = 0.85;
};

} // namespace ui

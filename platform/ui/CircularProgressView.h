// A transfer's progress drawn as a ring over a dimmed square: a control, so a tap on it can cancel
// what it shows. startAnimation() runs the ring once round, as the overlay does when it first shows.
#pragma once

#include <memory>

#include "platform/ui/Control.h"

namespace ui {

class ShapeView;

class CircularProgressView : public Control {
public:
    explicit CircularProgressView(const Rect& frame);

    float progress() const { return progress_; }
    // Clamped to 0...1.
    void setProgress(float progress);
    void startAnimation();
    void setFrame(const Rect& frame) override;

private:
    void layoutRing();
    float progress_ = 0;
    std::shared_ptr<ShapeView> track_, ring_;
};

} // namespace ui

// A view that shows a mirror image of its subviews below itself, fading out downwards.
#pragma once

#include "platform/ui/View.h"

namespace ui {

class ReflectionView : public View {
public:
    ReflectionView();
    explicit ReflectionView(const Rect& frame);

    // Opacity at the top of the reflection (it fades to 0), the gap above it, and its height as a
    // share of the view's.
    double reflectionAlpha() const { return alpha_; }
    void setReflectionAlpha(double a);
    double reflectionGap() const { return gap_; }
    void setReflectionGap(double g);
    double reflectionScale() const { return scale_; }
    void setReflectionScale(double s);
    // Draws the reflection again from the subviews as they are now (also done at each layout).
    void update();
    // Where the reflection is drawn, in the view's coordinates (below its bounds).
    Rect reflectionFrame() const;
    View* reflectionView() const { return reflection_.get(); }

    void layoutSubviews() override;

private:
    double alpha_ = 0.5, gap_ = 4, scale_ = 0.5;
    std::shared_ptr<View> reflection_;
};

} // namespace ui

// A bar filled with a horizontal gradient through its colours, left to right (the colour picker's
// brightness bar).
#pragma once

#include <vector>

#include "platform/ui/View.h"

namespace zavrel::whiteboard {

class GradientView : public ui::View {
public:
    GradientView();
    explicit GradientView(const ui::Rect& frame);

    std::vector<ui::Color> colors() const { return colors_; }
    // Fewer than two colours, or the colours already shown, change nothing.
    void setColors(const std::vector<ui::Color>& colors);
    // The stops drawn: the colours made opaque, spaced evenly; empty before the first valid list.
    std::vector<ui::Color> gradient() const { return gradient_; }

protected:
    void drawRect(ui::GraphicsContext& context, const ui::Rect& rect) override;

private:
    std::vector<ui::Color> colors_;
    std::vector<ui::Color> gradient_;
};

} // namespace zavrel::whiteboard

/*
 * Paints a view with a left-to-right linear gradient. setColors rebuilds the opaque stop list that
 * drawRect reads, then asks for a repaint.
 */
#include "whiteboard/GradientView.h"

namespace zavrel::whiteboard {

GradientView::GradientView() = default;
GradientView::GradientView(const ui::Rect& frame) : ui::View(frame) {}

void GradientView::setColors(const std::vector<ui::Color>& colors) {
    if (colors == colors_ || colors.size() < 2) return;
    colors_ = colors;
    gradient_.clear();
    for (const ui::Color& c : colors_)
        gradient_.push_back(c.withAlpha(1));
    setNeedsDisplay();
}

void GradientView::drawRect(ui::GraphicsContext& context, const ui::Rect&) {
    // Until setColors has accepted a list there are no stops, and this method paints nothing.
    if (gradient_.empty()) return;
    const ui::Rect b(0, 0, bounds().width(), bounds().height());
    context.save();
    context.clipToRect(b);
    context.fillLinearGradient(b, gradient_, {0, 0}, {b.width(), 0});
    context.restore();
}

} // namespace zavrel::whiteboard

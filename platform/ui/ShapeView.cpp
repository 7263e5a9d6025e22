// Shape views.
#include "platform/ui/ShapeView.h"

#include <algorithm>

namespace ui {

ShapeView::ShapeView() {
    setBackgroundColor(Color::clear());
}
ShapeView::ShapeView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::clear());
}

void ShapeView::setPath(const Path& p) {
    path_ = p;
    setNeedsDisplay();
}
void ShapeView::setFillColor(const Color& c) {
    fill_ = c;
    setNeedsDisplay();
}
void ShapeView::setStrokeColor(const Color& c) {
    stroke_ = c;
    setNeedsDisplay();
}
void ShapeView::setLineWidth(double w) {
    // A negative width becomes 0, for which drawRect strokes nothing.
    lineWidth_ = std::max(0.0, w);
    setNeedsDisplay();
}
void ShapeView::setLineCap(LineCap cap) {
    cap_ = cap;
    setNeedsDisplay();
}

// strokeEnd_ takes the clamped target at once (1.5 becomes 1), while shownEnd_, the value drawRect
// uses, follows through animateValue and asks for a redraw at each step.
void ShapeView::setStrokeEnd(double end) {
    strokeEnd_ = std::clamp(end, 0.0, 1.0);
    animateValue(0, shownEnd_, strokeEnd_, [this](double v) {
        shownEnd_ = v;
        setNeedsDisplay();
    });
}

void ShapeView::drawRect(GraphicsContext& gc, const Rect&) {
    if (path_.isEmpty()) return;
    if (!fill_.isClear()) {
        gc.setFillColor(fill_);
        gc.fillPath(path_);
    }
    if (stroke_.isClear() || lineWidth_ <= 0 || shownEnd_ <= 0) return;
    gc.setStrokeColor(stroke_);
    gc.setLineWidth(lineWidth_);
    gc.setLineCap(cap_);
    if (shownEnd_ < 1) {
        // One dash as long as the part to show, then a gap longer than the whole path.
        const double length = path_.length();
        // For a length of 200, a width of 2 and shownEnd_ at 0.25, the dash is 50 and the gap 208,
        // so no second dash can begin on the path.
        gc.setLineDash(0, {length * shownEnd_, length + lineWidth_ * 4});
    }
    gc.strokePath(path_);
    // An empty pattern makes lines solid again for whatever is drawn next in this context.
    gc.setLineDash(0, {});
}

} // namespace ui

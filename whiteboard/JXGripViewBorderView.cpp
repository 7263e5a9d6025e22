/*
 * Draws a thin blue frame and eight shaded round grips on a clear background. drawRect strokes the
 * frame first and then paints a grip at each origin that gripOrigins computes from the current
 * size, so the grips cover the line.
 */
#include "whiteboard/JXGripViewBorderView.h"

#include "platform/ui/Graphics.h"
#include "platform/ui/Ui.h"

namespace zavrel::whiteboard {

namespace {
constexpr double kGrip = 10;
} // namespace

JXGripViewBorderView::JXGripViewBorderView() {
    setBackgroundColor(ui::Color::clear());
}
JXGripViewBorderView::JXGripViewBorderView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::clear());
}

// Far edges subtract a whole grip and middles take half of the space left, so the grips stay
// inside the size. For 100 x 60 the lower right grip starts at 90, 50 and the upper middle one at
// 45, 0.
std::vector<ui::Point> JXGripViewBorderView::gripOrigins(ui::Size s) {
    const double W = s.width, H = s.height;
    return {{0, 0},
            {W - kGrip, 0},
            {W - kGrip, H - kGrip},
            {0, H - kGrip},
            {(W - kGrip) / 2, 0},
            {(W - kGrip) / 2, H - kGrip},
            {0, (H - kGrip) / 2},
            {W - kGrip, (H - kGrip) / 2}};
}

void JXGripViewBorderView::drawRect(ui::GraphicsContext& context, const ui::Rect&) {
    const ui::Size size = bounds().size;
    context.setLineWidth(1);
    context.setStrokeColor(ui::Color::blue());
    // An inset of 5 is half a grip, so the line runs through the grip centres.
    context.strokeRect(ui::Rect(0, 0, size.width, size.height).insetBy(5, 5));
    // Each grip: a blue ball shaded from the top, with a white ring over a soft dark one.
    for (ui::Point o : gripOrigins(size)) {
        const ui::Rect ball(o.x, o.y, kGrip, kGrip);
        // The clip confines the gradient to the ball; restore lifts it before the rings are
        // stroked.
        context.save();
        context.clipToPath(ui::Path::ellipse(ball));
        context.drawLinearGradient({ui::Color(0.4, 0.8, 1.0), ui::Color(0.0, 0.0, 1.0)}, {},
                                   {ball.midX(), ball.minY()}, {ball.midX(), ball.maxY()});
        context.restore();
        const ui::Rect ring = ball.insetBy(1, 1);
        context.setLineWidth(1.5);
        context.setStrokeColor(ui::Color::rgb(0, 0, 0, 90 / 255.0));
        context.strokeEllipse(ring.offsetBy(0.5, 0.5));
        context.setLineWidth(1);
        context.setStrokeColor(ui::Color::white());
        context.strokeEllipse(ring);
    }
}

} // namespace zavrel::whiteboard

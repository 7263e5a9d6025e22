// A view that draws a path: filled, stroked, and stroked only up to a fraction of its length
// (strokeEnd, which animates, so a ring can draw itself round).
#pragma once

#include "platform/ui/Graphics.h"
#include "platform/ui/Path.h"
#include "platform/ui/View.h"

namespace ui {

class ShapeView : public View {
public:
    ShapeView();
    explicit ShapeView(const Rect& frame);

    Path path() const { return path_; }
    void setPath(const Path& p);
    void setFillColor(const Color& c);
    void setStrokeColor(const Color& c);
    void setLineWidth(double w);
    void setLineCap(LineCap cap);
    double strokeEnd() const { return strokeEnd_; }
    // 0 to 1; moves over time inside View::animate.
    void setStrokeEnd(double end);
    // What is drawn now (behind strokeEnd while an animation runs).
    double presentationStrokeEnd() const { return shownEnd_; }

protected:
    void drawRect(GraphicsContext& context, const Rect& rect) override;

private:
    Path path_;
    Color fill_ = Color::clear(), stroke_ = Color::black();
    double lineWidth_ = 1, strokeEnd_ = 1, shownEnd_ = 1;
    LineCap cap_ = LineCap::Butt;
};

} // namespace ui

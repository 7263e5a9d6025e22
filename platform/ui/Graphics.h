// Drawing for views that paint themselves (View::drawRect): a small set of operations in points.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace ui {

enum class TextAlignment { Left, Center, Right, Justified };
enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Center, Top, Bottom, Left, Right };

class GraphicsContext {
public:
    struct Impl;
    explicit GraphicsContext(Impl* impl);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    void setFillColor(const Color& c);
    void setStrokeColor(const Color& c);
    void setLineWidth(double w);
    void setAlpha(double a);

    void fillRect(const Rect& r);
    void strokeRect(const Rect& r);
    void fillRoundedRect(const Rect& r, double radius);
    void strokeRoundedRect(const Rect& r, double radius);
    void fillEllipse(const Rect& r);
    void strokeEllipse(const Rect& r);
    void drawLine(Point a, Point b);
    // A polygon (closed) or polyline (open) through the points.
    void fillPolygon(const std::vector<Point>& pts);
    void strokePolyline(const std::vector<Point>& pts);
    void drawArc(const Rect& r, double startDegrees, double spanDegrees);
    void fillLinearGradient(const Rect& r, const std::vector<Color>& colors, Point start, Point end);
    void drawImage(const Image& image, const Rect& r, ContentMode mode = ContentMode::ScaleToFill);
    void drawText(const std::string& text, const Rect& r, const Font& font, const Color& color,
                  TextAlignment align = TextAlignment::Left, bool wrap = false);

    void save();
    void restore();
    void translate(double dx, double dy);
    void rotate(double degrees);
    void clipToRect(const Rect& r);

    Impl* impl() const { return impl_; }

private:
    Impl* impl_;
};

} // namespace ui

// Drawing for views that paint themselves (View::drawRect) and for offscreen images: paths, fills
// and strokes with caps, joins and dashes, clipping to paths, shadows, blend modes, gradients, images
// and text. Coordinates are points; the context carries a state stack (save/restore).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"
#include "platform/ui/Path.h"

namespace ui {

enum class TextAlignment { Left, Center, Right, Justified };
enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Center, Top, Bottom, Left, Right };
enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
enum class BlendMode {
    Normal,
    Multiply,
    Screen,
    Overlay,
    Darken,
    Lighten,
    ColorDodge,
    ColorBurn,
    SoftLight,
    HardLight,
    Difference,
    Exclusion,
    Clear,
    Copy,
    SourceIn,
    SourceOut,
    SourceAtop,
    DestinationOver,
    DestinationIn,
    DestinationOut,
    DestinationAtop,
    Xor,
    PlusLighter
};

class GraphicsContext {
public:
    struct Impl;
    explicit GraphicsContext(Impl* impl); // the layer makes contexts; screens receive them
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    // State (kept by save/restore).
    void setFillColor(const Color& c);
    void setStrokeColor(const Color& c);
    void setLineWidth(double w);
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setMiterLimit(double limit);
    // Dash lengths in points, alternately drawn and skipped, starting `phase` points in; empty: solid.
    void setLineDash(double phase, const std::vector<double>& lengths);
    void setAlpha(double a);
    void setBlendMode(BlendMode mode);
    // A shadow under everything drawn next: offset in points (not turned by the transform), blur
    // radius in points. A clear colour or zero blur and offset turns it off.
    void setShadow(Size offset, double blur, const Color& color = Color(0, 0, 0, 1.0 / 3));
    void clearShadow();

    // Paths.
    void fillPath(const Path& path, FillRule rule = FillRule::NonZero);
    void strokePath(const Path& path);
    // Narrows the clip to the path (smooth edges where the painter can give them).
    void clipToPath(const Path& path, FillRule rule = FillRule::NonZero);

    // Shapes.
    void fillRect(const Rect& r);
    void strokeRect(const Rect& r);
    // Makes the rectangle transparent, whatever was drawn there.
    void clearRect(const Rect& r);
    void fillRoundedRect(const Rect& r, double radius);
    void strokeRoundedRect(const Rect& r, double radius);
    void fillEllipse(const Rect& r);
    void strokeEllipse(const Rect& r);
    void drawLine(Point a, Point b);
    // A polygon (closed) or polyline (open) through the points.
    void fillPolygon(const std::vector<Point>& pts);
    void strokePolyline(const std::vector<Point>& pts);
    void drawArc(const Rect& r, double startDegrees, double spanDegrees);

    // Gradients. Locations (0 to 1) go with the colours; empty spreads them evenly. A linear one
    // fills the rectangle (fillLinearGradient) or the current clip; a radial one its end circle.
    void fillLinearGradient(const Rect& r, const std::vector<Color>& colors, Point start, Point end);
    void drawLinearGradient(const std::vector<Color>& colors, const std::vector<double>& locations,
                            Point start, Point end);
    void drawRadialGradient(const std::vector<Color>& colors, const std::vector<double>& locations,
                            Point center, double radius, Point focal);

    void drawImage(const Image& image, const Rect& r, ContentMode mode = ContentMode::ScaleToFill);
    void drawText(const std::string& text, const Rect& r, const Font& font, const Color& color,
                  TextAlignment align = TextAlignment::Left, bool wrap = false);

    // The transform and the state stack.
    void save();
    void restore();
    void translate(double dx, double dy);
    void rotate(double degrees);
    void scaleBy(double sx, double sy);
    void concat(const AffineTransform& t);
    void clipToRect(const Rect& r);

    Impl* impl() const { return impl_; }

private:
    Impl* impl_;
};

// An offscreen bitmap to draw into, as the phone's image contexts: draw with context(), then take
// the picture with image(). Size in points; scale pixels per point (0: the screen's).
class ImageContext {
public:
    ImageContext(Size size, double scale = 0, bool opaque = false);
    ~ImageContext();
    ImageContext(const ImageContext&) = delete;
    ImageContext& operator=(const ImageContext&) = delete;

    GraphicsContext& context();
    // What has been drawn so far (the context may go on drawing).
    Image image();
    // Draws what has been drawn so far into another context at r, without copying the pixels (a
    // layer kept between redraws). The other context's clip limits the work.
    void drawInto(GraphicsContext& g, const Rect& r) const;

private:
    struct Data;
    std::unique_ptr<Data> d_;
};

} // namespace ui

// A shape in points made of lines, quadratic and cubic curves and arcs, for drawing, clipping and
// layer masks. A value: copies are independent.
#pragma once

#include <vector>

#include "platform/ui/Geometry.h"

namespace ui {

enum class FillRule { NonZero, EvenOdd };

class Path {
public:
    enum class Op { Move, Line, Quad, Cubic, Close };
    // Move and Line use p[0]; Quad: control p[0], end p[1]; Cubic: controls p[0], p[1], end p[2].
    struct Element {
        Op op;
        Point p[3];
        bool operator==(const Element& o) const {
            return op == o.op && p[0] == o.p[0] && p[1] == o.p[1] && p[2] == o.p[2];
        }
    };

    void moveTo(Point p);
    void lineTo(Point p);
    void quadTo(Point control, Point end);
    void curveTo(Point control1, Point control2, Point end);
    // An arc of the circle about `center` from `startRadians` to `endRadians` (y grows downwards, so
    // positive angles turn clockwise on screen). Joined to the current point by a line, or starting a
    // figure when there is none. Kept as cubic curves.
    void addArc(Point center, double radius, double startRadians, double endRadians, bool clockwise = true);
    void closeSubpath();

    void addRect(const Rect& r);
    void addRoundedRect(const Rect& r, double radius);
    void addEllipse(const Rect& r);
    void addPath(const Path& other);

    static Path rect(const Rect& r);
    static Path roundedRect(const Rect& r, double radius);
    static Path ellipse(const Rect& r);

    bool isEmpty() const { return elements_.empty(); }
    const std::vector<Element>& elements() const { return elements_; }
    // The current point (the end of the last element), or {0, 0} for an empty path.
    Point currentPoint() const;
    // The length of the outline in points (curves measured along them).
    double length() const;
    // The box around every point and control point.
    Rect boundingBox() const;
    // Whether the filled shape covers p.
    bool contains(Point p, FillRule rule = FillRule::NonZero) const;
    // Every point moved by the transform.
    Path transformed(const AffineTransform& t) const;

    bool operator==(const Path& o) const { return elements_ == o.elements_; }

private:
    std::vector<Element> elements_;
    Point start_; // of the open figure, for Close
};

} // namespace ui

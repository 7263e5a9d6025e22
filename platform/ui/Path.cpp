// Paths in points, and their conversion to the painter's paths.
#include "platform/ui/Path.h"

#include <QPainterPath>
#include <cmath>

#include "platform/ui/PathPrivate.h"

namespace ui {

// Remembers the figure's start so that a later closeSubpath can record the point it returns to.
void Path::moveTo(Point p) {
    elements_.push_back({Op::Move, {p, {}, {}}});
    start_ = p;
}

void Path::lineTo(Point p) {
    // With no current point there is nothing to draw from, so the first lineTo only places the
    // start and records no line.
    if (elements_.empty()) return moveTo(p);
    elements_.push_back({Op::Line, {p, {}, {}}});
}

void Path::quadTo(Point c, Point e) {
    // On an empty path the curve begins at its own control point; curveTo does the same with its
    // first one.
    if (elements_.empty()) moveTo(c);
    elements_.push_back({Op::Quad, {c, e, {}}});
}

void Path::curveTo(Point c1, Point c2, Point e) {
    if (elements_.empty()) moveTo(c1);
    elements_.push_back({Op::Cubic, {c1, c2, e}});
}

void Path::closeSubpath() {
    // Closing an empty or just closed path adds nothing, so two calls in a row leave one Close.
    if (elements_.empty() || elements_.back().op == Op::Close) return;
    // The start is stored in p[0] so that currentPoint can answer with it after a close.
    elements_.push_back({Op::Close, {start_, {}, {}}});
}

void Path::addArc(Point c, double r, double a0, double a1, bool clockwise) {
    constexpr double twoPi = 2 * M_PI;
    // The loops bring the sweep to the sign the direction asks for: from 0 to -π/2 clockwise
    // becomes 3π/2, the long way round. The strict comparisons keep a sweep of exactly 2π as a
    // full circle, while 5π is cut to π.
    double sweep = a1 - a0;
    // Clockwise on screen means growing angles here (y points down).
    if (clockwise) {
        while (sweep < 0)
            sweep += twoPi;
        if (sweep > twoPi) sweep = std::fmod(sweep, twoPi);
    } else {
        while (sweep > 0)
            sweep -= twoPi;
        if (sweep < -twoPi) sweep = -std::fmod(-sweep, twoPi);
    }
    const Point first{c.x + r * std::cos(a0), c.y + r * std::sin(a0)};
    if (elements_.empty() || elements_.back().op == Op::Close)
        moveTo(first);
    else
        lineTo(first);
    // Quarter turns or less per cubic: the usual 4/3 tan(t/4) handle length.
    const int pieces = std::max(1, int(std::ceil(std::abs(sweep) / (M_PI / 2) - 1e-9)));
    const double step = sweep / pieces;
    // k takes the sign of step, so a counterclockwise arc turns its handles the other way without
    // a separate case. For a quarter turn it is about 0.5523, the constant used in addEllipse.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    double a = a0;
    for (int i = 0; i < pieces; ++i) {
        const double b = a + step;
        const Point p0{c.x + r * std::cos(a), c.y + r * std::sin(a)};
        const Point p3{c.x + r * std::cos(b), c.y + r * std::sin(b)};
        // The handles lie on the circle's tangents, forwards from p0 and backwards from p3, so
        // neighbouring pieces join smoothly.
        const Point p1{p0.x - k * r * std::sin(a), p0.y + k * r * std::cos(a)};
        const Point p2{p3.x + k * r * std::sin(b), p3.y - k * r * std::cos(b)};
        // A cubic starts wherever the path stands, so this relies on the move or line to `first`
        // above, and then on the previous piece's end.
        elements_.push_back({Op::Cubic, {p1, p2, p3}});
        a = b;
    }
}

// Runs clockwise on screen, as the rounded rectangle and the ellipse do. Overlapping shapes
// therefore add up under NonZero, whereas EvenOdd leaves a hole where two overlap.
void Path::addRect(const Rect& r) {
    moveTo({r.minX(), r.minY()});
    lineTo({r.maxX(), r.minY()});
    lineTo({r.maxX(), r.maxY()});
    lineTo({r.minX(), r.maxY()});
    closeSubpath();
}

void Path::addRoundedRect(const Rect& r, double radius) {
    // Two corners can't take more than the shorter side: a radius of 50 on a 40 by 20 rectangle
    // becomes 10.
    radius = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    if (radius <= 0) return addRect(r);
    // Starts after the top-left corner. The straight edges need no calls here, since addArc joins
    // its start to the current point by a line.
    moveTo({r.minX() + radius, r.minY()});
    addArc({r.maxX() - radius, r.minY() + radius}, radius, -M_PI / 2, 0);
    addArc({r.maxX() - radius, r.maxY() - radius}, radius, 0, M_PI / 2);
    addArc({r.minX() + radius, r.maxY() - radius}, radius, M_PI / 2, M_PI);
    addArc({r.minX() + radius, r.minY() + radius}, radius, M_PI, 3 * M_PI / 2);
    closeSubpath();
}

void Path::addEllipse(const Rect& r) {
    const double k = 0.5522847498; // four cubics make a circle to within 0.03 %
    const double cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
    moveTo({cx + rx, cy});
    curveTo({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
    curveTo({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
    curveTo({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
    curveTo({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
    closeSubpath();
}

void Path::addPath(const Path& other) {
    elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
    // A close after this call belongs to the last figure of the appended path, so its start comes
    // along.
    start_ = other.start_;
}

Path Path::rect(const Rect& r) {
    Path p;
    p.addRect(r);
    return p;
}
Path Path::roundedRect(const Rect& r, double radius) {
    Path p;
    p.addRoundedRect(r, radius);
    return p;
}
Path Path::ellipse(const Rect& r) {
    Path p;
    p.addEllipse(r);
    return p;
}

Point Path::currentPoint() const {
    if (elements_.empty()) return {};
    const Element& e = elements_.back();
    switch (e.op) {
    case Op::Quad:
        return e.p[1];
    case Op::Cubic:
        return e.p[2];
    default:
        return e.p[0];
    }
}

// Control points count too, so the box can be larger than the drawn curve: a quad from (0, 0) over
// (5, 10) to (10, 0) gives height 10, though the curve only reaches 5.
Rect Path::boundingBox() const {
    if (elements_.empty()) return {};
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const Element& e : elements_) {
        // Reads just the points the element uses; the spare ones would pull the box towards the
        // origin.
        const int n = e.op == Op::Cubic ? 3 : e.op == Op::Quad ? 2 : 1;
        for (int i = 0; i < n; ++i) {
            x0 = std::min(x0, e.p[i].x);
            y0 = std::min(y0, e.p[i].y);
            x1 = std::max(x1, e.p[i].x);
            y1 = std::max(y1, e.p[i].y);
        }
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

bool Path::contains(Point p, FillRule rule) const {
    return toQPainterPath(*this, 1, rule).contains(QPointF(p.x, p.y));
}

double Path::length() const {
    return toQPainterPath(*this, 1).length();
}

// An affine transform of a Bézier curve is the curve of its transformed control points, so moving
// the points is enough.
Path Path::transformed(const AffineTransform& t) const {
    Path out = *this;
    for (Element& e : out.elements_)
        for (Point& q : e.p)
            q = t.apply(q);
    out.start_ = t.apply(start_);
    return out;
}

QPainterPath toQPainterPath(const Path& path, double s, FillRule rule) {
    QPainterPath q;
    q.setFillRule(rule == FillRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    auto P = [s](Point p) { return QPointF(p.x * s, p.y * s); };
    for (const Path::Element& e : path.elements()) {
        switch (e.op) {
        case Path::Op::Move:
            q.moveTo(P(e.p[0]));
            break;
        case Path::Op::Line:
            q.lineTo(P(e.p[0]));
            break;
        case Path::Op::Quad:
            q.quadTo(P(e.p[0]), P(e.p[1]));
            break;
        case Path::Op::Cubic:
            q.cubicTo(P(e.p[0]), P(e.p[1]), P(e.p[2]));
            break;
        case Path::Op::Close:
            // The painter's path keeps its own figure start, so the stored point isn't needed
            // here.
            q.closeSubpath();
            break;
        }
    }
    return q;
}

} // namespace ui

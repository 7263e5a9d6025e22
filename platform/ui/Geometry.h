// Geometry in points, the unit every screen is laid out in. ui::scale() maps points to pixels.
#pragma once

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstddef>
#include <string>

namespace ui {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
    Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
    Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
};

struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
    bool isEmpty() const { return width <= 0 || height <= 0; }
};

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}
    bool operator==(const Rect&) const = default;

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    Point center() const { return {midX(), midY()}; }
    bool isEmpty() const { return size.isEmpty(); }

    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    bool intersects(const Rect& r) const {
        return r.minX() < maxX() && minX() < r.maxX() && r.minY() < maxY() && minY() < r.maxY();
    }
    Rect intersection(const Rect& r) const {
        double x0 = std::max(minX(), r.minX()), y0 = std::max(minY(), r.minY());
        double x1 = std::min(maxX(), r.maxX()), y1 = std::min(maxY(), r.maxY());
        if (x1 <= x0 || y1 <= y0) return {};
        return {x0, y0, x1 - x0, y1 - y0};
    }
    Rect offsetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width, size.height};
    }
    Rect insetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
    }
    Rect inset(const EdgeInsets& e) const {
        return {origin.x + e.left, origin.y + e.top, size.width - e.left - e.right,
                size.height - e.top - e.bottom};
    }
};

// An affine transform as the phone writes it: x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform makeScale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform makeRotation(double radians) {
        const double co = std::cos(radians), si = std::sin(radians);
        return {co, si, -si, co, 0, 0};
    }
    static AffineTransform makeTranslation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    // This transform, then `t`.
    AffineTransform concat(const AffineTransform& t) const {
        return {a * t.a + b * t.c, a * t.b + b * t.d,          c * t.a + d * t.c,
                c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
    }
    // A rotation, scale or translation first, then this transform.
    AffineTransform rotate(double radians) const { return makeRotation(radians).concat(*this); }
    AffineTransform scale(double sx, double sy) const { return makeScale(sx, sy).concat(*this); }
    AffineTransform translate(double x, double y) const { return makeTranslation(x, y).concat(*this); }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
    bool operator==(const AffineTransform&) const = default;
};

// A layer transform in three dimensions, written as the phone's layers write it: points are rows,
// p' = p * M, m34 = -1 / distance gives perspective. Views use it about their anchor point.
struct Transform3D {
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    static Transform3D identity() { return {}; }
    static Transform3D makeTranslation(double x, double y, double z) {
        Transform3D t;
        t.m[3][0] = x;
        t.m[3][1] = y;
        t.m[3][2] = z;
        return t;
    }
    static Transform3D makeScale(double sx, double sy, double sz) {
        Transform3D t;
        t.m[0][0] = sx;
        t.m[1][1] = sy;
        t.m[2][2] = sz;
        return t;
    }
    // A turn by `radians` about the axis (x, y, z); a zero axis gives the identity.
    static Transform3D makeRotation(double radians, double x, double y, double z) {
        const double len = std::sqrt(x * x + y * y + z * z);
        if (len <= 0) return {};
        x /= len, y /= len, z /= len;
        const double c = std::cos(radians), s = std::sin(radians), k = 1 - c;
        Transform3D t;
        t.m[0][0] = c + x * x * k, t.m[0][1] = x * y * k + z * s, t.m[0][2] = x * z * k - y * s;
        t.m[1][0] = x * y * k - z * s, t.m[1][1] = c + y * y * k, t.m[1][2] = y * z * k + x * s;
        t.m[2][0] = x * z * k + y * s, t.m[2][1] = y * z * k - x * s, t.m[2][2] = c + z * z * k;
        return t;
    }
    // Perspective seen from `distance` points in front of the plane.
    static Transform3D makePerspective(double distance) {
        Transform3D t;
        if (distance > 0) t.m[2][3] = -1 / distance;
        return t;
    }
    static Transform3D fromAffine(const AffineTransform& a) {
        Transform3D t;
        t.m[0][0] = a.a, t.m[0][1] = a.b, t.m[1][0] = a.c, t.m[1][1] = a.d, t.m[3][0] = a.tx,
        t.m[3][1] = a.ty;
        return t;
    }
    // This transform, then `o`.
    Transform3D concat(const Transform3D& o) const {
        Transform3D r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                double v = 0;
                for (int k = 0; k < 4; ++k)
                    v += m[i][k] * o.m[k][j];
                r.m[i][j] = v;
            }
        return r;
    }
    Transform3D rotate(double radians, double x, double y, double z) const {
        return makeRotation(radians, x, y, z).concat(*this);
    }
    Transform3D translate(double x, double y, double z) const {
        return makeTranslation(x, y, z).concat(*this);
    }
    Transform3D scale(double sx, double sy, double sz) const { return makeScale(sx, sy, sz).concat(*this); }
    // Where a point of the plane z = 0 lands once projected.
    Point apply(Point p) const {
        const double w = p.x * m[0][3] + p.y * m[1][3] + m[3][3];
        const double k = w != 0 ? 1 / w : 1;
        return {(p.x * m[0][0] + p.y * m[1][0] + m[3][0]) * k, (p.x * m[0][1] + p.y * m[1][1] + m[3][1]) * k};
    }
    bool isIdentity() const { return *this == Transform3D(); }
    bool operator==(const Transform3D& o) const {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                if (m[i][j] != o.m[i][j]) return false;
        return true;
    }
};

// A row (or item) in a section of a table or collection.
struct IndexPath {
    int section = 0;
    int row = 0;
    int item() const { return row; }
    static IndexPath forRow(int row, int section) { return {section, row}; }
    static IndexPath forItem(int item, int section) { return {section, item}; }
    auto operator<=>(const IndexPath&) const = default;
};

// A text range in bytes of the UTF-8 text, as the text delegates report it.
struct Range {
    size_t location = 0;
    size_t length = 0;
    bool operator==(const Range&) const = default;
};

std::string toString(const Rect& r);
std::string toString(const Point& p);

} // namespace ui

// A short way to lay out a screen whose views are only named: columns and rows of fixed and flexible
// parts with margins and spacing, nested as needed, applied to a rectangle.
//
//   layout::column().margins({20, 20, 20, 20}).spacing(8)
//       .fixed(title, 30)
//       .fixed(layout::row().spacing(10).flexible(call).flexible(cancel), 44)
//       .flexible(table)
//       .apply(view->bounds());
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"

namespace ui {

class View;

namespace layout {

class Stack {
public:
    enum class Axis { Vertical, Horizontal };
    explicit Stack(Axis axis) : axis_(axis) {}

    Stack& margins(const EdgeInsets& m);
    Stack& spacing(double points);
    // A part of `length` points along the stack; across it the part fills, or takes `across` points
    // centred when that is given.
    Stack& fixed(View* view, double length, double across = -1);
    Stack& fixed(const std::shared_ptr<View>& view, double length, double across = -1);
    Stack& fixed(Stack nested, double length);
    // A part sharing what the fixed parts leave, by weight.
    Stack& flexible(View* view, double weight = 1, double across = -1);
    Stack& flexible(const std::shared_ptr<View>& view, double weight = 1, double across = -1);
    Stack& flexible(Stack nested, double weight = 1);
    Stack& space(double points);
    Stack& flexibleSpace(double weight = 1);

    // Sets every view's frame (in the coordinates of `area`, normally its superview's bounds).
    void apply(const Rect& area) const;
    // The rectangles the parts get, in order (spaces included).
    std::vector<Rect> frames(const Rect& area) const;

private:
    struct Part {
        View* view = nullptr;
        std::shared_ptr<Stack> nested;
        double length = 0; // fixed parts
        double weight = 0; // flexible parts (> 0)
        double across = -1;
    };
    Stack& add(Part p);
    Axis axis_;
    EdgeInsets margins_;
    double spacing_ = 0;
    std::vector<Part> parts_;
};

inline Stack column() {
    return Stack(Stack::Axis::Vertical);
}
inline Stack row() {
    return Stack(Stack::Axis::Horizontal);
}

} // namespace layout
} // namespace ui

// Columns and rows of views.
#include "platform/ui/Layout.h"

#include <algorithm>

#include "platform/ui/View.h"

namespace ui::layout {

// Turns a list of parts into rectangles along one axis and hands them to views. The chained calls
// only record parts; nothing is measured until frames() runs, which totals the fixed lengths and
// weights and then walks the parts in order. apply() uses those rectangles and recurses into
// nested stacks, giving each its slot as its area. Views are held as plain pointers, so they must
// still exist when apply() runs.
Stack& Stack::margins(const EdgeInsets& m) {
    margins_ = m;
    return *this;
}
Stack& Stack::spacing(double points) {
    spacing_ = std::max(0.0, points);
    return *this;
}
Stack& Stack::add(Part p) {
    parts_.push_back(std::move(p));
    return *this;
}
Stack& Stack::fixed(View* view, double length, double across) {
    return add({view, nullptr, std::max(0.0, length), 0, across});
}
Stack& Stack::fixed(const std::shared_ptr<View>& view, double length, double across) {
    return fixed(view.get(), length, across);
}
Stack& Stack::fixed(Stack nested, double length) {
    return add({nullptr, std::make_shared<Stack>(std::move(nested)), std::max(0.0, length), 0, -1});
}
Stack& Stack::flexible(View* view, double weight, double across) {
    // The tiny floor keeps the weight above zero, since frames() tells a flexible part from a
    // fixed one by that test.
    return add({view, nullptr, 0, std::max(1e-9, weight), across});
}
Stack& Stack::flexible(const std::shared_ptr<View>& view, double weight, double across) {
    return flexible(view.get(), weight, across);
}
Stack& Stack::flexible(Stack nested, double weight) {
    return add({nullptr, std::make_shared<Stack>(std::move(nested)), 0, std::max(1e-9, weight), -1});
}
Stack& Stack::space(double points) {
    return add({nullptr, nullptr, std::max(0.0, points), 0, -1});
}
Stack& Stack::flexibleSpace(double weight) {
    return add({nullptr, nullptr, 0, std::max(1e-9, weight), -1});
}

std::vector<Rect> Stack::frames(const Rect& area) const {
    const Rect inner = area.inset(margins_);
    const bool vertical = axis_ == Axis::Vertical;
    const double total = vertical ? inner.height() : inner.width();
    const double cross = vertical ? inner.width() : inner.height();
    double fixedSum = 0, weights = 0;
    for (const Part& p : parts_) {
        fixedSum += p.length;
        weights += p.weight;
    }
    const double gaps = parts_.empty() ? 0 : spacing_ * double(parts_.size() - 1);
    // For 260 points inside the margins, fixed parts of 30 and 44, one flexible part and spacing
    // 8, this leaves 260 - 74 - 16 = 170. When the fixed parts need more than there is, flexible
    // parts get zero length and the rest run past the edge.
    const double free = std::max(0.0, total - fixedSum - gaps);
    std::vector<Rect> out;
    double at = vertical ? inner.y() : inner.x();
    for (const Part& p : parts_) {
        const double length = p.weight > 0 ? free * p.weight / weights : p.length;
        const double size = p.across >= 0 ? std::min(p.across, cross) : cross;
        const double offset = (cross - size) / 2;
        out.push_back(vertical ? Rect(inner.x() + offset, at, size, length)
                               : Rect(at, inner.y() + offset, length, size));
        at += length + spacing_;
    }
    return out;
}

void Stack::apply(const Rect& area) const {
    const std::vector<Rect> rects = frames(area);
    // Rectangles and parts share an index; a space has neither view nor nested stack, so its
    // rectangle is passed over.
    for (size_t i = 0; i < parts_.size(); ++i) {
        const Part& p = parts_[i];
        if (p.view)
            p.view->setFrame(rects[i]);
        else if (p.nested)
            p.nested->apply(rects[i]);
    }
}

} // namespace ui::layout

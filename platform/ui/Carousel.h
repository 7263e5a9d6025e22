// A carousel of item views on a turning ring, seen in perspective, with an optional reflection under
// each item. A horizontal drag turns it; it settles on the nearest item and tells its delegate.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

class PanGestureRecognizer;

class Carousel : public View {
public:
    Carousel();
    explicit Carousel(const Rect& frame);

    // The item views, front one first; the carousel keeps them.
    void setItemViews(std::vector<std::shared_ptr<View>> views);
    size_t numberOfItems() const { return items_.size(); }
    View* itemViewAtIndex(size_t i) const { return i < items_.size() ? items_[i].view.get() : nullptr; }

    // The item in front, and turning to one (animated inside View::animate's rules).
    size_t currentItemIndex() const;
    void scrollToItemAtIndex(size_t index, bool animated);
    // In items; fractional while between two.
    double scrollOffset() const { return offset_; }
    void setScrollOffset(double items);

    // Ring radius in points (0: as wide as fits), perspective distance and the reflection's strength.
    void setRadius(double r);
    void setPerspectiveDistance(double d);
    void setReflectionAlpha(double a); // 0: no reflection

    // Called when an item settles in front.
    std::function<void(size_t)> onCurrentItemChanged;

    void layoutSubviews() override;

private:
    struct Item {
        std::shared_ptr<View> holder; // turns on the ring; holds the view and its reflection
        std::shared_ptr<View> view;
        std::shared_ptr<View> reflection;
    };
    void setUp();
    void place();
    void settle();
    std::vector<Item> items_;
    double offset_ = 0, dragStart_ = 0;
    double radius_ = 0, distance_ = 500, reflection_ = 0.3;
    size_t lastReported_ = size_t(-1);
    std::shared_ptr<PanGestureRecognizer> pan_;
};

} // namespace ui

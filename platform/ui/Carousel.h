// A carousel of item views on a turning ring, seen in perspective, with an optional reflection under
// each item; or, as a cover flow, a row of items whose front one faces the viewer while the others
// stand turned in two stacks beside it. A horizontal drag turns it; it settles on the nearest item
// and tells its delegate. Its items are given as views, or asked of a data source, which then gets
// the views that left the visible part back for reuse.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Object.h"
#include "platform/ui/View.h"

namespace ui {

class PanGestureRecognizer;
class Carousel;

// How the items stand: on a ring, or as a cover flow (a row, the side ones turned and stacked).
enum class CarouselType : int { Ring = 1, CoverFlow = 8 };
// Values the delegate may change; each has a default the carousel passes in.
enum class CarouselOption : int {
    // The distance between neighbouring items as a share of the item width (cover flow: of the side
    // stacks' item distance).
    Spacing = 9,
};

class CarouselDataSource : public virtual Object {
public:
    virtual ~CarouselDataSource() = default;
    virtual size_t numberOfItemsInCarousel(Carousel&) = 0;
    // The view of item i; `reusing` is a view that left the visible part, or null: fill it for the
    // item and return it, or return a new one.
    virtual std::shared_ptr<View> viewForItemAtIndex(Carousel&, size_t index,
                                                     std::shared_ptr<View> reusing) = 0;
};

class CarouselDelegate : public virtual Object {
public:
    virtual ~CarouselDelegate() = default;
    virtual double valueForOption(Carousel&, CarouselOption, double defaultValue) { return defaultValue; }
};

class Carousel : public View {
public:
    Carousel();
    explicit Carousel(const Rect& frame);
    ~Carousel() override;

    CarouselType type() const { return type_; }
    void setType(CarouselType t);
    CarouselDataSource* dataSource() const { return dataSource_; }
    void setDataSource(CarouselDataSource* d) { dataSource_ = d; }
    CarouselDelegate* delegate() const { return delegate_; }
    void setDelegate(CarouselDelegate* d);
    // Asks the data source for the count and the views of the visible items again.
    void reloadData();
    // The views the carousel holds now, by item (null for an item out of sight when a data source
    // gives them), and how many wait for reuse.
    size_t numberOfVisibleItems() const;
    size_t reusableViewCount() const { return reusable_.size(); }
    // Where the item's centre stands across the carousel before perspective, in points.
    double itemCentreX(size_t index) const;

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
        size_t index = 0;
        std::shared_ptr<View> holder; // turns on the ring; holds the view and its reflection
        std::shared_ptr<View> view;
        std::shared_ptr<View> reflection;
    };
    void setUp();
    void place();
    void load(size_t index);
    void unload(Item& it);
    bool visible(size_t index) const;
    double spacing() const;
    double itemWidth() const;
    Transform3D transformFor(size_t index) const;
    size_t count() const;
    void settle();
    std::vector<Item> items_; // by index; an item out of sight has no view when a data source gives them
    std::vector<std::shared_ptr<View>> reusable_;
    CarouselType type_ = CarouselType::Ring;
    Weak<CarouselDataSource> dataSource_;
    Weak<CarouselDelegate> delegate_;
    double offset_ = 0, dragStart_ = 0;
    double radius_ = 0, distance_ = 500, reflection_ = 0.3;
    size_t lastReported_ = size_t(-1);
    std::shared_ptr<PanGestureRecognizer> pan_;
};

} // namespace ui

// The carousel: items on a ring turned about the vertical axis, drawn in perspective.
#include "platform/ui/Carousel.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Gesture.h"

namespace ui {

namespace {

// Shows another view's drawing upside down, fading out downwards: a reflection on a shiny floor.
class Reflection : public View {
public:
    explicit Reflection(std::weak_ptr<View> of) : of_(std::move(of)) { setUserInteractionEnabled(false); }

protected:
    void drawRect(GraphicsContext& gc, const Rect& r) override {
        auto v = of_.lock();
        if (!v) return;
        ImageContext picture(v->bounds().size);
        v->drawHierarchy(picture.context());
        gc.save();
        gc.translate(0, r.height());
        gc.scaleBy(1, -1);
        gc.drawImage(picture.image(), Rect({}, r.size));
        gc.restore();
        // Fade by painting the floor's transparency over it.
        gc.setBlendMode(BlendMode::DestinationIn);
        gc.drawLinearGradient({Color(0, 0, 0, 1), Color(0, 0, 0, 0)}, {}, {0, 0}, {0, r.height() * 0.6});
    }

private:
    std::weak_ptr<View> of_;
};

} // namespace

Carousel::Carousel() {
    setUp();
}
Carousel::Carousel(const Rect& frame) : View(frame) {
    setUp();
}

void Carousel::setUp() {
    setClipsToBounds(true);
    pan_ = std::make_shared<PanGestureRecognizer>([this](GestureRecognizer& g) {
        auto& pan = static_cast<PanGestureRecognizer&>(g);
        // A ring turns one item for a third of its width; a cover flow for half an item's width.
        const double step =
            std::max(1.0, type_ == CarouselType::CoverFlow ? itemWidth() / 2 : bounds().width() / 3);
        switch (pan.state()) {
        case GestureState::Began:
            dragStart_ = offset_;
            [[fallthrough]];
        case GestureState::Changed: {
            // The translation comes in the window's terms: turned into the carousel's own, so that a
            // carousel on a turned screen follows the finger along its own width.
            const Point t = pan.translationInView(this);
            const double x = convertPointFrom(t, nullptr).x - convertPointFrom(Point{0, 0}, nullptr).x;
            setScrollOffset(dragStart_ - x / step);
            break;
        }
        case GestureState::Ended:
        case GestureState::Cancelled:
            settle();
            break;
        default:
            break;
        }
    });
    addGestureRecognizer(pan_);
}

Carousel::~Carousel() = default;

void Carousel::setType(CarouselType t) {
    type_ = t;
    place();
}

void Carousel::setDelegate(CarouselDelegate* d) {
    delegate_ = d;
    place();
}

size_t Carousel::count() const {
    return items_.size();
}

void Carousel::setItemViews(std::vector<std::shared_ptr<View>> views) {
    for (auto& it : items_)
        if (it.holder) it.holder->removeFromSuperview();
    items_.clear();
    reusable_.clear();
    for (auto& v : views) {
        Item it;
        it.index = items_.size();
        it.view = v;
        items_.push_back(std::move(it));
    }
    for (auto& it : items_)
        load(it.index);
    offset_ = 0;
    place();
}

void Carousel::reloadData() {
    CarouselDataSource* source = dataSource_;
    if (!source) return;
    for (auto& it : items_)
        unload(it);
    items_.clear();
    const size_t n = source->numberOfItemsInCarousel(*this);
    for (size_t i = 0; i < n; ++i) {
        Item it;
        it.index = i;
        items_.push_back(std::move(it));
    }
    offset_ = n == 0 ? 0 : std::clamp(offset_, 0.0, double(n - 1));
    place();
}

void Carousel::load(size_t index) {
    Item& it = items_[index];
    if (!it.view) {
        CarouselDataSource* source = dataSource_;
        if (!source) return;
        std::shared_ptr<View> reusing;
        if (!reusable_.empty()) {
            reusing = std::move(reusable_.back());
            reusable_.pop_back();
        }
        it.view = source->viewForItemAtIndex(*this, index, std::move(reusing));
        if (!it.view) it.view = std::make_shared<View>(Rect(0, 0, 1, 1));
    }
    if (it.holder) return;
    const Size size = it.view->frame().size;
    it.holder = std::make_shared<View>(Rect({}, size));
    it.view->setFrame(Rect({}, size));
    it.holder->addSubview(it.view);
    if (reflection_ > 0) {
        it.reflection = std::make_shared<Reflection>(it.view);
        it.reflection->setFrame(Rect(0, size.height + 2, size.width, size.height));
        it.reflection->setAlpha(reflection_);
        it.holder->addSubview(it.reflection);
    }
    addSubview(it.holder);
}

void Carousel::unload(Item& it) {
    if (it.holder) it.holder->removeFromSuperview();
    it.holder.reset();
    it.reflection.reset();
    if (it.view) {
        it.view->removeFromSuperview();
        if (dataSource_) reusable_.push_back(std::move(it.view));
    }
    it.view.reset();
}

size_t Carousel::numberOfVisibleItems() const {
    return size_t(
        std::count_if(items_.begin(), items_.end(), [](const Item& it) { return bool(it.holder); }));
}

size_t Carousel::currentItemIndex() const {
    if (items_.empty()) return 0;
    const long n = long(items_.size());
    if (type_ == CarouselType::CoverFlow) return size_t(std::clamp(std::lround(offset_), 0L, n - 1));
    return size_t(((long(std::lround(offset_)) % n) + n) % n);
}

void Carousel::setScrollOffset(double items) {
    offset_ = items;
    if (type_ == CarouselType::CoverFlow && !items_.empty())
        offset_ = std::clamp(offset_, -0.5, double(items_.size()) - 0.5);
    place();
}

void Carousel::scrollToItemAtIndex(size_t index, bool animated) {
    if (items_.empty()) return;
    index = std::min(index, items_.size() - 1);
    double target = double(index);
    if (type_ == CarouselType::Ring) {
        // The shorter way round.
        const double n = double(items_.size());
        target = offset_ + std::remainder(target - offset_, n);
    }
    auto apply = [this, target] { setScrollOffset(target); };
    if (animated) {
        const double from = offset_;
        View::animate(0.3, [this, from, target] {
            animateValue(0, from, target, [this](double v) { setScrollOffset(v); });
        });
    } else {
        apply();
    }
    if (currentItemIndex() != lastReported_) {
        lastReported_ = currentItemIndex();
        if (onCurrentItemChanged) onCurrentItemChanged(lastReported_);
    }
}

void Carousel::settle() {
    scrollToItemAtIndex(currentItemIndex(), true);
}

void Carousel::setRadius(double r) {
    radius_ = std::max(0.0, r);
    place();
}
void Carousel::setPerspectiveDistance(double d) {
    distance_ = std::max(1.0, d);
    place();
}
void Carousel::setReflectionAlpha(double a) {
    reflection_ = std::clamp(a, 0.0, 1.0);
    for (auto& it : items_)
        if (it.reflection) it.reflection->setAlpha(reflection_);
}

void Carousel::layoutSubviews() {
    place();
}

namespace {
// Cover flow: the side items stand turned by this angle, pushed back by this share of their width, and
// the front one stands apart from each stack by half a width.
constexpr double kTilt = 0.9, kSideDepth = 0.5, kSideStep = 0.25, kStackDepth = 4.5;
} // namespace

double Carousel::spacing() const {
    const double fallback = type_ == CarouselType::CoverFlow ? kSideStep : 1.0;
    CarouselDelegate* d = delegate_;
    // const_cast: the delegate's call takes the carousel it asks for, unchanged.
    return d ? d->valueForOption(const_cast<Carousel&>(*this), CarouselOption::Spacing, fallback) : fallback;
}

double Carousel::itemWidth() const {
    for (const auto& it : items_)
        if (it.view) return it.view->frame().width();
    return 0;
}

double Carousel::itemCentreX(size_t index) const {
    const double mid = bounds().width() / 2;
    if (index >= items_.size()) return mid;
    const double w = itemWidth();
    const double d = double(index) - offset_;
    if (type_ == CarouselType::CoverFlow) {
        const double side = std::clamp(d, -1.0, 1.0);
        return mid + side * w * 0.5 + d * w * spacing();
    }
    const double n = double(items_.size());
    const double radius = radius_ > 0 ? radius_ : std::max(w, (bounds().width() - w) / 2);
    return mid + radius * std::sin(d * 2 * M_PI / n);
}

bool Carousel::visible(size_t index) const {
    if (type_ != CarouselType::CoverFlow || !dataSource_) return true;
    const double w = std::max(1.0, itemWidth());
    // Within the width and one item beyond each side, and no deeper into a stack than the items that
    // still show past the ones before them.
    return std::abs(double(index) - offset_) <= kStackDepth &&
           std::abs(itemCentreX(index) - bounds().width() / 2) <= bounds().width() / 2 + w;
}

Transform3D Carousel::transformFor(size_t index) const {
    const double w = itemWidth();
    const double d = double(index) - offset_;
    if (type_ == CarouselType::CoverFlow) {
        const double side = std::clamp(d, -1.0, 1.0);
        return Transform3D::makeRotation(-side * kTilt, 0, 1, 0)
            .concat(Transform3D::makeTranslation(itemCentreX(index) - bounds().width() / 2, 0,
                                                 -std::abs(side) * w * kSideDepth))
            .concat(Transform3D::makePerspective(distance_));
    }
    const double n = double(items_.size());
    const double angle = d * 2 * M_PI / n;
    const double radius = radius_ > 0 ? radius_ : std::max(w, (bounds().width() - w) / 2);
    // On the ring: out to the side by sin, back by cos, turned to face outwards; then perspective.
    return Transform3D::makeRotation(angle, 0, 1, 0)
        .concat(Transform3D::makeTranslation(radius * std::sin(angle), 0, radius * (std::cos(angle) - 1)))
        .concat(Transform3D::makePerspective(distance_));
}

void Carousel::place() {
    if (items_.empty()) return;
    // Out of sight first, so that their views can serve; then the item in front, whose width the
    // others' places follow.
    if (itemWidth() > 0)
        for (auto& it : items_)
            if (!visible(it.index)) unload(it);
    if (dataSource_ && !items_[currentItemIndex()].view) load(currentItemIndex());
    for (auto& it : items_)
        if (visible(it.index)) load(it.index);
    const Size size = bounds().size;
    const double n = double(items_.size());
    // Back items first, so that the front ones cover them.
    std::vector<std::pair<double, size_t>> depth;
    for (size_t i = 0; i < items_.size(); ++i) {
        if (!items_[i].holder) continue;
        View& h = *items_[i].holder;
        const Size hs = items_[i].view->frame().size;
        h.setFrame(Rect((size.width - hs.width) / 2, (size.height - hs.height) / 2, hs.width, hs.height));
        h.setTransform3D(transformFor(i));
        const double d = double(i) - offset_;
        if (type_ == CarouselType::CoverFlow) {
            depth.emplace_back(-std::abs(d), i);
        } else {
            const double angle = d * 2 * M_PI / n;
            h.setHidden(std::cos(angle) < -0.2); // the far side of the ring
            depth.emplace_back(std::cos(angle), i);
        }
    }
    std::sort(depth.begin(), depth.end());
    for (auto& [d, i] : depth)
        bringSubviewToFront(items_[i].holder.get());
}

} // namespace ui

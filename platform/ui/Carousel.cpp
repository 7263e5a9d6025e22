// The carousel: items on a ring turned about the vertical axis, drawn in perspective.
#include "platform/ui/Carousel.h"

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
        const double step = std::max(1.0, bounds().width() / 3); // a third of the width turns one item
        switch (pan.state()) {
        case GestureState::Began:
            dragStart_ = offset_;
            [[fallthrough]];
        case GestureState::Changed:
            setScrollOffset(dragStart_ - pan.translationInView(this).x / step);
            break;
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

void Carousel::setItemViews(std::vector<std::shared_ptr<View>> views) {
    for (auto& it : items_)
        it.holder->removeFromSuperview();
    items_.clear();
    for (auto& v : views) {
        Item it;
        it.view = v;
        it.holder = std::make_shared<View>(Rect({}, v->frame().size));
        v->setFrame(Rect({}, v->frame().size));
        it.holder->addSubview(v);
        if (reflection_ > 0) {
            it.reflection = std::make_shared<Reflection>(v);
            it.reflection->setFrame(
                Rect(0, v->frame().height() + 2, v->frame().width(), v->frame().height()));
            it.reflection->setAlpha(reflection_);
            it.holder->addSubview(it.reflection);
        }
        addSubview(it.holder);
        items_.push_back(std::move(it));
    }
    offset_ = 0;
    place();
}

size_t Carousel::currentItemIndex() const {
    if (items_.empty()) return 0;
    const long n = long(items_.size());
    return size_t(((long(std::lround(offset_)) % n) + n) % n);
}

void Carousel::setScrollOffset(double items) {
    offset_ = items;
    place();
}

void Carousel::scrollToItemAtIndex(size_t index, bool animated) {
    if (items_.empty()) return;
    // The shorter way round.
    const double n = double(items_.size());
    double target = double(index);
    double delta = std::remainder(target - offset_, n);
    target = offset_ + delta;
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

void Carousel::place() {
    if (items_.empty()) return;
    const Size size = bounds().size;
    const double n = double(items_.size());
    const double itemWidth = items_.front().view->frame().width();
    const double radius = radius_ > 0 ? radius_ : std::max(itemWidth, (size.width - itemWidth) / 2);
    // Back items first, so that the front ones cover them.
    std::vector<std::pair<double, size_t>> depth;
    for (size_t i = 0; i < items_.size(); ++i) {
        const double angle = (double(i) - offset_) * 2 * M_PI / n;
        View& h = *items_[i].holder;
        const Size hs = items_[i].view->frame().size;
        h.setFrame(Rect((size.width - hs.width) / 2, (size.height - hs.height) / 2, hs.width, hs.height));
        // On the ring: out to the side by sin, back by cos, turned to face outwards; then perspective.
        const Transform3D t = Transform3D::makeRotation(angle, 0, 1, 0)
                                  .concat(Transform3D::makeTranslation(radius * std::sin(angle), 0,
                                                                       radius * (std::cos(angle) - 1)))
                                  .concat(Transform3D::makePerspective(distance_));
        h.setTransform3D(t);
        h.setHidden(std::cos(angle) < -0.2); // the far side of the ring
        depth.emplace_back(std::cos(angle), i);
    }
    std::sort(depth.begin(), depth.end());
    for (auto& [d, i] : depth)
        bringSubviewToFront(items_[i].holder.get());
}

} // namespace ui

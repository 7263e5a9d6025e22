// The pop-up container.
#include "platform/ui/PopupView.h"

#include <QApplication>
#include <QTimer>

#include "platform/ui/Window.h"

namespace ui {

namespace {

constexpr double kDimAlpha = 0.5;
constexpr double kBounce = 12; // points the content overshoots before it settles

// The dimmed background: a touch that ends on it is a touch outside the content.
class DimView : public View {
public:
    std::function<void()> onTouch;
    void touchesBegan(const std::vector<Touch>&) override {}
    void touchesMoved(const std::vector<Touch>&) override {}
    void touchesEnded(const std::vector<Touch>&) override {
        if (auto f = onTouch) f();
    }
};

} // namespace

// The pop-up must be held by a shared_ptr, because show() calls shared_from_this().
std::shared_ptr<PopupView> PopupView::create(std::shared_ptr<View> content) {
    return std::make_shared<PopupView>(std::move(content));
}

PopupView::PopupView(std::shared_ptr<View> content) : content_(std::move(content)) {
    auto dim = std::make_shared<DimView>();
    dim->setBackgroundColor(Color::black().withAlpha(kDimAlpha));
    // A plain pointer, because shared_from_this() does not work inside a constructor; the pop-up
    // owns the view that holds this handler.
    dim->onTouch = [this] { tapOutside(); };
    dim_ = dim;
    // Dim first, content second: they are siblings with the content on top, so touches on the
    // content do not go to the dim view.
    addSubview(dim_);
    if (content_) addSubview(content_);
}

PopupView::~PopupView() = default;

void PopupView::tapOutside() {
    if (dismissesOnBackgroundTouch) dismiss(true);
}

Point PopupView::restingCenter() const {
    const Rect b = bounds();
    return {b.midX(), b.midY()};
}

void PopupView::layoutSubviews() {
    dim_->setFrame(bounds());
    // The content is centred here only at rest. Doing so during the bounce or the exit would pull
    // it off its animated path.
    if (content_ && showing_ && !closing_ && !View::areAnimationsRunning())
        content_->setCenter(restingCenter());
}

void PopupView::show(View* in, double seconds) {
    // A pop-up that is still closing counts as showing, so show() has no effect until the exit has
    // ended.
    if (showing_ || !content_) return;
    if (!in) in = Window::keyWindow();
    if (!in) return;
    self_ = std::static_pointer_cast<PopupView>(shared_from_this());
    showing_ = true;
    closing_ = false;
    // Each show and each dismissal takes a new number, so callbacks left from an earlier one can
    // recognise that they are out of date.
    const unsigned gen = ++generation_;
    // Must precede the lines that read bounds(), which size the dim view and fix the resting
    // place.
    setFrame(in->bounds());
    setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    in->addSubview(shared_from_this());
    dim_->setFrame(bounds());
    const Point rest = restingCenter();
    const double h = content_->frame().height();
    // In from above the top, past the middle by a little, then back to rest: a bounce.
    View::performWithoutAnimation([&] {
        dim_->setAlpha(0);
        // A content 200 high starts with its centre at -100, its lower edge just touching the top.
        // In a view 480 high it then runs to 252 and settles at 240.
        content_->setCenter(Point{rest.x, -h / 2});
    });
    std::weak_ptr<View> weak = weak_from_this();
    View::animate(
        0.3,
        [&] {
            dim_->setAlpha(1);
            content_->setCenter(Point{rest.x, rest.y + kBounce});
        },
        [weak, rest, gen](bool) {
            auto self = std::static_pointer_cast<PopupView>(weak.lock());
            // A dismissal during the entrance has changed the number, so the second half of the
            // bounce is skipped.
            if (!self || self->generation_ != gen || self->closing_) return;
            View::animate(
                0.12, [&] { self->content_->setCenter(rest); },
                [weak, gen](bool) {
                    auto self = std::static_pointer_cast<PopupView>(weak.lock());
                    if (!self || self->generation_ != gen || self->closing_) return;
                    if (auto f = self->didFinishShowing) f();
                },
                {AnimationCurve::EaseOut});
        },
        {AnimationCurve::EaseOut});
    // Counted from this call, so the time includes the entrance. If the pop-up was closed early
    // and shown again, the numbers run 1, 2, 3, and the timer holding 1 does nothing.
    if (seconds > 0 && qApp)
        QTimer::singleShot(int(seconds * 1000), qApp, [weak, gen] {
            auto self = std::static_pointer_cast<PopupView>(weak.lock());
            if (self && self->generation_ == gen) self->dismiss(true);
        });
}

void PopupView::dismiss(bool animated) {
    if (!showing_ || closing_) return;
    closing_ = true;
    const unsigned gen = ++generation_;
    auto keep = self_;
    const Rect b = bounds();
    // Taken from where the content is now, so an exit begun during the entrance starts from that
    // position.
    const Point at = content_->center();
    const double h = content_->frame().height();
    // Holds the pop-up until the exit is over. The state is reset before the callback runs, so
    // didFinishDismissing can call show() again.
    auto finish = [keep, gen](bool) {
        if (keep->generation_ != gen) return;
        keep->removeFromSuperview();
        keep->showing_ = false;
        keep->closing_ = false;
        auto done = keep->didFinishDismissing;
        keep->self_.reset();
        if (done) done();
    };
    // Without animation the callback runs before dismiss() returns.
    if (!animated) return finish(true);
    // Up a little, then down past the bottom.
    View::animate(
        0.12,
        [&] {
            content_->setCenter(Point{at.x, at.y - kBounce});
        },
        [keep, b, h, finish](bool) {
            View::animate(0.3,
                          [&] {
                              keep->dim_->setAlpha(0);
                              // Half its height below the lower edge puts the content just out of
                              // sight: for a height of 200 in a view 480 high, the centre ends at
                              // 580.
                              keep->content_->setCenter(Point{b.midX(), b.maxY() + h / 2});
                          },
                          finish, {AnimationCurve::EaseIn});
        },
        {AnimationCurve::EaseOut});
}

} // namespace ui

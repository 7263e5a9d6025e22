// The menu of strings and the tip: bubbles with an arrow at a point of a view.
#include "platform/ui/Popovers.h"

#include <QApplication>
#include <QTimer>
#include <algorithm>

#include "platform/ui/Graphics.h"
#include "platform/ui/Label.h"
#include "platform/ui/Path.h"

namespace ui {

namespace {

constexpr double kArrow = 10; // the arrow's height
constexpr double kMargin = 6; // kept free at the edges of the view
constexpr double kRadius = 8;

// A rounded bubble whose arrow points up from its top edge or down from its bottom edge at arrowX.
class Bubble : public View {
public:
    Color fill = Color::white();
    Color stroke = Color::clear();
    bool arrowUp = true;
    // In the bubble's own coordinates, as place() sets it; drawRect may move the arrow inwards
    // from here.
    double arrowX = 0;
    std::function<void()> onTouch;

    // The body, without the arrow.
    Rect body() const {
        const Rect b = bounds();
        return arrowUp ? Rect(0, kArrow, b.width(), b.height() - kArrow)
                       : Rect(0, 0, b.width(), b.height() - kArrow);
    }

    void touchesEnded(const std::vector<Touch>&) override {
        // The handler is copied before the call, because it may lead to the bubble's destruction
        // while it is still running.
        if (auto f = onTouch) f();
    }

protected:
    // Body and arrow are two filled shapes. The arrow's base reaches half a point into the body so
    // that no seam shows between them.
    void drawRect(GraphicsContext& gc, const Rect&) override {
        const Rect r = body();
        // Keeps the arrow's whole base clear of the rounded corners. With a body 120 wide the tip
        // stays between 18 and 102.
        const double ax = std::clamp(arrowX, kRadius + kArrow, r.width() - kRadius - kArrow);
        Path p = Path::roundedRect(r, kRadius);
        Path arrow;
        if (arrowUp) {
            arrow.moveTo({ax - kArrow, r.y() + 0.5});
            arrow.lineTo({ax, 0});
            arrow.lineTo({ax + kArrow, r.y() + 0.5});
        } else {
            arrow.moveTo({ax - kArrow, r.maxY() - 0.5});
            arrow.lineTo({ax, r.maxY() + kArrow});
            arrow.lineTo({ax + kArrow, r.maxY() - 0.5});
        }
        arrow.closeSubpath();
        gc.setShadow({0, 1}, 4, Color::black().withAlpha(0.3));
        gc.setFillColor(fill);
        gc.fillPath(p);
        gc.fillPath(arrow);
        // Reset so that later drawing in this context gets no shadow.
        gc.clearShadow();
    }
};

// Catches touches outside a bubble.
class Outside : public View {
public:
    // The menu lays this view over the whole parent, under the bubble, so a touch that misses the
    // bubble lands here.
    std::function<void()> onTouch;
    void touchesBegan(const std::vector<Touch>&) override {}
    void touchesEnded(const std::vector<Touch>&) override {
        if (auto f = onTouch) f();
    }
};

// One entry of the menu.
class MenuRow : public View {
public:
    std::function<void()> onTap;
    std::shared_ptr<Label> label;
    void touchesBegan(const std::vector<Touch>&) override { setBackgroundColor(Color::rgb(217, 217, 217)); }
    void touchesCancelled(const std::vector<Touch>&) override { setBackgroundColor(Color::clear()); }
    void touchesEnded(const std::vector<Touch>& t) override {
        // The highlight is cleared before onTap runs, so the colour that choose() then gives the
        // row stays.
        setBackgroundColor(Color::clear());
        // A finger that slid off the row before lifting chooses nothing.
        if (!t.empty() && pointInside(t.front().locationInView(this)))
            if (auto f = onTap) f();
    }
};

// Places a bubble of the body size at `at` in `in`: below when it fits, else above; kept inside.
void place(Bubble& b, const View& in, Point at, Size body) {
    const Rect area = in.bounds();
    const double h = body.height + kArrow;
    // Below is also the fallback when neither side has room. For a body 88 high, h is 98: in a
    // view 480 high, y = 100 fits below, while y = 400 would need 504 and goes above, with its
    // frame at y = 302.
    b.arrowUp = at.y + h + kMargin <= area.maxY() || at.y - h - kMargin < area.y();
    double x = at.x - body.width / 2;
    // The inner max keeps the upper bound from falling under the lower one in a narrow view, which
    // std::clamp does not allow. In a view 320 wide, a body 120 wide at x = 300 moves from 240 to
    // 194.
    x = std::clamp(x, area.x() + kMargin, std::max(area.x() + kMargin, area.maxX() - kMargin - body.width));
    b.setFrame(Rect(x, b.arrowUp ? at.y : at.y - h, body.width, h));
    // Measured from the shifted frame, so the arrow still aims at the point: 300 - 194 gives 106
    // in that case, which drawRect then limits to 102.
    b.arrowX = at.x - x;
}

} // namespace

// ---- PopoverMenu

std::shared_ptr<PopoverMenu> PopoverMenu::show(View& in, Point at, const std::vector<std::string>& entries,
                                               PopoverMenuDelegate* delegate) {
    std::shared_ptr<PopoverMenu> m(new PopoverMenu);
    m->entries_ = entries;
    m->delegate_ = delegate;
    // The menu owns itself until dismiss(), so callers may ignore the returned pointer.
    m->self_ = m;
    m->showing_ = true;
    // The handlers below belong to views that the menu owns, so a strong pointer in them would
    // form a cycle.
    std::weak_ptr<PopoverMenu> weak = m;

    auto outside = std::make_shared<Outside>();
    outside->setFrame(in.bounds());
    outside->onTouch = [weak] {
        if (auto self = weak.lock()) self->dismiss(true);
    };
    m->outside_ = outside;
    // Added before the bubble so that it lies beneath it and leaves touches on the entries alone.
    in.addSubview(outside);

    const Font font = Font::systemFont(17);
    double w = 120;
    // The 32 is the label's inset of 16 on both sides. A widest text of 150 gives 182, a short one
    // stays at 120, and a view 320 wide caps the result at 308.
    for (auto& e : entries)
        w = std::max(w, measureText(e, font).width + 32);
    w = std::min(w, in.bounds().width() - 2 * kMargin);
    auto bubble = std::make_shared<Bubble>();
    place(*bubble, in, at, Size{w, kRowHeight * double(entries.size())});
    // Known only after place() has picked a side: the rows start at y = 10 under an upward arrow
    // and at 0 above a downward one.
    const Rect body = bubble->body();
    for (size_t i = 0; i < entries.size(); ++i) {
        auto row = std::make_shared<MenuRow>();
        row->setFrame(Rect(0, body.y() + kRowHeight * double(i), w, kRowHeight));
        row->label = std::make_shared<Label>(Rect(16, 0, w - 32, kRowHeight));
        row->label->setText(entries[i]);
        row->label->setFont(font);
        row->addSubview(row->label);
        // The line sits on the top edge of each row but the first, so it separates entries without
        // framing the list.
        if (i > 0) {
            auto line = std::make_shared<View>(Rect(0, 0, w, 0.5));
            line->setBackgroundColor(Color::rgb(200, 199, 204));
            row->addSubview(line);
        }
        const int index = int(i);
        row->onTap = [weak, index] {
            if (auto self = weak.lock()) self->choose(index);
        };
        m->rows_.push_back(row);
        bubble->addSubview(row);
    }
    m->bubble_ = bubble;
    in.addSubview(bubble);
    // The starting alpha is set outside any animation, so that the fade begins at 0 even if show()
    // is called inside one.
    View::performWithoutAnimation([&] { bubble->setAlpha(0); });
    View::animate(0.15, [&] { bubble->setAlpha(1); });
    return m;
}

PopoverMenu::~PopoverMenu() = default;

View* PopoverMenu::bubbleView() const {
    return bubble_.get();
}

View* PopoverMenu::entryView(int index) const {
    return index >= 0 && size_t(index) < rows_.size() ? rows_[size_t(index)].get() : nullptr;
}

void PopoverMenu::choose(int index) {
    // A second tap during the delay before closing is ignored, so one menu reports at most one
    // choice.
    if (!showing_ || chosen_) return;
    chosen_ = true;
    // The delegate or onSelect may dismiss the menu, which drops self_; this copy keeps rows_
    // valid for the lines after them.
    auto keep = self_;
    if (delegate_) delegate_->popoverMenuDidSelect(*this, index);
    if (onSelect) onSelect(index);
    // The chosen row shows for a moment before the menu goes.
    rows_[size_t(index)]->setBackgroundColor(Color::rgb(217, 217, 217));
    std::weak_ptr<PopoverMenu> weak = keep;
    // If the menu was already dismissed when this fires, the weak pointer is empty or dismiss()
    // returns at once.
    QTimer::singleShot(100, qApp, [weak] {
        if (auto self = weak.lock()) self->dismiss(true);
    });
}

void PopoverMenu::dismiss(bool animated) {
    if (!showing_) return;
    // Cleared first, so a call to dismiss() from the delegate ends at the check above.
    showing_ = false;
    // Holds the menu until the delegate has been told, as self_ may be the last other reference.
    auto keep = self_;
    self_.reset();
    // Removed at once, so the view beneath takes touches again while the bubble fades.
    outside_->removeFromSuperview();
    auto bubble = bubble_;
    // The completion holds the bubble itself, so the fade can finish after the menu is gone.
    View::animate(
        animated ? 0.15 : 0, [&] { bubble->setAlpha(0); }, [bubble](bool) { bubble->removeFromSuperview(); });
    if (delegate_) delegate_->popoverMenuDidDismiss(*this);
}

// ---- TipPopover

std::shared_ptr<TipPopover> TipPopover::show(View& in, Point at, const std::string& text, double seconds) {
    std::shared_ptr<TipPopover> t(new TipPopover);
    t->text_ = text;
    t->self_ = t;
    t->showing_ = true;
    std::weak_ptr<TipPopover> weak = t;
    auto label = std::make_shared<Label>();
    label->setText(text);
    label->setFont(Font::systemFont(14));
    label->setTextColor(Color::white());
    label->setNumberOfLines(0);
    label->setTextAlignment(TextAlignment::Center);
    // Leaves room for the margins and the 12 points of padding on each side: a view 320 wide
    // allows the full 240, one 200 wide allows 164.
    const double maxText = std::min(240.0, in.bounds().width() - 2 * kMargin - 24);
    const Size ts = label->sizeThatFits(Size{maxText, 0});
    auto bubble = std::make_shared<Bubble>();
    bubble->fill = Color::black().withAlpha(0.8);
    place(*bubble, in, at, Size{ts.width + 24, ts.height + 16});
    const Rect body = bubble->body();
    label->setFrame(Rect(12, body.y() + 8, ts.width, ts.height));
    bubble->addSubview(label);
    // The tip has no view catching outside touches, so the rest of the screen stays usable while
    // it shows.
    bubble->onTouch = [weak] {
        if (auto self = weak.lock()) self->hide(true);
    };
    t->bubble_ = bubble;
    in.addSubview(bubble);
    View::performWithoutAnimation([&] { bubble->setAlpha(0); });
    View::animate(0.2, [&] { bubble->setAlpha(1); });
    // With zero or a negative time the tip stays until it is touched or hide() is called.
    if (seconds > 0)
        QTimer::singleShot(int(seconds * 1000), qApp, [weak] {
            if (auto self = weak.lock()) self->hide(true);
        });
    return t;
}

TipPopover::~TipPopover() = default;

View* TipPopover::bubbleView() const {
    return bubble_.get();
}

void TipPopover::hide(bool animated) {
    if (!showing_) return;
    showing_ = false;
    // Same order as in PopoverMenu::dismiss: the flag first, then a local reference that lasts
    // through didHide.
    auto keep = self_;
    self_.reset();
    auto bubble = bubble_;
    View::animate(
        animated ? 0.2 : 0, [&] { bubble->setAlpha(0); }, [bubble](bool) { bubble->removeFromSuperview(); });
    if (auto f = didHide) f();
}

} // namespace ui

// Bar items, navigation bar, toolbar and tab bar.
#include <QPainter>
#include <algorithm>

#include "platform/ui/Bars.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewPrivate.h"

namespace ui {

// ---- items

BarButtonItem::BarButtonItem(const std::string& title, BarButtonItemStyle style, Action action)
    : title_(title), style_(style), action_(std::move(action)) {}
BarButtonItem::BarButtonItem(const Image& image, BarButtonItemStyle style, Action action)
    : image_(image), style_(style), action_(std::move(action)) {}
// A system item is turned into an ordinary title and style here, so itemView() needs no case for
// it. Words go through localized(), symbols do not. Done and Save take the Done style, which
// itemView() shows in bold.
BarButtonItem::BarButtonItem(BarButtonSystemItem item, Action action)
    : system_(true), systemItem_(item), action_(std::move(action)) {
    switch (item) {
    case BarButtonSystemItem::Done:
        title_ = localized("Done");
        style_ = BarButtonItemStyle::Done;
        break;
    case BarButtonSystemItem::Cancel:
        title_ = localized("Cancel");
        break;
    case BarButtonSystemItem::Edit:
        title_ = localized("Edit");
        break;
    case BarButtonSystemItem::Save:
        title_ = localized("Save");
        style_ = BarButtonItemStyle::Done;
        break;
    case BarButtonSystemItem::Add:
        title_ = "+";
        break;
    case BarButtonSystemItem::Search:
        title_ = localized("Search");
        break;
    case BarButtonSystemItem::Undo:
        title_ = localized("Undo");
        break;
    case BarButtonSystemItem::Redo:
        title_ = localized("Redo");
        break;
    case BarButtonSystemItem::Trash:
        title_ = localized("Delete");
        break;
    case BarButtonSystemItem::Refresh:
        title_ = "\u21BB";
        break;
    case BarButtonSystemItem::Stop:
        title_ = "\u2715";
        break;
    case BarButtonSystemItem::Play:
        title_ = "\u25B6";
        break;
    case BarButtonSystemItem::Pause:
        title_ = "\u2016";
        break;
    case BarButtonSystemItem::Reply:
        title_ = "\u21A9";
        break;
    case BarButtonSystemItem::Compose:
        title_ = "\u270E";
        break;
    case BarButtonSystemItem::Action:
        title_ = "\u2197";
        break;
    case BarButtonSystemItem::Camera:
        title_ = "\u25C9";
        break;
    case BarButtonSystemItem::Rewind:
        title_ = "\u23EA";
        break;
    case BarButtonSystemItem::FastForward:
        title_ = "\u23E9";
        break;
    case BarButtonSystemItem::Organize:
        title_ = "\u25A4";
        break;
    case BarButtonSystemItem::Bookmarks:
        title_ = "\u2606";
        break;
    // Spaces keep an empty title: Toolbar makes no view for them and only advances its position by
    // their width.
    case BarButtonSystemItem::FlexibleSpace:
    case BarButtonSystemItem::FixedSpace:
        break;
    }
}
BarButtonItem::BarButtonItem(std::shared_ptr<View> customView) : customView_(std::move(customView)) {}

// The observer is set by the bar that shows the item. An item without one just stores its new
// value, which is read when a bar builds its view.
void BarButtonItem::changed() {
    if (observer_) observer_();
}
void BarButtonItem::setTitle(const std::string& t) {
    title_ = t;
    changed();
}
void BarButtonItem::setImage(const Image& i) {
    image_ = i;
    changed();
}
void BarButtonItem::setStyle(BarButtonItemStyle s) {
    style_ = s;
    changed();
}
void BarButtonItem::setEnabled(bool on) {
    enabled_ = on;
    changed();
}
void BarButtonItem::setWidth(double w) {
    width_ = w;
    changed();
}
void BarButtonItem::setCustomView(std::shared_ptr<View> v) {
    customView_ = std::move(v);
    changed();
}
// A disabled item, or one without an action, ignores the call, so this holds for callers other
// than the bar's button too.
void BarButtonItem::trigger() {
    if (!enabled_ || !action_) return;
    auto a = action_; // the action may replace the item's action
    a();
}

void NavigationItem::setTitle(const std::string& t) {
    title_ = t;
    changed();
}
void NavigationItem::setTitleView(std::shared_ptr<View> v) {
    titleView_ = std::move(v);
    changed();
}
// A null item leaves the side empty, so the list holds no null from here. The unnamed flag has no
// effect.
void NavigationItem::setLeftBarButtonItem(BarButtonItemPtr item, bool) {
    left_.clear();
    if (item) left_.push_back(std::move(item));
    changed();
}
void NavigationItem::setRightBarButtonItem(BarButtonItemPtr item, bool) {
    right_.clear();
    if (item) right_.push_back(std::move(item));
    changed();
}
// The list is taken as it is. Its entries must not be null, as the bar that shows them reads
// through each one.
void NavigationItem::setLeftBarButtonItems(std::vector<BarButtonItemPtr> items, bool) {
    left_ = std::move(items);
    changed();
}
void NavigationItem::setRightBarButtonItems(std::vector<BarButtonItemPtr> items, bool) {
    right_ = std::move(items);
    changed();
}
void NavigationItem::setBackBarButtonItem(BarButtonItemPtr item) {
    back_ = std::move(item);
    changed();
}
void NavigationItem::setHidesBackButton(bool on, bool) {
    hidesBack_ = on;
    changed();
}

void TabBarItem::setTitle(const std::string& t) {
    title_ = t;
    changed();
}
void TabBarItem::setImage(const Image& i) {
    image_ = i;
    changed();
}
void TabBarItem::setSelectedImage(const Image& i) {
    selectedImage_ = i;
    changed();
}
void TabBarItem::setBadgeValue(const std::string& v) {
    badge_ = v;
    changed();
}
void TabBarItem::setEnabled(bool on) {
    enabled_ = on;
    changed();
}

// ---- shared bar look

namespace {

// The colours and background the three bars have in common. A background image, when set, is
// painted in place of barTint; tint goes to the buttons and not to the bar's own painting.
struct BarLook {
    Color barTint = Color::rgb(247, 247, 247);
    Color tint = Color::tint();
    Image background;
};

// Paints the bar's background and its hairline. The bars change look through Bar() and then ask
// for a repaint.
class BarPrivate : public ViewPrivate {
public:
    BarLook look;
    // True for the navigation bar, whose line lies at its lower edge; Toolbar and TabBar set it to
    // false in their constructors to have it at the top.
    bool hairlineAtBottom = true;
    void paintContent(QPainter& p) override {
        // Measured in pixels, not points, unlike the frames used in the layout code.
        const QRectF r(QPointF(0, 0), pixelSize());
        if (!look.background.isNull())
            drawImageIn(p, look.background, r, ContentMode::ScaleToFill);
        else
            p.fillRect(r, toQColor(look.barTint));
        const double y = hairlineAtBottom ? r.height() - 0.5 : 0;
        p.fillRect(QRectF(0, y, r.width(), 0.5 * scale() + 0.5), QColor(0, 0, 0, 60));
    }
};

// The cast is unchecked, so the view must have been constructed with a BarPrivate, as the three
// bar constructors do.
BarPrivate* Bar(const View* v) {
    return static_cast<BarPrivate*>(v->d());
}

// The view for an item: its custom view or a button that triggers it.
std::shared_ptr<View> itemView(const BarButtonItemPtr& item, const Color& tint) {
    // A custom view is handed back as it is: it keeps its own frame, gets no tint and no target,
    // so tapping it does not trigger the item through this function.
    if (item->customView()) {
        item->setShownView(item->customView().get());
        return item->customView();
    }
    auto b = std::make_shared<Button>(ButtonType::System);
    b->setTintColor(tint);
    if (!item->image().isNull())
        b->setImage(item->image());
    else
        b->setTitle(item->title());
    if (item->style() == BarButtonItemStyle::Done)
        b->setTitleFont(Font::boldSystemFont(17));
    else
        b->setTitleFont(Font::systemFont(17));
    b->setEnabled(item->isEnabled());
    b->setTag(item->tag());
    // The button must not keep its item alive. A tap after the item is gone finds an empty pointer
    // and does nothing.
    std::weak_ptr<BarButtonItem> weak = item;
    b->addTarget(
        [weak] {
            if (auto i = weak.lock()) i->trigger();
        },
        TouchUpInside);
    Size s = b->sizeThatFits({});
    // A width set on the item wins, even a small one. Otherwise the button is at least 30 wide, to
    // be easy to tap: a glyph measuring 14 gets 30, a word measuring 52 keeps 52.
    s.width = item->width() > 0 ? item->width() : std::max(s.width, 30.0);
    b->setFrame(Rect({0, 0}, {s.width, 30}));
    // The item gets a plain pointer; what keeps the button alive is the shared pointer returned
    // here, which the bar stores.
    item->setShownView(b.get());
    return b;
}

// Where a view draws across its bar, as (left, right): a bar button's title and image, any other
// view (a custom one) its whole frame.
std::pair<double, double> drawnSpan(const View& v, const std::vector<const View*>& barButtons) {
    const Rect f = v.frame();
    const auto* button = dynamic_cast<const Button*>(&v);
    if (!button || std::find(barButtons.begin(), barButtons.end(), &v) == barButtons.end())
        return {f.x(), f.maxX()};
    // The span starts inside out, so the first rectangle with a width sets both ends. A button at
    // 100, 30 wide, whose title lies at 10 with width 10 gives (110, 120). If neither title nor
    // image has a width, left stays beyond right and the whole frame is returned.
    double left = f.maxX(), right = f.x();
    for (const Rect& r : {button->titleRect(), button->imageRect()}) {
        if (r.width() <= 0) continue;
        left = std::min(left, f.x() + r.x());
        right = std::max(right, f.x() + r.maxX());
    }
    return left <= right ? std::make_pair(left, right) : std::make_pair(f.x(), f.maxX());
}

// The kind of system item counts only if the item was made as one, so isSystemItem() is tested
// first.
bool isSpace(const BarButtonItemPtr& i) {
    return i->isSystemItem() && (i->systemItem() == BarButtonSystemItem::FlexibleSpace ||
                                 i->systemItem() == BarButtonSystemItem::FixedSpace);
}

} // namespace

// ---- NavigationBar

namespace {
constexpr double kMaxBackWidth = 110;    // a back button never takes more of the bar
constexpr double kMinTitleSize = 12;     // a title shrinks to this size before it is wrapped or cut
constexpr double kTwoLineTitleSize = 15; // the largest size of a title on two lines: both fit the bar
} // namespace

// Held by a shared pointer so that the items' observers can keep a weak one and notice when the
// bar is gone. The item is a plain pointer that later calls read through, so it must stay alive
// until another item, or null, is shown.
struct NavigationBar::State {
    NavigationItem* item = nullptr;
    std::string backTitle;
    BarButtonItemPtr backItem;
    std::shared_ptr<Label> title;
    std::shared_ptr<View> titleView;
    std::shared_ptr<Button> back;
    std::string backText; // the back button's full title, before any shortening
    std::vector<std::shared_ptr<View>> left, right;
    std::vector<const View*> barButtons; // the buttons the bar made for its items (not custom views)
    Font titleFont = Font::boldSystemFont(17);
    Color titleColor = Color::black();
};

// The title label is made once and added before any button, so the buttons of later items lie over
// it. showItem() replaces the other views but only changes this label's text.
NavigationBar::NavigationBar() : View(std::make_unique<BarPrivate>()), s_(std::make_shared<State>()) {
    setFrame(Rect(0, 0, 320, 44));
    setAutoresizingMask(FlexibleWidth);
    s_->title = std::make_shared<Label>();
    s_->title->setFont(s_->titleFont);
    s_->title->setTextAlignment(TextAlignment::Center);
    // A title a little too wide for its place shrinks (down to 12 points) before it is cut: a name
    // with its number ("Carol Clark (01003)") stays whole beside the bar's buttons.
    s_->title->setAdjustsFontSizeToFitWidth(true);
    // The factor is relative to the 17 point font set above: 12 / 17 is about 0.71.
    s_->title->setMinimumScaleFactor(kMinTitleSize / 17);
    addSubview(s_->title);
}

// Throws away the views of the item shown before and builds new ones, even when it is the same
// item. Item observers and setTintColor() use this to refresh the bar by passing the stored
// arguments again. A null item leaves an empty bar.
void NavigationBar::showItem(NavigationItem* item, const std::string& backTitle, BarButtonItemPtr backItem) {
    auto& s = *s_;
    // Items of a navigation item no longer shown must stop refreshing this bar. For the same item
    // the observers are simply replaced further down.
    if (s.item && s.item != item) {
        for (auto& i : s.item->leftBarButtonItems())
            i->setObserver({});
        for (auto& i : s.item->rightBarButtonItems())
            i->setObserver({});
    }
    for (auto& v : s.left)
        v->removeFromSuperview();
    for (auto& v : s.right)
        v->removeFromSuperview();
    if (s.back) s.back->removeFromSuperview();
    if (s.titleView) s.titleView->removeFromSuperview();
    s.left.clear();
    s.right.clear();
    // These plain pointers point at buttons owned by left, right and back, so they are dropped
    // together with them.
    s.barButtons.clear();
    s.back.reset();
    s.titleView.reset();
    s.item = item;
    // On a refresh the argument is a reference to this very string, so backTitle must not be
    // cleared with the other fields above.
    s.backTitle = backTitle;
    s.backItem = backItem;
    const Color tint = Bar(this)->look.tint;
    if (item) {
        for (auto& i : item->leftBarButtonItems()) {
            s.left.push_back(itemView(i, tint));
            // Custom views are left out: layoutSubviews() keeps their height and drawnSpan()
            // counts their whole frame.
            if (!i->customView()) s.barButtons.push_back(s.left.back().get());
        }
        for (auto& i : item->rightBarButtonItems()) {
            s.right.push_back(itemView(i, tint));
            if (!i->customView()) s.barButtons.push_back(s.right.back().get());
        }
        // An item that changes (title, enabled) is shown again.
        std::weak_ptr<State> weak = s_;
        for (const auto& list : {item->leftBarButtonItems(), item->rightBarButtonItems()})
            for (auto& i : list)
                i->setObserver([this, weak] {
                    if (auto st = weak.lock()) showItem(st->item, st->backTitle, st->backItem);
                });
        // A back button appears only if the item has no left items of its own, there is a title to
        // go back to, and the item does not hide it.
        if (s.left.empty() && !backTitle.empty() && !item->hidesBackButton()) {
            auto b = std::make_shared<Button>(ButtonType::System);
            b->setTintColor(tint);
            // A title on the back item takes precedence over the title passed in. The full text is
            // kept because layoutSubviews() may shorten what the button shows and must be able to
            // return to it.
            s.backText = backItem && !backItem->title().empty() ? backItem->title() : backTitle;
            b->setTitle("\u2039 " + s.backText);
            b->setTitleFont(Font::systemFont(17));
            b->addTarget(
                [this] {
                    // onBack is read at the time of the tap, so it can be set or replaced after
                    // the item is shown.
                    if (onBack) onBack();
                },
                TouchUpInside);
            Size sz = b->sizeThatFits({});
            b->setFrame(Rect(0, 0, std::min(sz.width, kMaxBackWidth), 30));
            s.back = b;
            s.barButtons.push_back(b.get());
            addSubview(b);
        }
        for (auto& v : s.left)
            addSubview(v);
        for (auto& v : s.right)
            addSubview(v);
        s.titleView = item->titleView();
        if (s.titleView) addSubview(s.titleView);
        // With a title view the label is emptied rather than removed. Its measured width is then
        // 0, so it puts no pressure on the back button.
        s.title->setText(s.titleView ? std::string() : item->title());
    } else {
        s.title->setText({});
    }
    setNeedsLayout();
    // Laid out at once, so the frames are right when the caller gets control back.
    layoutSubviews();
}

// Works from the outside in: right items, then the back button's wording, then the left side, and
// last the title in the room that remains. It can run any number of times, as the back title and
// the title's font are set anew on each pass.
void NavigationBar::layoutSubviews() {
    auto& s = *s_;
    const double w = frame().width(), h = frame().height();
    // The bar's own buttons take a tap anywhere over the bar's height, as a finger on the bar's edge
    // means them; their titles stay centred where they were.
    auto heightOf = [&](const View* v) {
        return std::find(s.barButtons.begin(), s.barButtons.end(), v) != s.barButtons.end()
                   ? h
                   : v->frame().height();
    };
    // The right edge of the free space. The first right item is the outermost: on a bar 320 wide,
    // one of width 40 is placed at 272, and rx ends at 266 after the 6 point gap.
    double rx = w - 8;
    for (auto& v : s.right) {
        const Rect f = v->frame();
        rx -= f.width();
        v->setFrame(Rect(rx, (h - heightOf(v.get())) / 2, f.width(), heightOf(v.get())));
        rx -= 6;
    }
    double leftItems = 0;
    for (auto& v : s.left)
        leftItems += v->frame().width() + 6;
    // Measured with the full title font, not the font an earlier pass may have left on the label.
    const double needed = measureText(s.title->text(), s.titleFont).width;
    if (s.back) {
        // A long back title gives way before the title is cut: "Back", then the chevron alone.
        const std::vector<std::string> backs = {"\u2039 " + s.backText, "\u2039 " + localized("Back"),
                                                "\u2039"};
        // Takes the first wording that is shown whole and leaves room for the title. With rx at
        // 266 and a title 200 wide, a back button of 90 leaves 162 and one of 60 leaves 192, both
        // too little; a chevron of 15 leaves 237. If none fits, the chevron stays.
        for (size_t i = 0; i < backs.size(); ++i) {
            s.back->setTitle(backs[i]);
            const double natural = s.back->sizeThatFits({}).width;
            const double bw = std::min(natural, kMaxBackWidth);
            s.back->setFrame(Rect(0, 0, bw, h));
            const bool backWhole = natural <= kMaxBackWidth;
            // The 8 and 6 are the margin and gap that placeLeft() uses below; they must change
            // together. Without a title only the button's own width limit matters.
            if (backWhole && (s.title->text().empty() || needed <= rx - (8 + bw + 6 + leftItems))) break;
        }
    }
    double x = 8;
    auto placeLeft = [&](View* v) {
        const Rect f = v->frame();
        v->setFrame(Rect(x, (h - heightOf(v)) / 2, f.width(), heightOf(v)));
        x += f.width() + 6;
    };
    if (s.back) placeLeft(s.back.get());
    for (auto& v : s.left)
        placeLeft(v.get());
    // The title is centred on the bar when it fits between the sides, else in the space left: between
    // what the items draw, as a bar button's frame pads its title or glyph (a narrow one to 30 points
    // for taps), and the title may run under that padding (the buttons lie over it and keep the taps).
    const double side = std::max(x, w - rx);
    // Both sides reserve the larger margin, so the title's centre is the bar's centre. With x at
    // 60 and rx at 266 on a bar 320 wide, side is 60 and 200 points remain.
    const double tw = std::max(0.0, w - 2 * side);
    // A title view is centred with the size it has; it is not narrowed to the space between the
    // items.
    if (s.titleView) s.titleView->setCenter(Point{w / 2, h / 2});
    // The last pass may have left a smaller font on two lines, so the label goes back to one line
    // at full size before the fit is tested.
    s.title->setFont(s.titleFont);
    s.title->setTextColor(s.titleColor);
    s.title->setNumberOfLines(1);
    s.title->setAdjustsFontSizeToFitWidth(true);
    if (needed <= tw) {
        s.title->setFrame(Rect(side, 0, tw, h));
        return;
    }
    // Example: a left button framed from 8 to 38 that draws a glyph 10 wide in its middle ends at
    // 28, so the title may start at 32. Counting its frame and gap it would start at 44.
    double from = 8, to = w - 8;
    if (s.back) from = std::max(from, drawnSpan(*s.back, s.barButtons).second + 4);
    for (auto& v : s.left)
        from = std::max(from, drawnSpan(*v, s.barButtons).second + 4);
    for (auto& v : s.right)
        to = std::min(to, drawnSpan(*v, s.barButtons).first - 4);
    const double width = std::max(0.0, to - from);
    s.title->setFrame(Rect(from, 0, width, h));
    // Too wide for one line even at the smallest size: two lines, at the largest size that holds
    // every word and both lines, rather than a name cut short ("Bob Brown (01002)").
    if (measureText(s.title->text(), s.titleFont.withSize(kMinTitleSize)).width <= width) return;
    // A 17 point title font tries 15, 14.5 and so on down to 12. If no size passes, the label
    // keeps the one-line shrinking setup from above.
    for (double size = std::min(s.titleFont.pointSize, kTwoLineTitleSize); size >= kMinTitleSize;
         size -= 0.5) {
        const Font f = s.titleFont.withSize(size);
        // The size is rejected if a word is wider than the space, if the text needs more than two
        // lines, or if the lines are taller than the bar.
        const Size wrapped = measureText(s.title->text(), f, width);
        if (wrapped.width > width || wrapped.height > 2 * measureText("A", f).height || wrapped.height > h)
            continue;
        s.title->setFont(f);
        // The size found already fits, so the label must not scale it further.
        s.title->setAdjustsFontSizeToFitWidth(false);
        s.title->setNumberOfLines(2);
        return;
    }
}

void NavigationBar::setBarTintColor(const Color& c) {
    Bar(this)->look.barTint = c;
    setNeedsDisplay();
}
// The tint is given to each button when it is made, so the buttons are made again. A repaint would
// do for the bar's own colour.
void NavigationBar::setTintColor(const Color& c) {
    Bar(this)->look.tint = c;
    showItem(s_->item, s_->backTitle, s_->backItem);
}
Color NavigationBar::tintColor() const {
    return Bar(this)->look.tint;
}
// The font decides the title's width, and with it the back button's wording and the title's place,
// so everything is laid out again.
void NavigationBar::setTitleFont(const Font& f) {
    s_->titleFont = f;
    layoutSubviews();
}
// Stored as well as applied, because layoutSubviews() sets the label's colour from the state.
void NavigationBar::setTitleColor(const Color& c) {
    s_->titleColor = c;
    s_->title->setTextColor(c);
}
void NavigationBar::setBackgroundImage(const Image& image) {
    Bar(this)->look.background = image;
    setNeedsDisplay();
}
std::string NavigationBar::shownTitle() const {
    return s_->title->text();
}
// Null while no back button is shown. The pointer lasts only until the next showItem(), which a
// change to a shown item also causes.
Button* NavigationBar::backButton() const {
    return s_->back.get();
}
View* NavigationBar::titleView() const {
    return s_->titleView ? s_->titleView.get() : s_->title.get();
}

// ---- Toolbar

struct Toolbar::State {
    std::vector<BarButtonItemPtr> items;
    std::vector<std::shared_ptr<View>> views; // null for spaces
};

Toolbar::Toolbar() : View(std::make_unique<BarPrivate>()), s_(std::make_shared<State>()) {
    Bar(this)->hairlineAtBottom = false;
    setFrame(Rect(0, 0, 320, 44));
}
Toolbar::Toolbar(const Rect& frame) : Toolbar() {
    setFrame(frame);
}

std::vector<BarButtonItemPtr> Toolbar::items() const {
    return s_->items;
}

// The list comes by value, so the bar can pass its own stored items to build everything again, as
// the observers and setTintColor() do. Old observers are cleared before new ones are set, so an
// item in both lists ends up observed.
void Toolbar::setItems(std::vector<BarButtonItemPtr> items, bool) {
    for (auto& v : s_->views)
        if (v) v->removeFromSuperview();
    for (auto& i : s_->items)
        i->setObserver({});
    s_->items = std::move(items);
    s_->views.clear();
    std::weak_ptr<State> weakState = s_;
    for (auto& i : s_->items) {
        if (isSpace(i)) {
            s_->views.push_back(nullptr);
            continue;
        }
        auto v = itemView(i, Bar(this)->look.tint);
        s_->views.push_back(v);
        addSubview(v);
        i->setObserver([this, weakState] {
            if (auto st = weakState.lock()) setItems(st->items);
        });
    }
    layoutSubviews();
}

// The first pass adds up the fixed widths and counts the flexible spaces, the second places the
// views. Two buttons of 40 around one flexible space on a bar 320 wide leave 320 - 16 - 80 - 16 =
// 208 for the space; the second button then runs from 272 to 312, just inside the margin.
void Toolbar::layoutSubviews() {
    const double w = frame().width(), h = frame().height();
    const double pad = 8;
    double fixed = 0;
    int flexible = 0;
    for (size_t i = 0; i < s_->items.size(); ++i) {
        auto& it = s_->items[i];
        if (it->isSystemItem() && it->systemItem() == BarButtonSystemItem::FlexibleSpace)
            ++flexible;
        else if (s_->views[i])
            fixed += s_->views[i]->frame().width();
        else
            fixed += it->width();
    }
    // Spaces count as neighbours with gaps too. The test for an empty list is needed because
    // size() is unsigned and 0 - 1 would wrap to a huge number.
    const double gaps = s_->items.empty() ? 0 : 8.0 * (s_->items.size() - 1);
    // Several flexible spaces share the rest equally. When the items are too wide the share is 0,
    // and they run on past the right edge without shrinking.
    const double flexWidth = flexible ? std::max(0.0, (w - 2 * pad - fixed - gaps) / flexible) : 0;
    double x = pad;
    for (size_t i = 0; i < s_->items.size(); ++i) {
        auto& it = s_->items[i];
        if (!s_->views[i]) {
            // A null view means the item is one of the two spaces, so testing for the flexible
            // kind is enough here.
            x += (it->systemItem() == BarButtonSystemItem::FlexibleSpace ? flexWidth : it->width()) + 8;
            continue;
        }
        const Rect f = s_->views[i]->frame();
        s_->views[i]->setFrame(Rect(x, (h - f.height()) / 2, f.width(), f.height()));
        x += f.width() + 8;
    }
}

void Toolbar::setBarTintColor(const Color& c) {
    Bar(this)->look.barTint = c;
    setNeedsDisplay();
}
void Toolbar::setTintColor(const Color& c) {
    Bar(this)->look.tint = c;
    setItems(s_->items);
}
void Toolbar::setBackgroundImage(const Image& image) {
    Bar(this)->look.background = image;
    setNeedsDisplay();
}

// ---- TabBar

namespace {

// One item of a tab bar: image over title, badge at the top right.
class TabButton : public Control {
public:
    explicit TabButton(std::shared_ptr<TabBarItem> item) : item_(std::move(item)) {
        badge_ = std::make_shared<BadgeView>();
        addSubview(badge_);
    }
    // Reads the item afresh, so any change to it is shown by calling this again. The button's
    // frame must be set first, as the badge is placed from its width: 64 wide puts the badge's
    // centre at 48.
    void refresh(bool selected, const Color& tint) {
        selected_ = selected;
        tint_ = tint;
        badge_->setValue(item_->badgeValue());
        badge_->setCenter(Point{frame().width() / 2 + 16, 9});
        setEnabled(item_->isEnabled());
        setNeedsDisplay();
    }
    std::shared_ptr<TabBarItem> item_;

protected:
    void drawRect(GraphicsContext& gc, const Rect& r) override {
        const Color c = selected_ ? tint_ : Color::rgb(146, 146, 146);
        // A selected item without a selected image falls back to its normal one and is told apart
        // by the tint alone.
        Image img = selected_ && !item_->selectedImage().isNull() ? item_->selectedImage() : item_->image();
        if (!img.isNull()) {
            // A template: its shape in the item's colour, as the phone draws tab glyphs.
            Size s = img.size();
            // Each side is capped by itself, and the aspect-fit mode keeps the shape: an image of
            // 56 by 28 gets a box of 28 by 28 and is drawn 28 by 14 in it.
            s = {std::min(s.width, 28.0), std::min(s.height, 28.0)};
            gc.drawImage(img.tinted(c), Rect(r.midX() - s.width / 2, 3, s.width, s.height),
                         ContentMode::ScaleAspectFit);
        }
        // In a bar 49 high the title starts at 33, while the image ends at 31 at the latest, so
        // they do not touch.
        gc.drawText(item_->title(), Rect(0, r.height() - 16, r.width(), 14), Font::systemFont(10), c,
                    TextAlignment::Center);
    }

private:
    std::shared_ptr<BadgeView> badge_;
    bool selected_ = false;
    Color tint_;
};

} // namespace

// items and buttons have the same order and length. selected is an index into both, or -1 for
// none.
struct TabBar::State {
    std::vector<std::shared_ptr<TabBarItem>> items;
    std::vector<std::shared_ptr<TabButton>> buttons;
    int selected = -1;
};

TabBar::TabBar() : View(std::make_unique<BarPrivate>()), s_(std::make_shared<State>()) {
    Bar(this)->hairlineAtBottom = false;
    setFrame(Rect(0, 0, 320, 49));
}

// Makes one button per item. A tap only reports the index through onTap; whoever handles it has to
// set the selection.
void TabBar::setItems(std::vector<std::shared_ptr<TabBarItem>> items) {
    for (auto& b : s_->buttons)
        b->removeFromSuperview();
    for (auto& i : s_->items)
        i->setObserver({});
    s_->items = std::move(items);
    s_->buttons.clear();
    std::weak_ptr<State> weak = s_;
    for (size_t i = 0; i < s_->items.size(); ++i) {
        auto b = std::make_shared<TabButton>(s_->items[i]);
        // Copied into the handler, as the loop variable is gone by the time of a tap.
        const int index = int(i);
        b->addTarget(
            [this, weak, index] {
                if (weak.lock() && onTap) onTap(index);
            },
            TouchUpInside);
        s_->buttons.push_back(b);
        addSubview(b);
        // A changed item needs no new button here: layoutSubviews() refreshes the existing ones
        // from their items.
        s_->items[i]->setObserver([this, weak] {
            if (weak.lock()) layoutSubviews();
        });
    }
    // The selection is kept by position, not by item: index 1 stays selected even if another item
    // is there now, while index 3 in a list of two becomes none. The cast keeps -1 from being
    // compared as an unsigned number.
    if (s_->selected >= int(s_->items.size())) s_->selected = -1;
    layoutSubviews();
}

std::vector<std::shared_ptr<TabBarItem>> TabBar::items() const {
    return s_->items;
}
TabBarItem* TabBar::selectedItem() const {
    return s_->selected >= 0 ? s_->items[size_t(s_->selected)].get() : nullptr;
}
// An item that is not in the bar, or null, clears the selection.
void TabBar::setSelectedItem(const TabBarItem* item) {
    for (size_t i = 0; i < s_->items.size(); ++i)
        if (s_->items[i].get() == item) return setSelectedIndex(int(i));
    setSelectedIndex(-1);
}
// An index out of range also means none, so selectedItem() can use the stored one without a
// further check. onTap is not called.
void TabBar::setSelectedIndex(int index) {
    s_->selected = index >= 0 && size_t(index) < s_->items.size() ? index : -1;
    layoutSubviews();
}
int TabBar::selectedIndex() const {
    return s_->selected;
}
void TabBar::setBarTintColor(const Color& c) {
    Bar(this)->look.barTint = c;
    setNeedsDisplay();
}
// Unlike the other two bars, the buttons stay: the layout hands the new tint to each of them.
void TabBar::setTintColor(const Color& c) {
    Bar(this)->look.tint = c;
    layoutSubviews();
}
void TabBar::setBackgroundImage(const Image& image) {
    Bar(this)->look.background = image;
    setNeedsDisplay();
}
View* TabBar::itemView(int index) const {
    return index >= 0 && size_t(index) < s_->buttons.size() ? s_->buttons[size_t(index)].get() : nullptr;
}

// Splits the width evenly, so five items on 320 points get 64 each and the third starts at 128.
// The frame is set before refresh(), which places the badge by it. Selection, tint and item
// changes all come through here to reach the buttons.
void TabBar::layoutSubviews() {
    const size_t n = s_->buttons.size();
    if (!n) return;
    const double w = frame().width() / n;
    for (size_t i = 0; i < n; ++i) {
        s_->buttons[i]->setFrame(Rect(w * i, 0, w, frame().height()));
        s_->buttons[i]->refresh(int(i) == s_->selected, Bar(this)->look.tint);
    }
}

} // namespace ui

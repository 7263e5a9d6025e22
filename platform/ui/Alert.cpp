// Alerts, action sheets and pop-overs, drawn with the layer's own views over the screen.
#include "platform/ui/Alert.h"

#include <algorithm>

#include "platform/ui/Bars.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/ViewPrivate.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// The first view, depth first, that takes typed text.
View* firstTextInput(View* v) {
    // A hidden view hides its subviews too, so the whole branch is skipped and the keyboard cannot
    // go to a field nobody sees.
    if (!v || v->isHidden()) return nullptr;
    // A field that refuses the keyboard gives null here, so the caller's loop goes on to the next
    // sibling instead of ending the search at a field that cannot be typed in.
    if (dynamic_cast<TextField*>(v) || dynamic_cast<TextView*>(v))
        return v->canBecomeFirstResponder() ? v : nullptr;
    for (const auto& sub : v->subviews())
        if (View* found = firstTextInput(sub.get())) return found;
    return nullptr;
}

// Seconds for an alert or pop-over to appear and for alerts, sheets and pop-overs to go; a sheet
// slides in with its own 0.25.
constexpr double kFade = 0.2;

// The window alerts and sheets go into: above every other, shown while it holds something.
Window* alertWindow() {
    static Window* w = [] {
        auto* win = new Window(); // lives as long as the program: the screen widget owns its widget
        win->setWindowLevel(WindowLevelAlert);
        return win;
    }();
    return w;
}

// Call after overlays are added or removed. An empty window left showing would still lie above the
// application's own windows, and one left hidden would keep a new alert from being seen.
void refreshAlertWindow() {
    alertWindow()->setHidden(alertWindow()->subviews().empty());
}

// The owner is only compared as an address, never followed, so an entry may outlive the alert or
// sheet it tells of.
struct LogEntry {
    const void* owner;
    AlertRecord record;
};

std::vector<LogEntry>& logEntries() {
    static std::vector<LogEntry> v;
    return v;
}

// A new record carries -2 in dismissedWith while its alert or sheet is up. Past 200 entries the
// oldest is dropped, so the 201st showing pushes out the first.
void logShown(const void* owner, AlertRecord r) {
    auto& l = logEntries();
    l.push_back({owner, std::move(r)});
    if (l.size() > 200) l.erase(l.begin());
}

// Searches from the newest entry and takes the first one of this owner still at -2. An alert shown
// twice thus closes its latest record, and an old finished one at a reused address is left as it
// was. With no open record, after the log was cleared for example, nothing happens.
void logDismissed(const void* owner, int index) {
    auto& l = logEntries();
    for (auto it = l.rbegin(); it != l.rend(); ++it)
        if (it->owner == owner && it->record.dismissedWith == -2) {
            it->record.dismissedWith = index;
            return;
        }
}

std::vector<std::shared_ptr<AlertView>>& alertRegistry() {
    static auto& v = *new std::vector<std::shared_ptr<AlertView>>; // never destroyed after the application
    return v;
}

// Kept on the heap and never freed for the same reason as the alerts: a sheet still listed at exit
// must not be destroyed after the views it uses.
std::vector<std::shared_ptr<ActionSheet>>& sheetRegistry() {
    static auto& v = *new std::vector<std::shared_ptr<ActionSheet>>;
    return v;
}

// Drops the registry's strong reference, which may be the last one. A member function that calls
// this on itself must hold its own shared pointer first.
template <class T> void unregister(std::vector<std::shared_ptr<T>>& reg, const T* p) {
    reg.erase(std::remove_if(reg.begin(), reg.end(), [&](auto& x) { return x.get() == p; }), reg.end());
}

// A full-screen dimming view: taps on it go to `onTap`.
class Dimming : public View {
public:
    std::function<void()> onTap;
    // A touch that belongs to a view above, such as the panel or a button, does not count, so only
    // taps beside the content reach onTap. Alerts leave onTap unset, and a tap beside their box
    // does nothing.
    void touchesEnded(const std::vector<Touch>& t) override {
        if (!t.empty() && t.front().view == this && onTap) onTap();
    }
};

std::shared_ptr<Label> makeLabel(const std::string& text, const Font& font, double width,
                                 const Color& color) {
    auto l = std::make_shared<Label>();
    l->setText(text);
    l->setFont(font);
    l->setTextColor(color);
    l->setTextAlignment(TextAlignment::Center);
    // Zero lines means as many as the text needs, so the height below follows from wrapping at the
    // given width. The frame keeps the full width rather than the fitted one, or centring would
    // have no room to work in.
    l->setNumberOfLines(0);
    const Size s = l->sizeThatFits(Size{width, 0});
    l->setFrame(Rect(0, 0, width, s.height));
    return l;
}

// The message as labels: its lines together, but a line holding a word wider than the alert alone,
// so that only that line breaks inside words.
struct MessagePart {
    std::string text;
    bool breakAnywhere = false;
};
// With a narrow width, "Open this\nlongaddress\nthen return" gives three parts if "longaddress"
// alone is too wide: the first, the wide one marked breakAnywhere, and the last. Three ordinary
// lines would give a single part with its line breaks kept. An empty message gives no parts.
std::vector<MessagePart> messageParts(const std::string& message, const Font& font, double width) {
    std::vector<MessagePart> parts;
    size_t start = 0;
    // The end is included on purpose: for "a\n" the second round starts at 2, equal to the size,
    // and keeps the empty last line. After that round start is 3 and the loop ends.
    while (start <= message.size() && !message.empty()) {
        size_t end = message.find('\n', start);
        if (end == std::string::npos) end = message.size();
        const std::string line = message.substr(start, end - start);
        bool wide = false;
        // Measures word by word, split at spaces, and stops at the first word that is too wide. A
        // long line of short words is not wide, since it can wrap between them.
        for (size_t w = 0; w < line.size() && !wide;) {
            const size_t next = std::min(line.find(' ', w), line.size());
            wide = measureText(line.substr(w, next - w), font).width > width;
            w = next + 1;
        }
        // A new part begins for a wide line, for the first line, and for the line after a wide
        // one, so that ordinary text never joins a label that breaks inside words.
        if (wide || parts.empty() || parts.back().breakAnywhere) {
            parts.push_back({line, wide});
        } else {
            parts.back().text += "\n" + line;
        }
        start = end + 1;
    }
    return parts;
}

std::shared_ptr<View> hairline(const Rect& r) {
    auto v = std::make_shared<View>(r);
    v->setBackgroundColor(Color::rgb(200, 199, 204));
    // The line is laid over the top edge of a button; without this it would take the taps that
    // land on it.
    v->setUserInteractionEnabled(false);
    return v;
}

// The unanimated case takes the same path with a duration of zero, so removal, the window's
// refresh and done come in the same order either way. The closures hold the view until it has left
// the window.
void fadeOutAndRemove(const std::shared_ptr<View>& v, bool animated, std::function<void()> done) {
    View::animate(
        animated ? kFade : 0, [v] { v->setAlpha(0); },
        [v, done](bool) {
            v->removeFromSuperview();
            // Must follow the removal: before it the window still holds this view and would stay
            // shown.
            refreshAlertWindow();
            if (done) done();
        });
}

} // namespace

// Gives copies without the owners, so a caller may keep the list while alerts come and go.
std::vector<AlertRecord> alertLog() {
    std::vector<AlertRecord> out;
    for (auto& e : logEntries())
        out.push_back(e.record);
    return out;
}

void clearAlertLog() {
    logEntries().clear();
}

// ---- AlertView

AlertView::AlertView(const std::string& title, const std::string& message, AlertViewDelegate* delegate,
                     const std::string& cancelButtonTitle, const std::vector<std::string>& otherButtonTitles)
    : title_(title), message_(message), delegate_(delegate) {
    // The cancel button goes in first, so with a cancel title it has index 0 and the others start
    // at 1. An empty title adds no button and leaves cancel_ at its initial value.
    if (!cancelButtonTitle.empty()) cancel_ = addButtonWithTitle(cancelButtonTitle);
    for (auto& t : otherButtonTitles)
        addButtonWithTitle(t);
}

std::shared_ptr<AlertView> AlertView::create(const std::string& title, const std::string& message,
                                             AlertViewDelegate* delegate,
                                             const std::string& cancelButtonTitle,
                                             const std::vector<std::string>& otherButtonTitles) {
    return std::make_shared<AlertView>(title, message, delegate, cancelButtonTitle, otherButtonTitles);
}

AlertView::~AlertView() {
    // The window may still hold the overlay, and its buttons keep a plain pointer to this alert.
    // Taking it off the screen here keeps a later tap from reaching a destroyed object.
    if (overlay_) overlay_->removeFromSuperview();
}

void AlertView::setTitle(const std::string& t) {
    title_ = t;
    if (visible_) build();
}
void AlertView::setMessage(const std::string& m) {
    message_ = m;
    if (visible_) build();
}

// Replaces all the fields, so text typed before is lost. The new ones enter the box at the next
// build(), which makes the style something to set before show().
void AlertView::setAlertViewStyle(AlertViewStyle s) {
    style_ = s;
    fields_.clear();
    // Login and password takes two fields, of which only the second, i == 1, hides its text; the
    // other two input styles take one.
    const int n = s == AlertViewStyle::Default ? 0 : s == AlertViewStyle::LoginAndPasswordInput ? 2 : 1;
    for (int i = 0; i < n; ++i) {
        auto f = std::make_shared<TextField>();
        f->setBorderStyle(TextBorderStyle::Line);
        f->setFont(Font::systemFont(13));
        f->setSecureTextEntry(s == AlertViewStyle::SecureTextInput ||
                              (s == AlertViewStyle::LoginAndPasswordInput && i == 1));
        std::weak_ptr<AlertView> weak = weak_from_this();
        AlertView* self = this;
        // Each edit asks the delegate again whether the first other button may be pressed, so the
        // button follows the text as it is typed.
        f->addTarget(
            [weak, self] {
                if (weak.lock() || weak.expired()) self->refreshFirstOther();
            },
            EditingChanged);
        // The index is captured by value, since returnInField needs to know which field the Return
        // came from.
        f->addTarget(
            [weak, self, i] {
                if (auto keep = weak.lock()) self->returnInField(size_t(i));
            },
            EditingDidEndOnExit);
        fields_.push_back(f);
    }
}

void AlertView::setContentView(std::shared_ptr<View> content) {
    content_ = std::move(content);
    if (visible_) build();
}

TextField* AlertView::textFieldAtIndex(size_t index) const {
    return index < fields_.size() ? fields_[index].get() : nullptr;
}

int AlertView::addButtonWithTitle(const std::string& title) {
    buttons_.push_back(title);
    return int(buttons_.size()) - 1;
}

std::string AlertView::buttonTitleAtIndex(int index) const {
    return index >= 0 && index < int(buttons_.size()) ? buttons_[size_t(index)] : std::string();
}

// With cancel at 0 and two more buttons this is 1; with only a cancel button, or none at all, it
// is -1. Callers must check for that before using it as an index.
int AlertView::firstOtherButtonIndex() const {
    for (int i = 0; i < int(buttons_.size()); ++i)
        if (i != cancel_) return i;
    return -1;
}

// Null unless the alert is up, because buttonViews_ still holds the old views after a dismissal. A
// button added since the last build() has no view yet and gives null too.
View* AlertView::buttonView(int index) const {
    return visible_ && index >= 0 && index < int(buttonViews_.size()) ? buttonViews_[size_t(index)].get()
                                                                      : nullptr;
}

View* AlertView::boxView() const {
    return visible_ ? box_.get() : nullptr;
}

// Makes the whole overlay anew from the current title, message, fields and buttons, so it also
// serves to update a shown alert. The fields and the content view are the same objects each time,
// and what was typed in them stays. y runs down the box as the next free line: without a title, a
// 16-point message and two buttons take it from 19 to 35, 47 and 91, the box's height.
void AlertView::build() {
    if (overlay_) overlay_->removeFromSuperview();
    const Rect screen = alertWindow()->bounds();
    auto dim = std::make_shared<Dimming>();
    dim->setFrame(screen);
    dim->setBackgroundColor(Color::black().withAlpha(0.4));
    overlay_ = dim;

    // The inner width is the box less 16 on each side: 270 - 32 = 238.
    const double w = 270, inner = 238;
    auto box = std::make_shared<View>(Rect(0, 0, w, 0));
    box->setBackgroundColor(Color::white(0.97));
    box->setCornerRadius(7);
    box->setClipsToBounds(true);
    double y = 19;
    if (!title_.empty()) {
        auto t = makeLabel(title_, Font::boldSystemFont(17), inner, Color::black());
        t->setFrame(Rect(16, y, inner, t->frame().height()));
        box->addSubview(t);
        y = t->frame().maxY() + 4;
    }
    for (const auto& part : messageParts(message_, Font::systemFont(13), inner)) {
        auto m = makeLabel(part.text, Font::systemFont(13), inner, Color::black());
        if (part.breakAnywhere) {
            // A word wider than the alert (an address to open by hand) is broken, never cut short.
            m->setLineBreakMode(LineBreakMode::CharWrap);
            // makeLabel measured the text with ordinary wrapping, so the height has to be taken
            // again now that lines break at characters.
            m->setFrame(Rect(0, 0, inner, m->sizeThatFits(Size{inner, 0}).height));
        }
        m->setFrame(Rect(16, y, inner, m->frame().height()));
        box->addSubview(m);
        y = m->frame().maxY();
    }
    y += 12;
    // Fields are 28 high and placed 30 apart, which leaves 2 between them; two fields take 60, and
    // the 8 added after the loop sets them off from what follows.
    for (auto& f : fields_) {
        f->setFrame(Rect(16, y, inner, 28));
        box->addSubview(f);
        y += 30;
    }
    if (!fields_.empty()) y += 8;
    if (content_) {
        // The content keeps its own height but is made 238 wide, so its height must be set before
        // the alert is built.
        content_->setFrame(Rect(16, y, inner, content_->frame().height()));
        box->addSubview(content_);
        y += content_->frame().height() + 12;
    }
    // Filled by button index, not by place on the screen, so that buttonView() and
    // refreshFirstOther() find the right view even when the cancel button is drawn last.
    buttonViews_.assign(buttons_.size(), nullptr);
    auto makeButton = [&](int i, const Rect& r) {
        auto b = std::make_shared<Button>(ButtonType::System);
        b->setTitle(buttons_[size_t(i)]);
        b->setTitleFont(i == cancel_ ? Font::boldSystemFont(17) : Font::systemFont(17));
        std::weak_ptr<AlertView> weak = weak_from_this();
        AlertView* self = this;
        b->addTarget(
            [weak, self, i] {
                // The click can end with the registry letting go of the alert; this reference
                // holds it until the button's handler returns.
                auto keep = weak.lock();
                self->click(i);
            },
            TouchUpInside);
        b->setFrame(r);
        box->addSubview(b);
        box->addSubview(hairline(Rect(r.x(), r.y(), r.width(), 0.5)));
        buttonViews_[size_t(i)] = b;
    };
    if (buttons_.size() == 2) {
        // Side by side; the cancel button on the left.
        const int leftIndex = cancel_ == 1 ? 1 : 0;
        makeButton(leftIndex, Rect(0, y, w / 2, 44));
        makeButton(1 - leftIndex, Rect(w / 2, y, w / 2, 44));
        box->addSubview(hairline(Rect(w / 2, y, 0.5, 44)));
        y += 44;
    } else {
        // Stacked; the cancel button last.
        for (int i = 0; i < int(buttons_.size()); ++i)
            if (i != cancel_) {
                makeButton(i, Rect(0, y, w, 44));
                y += 44;
            }
        // The range check covers both an alert without a cancel button and an index beyond the
        // buttons there are.
        if (cancel_ >= 0 && cancel_ < int(buttons_.size())) {
            makeButton(cancel_, Rect(0, y, w, 44));
            y += 44;
        }
    }
    // Only now is the height known; the box began with none.
    box->setFrame(Rect(0, 0, w, y));
    // With fields the box sits 60 higher, which leaves room below for the keyboard they bring up.
    box->setCenter(Point{screen.width() / 2, screen.height() / 2 - (fields_.empty() ? 0 : 60)});
    overlay_->addSubview(box);
    box_ = box;
    // Needs the button views made above, and sets the button's state before the overlay is put on
    // the screen.
    refreshFirstOther();
    alertWindow()->addSubview(overlay_);
}

// In a login alert, Return in field 0 moves to field 1, and Return in field 1 answers the alert.
void AlertView::returnInField(size_t index) {
    if (!visible_) return;
    if (index + 1 < fields_.size()) {
        fields_[index + 1]->becomeFirstResponder();
        return;
    }
    // Return in the last field answers as its first other button would, when that is enabled.
    const int first = firstOtherButtonIndex();
    // Asks the delegate the same question that sets the button's state, so Return cannot give an
    // answer that the disabled button would refuse. With no other button, Return does nothing.
    if (first < 0 || (delegate_ && !delegate_->shouldEnableFirstOtherButton(*this))) return;
    click(first);
}

void AlertView::refreshFirstOther() {
    const int first = firstOtherButtonIndex();
    // There may be no view for the button: before the first build() the list is empty, and a
    // button added afterwards lies beyond its end.
    if (first < 0 || first >= int(buttonViews_.size()) || !buttonViews_[size_t(first)]) return;
    const bool on = !delegate_ || delegate_->shouldEnableFirstOtherButton(*this);
    // The cast holds because build() puts nothing but Button objects into buttonViews_.
    static_cast<Button*>(buttonViews_[size_t(first)].get())->setEnabled(on);
}

void AlertView::show() {
    if (visible_) return;
    auto self = weak_from_this().lock();
    // The registry owns the alert while it is up, so the caller need not keep it. An alert not
    // held by a shared pointer is shown all the same, but visibleAlerts() does not list it.
    if (self) alertRegistry().push_back(self);
    visible_ = true;
    // Called before build(), so changes the delegate makes here, to the buttons too, are in the
    // box from the start.
    if (delegate_) delegate_->willPresentAlertView(*this);
    build();
    refreshAlertWindow();
    logShown(this, AlertRecord{"alert", title_, message_, buttons_, tag_, -2});
    overlay_->setAlpha(0);
    // The alert may be dismissed or gone before the fade ends, so the end of it holds only a weak
    // reference and checks visible_ before telling the delegate.
    std::weak_ptr<AlertView> weak = self;
    View::animate(
        kFade, [o = overlay_] { o->setAlpha(1); },
        [weak](bool) {
            auto a = weak.lock();
            if (a && a->visible_ && a->delegate_) a->delegate_->didPresentAlertView(*a);
        });
    // Its first field takes the keyboard, its own or one of its content's (a password form).
    if (View* field = !fields_.empty() ? fields_.front().get() : firstTextInput(content_.get()))
        field->becomeFirstResponder();
}

// The delegate hears first, then onClick, then the alert is dismissed. If either of them dismisses
// the alert itself, the last call finds visible_ false and returns, and the index they gave
// stands.
void AlertView::click(int index) {
    if (!visible_) return;
    auto keep = weak_from_this().lock();
    if (delegate_) delegate_->clickedButtonAtIndex(*this, index);
    if (onClick) onClick(index);
    dismissWithClickedButtonIndex(index, true);
}

// Answers as a tap on the cancel button would. False means that nothing was done: the alert is not
// up or has no cancel button to press.
bool AlertView::cancelByUser() {
    if (!visible_ || cancel_ < 0 || cancel_ >= numberOfButtons()) return false;
    click(cancel_);
    return true;
}

// Only an alert with a single button has an unmistakable answer, index 0; with two or more this
// does nothing and returns false.
bool AlertView::returnByUser() {
    if (!visible_ || numberOfButtons() != 1) return false;
    click(0);
    return true;
}

void AlertView::dismissWithClickedButtonIndex(int index, bool animated) {
    if (!visible_) return;
    // Taken before unregister(), which may drop the last other reference while this function still
    // uses the members.
    auto keep = weak_from_this().lock();
    // Cleared before any delegate call, so a delegate that dismisses the alert again from inside
    // one gets an immediate return and not a second round of calls.
    visible_ = false;
    for (auto& f : fields_)
        if (f->isFirstResponder()) f->resignFirstResponder();
    if (delegate_) delegate_->willDismissWithButtonIndex(*this, index);
    logDismissed(this, index);
    unregister(alertRegistry(), this);
    auto overlay = overlay_;
    std::weak_ptr<AlertView> weak = keep;
    AlertView* raw = this;
    fadeOutAndRemove(overlay, animated, [weak, raw, index, keep] {
        // keep holds the alert until the delegate heard of the end.
        if (raw->delegate_) raw->delegate_->didDismissWithButtonIndex(*raw, index);
    });
}

// Returns a copy, so a caller can dismiss alerts while going through it, although each dismissal
// changes the registry.
std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() {
    return alertRegistry();
}

// Ties the alert to the object that showed it: when that goes, so does the alert. presenterTie_
// holds one tie, so a second call takes the place of the first.
void AlertView::setPresenter(const Object& presenter) {
    std::weak_ptr<AlertView> weak = weak_from_this();
    AlertView* raw = this;
    presenterTie_ = presenter.whenGone([weak, raw] {
        auto keep = weak.lock();
        if (!keep && !weak.expired()) return;
        // Both are cleared before the dismissal, which would otherwise call a delegate that may
        // have gone with the presenter. The alert leaves without telling anyone, and the log
        // records the cancel index.
        raw->delegate_ = {};
        raw->onClick = nullptr;
        raw->dismissWithClickedButtonIndex(raw->cancel_, false);
    });
}

// ---- ActionSheet

ActionSheet::ActionSheet(const std::string& title, ActionSheetDelegate* delegate,
                         const std::string& cancelButtonTitle, const std::string& destructiveButtonTitle,
                         const std::vector<std::string>& otherButtonTitles)
    : title_(title), delegate_(delegate) {
    // The order sets the indices: with "Delete", "Copy" and "Cancel" the destructive button is 0,
    // the other 1 and cancel 2. An alert differs in that its cancel button comes first.
    if (!destructiveButtonTitle.empty()) destructive_ = addButtonWithTitle(destructiveButtonTitle);
    for (auto& t : otherButtonTitles)
        addButtonWithTitle(t);
    if (!cancelButtonTitle.empty()) cancel_ = addButtonWithTitle(cancelButtonTitle);
}

std::shared_ptr<ActionSheet> ActionSheet::create(const std::string& title, ActionSheetDelegate* delegate,
                                                 const std::string& cancelButtonTitle,
                                                 const std::string& destructiveButtonTitle,
                                                 const std::vector<std::string>& otherButtonTitles) {
    return std::make_shared<ActionSheet>(title, delegate, cancelButtonTitle, destructiveButtonTitle,
                                         otherButtonTitles);
}

ActionSheet::~ActionSheet() {
    if (overlay_) overlay_->removeFromSuperview();
}

int ActionSheet::addButtonWithTitle(const std::string& title) {
    buttons_.push_back(title);
    return int(buttons_.size()) - 1;
}

std::string ActionSheet::buttonTitleAtIndex(int index) const {
    return index >= 0 && index < int(buttons_.size()) ? buttons_[size_t(index)] : std::string();
}

// Passes over both the cancel and the destructive button; -1 when there is no third kind.
int ActionSheet::firstOtherButtonIndex() const {
    for (int i = 0; i < int(buttons_.size()); ++i)
        if (i != cancel_ && i != destructive_) return i;
    return -1;
}

View* ActionSheet::buttonView(int index) const {
    return visible_ && index >= 0 && index < int(buttonViews_.size()) ? buttonViews_[size_t(index)].get()
                                                                      : nullptr;
}

// The view given is not used: a sheet always spans the bottom of the alert window. As with an
// alert, it is registered and marked visible before the delegate is told, and built after, so the
// delegate can still change it.
void ActionSheet::showInView(View*) {
    if (visible_) return;
    auto self = weak_from_this().lock();
    if (self) sheetRegistry().push_back(self);
    visible_ = true;
    if (delegate_) delegate_->willPresentActionSheet(*this);

    const Rect screen = alertWindow()->bounds();
    auto dim = std::make_shared<Dimming>();
    dim->setFrame(screen);
    dim->setBackgroundColor(Color::black().withAlpha(0.4));
    std::weak_ptr<ActionSheet> weak = self;
    ActionSheet* raw = this;
    dim->onTap = [weak, raw] {
        auto keep = weak.lock();
        // A tap beside the panel counts as the cancel button; a sheet without one stays up.
        if (raw->cancel_ >= 0) raw->click(raw->cancel_);
    };
    overlay_ = dim;

    const double w = screen.width() - 16;
    auto panel = std::make_shared<View>();
    double y = 0;
    auto group = std::make_shared<View>();
    group->setBackgroundColor(Color::white(0.97));
    group->setCornerRadius(4);
    group->setClipsToBounds(true);
    if (!title_.empty()) {
        auto t = makeLabel(title_, Font::systemFont(13), w - 32, Color::rgb(143, 142, 148));
        t->setFrame(Rect(16, 14, w - 32, t->frame().height()));
        group->addSubview(t);
        y = t->frame().maxY() + 14;
    }
    if (content_) {
        // Full width: pickers and toolbars fill the sheet as they do the screen's bottom.
        content_->setFrame(Rect(0, y, w, content_->frame().height()));
        group->addSubview(content_);
        y += content_->frame().height();
    }
    buttonViews_.assign(buttons_.size(), nullptr);
    auto makeButton = [&](int i, View* into, double top) {
        auto b = std::make_shared<Button>(ButtonType::System);
        b->setTitle(buttons_[size_t(i)]);
        b->setTitleFont(i == cancel_ ? Font::boldSystemFont(20) : Font::systemFont(20));
        if (i == destructive_) b->setTitleColor(Color::rgb(255, 59, 48));
        b->addTarget(
            [weak, raw, i] {
                auto keep = weak.lock();
                raw->click(i);
            },
            TouchUpInside);
        b->setFrame(Rect(0, top, w, 44));
        into->addSubview(b);
        // A row at the top of its group needs no line above it. That is the first item when there
        // is neither title nor content, and always the cancel button, which has a group of its
        // own.
        if (top > 0) into->addSubview(hairline(Rect(0, top, w, 0.5)));
        buttonViews_[size_t(i)] = b;
    };
    for (int i = 0; i < int(buttons_.size()); ++i)
        if (i != cancel_) {
            makeButton(i, group.get(), y);
            y += 44;
        }
    group->setFrame(Rect(0, 0, w, y));
    // Taller than the window, the items scroll above a cancel button that stays in view; a shorter
    // sheet does not scroll, so a picker inside keeps its drags.
    const double room = std::max(44.0, screen.height() - 16 - (cancel_ >= 0 ? 52 : 0));
    if (y > room) {
        auto scroller = std::make_shared<ScrollView>(Rect(0, 0, w, room));
        scroller->setContentSize(Size{w, y});
        scroller->setBackgroundColor(group->backgroundColor());
        scroller->setCornerRadius(4);
        scroller->setClipsToBounds(true);
        scroller->addSubview(group);
        panel->addSubview(scroller);
        // From here y is the visible height, not the height of the items, since the cancel button
        // and the panel are placed by it.
        y = room;
    } else {
        panel->addSubview(group);
    }
    double total = y;
    if (cancel_ >= 0) {
        auto c = std::make_shared<View>(Rect(0, y + 8, w, 44));
        c->setBackgroundColor(Color::white());
        c->setCornerRadius(4);
        c->setClipsToBounds(true);
        makeButton(cancel_, c.get(), 0);
        panel->addSubview(c);
        total = y + 52;
    }
    panel->setFrame(Rect(8, screen.height() - total - 8, w, total));
    overlay_->addSubview(panel);
    alertWindow()->addSubview(overlay_);
    refreshAlertWindow();
    logShown(this, AlertRecord{"sheet", title_, {}, buttons_, tag_, -2});
    const Rect final = panel->frame();
    // The starting state must apply at once even if the caller is inside an animation of its own.
    // Moving down by total + 8 puts the panel's top exactly at the screen's bottom: with 480 and a
    // total of 200, it starts at 480 and slides up to 272.
    View::performWithoutAnimation([&] {
        panel->setFrame(final.offsetBy(0, total + 8));
        overlay_->setAlpha(0);
    });
    View::animate(
        0.25,
        [panel, final, o = overlay_] {
            panel->setFrame(final);
            o->setAlpha(1);
        },
        [weak](bool) {
            auto s = weak.lock();
            if (s && s->visible_ && s->delegate_) s->delegate_->didPresentActionSheet(*s);
        });
}

// A missing item is no obstacle, since showInView() does not use the view; wherever it is shown
// from, the sheet looks the same.
void ActionSheet::showFromBarButtonItem(BarButtonItem* item, bool) {
    showInView(item ? item->shownView() : nullptr);
}
void ActionSheet::showFromRect(const Rect&, View* inView, bool) {
    showInView(inView);
}

// The same order as for an alert: delegate, onClick, dismissal, with the last doing nothing if one
// of the first two already dismissed the sheet.
void ActionSheet::click(int index) {
    if (!visible_) return;
    auto keep = weak_from_this().lock();
    if (delegate_) delegate_->clickedButtonAtIndex(*this, index);
    if (onClick) onClick(index);
    dismissWithClickedButtonIndex(index, true);
}

void ActionSheet::setPresenter(const Object& presenter) {
    std::weak_ptr<ActionSheet> weak = weak_from_this();
    ActionSheet* raw = this;
    presenterTie_ = presenter.whenGone([weak, raw] {
        auto keep = weak.lock();
        if (!keep && !weak.expired()) return;
        // Cleared first for the same reason as in an alert: the dismissal below must not call back
        // into what went with the presenter.
        raw->delegate_ = {};
        raw->onClick = nullptr;
        raw->dismissWithClickedButtonIndex(raw->cancelButtonIndex(), false);
    });
}

bool ActionSheet::cancelByUser() {
    if (!visible_) return false;
    if (cancel_ < 0 || cancel_ >= numberOfButtons()) {
        // A sheet without a cancel button can be left only if onLeave is set, and it is onLeave
        // that decides what happens; the sheet is not dismissed here. True still tells the caller
        // that the request was taken.
        if (!onLeave) return false;
        auto keep = weak_from_this().lock();
        onLeave();
        return true;
    }
    click(cancel_);
    return true;
}

void ActionSheet::dismissWithClickedButtonIndex(int index, bool animated) {
    if (!visible_) return;
    // The reference also goes into the closure below, so the sheet lives until its delegate has
    // heard that the fade is over.
    auto keep = weak_from_this().lock();
    visible_ = false;
    if (delegate_) delegate_->willDismissWithButtonIndex(*this, index);
    logDismissed(this, index);
    unregister(sheetRegistry(), this);
    ActionSheet* raw = this;
    fadeOutAndRemove(overlay_, animated, [raw, index, keep] {
        if (raw->delegate_) raw->delegate_->didDismissWithButtonIndex(*raw, index);
    });
}

std::vector<std::shared_ptr<ActionSheet>> ActionSheet::visibleSheets() {
    return sheetRegistry();
}

// ---- PopoverController

namespace {

// Held weakly: a pop-over goes with its owner, shown or not.
std::vector<std::weak_ptr<PopoverController>>& popoverRegistry() {
    static std::vector<std::weak_ptr<PopoverController>> registry;
    return registry;
}

// The panel's outline with an arrow on one side.
class PopoverPanel : public View {
public:
    PopoverArrowDirection arrow = PopoverArrowUp;
    double arrowAt = 0; // along the side, in the panel's coordinates
    static constexpr double kArrow = 12;

protected:
    // Takes the rectangle as the whole panel and gives 12 points of its height to the arrow, above
    // or below the body. Any other direction draws the body alone over all of it.
    void drawRect(GraphicsContext& gc, const Rect& r) override {
        Rect body = r;
        std::vector<Point> tip;
        switch (arrow) {
        case PopoverArrowUp:
            body = Rect(0, kArrow, r.width(), r.height() - kArrow);
            tip = {{arrowAt - kArrow, kArrow}, {arrowAt, 0}, {arrowAt + kArrow, kArrow}};
            break;
        case PopoverArrowDown:
            body = Rect(0, 0, r.width(), r.height() - kArrow);
            tip = {{arrowAt - kArrow, body.maxY()}, {arrowAt, r.height()}, {arrowAt + kArrow, body.maxY()}};
            break;
        default:
            break;
        }
        gc.setFillColor(Color::white(0.98));
        gc.fillRoundedRect(body, 8);
        if (!tip.empty()) gc.fillPolygon(tip);
        gc.setStrokeColor(Color::rgb(180, 180, 180));
        gc.strokeRoundedRect(body, 8);
    }
};

} // namespace

PopoverController::PopoverController(std::shared_ptr<ViewController> content)
    : content_(std::move(content)) {}

PopoverController::~PopoverController() {
    // The overlay's tap handler holds a plain pointer to this controller, so the overlay must not
    // stay on the screen after it.
    if (overlay_) overlay_->removeFromSuperview();
}

void PopoverController::setContentViewController(std::shared_ptr<ViewController> vc) {
    const bool wasVisible = visible_;
    // Dismissed while content_ is still the old controller, so that it is the old one that hears
    // its view disappear. The new content is not shown until the pop-over is presented again.
    if (wasVisible) dismissPopoverAnimated(false);
    content_ = std::move(vc);
}

void PopoverController::setPopoverContentSize(Size s, bool) {
    // Read only when the pop-over is presented; one already on the screen keeps its size.
    size_ = s;
}

void PopoverController::presentPopoverFromRect(const Rect& rect, View* inView, unsigned arrows,
                                               bool animated) {
    if (!content_ || !inView) return;
    // Presenting again moves the pop-over: the old overlay goes at once, and since this is not the
    // user's doing the delegate is not told.
    if (visible_) dismissPopoverAnimated(false);
    View* host = inView->window();
    // A view outside any window still works: the topmost view above it takes the overlay.
    if (!host) {
        host = inView;
        while (host->superview())
            host = host->superview();
    }
    const Rect target = inView->convertRect(rect, host);
    const Rect screen = host->bounds();
    auto dim = std::make_shared<Dimming>();
    dim->setFrame(screen);
    std::weak_ptr<PopoverController> weak = weak_from_this();
    PopoverController* raw = this;
    dim->onTap = [weak, raw] {
        auto keep = weak.lock();
        raw->cancelByUser();
    };
    overlay_ = dim;

    const double k = PopoverPanel::kArrow, margin = 10;
    // The width is cut to leave 10 on each side, which also keeps the upper limit of the clamp for
    // x from falling below the lower one.
    const Size s{std::min(size_.width, screen.width() - 2 * margin), size_.height};
    const double spaceBelow = screen.height() - target.maxY() - margin;
    const double spaceAbove = target.minY() - margin;
    // Up, with the panel below the target, is taken when allowed and when the panel fits there,
    // when down is not allowed, or when below has at least as much room as above. On a screen 480
    // high with a target from 260 to 300 and a panel of 200, below has 170 of the 212 needed and
    // above has 250, so with both allowed the arrow points down.
    arrow_ = (arrows & PopoverArrowUp) &&
                     (spaceBelow >= s.height + k || !(arrows & PopoverArrowDown) || spaceBelow >= spaceAbove)
                 ? PopoverArrowUp
                 : PopoverArrowDown;
    // The panel shrinks to the room on the chosen side less the arrow, but not below 40 unless it
    // was asked to be smaller. In the example above, 250 - 12 = 238 leaves the full 200, and its
    // top is at 260 - 200 - 12 = 48.
    const double h =
        std::min(s.height, std::max(40.0, (arrow_ == PopoverArrowUp ? spaceBelow : spaceAbove) - k));
    double x = std::clamp(target.midX() - s.width / 2, margin, screen.width() - margin - s.width);
    const double y = arrow_ == PopoverArrowUp ? target.maxY() : target.minY() - h - k;
    auto panel = std::make_shared<PopoverPanel>();
    panel->arrow = arrow_;
    // Near a screen edge the panel cannot be centred on the target, so the arrow moves along it
    // instead. The limit of 20 is the arrow's half width of 12 and the corner's radius of 8, which
    // keeps the arrow off the rounded corners.
    panel->arrowAt = std::clamp(target.midX() - x, 20.0, s.width - 20);
    panel->setFrame(Rect(x, y, s.width, h + k));
    panel->setShadow(Color::black(), 0.3, Size{0, 2}, 8);
    auto v = content_->viewPtr();
    v->setFrame(Rect(0, arrow_ == PopoverArrowUp ? k : 0, s.width, h).insetBy(4, 4));
    v->setCornerRadius(6);
    v->setClipsToBounds(true);
    panel->addSubview(v);
    overlay_->addSubview(panel);
    panel_ = panel;
    visible_ = true;
    if (auto self = weak.lock()) popoverRegistry().push_back(self);
    // Begun before the view enters the host and ended when the fade is over, so the content gets
    // its appearance calls in a matched pair.
    content_->beginAppearanceTransition(true, animated);
    host->addSubview(overlay_);
    overlay_->setAlpha(0);
    View::animate(
        animated ? kFade : 0, [o = overlay_] { o->setAlpha(1); },
        [c = content_](bool) { c->endAppearanceTransition(); });
}

void PopoverController::presentPopoverFromBarButtonItem(BarButtonItem* item, unsigned arrows, bool animated) {
    View* v = item ? item->shownView() : nullptr;
    // Unlike a sheet, a pop-over needs a place to point at, so nothing happens when the item is
    // null or has no view on the screen.
    if (v) presentPopoverFromRect(v->bounds(), v, arrows, animated);
}

void PopoverController::setPresenter(const Object& presenter) {
    std::weak_ptr<PopoverController> weak = weak_from_this();
    PopoverController* raw = this;
    presenterTie_ = presenter.whenGone([weak, raw] {
        auto keep = weak.lock();
        if (!keep && !weak.expired()) return;
        // With the delegate cleared, the pop-over closes at once and unannounced when its
        // presenter goes.
        raw->delegate_ = {};
        raw->dismissPopoverAnimated(false);
    });
}

bool PopoverController::cancelByUser() {
    if (!visible_) return false;
    // A refusal still returns true: the request was answered, and the caller should not pass it on
    // to something else.
    if (delegate_ && !delegate_->popoverControllerShouldDismissPopover(*this)) return true;
    dismissPopoverAnimated(true);
    // The delegate hears of a dismissal only here, when the user caused it;
    // dismissPopoverAnimated() called by the program tells it nothing.
    if (delegate_) delegate_->popoverControllerDidDismissPopover(*this);
    return true;
}

// The strong references returned keep each pop-over alive while the caller goes through the list,
// even if its owner lets go meanwhile.
std::vector<std::shared_ptr<PopoverController>> PopoverController::visiblePopovers() {
    std::vector<std::shared_ptr<PopoverController>> shown;
    for (const auto& weak : popoverRegistry())
        if (auto p = weak.lock(); p && p->visible_) shown.push_back(p);
    return shown;
}

void PopoverController::dismissPopoverAnimated(bool animated) {
    if (!visible_) return;
    visible_ = false;
    auto& shown = popoverRegistry();
    // Entries whose pop-over is already gone are cleared out along with this one, since a
    // destroyed pop-over does not remove its own.
    shown.erase(std::remove_if(shown.begin(), shown.end(),
                               [this](const std::weak_ptr<PopoverController>& w) {
                                   auto p = w.lock();
                                   return !p || p.get() == this;
                               }),
                shown.end());
    // Copies for the closures, so the fade can finish even if this controller is destroyed or
    // given other content meanwhile.
    auto content = content_;
    auto overlay = overlay_;
    auto panel = panel_;
    content->beginAppearanceTransition(false, animated);
    View::animate(
        animated ? kFade : 0, [overlay] { overlay->setAlpha(0); },
        [content, overlay, panel](bool) {
            // The check comes first because asking a controller for its view usually loads it,
            // which would be pointless for one being put away.
            if (content->isViewLoaded()) content->view()->removeFromSuperview();
            overlay->removeFromSuperview();
            content->endAppearanceTransition();
        });
}

// Works in two rounds: first each alert and sheet is cancelled as a user would, so delegates hear
// the click, then whatever is still up is taken down without a click or an animation. The second
// round catches those without a cancel button and alerts that a cancelled one's delegate put up in
// the first.
void cancelShownAlertsAndSheets() {
    for (auto& alert : AlertView::visibleAlerts())
        alert->cancelByUser();
    for (auto& sheet : ActionSheet::visibleSheets())
        sheet->cancelByUser();
    // The list is fetched again, not reused, to include alerts shown during the first round.
    for (auto& alert : AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
    for (auto& sheet : ActionSheet::visibleSheets())
        sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
}

} // namespace ui

/*
 * Shows chosen contacts as bubbles followed by a text entry, inside a scroll view whose height
 * follows the layout. A map holds the bubbles by key and a vector holds the same keys in display
 * order, so adding and removing change both before the layout pass runs. That pass hands the
 * bubble sizes to layoutBubbles, applies the frames it returns and tells the delegate when the
 * height has changed. A bubble reports taps through two callbacks, while typing arrives through
 * the text field's delegate calls. Both paths meet in one pointer to the selected bubble, which
 * has to be cleared before that bubble is destroyed.
 */
#include "screens/meetings/RaventoView.h"

#include "kit/base/tsk_debug.h"
#include "screens/meetings/BubbleLayout.h"

namespace zavrel::meetings {

namespace {

// Scales channels of 0 to 255 down to 0 to 1. The divisor is a double because integer division
// would turn 127 into 0 instead of about 0.498.
ui::Color rgb(int r, int g, int b) {
    return ui::Color(r / 255.0, g / 255.0, b / 255.0);
}

const THBubbleColor kColor{rgb(219, 229, 249), rgb(188, 205, 242), rgb(127, 127, 218)};
const THBubbleColor kSelectedColor{rgb(79, 132, 255), rgb(73, 58, 242), rgb(56, 0, 233)};

// The bubble has a flat background, so the two gradient ends are averaged per channel. For kColor
// the red is (219 + 188) / 2 = 203.5 of 255, about 0.8.
ui::Color middle(const THBubbleColor& c) {
    return ui::Color((c.gradientTop.r + c.gradientBottom.r) / 2, (c.gradientTop.g + c.gradientBottom.g) / 2,
                     (c.gradientTop.b + c.gradientBottom.b) / 2);
}

} // namespace

// The colors are copied, so the pointers need to be valid only during this call, and null picks
// the defaults above. The label must exist before adjustSize() and unSelect(), which both use it.
THContactBubble::THContactBubble(const std::string& name, const THBubbleColor* color,
                                 const THBubbleColor* selectedColor)
    : name_(name), color_(color ? *color : kColor),
      selectedColor_(selectedColor ? *selectedColor : kSelectedColor) {
    label_ = std::make_shared<ui::Label>(name);
    label_->setBackgroundColor(ui::Color::clear());
    label_->setUserInteractionEnabled(false);
    addSubview(label_);
    adjustSize();
    unSelect();
}

// Fits the bubble around its text with 10 points at each side and 2 above and below, keeping its
// origin. A text of 60 by 20 gives a bubble of 80 by 24, and the radius of 12, half the height,
// makes the ends round.
void THContactBubble::adjustSize() {
    const ui::Size fit = label_->sizeThatFits(ui::Size{1000, 1000});
    label_->setFrame(ui::Rect(10, 2, fit.width, fit.height));
    setFrame(ui::Rect(frame().x(), frame().y(), fit.width + 20, fit.height + 4));
    setCornerRadius((fit.height + 4) / 2);
    setBorderWidth(1);
    setClipsToBounds(true);
}

// Resizes this bubble only. Its neighbours in the field keep their places until the next
// layoutView().
void THContactBubble::setFont(const ui::Font& font) {
    label_->setFont(font);
    adjustSize();
}

// Repaints by running the method for the current state, so on a selected bubble wasSelected is
// called once more.
void THContactBubble::setColors(const THBubbleColor& color, const THBubbleColor& selectedColor) {
    color_ = color;
    selectedColor_ = selectedColor;
    if (selected_)
        select();
    else
        unSelect();
}

// The callback runs before this bubble changes, which lets the field deselect the previous bubble
// and record this one first.
void THContactBubble::select() {
    if (wasSelected) wasSelected(*this);
    setBorderColor(selectedColor_.border);
    setBackgroundColor(middle(selectedColor_));
    label_->setTextColor(ui::Color::white());
    selected_ = true;
}

// Unlike select(), this calls no callback. Code that deselects a bubble directly must therefore
// update its own selected pointer; only a tap reports through wasUnSelected.
void THContactBubble::unSelect() {
    setBorderColor(color_.border);
    setBackgroundColor(middle(color_));
    label_->setTextColor(ui::Color::black());
    selected_ = false;
    setNeedsDisplay();
}

void THContactBubble::touchesEnded(const std::vector<ui::Touch>&) {
    if (selected_) {
        unSelect();
        if (wasUnSelected) wasUnSelected(*this);
    } else {
        select();
    }
}

RaventoView::RaventoView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::white());
    // A temporary bubble measures the height of a line in the label's default font. If it is 24
    // high, a line is 32, and the entry, 8 less than a line, matches the bubble again.
    lineHeight_ = THContactBubble("Sample").bounds().height() + 8;
    scroll_ = std::make_shared<ui::ScrollView>(bounds());
    scroll_->setScrollsToTop(false);
    scroll_->setClipsToBounds(true);
    setClipsToBounds(true);
    addSubview(scroll_);
    entry_ = std::make_shared<ui::TextField>(ui::Rect(2, 0, frame.width() - 4, lineHeight_ - 8));
    entry_->setBorderStyle(ui::TextBorderStyle::None);
    entry_->setBackgroundColor(ui::Color::clear());
    entry_->setDelegate(this);
    entry_->addTarget(
        *this, [this] { textChanged(); }, ui::EditingChanged);
    // The entry sits inside the scroll view and moves with the bubbles, while the placeholder is
    // added to the field itself and stays put.
    scroll_->addSubview(entry_);
    placeholder_ = std::make_shared<ui::Label>(ui::Rect(8, padding_, frame.width(), lineHeight_));
    placeholder_->setTextColor(ui::Color(0.6, 0.6, 0.6));
    placeholder_->setBackgroundColor(ui::Color::clear());
    placeholder_->setUserInteractionEnabled(false);
    addSubview(placeholder_);
    // Comes last because layoutView() uses the scroll view, the entry and the placeholder.
    layoutView();
}

THContactBubble* RaventoView::bubble(const std::string& key) const {
    const auto it = contacts_.find(key);
    return it == contacts_.end() ? nullptr : it->second.get();
}

// A key that is already present is refused with a warning and its bubble keeps the old name.
// Otherwise the new bubble goes last, the keyboard is put away and the delegate hears that the
// typed text is now empty.
void RaventoView::addContact(const std::string& key, const std::string& name) {
    if (contacts_.count(key)) {
        tsk_system_warn("Cannot add the same object twice to ContactPickerView\n");
        return;
    }
    entry_->setText("");
    auto b = std::make_shared<THContactBubble>(name);
    b->wasSelected = [this](THContactBubble& selected) { bubbleSelected(selected); };
    // Runs after a tap has deselected the bubble. Under the limit to one contact the entry stays
    // hidden as long as a contact is there.
    b->wasUnSelected = [this](THContactBubble&) {
        selected_ = nullptr;
        entry_->setHidden(limitToOne_ && !keys_.empty());
        entry_->becomeFirstResponder();
    };
    contacts_[key] = b;
    keys_.push_back(key);
    scroll_->addSubview(b);
    layoutView();
    scrollToBottom();
    resignKeyboard();
    if (auto* d = delegate_.get()) d->contactPickerTextViewDidChange("");
}

// An unknown key is ignored. The delegate is not told here; removeContactBubble() does that for
// removals made by the user.
void RaventoView::removeContact(const std::string& key) {
    const auto it = contacts_.find(key);
    if (it == contacts_.end()) return;
    // Cleared before the erase below, which may destroy the bubble and would leave the pointer
    // dangling.
    if (selected_ == it->second.get()) selected_ = nullptr;
    it->second->removeFromSuperview();
    contacts_.erase(it);
    std::erase(keys_, key);
    layoutView();
    // Shows the entry whatever layoutView() decided, so that typing is possible again after a
    // removal.
    entry_->setHidden(false);
    entry_->setText("");
    scrollToBottom();
}

// The map is ordered by key, so finding a bubble means comparing addresses one by one. A bubble
// that belongs to another field gives no key.
std::optional<std::string> RaventoView::contactForContactBubble(const THContactBubble& bubble) const {
    for (const auto& [key, b] : contacts_)
        if (b.get() == &bubble) return key;
    return std::nullopt;
}

void RaventoView::removeContactBubble(THContactBubble& bubble) {
    const auto key = contactForContactBubble(bubble);
    if (!key) return;
    // The key is looked up first because the bubble may no longer exist once removeContact()
    // returns. The delegate is told afterwards, when the field is already without it.
    const std::string removed = *key;
    removeContact(removed);
    if (auto* d = delegate_.get()) d->contactPickerDidRemoveContact(removed);
}

void RaventoView::setPlaceholderString(const std::string& text) {
    placeholder_->setText(text);
    layoutView();
}

void RaventoView::setLimitToOne(bool on) {
    limitToOne_ = on;
    layoutView();
}

void RaventoView::resignKeyboard() {
    if (entry_->isFirstResponder()) entry_->resignFirstResponder();
}

// Each key in keys_ must have its bubble in contacts_, since a lookup of a missing key would
// insert a null pointer and then use it. The result's frames are read by index, in the order of
// keys_.
void RaventoView::layoutView() {
    BubbleLayoutInput in;
    for (const auto& key : keys_)
        in.bubbles.push_back(contacts_[key]->bounds().size);
    in.width = frame().width();
    in.lineHeight = lineHeight_;
    in.padding = padding_;
    in.limitToOne = limitToOne_;
    const BubbleLayoutResult r = layoutBubbles(in);
    for (size_t i = 0; i < keys_.size(); ++i)
        contacts_[keys_[i]]->setFrame(r.bubbles[i]);
    entry_->setFrame(r.entry);
    entry_->setHidden(r.entryHidden);
    scroll_->setContentSize(ui::Size{in.width, r.contentHeight});
    // The new height is set before the delegate is told, so a delegate that lays the field out
    // again from that call finds the height unchanged and is not called a second time.
    if (r.fieldHeight != frame().height()) {
        ui::Rect f = frame();
        f.size.height = r.fieldHeight;
        setFrame(f);
        scroll_->setFrame(ui::Rect(0, 0, f.width(), r.fieldHeight));
        if (auto* d = delegate_.get()) d->contactPickerDidResize(*this);
    }
    placeholder_->setHidden(!keys_.empty() || !entry_->text().empty());
}

// A content height of 90 in a view of 58 scrolls to 32. Content shorter than the view would give a
// negative offset and is held at 0.
void RaventoView::scrollToBottom() {
    const double y = scroll_->contentSize().height - scroll_->bounds().height();
    scroll_->setContentOffset(ui::Point{0, y > 0 ? y : 0});
}

void RaventoView::bubbleSelected(THContactBubble& bubble) {
    // Uses the silent unSelect(), so the old bubble's handler does not clear the pointer or move
    // the focus in the middle of the change.
    if (selected_ && selected_ != &bubble) selected_->unSelect();
    selected_ = &bubble;
    // The entry keeps the keyboard (there is no hidden one per bubble here): empty, a backspace
    // removes the selected bubble and any other key lets it go.
    entry_->setText("");
}

bool RaventoView::shouldChangeCharactersInRange(ui::TextField&, ui::Range, const std::string& text) {
    // An empty replacement in an entry that is already empty can only be a backspace. With text in
    // the entry, a deletion falls through and merely drops the selection.
    if (text.empty() && entry_->text().empty()) {
        // Backspace on an empty entry: the last bubble is selected, and a second one removes it.
        if (selected_) {
            removeContactBubble(*selected_);
        } else if (!keys_.empty()) {
            // The field's pointer is set by the bubble's wasSelected callback, which leads to
            // bubbleSelected(), so nothing is recorded here.
            contacts_[keys_.back()]->select();
        }
        return true;
    }
    if (selected_) {
        selected_->unSelect();
        selected_ = nullptr;
    }
    return true;
}

bool RaventoView::textFieldShouldReturn(ui::TextField&) {
    // Taken as a copy, because addContact() empties the entry before it uses its key and name.
    const std::string text = entry_->text();
    if (text.empty()) {
        resignKeyboard();
        return false;
    }
    // The owner may close its screen on the entry, dropping the field during the call.
    const auto keep = weak_from_this().lock();
    if (auto* d = delegate_.get(); d && d->contactPickerDidAddListID(text)) {
        addContact(text, text);
        d->contactPickerTextViewDidChange("");
        // The next id is typed at once, as after a comma in a mail's recipients.
        if (!entry_->isHidden() && entry_->window()) entry_->becomeFirstResponder();
    }
    // Also reached when the delegate refuses the text or there is none, so refused text is
    // discarded.
    entry_->setText("");
    return false;
}

void RaventoView::textChanged() {
    if (auto* d = delegate_.get()) d->contactPickerTextViewDidChange(entry_->text());
    // Repeats the rule from layoutView(), as typing does not trigger a layout: the placeholder
    // shows only with no bubbles and no text.
    placeholder_->setHidden(!keys_.empty() || !entry_->text().empty());
}

void RaventoView::touchesEnded(const std::vector<ui::Touch>&) {
    // With the limit on and its one contact chosen, the entry stays hidden and a tap on the field
    // does nothing.
    if (limitToOne_ && keys_.size() == 1) return;
    scrollToBottom();
    entry_->setHidden(false);
    entry_->becomeFirstResponder();
    if (selected_) {
        selected_->unSelect();
        selected_ = nullptr;
    }
}

} // namespace zavrel::meetings

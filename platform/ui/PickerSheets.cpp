/*
 * Builds the modal picker sheets, with a shared base that owns the cover, panel and toolbar and
 * subclasses that supply the picker and keep its value. showSarnel assembles the view tree, taps
 * reach the base through the toolbar closures, and finish hands the result to the subclass before
 * dismissPicker tears everything down. While shown, a sheet owns itself through self_, and a weak
 * static pointer records which sheet is up. Closures held by the views capture the sheet weakly,
 * so that self_ alone decides how long it lives.
 */
#include "platform/ui/PickerSheets.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Ui.h"

namespace ui {

namespace {

// The sheet shown now (main thread only).
std::weak_ptr<AbstractSarnel>& current() {
    // Weak, so this record never prolongs a sheet's life; once the sheet is gone, lock() simply
    // yields null.
    static std::weak_ptr<AbstractSarnel> sheet;
    return sheet;
}

// The dimmed part of the screen: a tap on it (not on the panel) cancels.
class SheetCover : public View {
public:
    explicit SheetCover(const Rect& frame, std::function<void()> tapped)
        : View(frame), tapped_(std::move(tapped)) {}
    void touchesEnded(const std::vector<Touch>& touches) override {
        // The panel is a subview of this cover, so the touch's own view is compared to tell the
        // two apart.
        if (!touches.empty() && touches.front().view == this && tapped_) tapped_();
    }

private:
    std::function<void()> tapped_;
};

} // namespace

AbstractSarnel::~AbstractSarnel() {
    if (master_) master_->removeFromSuperview();
}

// Setting this to false while the sheet is shown adds nothing to the toolbar; the button appears
// the next time showSarnel builds it.
void AbstractSarnel::setHideCustomButton(bool hide) {
    hideCustomButton_ = hide;
    // Hidden while shown: the toolbar goes on without it.
    if (!hide || !toolbar_) return;
    // The lookup goes by the same localized title that showSarnel gives the button, so the two
    // must change together.
    const auto item = itemTitled(localized("At time of creation"));
    if (!item) return;
    std::erase(items_, item);
    toolbar_->setItems(items_);
}

void AbstractSarnel::addCustomButtonWithTitle(const std::string& title, double value) {
    customButtons_.emplace_back(title, value);
}

// The toolbar is built from this list in showSarnel, so a button added while the sheet is shown
// waits for the next showing.
void AbstractSarnel::addActionButtonWithTitle(const std::string& title, std::function<void()> action) {
    actionButtons_.emplace_back(title, std::move(action));
}

std::shared_ptr<AbstractSarnel> AbstractSarnel::shownSheet() {
    return current().lock();
}

void AbstractSarnel::showSarnel(View& container) {
    // The earlier sheet is dismissed without notifyCancel, so its owner hears nothing. Comparing
    // with this keeps a repeated call from closing the sheet it is meant to show.
    if (auto previous = current().lock(); previous && previous.get() != this) previous->dismissPicker();
    if (showing_) return;
    showing_ = true;
    // From here the caller may drop its pointer; dismissPicker releases this one.
    self_ = shared_from_this();
    current() = self_;

    // The panel height of 260 is the toolbar's 44 plus the picker's 216. In a container 480 high
    // the panel starts at y = 220, and its flexible top margin keeps it at the bottom when the
    // height changes.
    const Rect bounds = container.bounds();
    std::weak_ptr<AbstractSarnel> weak = self_;
    master_ = std::make_shared<SheetCover>(bounds, [weak] {
        if (auto sheet = weak.lock()) sheet->actionPickerCancel();
    });
    master_->setBackgroundColor(Color(0, 0, 0, 0.5));
    master_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // Wholly inside the screen: toolbar and picker both visible.
    panel_ = std::make_shared<View>(Rect(0, bounds.height() - kPanelHeight, bounds.width(), kPanelHeight));
    panel_->setBackgroundColor(Color::white());
    panel_->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
    master_->addSubview(panel_);

    toolbar_ = std::make_shared<Toolbar>(Rect(0, 0, bounds.width(), kToolbarHeight));
    toolbar_->setAutoresizingMask(FlexibleWidth);
    items_.clear();
    // Wraps a member function as a button handler. The weak capture avoids a cycle, since the
    // sheet owns the items and the items own their handlers.
    auto act = [weak](void (AbstractSarnel::*f)()) {
        return [weak, f] {
            if (auto sheet = weak.lock()) (sheet.get()->*f)();
        };
    };
    if (!hideCancel_)
        items_.push_back(std::make_shared<BarButtonItem>(BarButtonSystemItem::Cancel,
                                                         act(&AbstractSarnel::actionPickerCancel)));
    // The handler and the tag carry the button's position in customButtons_, which
    // customButtonPressed uses to find the value.
    for (size_t i = 0; i < customButtons_.size(); ++i) {
        auto item =
            std::make_shared<BarButtonItem>(customButtons_[i].first, BarButtonItemStyle::Bordered, [weak, i] {
                if (auto sheet = weak.lock()) sheet->customButtonPressed(int(i));
            });
        item->setTag(int(i));
        items_.push_back(item);
    }
    for (size_t i = 0; i < actionButtons_.size(); ++i)
        items_.push_back(
            std::make_shared<BarButtonItem>(actionButtons_[i].first, BarButtonItemStyle::Bordered, [weak, i] {
                auto sheet = weak.lock();
                if (!sheet) return;
                // Closed first: the action may open an alert or another sheet.
                auto action = sheet->actionButtons_[i].second;
                // The local pointer keeps the sheet alive past this call, which drops self_.
                // Neither notifySuccess nor notifyCancel runs for an action button.
                sheet->dismissPicker();
                if (action) action();
            }));
    items_.push_back(std::make_shared<BarButtonItem>(BarButtonSystemItem::FlexibleSpace, nullptr));
    if (!hideCustomButton_)
        items_.push_back(std::make_shared<BarButtonItem>(localized("At time of creation"),
                                                         BarButtonItemStyle::Bordered,
                                                         act(&AbstractSarnel::actionPickerCurrent)));
    // The title is an item without a handler. With a flexible space on either side it floats
    // between the buttons before it and Done.
    if (!title_.empty()) {
        items_.push_back(std::make_shared<BarButtonItem>(title_, BarButtonItemStyle::Plain, nullptr));
        items_.push_back(std::make_shared<BarButtonItem>(BarButtonSystemItem::FlexibleSpace, nullptr));
    }
    items_.push_back(
        std::make_shared<BarButtonItem>(BarButtonSystemItem::Done, act(&AbstractSarnel::actionPickerDone)));
    toolbar_->setItems(items_);
    panel_->addSubview(toolbar_);

    // The frame is in the panel's coordinates, so it starts right under the toolbar. If a subclass
    // returns null, the sheet shows with its toolbar alone.
    picker_ = configuredPickerView(Rect(0, kToolbarHeight, bounds.width(), kPickerHeight));
    if (picker_) {
        picker_->setAutoresizingMask(FlexibleWidth);
        panel_->addSubview(picker_);
    }
    // Added last, so the container receives a finished tree.
    container.addSubview(master_);
}

// Titled items are searched first, so a shortcut named "Done" is found before the system button.
BarButtonItemPtr AbstractSarnel::itemTitled(const std::string& title) const {
    for (const auto& item : items_)
        if (!item->isSystemItem() && item->title() == title) return item;
    // System items are matched by kind, and these two English names stand for them whatever the
    // language.
    if (title == "Done" || title == "Cancel")
        for (const auto& item : items_)
            if (item->isSystemItem() && item->systemItem() == (title == "Done" ? BarButtonSystemItem::Done
                                                                               : BarButtonSystemItem::Cancel))
                return item;
    return nullptr;
}

// The subclass is notified while the views still exist, so a callback can still read the wheel. If
// that callback shows another sheet, this one is dismissed on the way and the second dismissPicker
// finds nothing left to remove.
void AbstractSarnel::finish(std::function<void()> notify) {
    // Kept alive through the callback, which may open another sheet.
    auto keep = shared_from_this();
    notify();
    dismissPicker();
}

void AbstractSarnel::actionPickerDone() {
    finish([this] { notifySuccess(false); });
}

void AbstractSarnel::actionPickerCurrent() {
    finish([this] { notifySuccess(true); });
}

void AbstractSarnel::actionPickerCancel() {
    finish([this] { notifyCancel(); });
}

// Moves the picker and leaves the sheet open; the value is reported only by a later Done or "At
// time of creation". An index outside the list is ignored.
void AbstractSarnel::customButtonPressed(int index) {
    if (index < 0 || size_t(index) >= customButtons_.size()) return;
    customValueChosen(customButtons_[size_t(index)].second);
}

// Can be called again or before any showing, since each step tolerates members that are already
// empty.
void AbstractSarnel::dismissPicker() {
    showing_ = false;
    if (master_) master_->removeFromSuperview();
    master_.reset();
    panel_.reset();
    picker_.reset();
    toolbar_.reset();
    items_.clear();
    // Another sheet may have taken the place by now, for instance one opened from this sheet's
    // callback, and its record must stay.
    if (current().lock().get() == this) current().reset();
    self_.reset(); // may be the last reference: nothing after this line
}

// ---- rows of a list

std::shared_ptr<ActionSheetStringPicker> ActionSheetStringPicker::create(const std::string& title,
                                                                         std::vector<std::string> rows,
                                                                         int initialSelection, Done done,
                                                                         Cancel cancel) {
    std::shared_ptr<ActionSheetStringPicker> sheet(new ActionSheetStringPicker());
    sheet->setTitle(title);
    sheet->rows_ = std::move(rows);
    sheet->selectedIndex_ = initialSelection;
    sheet->done_ = std::move(done);
    sheet->cancel_ = std::move(cancel);
    return sheet;
}

std::string ActionSheetStringPicker::titleForRow(PickerView&, int row, int) {
    return row >= 0 && size_t(row) < rows_.size() ? rows_[size_t(row)] : std::string();
}

std::shared_ptr<View> ActionSheetStringPicker::configuredPickerView(const Rect& frame) {
    auto wheel = std::make_shared<PickerView>(frame);
    wheel->setDataSource(this);
    wheel->setDelegate(this);
    wheel->reloadAllComponents();
    const bool any = !rows_.empty();
    // The clamp needs at least one row, as the upper bound would otherwise be -1. With 3 rows, a
    // selection of 9 puts the wheel on row 2.
    if (any) wheel->selectRow(std::clamp(selectedIndex_, 0, int(rows_.size()) - 1), 0, false);
    wheel->setShowsSelectionIndicator(any);
    wheel->setUserInteractionEnabled(any);
    wheel_ = wheel;
    return wheel;
}

// For an empty list the stored index is still passed on, but the row is nullopt, so callers should
// test the row.
void ActionSheetStringPicker::notifySuccess(bool atTimeOfCreation) {
    std::optional<std::string> row;
    if (selectedIndex_ >= 0 && size_t(selectedIndex_) < rows_.size()) row = rows_[size_t(selectedIndex_)];
    if (done_) done_(*this, selectedIndex_, row, atTimeOfCreation);
}

void ActionSheetStringPicker::notifyCancel() {
    if (cancel_) cancel_(*this);
}

void ActionSheetStringPicker::customValueChosen(double value) {
    // An empty list would make size() - 1 wrap around, and a NaN or infinite value has no row to
    // convert to.
    if (rows_.empty() || !std::isfinite(value)) return;
    // Clamped as a double first, so the conversion to int cannot overflow, then cut to a whole
    // row: with 5 rows, 2.7 gives 2, 7.9 gives 4 and -3 gives 0.
    const int row = int(std::clamp(value, 0.0, double(rows_.size() - 1)));
    if (auto wheel = wheel_.lock()) wheel->selectRow(row, 0, true);
    selectedIndex_ = row;
}

// ---- a date

std::shared_ptr<ActionSheetDatePicker>
ActionSheetDatePicker::create(const std::string& title, DatePickerMode mode, double selectedDate, Done done) {
    std::shared_ptr<ActionSheetDatePicker> sheet(new ActionSheetDatePicker());
    sheet->setTitle(title);
    sheet->mode_ = mode;
    sheet->selectedDate_ = selectedDate;
    sheet->done_ = std::move(done);
    return sheet;
}

std::shared_ptr<View> ActionSheetDatePicker::configuredPickerView(const Rect& frame) {
    auto picker = std::make_shared<DatePicker>(frame);
    picker->setDatePickerMode(mode_);
    picker->setMinuteInterval(1);
    picker->setMinimumDate(selectedDate_);
    picker->setDate(selectedDate_);
    // The handler lives in the picker, so a shared pointer captured there would make the picker
    // keep itself alive.
    DatePicker* raw = picker.get();
    picker->addTarget([this, raw] { selectedDate_ = raw->date(); }, ValueChanged);
    datePicker_ = picker;
    return picker;
}

void ActionSheetDatePicker::notifySuccess(bool atTimeOfCreation) {
    if (done_) done_(selectedDate_, atTimeOfCreation);
}

void ActionSheetDatePicker::customValueChosen(double value) {
    auto picker = datePicker_.lock();
    if (!picker || !std::isfinite(value)) return;
    picker->setDate(value, true);
    // Read back from the picker instead of copying value, so that the reported date matches what
    // the picker holds after applying its own limits.
    selectedDate_ = picker->date();
}

// ---- hours and minutes

std::shared_ptr<TSTimeView> TSTimeView::create(Done done) {
    std::shared_ptr<TSTimeView> sheet(new TSTimeView());
    sheet->setHideCancel(false);
    sheet->done_ = std::move(done);
    return sheet;
}

std::shared_ptr<View> TSTimeView::configuredPickerView(const Rect& frame) {
    auto wheels = std::make_shared<PickerView>(frame);
    wheels->setDataSource(this);
    wheels->setDelegate(this);
    wheels->reloadAllComponents();
    wheels->selectRow(0, 0, false);
    wheels->selectRow(0, 1, false);
    wheels->setShowsSelectionIndicator(true);
    wheels_ = wheels;
    return wheels;
}

// Component 0 is the hour wheel and the other one the minutes. The text has no leading zero: row 7
// becomes "7".
void TSTimeView::didSelectRow(PickerView&, int row, int component) {
    (component == 0 ? time_.hour : time_.minute) = std::to_string(row);
}

// The flag is dropped, so Done and "At time of creation" report the same time here.
void TSTimeView::notifySuccess(bool) {
    if (done_) done_(time_);
}

} // namespace ui

// Sheets that slide up over the bottom of a screen to pick a value: a row of a list, a date and time,
// or hours and minutes. A toolbar (Cancel, shortcut buttons, "At time of creation", a title, Done)
// sits over the picker; the whole panel stays inside the screen, so toolbar and picker are visible.
// A tap on the dimmed part of the screen cancels. One sheet shows at a time: showing another
// dismisses the first.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Bars.h"
#include "platform/ui/Picker.h"
#include "platform/ui/View.h"

namespace ui {

class AbstractSarnel : public std::enable_shared_from_this<AbstractSarnel> {
public:
    static constexpr double kPanelHeight = 260, kToolbarHeight = 44, kPickerHeight = 216;

    virtual ~AbstractSarnel();

    void setTitle(const std::string& title) { title_ = title; }
    void setHideCancel(bool hide) { hideCancel_ = hide; }
    // Hidden unless a caller asks for it; hiding it while shown takes it off the toolbar.
    void setHideCustomButton(bool hide);
    bool hideCustomButton() const { return hideCustomButton_; }
    // A shortcut button: the picker moves to the value (a row, or a date in seconds since 1970).
    void addCustomButtonWithTitle(const std::string& title, double value);
    // A button beside the shortcuts that closes the sheet and then acts (on the row shown, say).
    void addActionButtonWithTitle(const std::string& title, std::function<void()> action);

    // Shows the sheet over the bottom of the view; the sheet keeps itself alive until dismissed.
    void showSarnel(View& container);
    void dismissPicker();
    bool isShowingPicker() const { return showing_; }

    // The toolbar's buttons, as a tap runs them.
    void actionPickerDone();
    void actionPickerCurrent(); // "At time of creation"
    void actionPickerCancel();
    void customButtonPressed(int index);

    // While shown: the dimmed cover, the panel, its toolbar and picker.
    View* masterView() const { return master_.get(); }
    View* panel() const { return panel_.get(); }
    Toolbar* toolbar() const { return toolbar_.get(); }
    View* pickerView() const { return picker_.get(); }
    // The toolbar item with this title, while shown (tests and keyboard shortcuts).
    BarButtonItemPtr itemTitled(const std::string& title) const;

    // The sheet shown now, if any.
    static std::shared_ptr<AbstractSarnel> shownSheet();

protected:
    AbstractSarnel() = default;
    // The subclass's picker, placed in the panel below the toolbar.
    virtual std::shared_ptr<View> configuredPickerView(const Rect& frame) = 0;
    // Success: atTimeOfCreation tells "At time of creation" from Done.
    virtual void notifySuccess(bool atTimeOfCreation) = 0;
    virtual void notifyCancel() {}
    virtual void customValueChosen(double value) = 0;

private:
    void finish(std::function<void()> notify);

    std::string title_;
    bool hideCancel_ = false;
    bool hideCustomButton_ = true;
    bool showing_ = false;
    std::vector<std::pair<std::string, double>> customButtons_;
    std::vector<std::pair<std::string, std::function<void()>>> actionButtons_;
    std::shared_ptr<View> master_, panel_, picker_;
    std::shared_ptr<Toolbar> toolbar_;
    std::vector<BarButtonItemPtr> items_;
    std::shared_ptr<AbstractSarnel> self_; // set while shown
};

// One row of a list. Done reports the index and the row (none when the list is empty).
class ActionSheetStringPicker : public AbstractSarnel,
                                public PickerViewDataSource,
                                public PickerViewDelegate {
public:
    using Done = std::function<void(ActionSheetStringPicker&, int index, std::optional<std::string> row,
                                    bool atTimeOfCreation)>;
    using Cancel = std::function<void(ActionSheetStringPicker&)>;
    static std::shared_ptr<ActionSheetStringPicker> create(const std::string& title,
                                                           std::vector<std::string> rows,
                                                           int initialSelection, Done done,
                                                           Cancel cancel = {});
    int selectedIndex() const { return selectedIndex_; }
    PickerView* wheel() const { return wheel_.lock().get(); }

    int numberOfComponentsInPickerView(PickerView&) override { return 1; }
    int numberOfRowsInComponent(PickerView&, int) override { return int(rows_.size()); }
    std::string titleForRow(PickerView&, int row, int) override;
    void didSelectRow(PickerView&, int row, int) override { selectedIndex_ = row; }

protected:
    std::shared_ptr<View> configuredPickerView(const Rect& frame) override;
    void notifySuccess(bool atTimeOfCreation) override;
    void notifyCancel() override;
    void customValueChosen(double value) override;

private:
    ActionSheetStringPicker() = default;
    std::vector<std::string> rows_;
    int selectedIndex_ = 0;
    Done done_;
    Cancel cancel_;
    std::weak_ptr<PickerView> wheel_; // while shown
};

// A date (and time). The earliest date it offers is the initial one. Done reports the date shown.
class ActionSheetDatePicker : public AbstractSarnel {
public:
    using Done = std::function<void(double secondsSince1970, bool atTimeOfCreation)>;
    static std::shared_ptr<ActionSheetDatePicker> create(const std::string& title, DatePickerMode mode,
                                                         double selectedDate, Done done);
    double selectedDate() const { return selectedDate_; }
    DatePicker* datePicker() const { return datePicker_.lock().get(); }

protected:
    std::shared_ptr<View> configuredPickerView(const Rect& frame) override;
    void notifySuccess(bool atTimeOfCreation) override;
    void customValueChosen(double value) override;

private:
    ActionSheetDatePicker() = default;
    DatePickerMode mode_ = DatePickerMode::DateAndTime;
    double selectedDate_ = 0;
    Done done_;
    std::weak_ptr<DatePicker> datePicker_; // while shown
};

// Hours ("0" to "23") and minutes ("0" to "59"), both at 0 to begin with. Done reports them as text.
class TSTimeView : public AbstractSarnel, public PickerViewDataSource, public PickerViewDelegate {
public:
    struct TSTime {
        std::string hour = "0";
        std::string minute = "0";
    };
    using Done = std::function<void(const TSTime&)>;
    static std::shared_ptr<TSTimeView> create(Done done);
    const TSTime& time() const { return time_; }
    PickerView* wheels() const { return wheels_.lock().get(); }

    int numberOfComponentsInPickerView(PickerView&) override { return 2; }
    int numberOfRowsInComponent(PickerView&, int component) override { return component == 0 ? 24 : 60; }
    std::string titleForRow(PickerView&, int row, int) override { return std::to_string(row); }
    void didSelectRow(PickerView&, int row, int component) override;

protected:
    std::shared_ptr<View> configuredPickerView(const Rect& frame) override;
    void notifySuccess(bool atTimeOfCreation) override;
    void customValueChosen(double) override {}

private:
    TSTimeView() = default;
    TSTime time_;
    Done done_;
    std::weak_ptr<PickerView> wheels_; // while shown
};

} // namespace ui

// Picker wheels and the date picker.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Object.h"

namespace ui {

class PickerView;

class PickerViewDataSource : public virtual Object {
public:
    virtual ~PickerViewDataSource() = default;
    virtual int numberOfComponentsInPickerView(PickerView&) = 0;
    virtual int numberOfRowsInComponent(PickerView&, int component) = 0;
};

class PickerViewDelegate : public virtual Object {
public:
    virtual ~PickerViewDelegate() = default;
    virtual std::string titleForRow(PickerView&, int /*row*/, int /*component*/) { return {}; }
    virtual double widthForComponent(PickerView&, int) { return -1; }     // -1: an equal share
    virtual double rowHeightForComponent(PickerView&, int) { return -1; } // -1: 32 points
    // A person turned a wheel to this row (not called for selectRow).
    virtual void didSelectRow(PickerView&, int /*row*/, int /*component*/) {}
};

// Wheels side by side; the selected row of each sits in the band across the middle. Dragging turns a
// wheel (it settles on a whole row), a tap on a row above or below the band turns it there, and a
// wheel notch turns one row.
class PickerView : public View {
public:
    PickerView();
    explicit PickerView(const Rect& frame);
    ~PickerView() override;

    PickerViewDataSource* dataSource() const;
    void setDataSource(PickerViewDataSource* ds);
    PickerViewDelegate* delegate() const;
    void setDelegate(PickerViewDelegate* d);
    void reloadAllComponents();
    void reloadComponent(int component);
    int numberOfComponents() const;
    int numberOfRowsInComponent(int component) const;
    void selectRow(int row, int component, bool animated = false);
    int selectedRowInComponent(int component) const; // -1 when the component has no rows
    bool showsSelectionIndicator() const;
    void setShowsSelectionIndicator(bool on);
    // Where a row of a component is drawn now, in the picker's coordinates.
    Rect rectForRow(int row, int component) const;
    Size rowSizeForComponent(int component) const;

    void touchesBegan(const std::vector<Touch>& t) override;
    void touchesMoved(const std::vector<Touch>& t) override;
    void touchesEnded(const std::vector<Touch>& t) override;
    void touchesCancelled(const std::vector<Touch>& t) override;

protected:
    void drawRect(GraphicsContext& gc, const Rect& r) override;

private:
    struct State;
    std::unique_ptr<State> s_;
    friend class PickerPrivate;
};

enum class DatePickerMode { Time, Date, DateAndTime, CountDownTimer };

// Dates are seconds since 1970 (UTC) and shown in local time; hours run 00 to 23.
class DatePicker : public Control {
public:
    DatePicker();
    explicit DatePicker(const Rect& frame);
    ~DatePicker() override;

    DatePickerMode datePickerMode() const;
    void setDatePickerMode(DatePickerMode m);
    double date() const;
    void setDate(double secondsSince1970, bool animated = false);
    std::optional<double> minimumDate() const;
    void setMinimumDate(std::optional<double> d);
    std::optional<double> maximumDate() const;
    void setMaximumDate(std::optional<double> d);
    int minuteInterval() const;
    void setMinuteInterval(int minutes); // a divisor of 60
    double countDownDuration() const;    // seconds
    void setCountDownDuration(double seconds);
    // The wheels, for a test to turn.
    PickerView* pickerView() const;

    void layoutSubviews() override;

private:
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace ui

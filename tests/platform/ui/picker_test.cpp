/*
 * Turns the wheel picker, and the date picker built on it, with simulated taps, drags and wheel
 * steps, then reads back rows, delegate calls and dates. The date tests reach the inner PickerView
 * through pickerView(), turn its wheels as a user would, and check that the date follows and that
 * the wheels follow a corrected date. Dates go in and come out as local time, so the results do
 * not depend on the machine's time zone.
 */
#include <QDateTime>

#include "platform/ui/Picker.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace ui;
using uitest::UiTest;

namespace {

struct Wheels : PickerViewDataSource, PickerViewDelegate {
    // Each entry is row first, then component, in the order the delegate was told.
    std::vector<std::pair<int, int>> picked;
    int numberOfComponentsInPickerView(PickerView&) override { return 2; }
    int numberOfRowsInComponent(PickerView&, int c) override { return c == 0 ? 10 : 5; }
    std::string titleForRow(PickerView&, int row, int c) override {
        return (c == 0 ? "n" : "m") + std::to_string(row);
    }
    void didSelectRow(PickerView&, int row, int c) override { picked.push_back({row, c}); }
};

class PickerTest : public UiTest {};

TEST_F(PickerTest, TapsDragsAndWheelTurnTheWheels) {
    Wheels wheels;
    auto picker = add<PickerView>(Rect(0, 0, 320, 216));
    picker->setDataSource(&wheels);
    picker->setDelegate(&wheels);
    EXPECT_EQ(picker->numberOfComponents(), 2);
    EXPECT_EQ(picker->selectedRowInComponent(0), 0);
    // Row 0 is selected, so it sits in the band across the middle: half of the height of 216 is
    // 108.
    EXPECT_EQ(picker->rectForRow(0, 0).midY(), 108);

    // A tap on the row two below the band turns the wheel there.
    ut::tap(*picker, picker->rectForRow(2, 0).center());
    EXPECT_EQ(picker->selectedRowInComponent(0), 2);
    ASSERT_EQ(wheels.picked.size(), 1u);
    EXPECT_EQ(wheels.picked[0], (std::pair<int, int>{2, 0}));

    // Dragging up by three rows moves three rows on; past the end it stops at the last row.
    const Point c1 = picker->rectForRow(0, 1).center();
    ut::drag(*picker, c1, Point{c1.x, c1.y - 3 * 32});
    EXPECT_EQ(picker->selectedRowInComponent(1), 3);
    ut::drag(*picker, c1, Point{c1.x, c1.y - 10 * 32});
    EXPECT_EQ(picker->selectedRowInComponent(1), 4);
    EXPECT_EQ(picker->selectedRowInComponent(0), 2) << "the other wheel stayed";

    ut::wheel(*picker, picker->rectForRow(2, 0).center(), -1);
    EXPECT_EQ(picker->selectedRowInComponent(0), 3);
    const size_t before = wheels.picked.size();
    // Component 0 has ten rows, so 42 is held to 9.
    picker->selectRow(42, 0);
    EXPECT_EQ(picker->selectedRowInComponent(0), 9);
    EXPECT_EQ(wheels.picked.size(), before) << "a program change tells no delegate";
    // There is no component 5, and -1 says so.
    EXPECT_EQ(picker->selectedRowInComponent(5), -1);
}

double localTime(int y, int mo, int d, int h, int mi) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime).toMSecsSinceEpoch() / 1000.0;
}

QDateTime shown(const DatePicker& p) {
    return QDateTime::fromSecsSinceEpoch(qint64(p.date())).toLocalTime();
}

TEST_F(PickerTest, DatePickerTurnsDatesAndKeepsThemValid) {
    auto dp = add<DatePicker>(Rect(0, 0, 320, 216));
    dp->setDatePickerMode(DatePickerMode::Date);
    dp->setDate(localTime(2024, 1, 31, 9, 30));
    int changes = 0;
    dp->addTarget([&] { ++changes; }, ValueChanged);
    PickerView* wheels = dp->pickerView();
    // The wheels are month, day and year. Month and day rows count from zero, so January is row 0
    // and the 31st is row 30; the year wheel begins at 1900, which puts 2024 at row 124.
    EXPECT_EQ(wheels->selectedRowInComponent(0), 0);
    EXPECT_EQ(wheels->selectedRowInComponent(1), 30);
    EXPECT_EQ(wheels->selectedRowInComponent(2), 2024 - 1900);

    // January 31 turned to February is February 29 in a leap year; the time of day stays.
    ut::tap(*wheels, wheels->rectForRow(1, 0).center());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(shown(*dp).date(), QDate(2024, 2, 29));
    EXPECT_EQ(shown(*dp).time(), QTime(9, 30));
    EXPECT_EQ(wheels->selectedRowInComponent(1), 28);

    dp->setMaximumDate(localTime(2024, 3, 5, 0, 0));
    // The date is February 29, so April would give a day past the maximum of March 5. The date is
    // pulled back and the month wheel goes with it, to row 2 for March.
    ut::tap(*wheels, wheels->rectForRow(3, 0).center()); // April
    EXPECT_EQ(dp->date(), localTime(2024, 3, 5, 0, 0)) << "held at the maximum";
    EXPECT_EQ(wheels->selectedRowInComponent(0), 2);
}

TEST_F(PickerTest, TimeAndCountDownModes) {
    auto dp = add<DatePicker>(Rect(0, 0, 320, 216));
    dp->setDatePickerMode(DatePickerMode::Time);
    dp->setMinuteInterval(15);
    dp->setDate(localTime(2024, 5, 1, 8, 0));
    PickerView* wheels = dp->pickerView();
    // Steps of 15 leave the minutes 0, 15, 30 and 45, so row 2 below stands for 30.
    EXPECT_EQ(wheels->numberOfRowsInComponent(1), 4);
    ut::tap(*wheels, wheels->rectForRow(2, 1).center());
    EXPECT_EQ(shown(*dp).time(), QTime(8, 30));
    ut::tap(*wheels, wheels->rectForRow(10, 0).center());
    EXPECT_EQ(shown(*dp).time(), QTime(10, 30));
    EXPECT_EQ(shown(*dp).date(), QDate(2024, 5, 1));

    dp->setDatePickerMode(DatePickerMode::CountDownTimer);
    dp->setMinuteInterval(5);
    dp->setCountDownDuration(0);
    ut::tap(*wheels, wheels->rectForRow(1, 0).center());
    ut::tap(*wheels, wheels->rectForRow(2, 1).center());
    // Row 1 of the hours is 3600 seconds and row 2 of the five-minute steps is 10 minutes, 4200
    // seconds together.
    EXPECT_EQ(dp->countDownDuration(), 3600 + 10 * 60);
    dp->setMinuteInterval(7);
    EXPECT_EQ(dp->minuteInterval(), 1) << "7 does not divide an hour";
}

} // namespace

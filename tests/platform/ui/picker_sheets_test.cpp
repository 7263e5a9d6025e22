// The picker sheets: where the panel sits, what Done, "At time of creation", Cancel, a shortcut and a
// tap on the dimmed screen report, and one sheet at a time.
#include "platform/ui/Bars.h"
#include "platform/ui/PickerSheets.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace ui;
using uitest::UiTest;

namespace {

// The shown sheet is reached through AbstractSarnel itself and not through the fixture, so one
// left open by a test could carry over into the next. It is therefore dismissed before the base
// class tears down.
class PickerSheetsTest : public UiTest {
protected:
    void TearDown() override {
        if (auto sheet = AbstractSarnel::shownSheet()) sheet->dismissPicker();
        UiTest::TearDown();
    }
};

TEST_F(PickerSheetsTest, TheDateSheetSitsWhollyOnScreenAndReportsHowItWasClosed) {
    struct Case {
        const char* button;
        bool reported, current;
    };
    const Case cases[] = {
        {"Done", true, false}, {"At time of creation", true, true}, {"Cancel", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        const double start = 1797156000; // 2026-12-13 10:00 UTC
        // Stays empty unless the callback runs, which is how Cancel is told apart from a report of
        // any date.
        std::optional<std::pair<double, bool>> reported;
        auto sheet = ActionSheetDatePicker::create("", DatePickerMode::DateAndTime, start,
                                                   [&](double date, bool current) {
                                                       reported = {{date, current}};
                                                   });
        sheet->addCustomButtonWithTitle("Today", start + 7200);
        sheet->setHideCustomButton(false);
        sheet->showSarnel(*root);
        ASSERT_TRUE(sheet->isShowingPicker());
        // Toolbar and the whole picker inside the screen.
        const Rect panel = sheet->panel()->convertRect(sheet->panel()->bounds(), root.get());
        EXPECT_EQ(panel, Rect(0, 568 - 260, 320, 260));
        EXPECT_EQ(sheet->pickerView()->frame(), Rect(0, 44, 320, 216));
        // create is given one date only, and the picker takes it as its minimum as well as its
        // first value.
        EXPECT_EQ(sheet->datePicker()->minimumDate(), start);
        // The shortcut moves the picker and the sheet stays.
        sheet->itemTitled("Today")->trigger();
        EXPECT_EQ(sheet->selectedDate(), start + 7200);
        EXPECT_TRUE(sheet->isShowingPicker());
        // The shortcut has moved the picker by two hours, so the two reporting buttons must give
        // start + 7200 and not the date the sheet opened with.
        sheet->itemTitled(c.button)->trigger();
        EXPECT_FALSE(sheet->isShowingPicker());
        EXPECT_EQ(sheet->masterView(), nullptr);
        EXPECT_EQ(reported.has_value(), c.reported);
        if (reported) {
            EXPECT_EQ(reported->first, start + 7200);
            // Done and "At time of creation" report the same date; this flag alone tells them
            // apart.
            EXPECT_EQ(reported->second, c.current);
        }
    }
}

TEST_F(PickerSheetsTest, ATapOnTheDimmedScreenCancelsAndASecondSheetDismissesTheFirst) {
    int cancelled = 0;
    auto first = ActionSheetStringPicker::create(
        "Group", {"Family", "Work"}, 1, [](auto&, int, auto, bool) {}, [&](auto&) { ++cancelled; });
    first->showSarnel(*root);
    ut::tap(*root, Point{160, 100});
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(first->isShowingPicker());

    // The same sheet is shown again after a cancel, so closing has to leave it fit for another
    // showing.
    first->showSarnel(*root);
    // A tap on the panel is no cancel.
    ut::tap(*first->panel(), Point{160, 2});
    EXPECT_TRUE(first->isShowingPicker());
    auto second = TSTimeView::create([](const TSTimeView::TSTime&) {});
    // The second sheet is of another class, so the limit of one sheet at a time holds across kinds
    // and not just within one.
    second->showSarnel(*root);
    EXPECT_FALSE(first->isShowingPicker());
    EXPECT_EQ(AbstractSarnel::shownSheet(), second);
}

TEST_F(PickerSheetsTest, TheStringSheetReportsItsRowOrNoneForAnEmptyList) {
    std::optional<std::pair<int, std::optional<std::string>>> got;
    // The row is optional because an index alone does not prove that there is a row behind it, as
    // the empty list below shows.
    auto done = [&](ActionSheetStringPicker&, int index, std::optional<std::string> row, bool) {
        got = {{index, row}};
    };
    auto sheet = ActionSheetStringPicker::create("Group", {"Family", "Work", "Friends"}, 0, done);
    sheet->showSarnel(*root);
    // The sheet opens on row 0; the tap turns the wheel to row 2, and Done then reports whatever
    // the wheel has selected.
    ut::tap(*sheet->wheel(), sheet->wheel()->rectForRow(2, 0).center());
    sheet->actionPickerDone();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, 2);
    EXPECT_EQ(got->second, "Friends");

    // Cleared so that the next ASSERT_TRUE cannot pass on the first sheet's result.
    got.reset();
    // The starting index 3 comes back unchanged although the list has no rows. A callback must
    // look at the row before it uses the index.
    auto empty = ActionSheetStringPicker::create("Group", {}, 3, done);
    empty->showSarnel(*root);
    EXPECT_FALSE(empty->wheel()->isUserInteractionEnabled());
    empty->actionPickerDone();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, 3);
    EXPECT_EQ(got->second, std::nullopt);
}

// An action button (the login's Delete) closes its sheet before it acts, so what the action opens, an
// alert or another sheet, stays on screen; the done callback is not called.
TEST_F(PickerSheetsTest, AnActionButtonClosesTheSheetBeforeItActs) {
    bool done = false;
    // Both are filled in by the action and read after the tap. They live outside the lambda so
    // that the sheet opened there can still be checked.
    std::shared_ptr<AbstractSarnel> shownDuringAction, next;
    auto sheet =
        ActionSheetStringPicker::create("Users", {"a", "b"}, 1, [&](auto&, int, auto, bool) { done = true; });
    sheet->addActionButtonWithTitle("Delete", [&] {
        shownDuringAction = AbstractSarnel::shownSheet();
        next = ActionSheetStringPicker::create("Group", {"x"}, 0, [](auto&, int, auto, bool) {});
        next->showSarnel(*root);
    });
    sheet->showSarnel(*root);
    auto item = sheet->itemTitled("Delete");
    // The tap goes to the item's view, so the item must exist and be on screen before the test can
    // go on.
    ASSERT_TRUE(item && item->shownView());
    ut::tap(*item->shownView());
    // This pointer starts out null, so the check means something only together with the one on
    // next, which proves that the action ran.
    EXPECT_EQ(shownDuringAction, nullptr);
    EXPECT_FALSE(sheet->isShowingPicker());
    EXPECT_FALSE(done);
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->isShowingPicker());
    EXPECT_EQ(AbstractSarnel::shownSheet(), next);
}

TEST_F(PickerSheetsTest, TheTimeSheetReportsHoursAndMinutesAsTurned) {
    std::vector<std::pair<std::string, std::string>> got;
    auto report = [&](const TSTimeView::TSTime& t) { got.emplace_back(t.hour, t.minute); };
    // Done on a sheet nobody turned reports "0" and "0": the hour and minute are plain numbers as
    // text, with no leading zero.
    auto untouched = TSTimeView::create(report);
    untouched->showSarnel(*root);
    untouched->actionPickerDone();
    auto turned = TSTimeView::create(report);
    turned->showSarnel(*root);
    PickerView& wheels = *turned->wheels();
    ut::tap(wheels, wheels.rectForRow(1, 0).center());
    const Point m = wheels.rectForRow(0, 1).center();
    // Thirty rows of 32 points each make an upward drag of 960 points. The test does not fix the
    // row it ends on; it only asks that the wheel moved.
    ut::drag(wheels, m, Point{m.x, m.y - 30 * 32}, 30);
    // Read from the wheel before Done, so the report is compared with what the wheel really
    // showed.
    const int minute = wheels.selectedRowInComponent(1);
    EXPECT_GT(minute, 0);
    turned->actionPickerDone();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (std::pair<std::string, std::string>{"0", "0"}));
    EXPECT_EQ(got[1], (std::pair<std::string, std::string>{"1", std::to_string(minute)}));
}

} // namespace

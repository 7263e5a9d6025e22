// Frames of the buddy list screen in the contacts tab and in the picker.
#include <gtest/gtest.h>

#include "screens/contacts/BuddyListLayout.h"

namespace zavrel::contacts {
namespace {

// Checks the buddy list's layout functions against fixed rectangles, with no window or screen.
// Each case fills a BuddyListLayoutInput with the mode and sizes, and the functions compute the
// frames from it alone. The tests cover the stacked bars and tables, the pieces with fixed places,
// and the search bar when idle, edited and after a tap.
TEST(BuddyListLayoutTest, TablesStartUnderTheBarsAndThePathBar) {
    struct Case {
        const char* name;
        bool picker, done, pathBarShown;
        double bubbleHeight;
        ui::Rect toolbar, pathBar, tables;
    };
    // Each table ends at 568, so what is stacked above shortens it. In picker_path the 65 toolbar,
    // 45 field and 45 path bar put the top at 155 and leave 413. In the tab the field's height is
    // ignored, and a hidden path bar keeps its frame but takes no room from the tables.
    const Case cases[] = {
        {"tab", false, false, false, 45, {0, 0, 320, 45}, {0, 45, 320, 45}, {0, 45, 320, 523}},
        {"tab_path", false, false, true, 45, {0, 0, 320, 45}, {0, 45, 320, 45}, {0, 90, 320, 478}},
        {"picker", true, true, false, 45, {0, 0, 320, 65}, {0, 110, 320, 45}, {0, 110, 320, 458}},
        {"picker_path", true, true, true, 45, {0, 0, 320, 65}, {0, 110, 320, 45}, {0, 155, 320, 413}},
        {"picker_tall_field", true, false, true, 80, {0, 0, 320, 65}, {0, 145, 320, 45}, {0, 190, 320, 378}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuddyListLayoutInput in;
        in.picker = c.picker;
        in.hasDoneButton = c.done;
        in.pathBarShown = c.pathBarShown;
        in.bubbleFieldHeight = c.bubbleHeight;
        const auto f = buddyListFrames(in);
        EXPECT_EQ(f.toolbar, c.toolbar);
        EXPECT_EQ(f.pathBar, c.pathBar);
        EXPECT_EQ(f.tables, c.tables);
        // The field is checked in the picker only; it starts right under the toolbar at 65 and
        // takes its height from the input, so 80 pushes the path bar to 145.
        if (c.picker) {
            EXPECT_EQ(f.bubbleField, (ui::Rect{0, 65, 320, c.bubbleHeight}));
        }
    }
}

TEST(BuddyListLayoutTest, FixedPiecesFollowTheMode) {
    BuddyListLayoutInput tab;
    const auto t = buddyListFrames(tab);
    EXPECT_EQ(t.segmentedControl, (ui::Rect{2, 8, 180, 30}));
    EXPECT_EQ(t.userIdLabel, (ui::Rect{5, 1, 235, 43}));
    EXPECT_EQ(t.listByGroupButton, (ui::Rect{245, 8, 30, 30}));
    EXPECT_EQ(t.searchButton, (ui::Rect{280, 8, 30, 30}));
    EXPECT_EQ(t.groupNameLabel, (ui::Rect{40, 0, 160, 45}));
    EXPECT_EQ(t.groupPath, (ui::Rect{0, 0, 150, 45}));
    BuddyListLayoutInput picker;
    picker.picker = true;
    // The picker's control is narrower and sits lower than the tab's, inside the taller toolbar.
    EXPECT_EQ(buddyListFrames(picker).segmentedControl, (ui::Rect{60, 29, 100, 30}));
    EXPECT_EQ(fixedItemWidth(picker, false), 210);
    EXPECT_EQ(fixedItemWidth(picker, true), 10);
}

TEST(BuddyListLayoutTest, SearchBarPlaces) {
    struct Case {
        const char* name;
        bool picker, done;
        int contactType;
        ui::Rect idle, editing, afterTap;
    };
    // Editing widens the bar from 40 to 320, or to 300 in the tab with contactType 0; after a tap
    // it is 300 wide in every case, at the same origin. Without a Done button the picker's bar
    // starts at -60 instead of 5.
    const Case cases[] = {
        {"tab", false, false, 1, {270, 1, 40, 43}, {0, 1, 320, 43}, {0, 1, 300, 43}},
        {"tab_all", false, false, 0, {270, 1, 40, 43}, {0, 1, 300, 43}, {0, 1, 300, 43}},
        {"picker_done", true, true, 1, {210, 21, 40, 43}, {5, 21, 320, 43}, {5, 21, 300, 43}},
        {"picker_single", true, false, 1, {210, 21, 40, 43}, {-60, 21, 320, 43}, {-60, 21, 300, 43}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuddyListLayoutInput in;
        in.picker = c.picker;
        in.hasDoneButton = c.done;
        in.contactType = c.contactType;
        EXPECT_EQ(searchBarFrame(in, false), c.idle);
        EXPECT_EQ(searchBarFrame(in, true), c.editing);
        EXPECT_EQ(searchBarFrameAfterTap(in), c.afterTap);
    }
}

} // namespace
} // namespace zavrel::contacts

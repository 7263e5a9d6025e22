// The contact field's layout: bubbles along the lines, the entry after them or below, the field's
// height capped at two lines.
#include <gtest/gtest.h>

#include "screens/meetings/BubbleLayout.h"

namespace {

using namespace zavrel::meetings;
using ui::Rect;
using ui::Size;

TEST(BubbleLayoutTest, BubblesEntryAndHeights) {
    // Lines of 30 points (a 22-point bubble + 8), padding 5, a 320-point field; the entry, 22 high, is
    // centred on its line 4 points below the padding.
    struct Case {
        const char* name;
        std::vector<Size> bubbles;
        bool limitToOne;
        std::vector<Rect> frames;
        Rect entry;
        bool entryHidden;
        double content, field;
    };
    const Case cases[] = {
        {"empty: the entry fills line 0", {}, false, {}, Rect(2, 13, 316, 22), false, 40, 40},
        {"one bubble, the entry after it",
         {{60, 22}},
         false,
         {Rect(2, 9, 60, 22)},
         Rect(64, 13, 256, 22),
         false,
         40,
         40},
        {"the entry goes below when fewer than 134 points remain",
         {{200, 22}},
         false,
         {Rect(2, 9, 200, 22)},
         Rect(2, 43, 316, 22),
         false,
         70,
         70},
        {"a bubble that does not fit starts a new line at x 2",
         {{150, 22}, {150, 22}, {40, 22}},
         false,
         {Rect(2, 9, 150, 22), Rect(156, 9, 150, 22), Rect(2, 39, 40, 22)},
         Rect(44, 43, 276, 22),
         false,
         70,
         70},
        {"three lines: the field stops at two and scrolls",
         {{300, 22}, {300, 22}, {300, 22}},
         false,
         {Rect(2, 9, 300, 22), Rect(2, 39, 300, 22), Rect(2, 69, 300, 22)},
         Rect(2, 103, 316, 22),
         false,
         130,
         70},
        {"limited to one: no entry",
         {{60, 22}},
         true,
         {Rect(2, 9, 60, 22)},
         Rect(64, 13, 256, 22),
         true,
         40,
         40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BubbleLayoutInput in;
        in.bubbles = c.bubbles;
        in.lineHeight = 30;
        in.limitToOne = c.limitToOne;
        const BubbleLayoutResult r = layoutBubbles(in);
        EXPECT_EQ(r.bubbles, c.frames);
        EXPECT_EQ(r.entry, c.entry);
        EXPECT_EQ(r.entryHidden, c.entryHidden);
        EXPECT_EQ(r.contentHeight, c.content);
        EXPECT_EQ(r.fieldHeight, c.field);
    }
}

} // namespace

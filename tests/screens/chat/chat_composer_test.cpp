/*
 * Checks the rules behind the chat's message box without a window: how long a text may be, when
 * typing is announced and shown, whether a text may be sent and for when, and how the footer and
 * emoticon buttons are laid out. The code under test is handed the current time as an argument
 * wherever it matters, so the tests step through seconds without sleeping. The typing tests keep
 * one object through a series of calls, and each expectation there depends on the calls before it.
 * The others compare the results of plain functions with worked numbers.
 */
#include <gtest/gtest.h>

#include "screens/chat/ChatComposer.h"

namespace chat = zavrel::screens::chat;

// 1999 letters is the longest text left alone; 2000 is already cut by one and reported, so the
// alert depends on the length before the cut.
TEST(ChatComposer, LengthLimitTestsTheResult) {
    struct Case {
        size_t length;
        size_t kept;
        bool alert;
    };
    for (const Case& c :
         std::vector<Case>{{0, 0, false}, {1999, 1999, false}, {2000, 1999, true}, {2500, 1999, true}}) {
        const chat::LimitedText r = chat::limitText(std::string(c.length, 'x'));
        EXPECT_EQ(r.text.size(), c.kept) << c.length;
        EXPECT_EQ(r.tooLong, c.alert) << c.length;
    }
    // Counted and cut by letters, never inside one.
    std::string accents;
    // Each letter here takes two bytes in UTF-8, so 2100 letters are 4200 bytes, and the 1999 kept
    // are 3998. A limit counted in bytes would keep about half as many.
    for (int i = 0; i < 2100; ++i)
        accents += "\xC3\xA9";
    const chat::LimitedText cut = chat::limitText(accents);
    EXPECT_EQ(cut.text.size(), 2 * 1999u);
    EXPECT_TRUE(cut.tooLong);
}

// The two seconds run from the last "composing", not from the last change: at 102.1 only 0.1 s has
// passed since the text changed, but 2.1 s since the notice at 100.0.
TEST(ChatComposer, TypingNoticesEveryTwoSeconds) {
    chat::TypingNotices notices;
    EXPECT_EQ(notices.textChanged("a", 100.0), "composing");
    EXPECT_EQ(notices.textChanged("ab", 100.5), std::nullopt);
    EXPECT_EQ(notices.textChanged("abc", 102.0), std::nullopt) << "exactly 2 s is not enough";
    EXPECT_EQ(notices.textChanged("abcd", 102.1), "composing");
    // Emptying the box is told at once, although the last notice is only 0.1 s old.
    EXPECT_EQ(notices.textChanged("", 102.2), "paused");
    // After "paused" the next letter is announced at once.
    EXPECT_EQ(notices.textChanged("a", 102.3), "composing");
    EXPECT_EQ(notices.paused(), "paused");
}

// Shown from 10, the label ends at 13.5, that moment excluded. Had the notice at 12 extended it,
// it would last until 15.5.
TEST(ChatComposer, TypingLabelShowsForThreeAndAHalfSeconds) {
    chat::TypingLabel label;
    label.chatState(true, true, "1002", 10);
    EXPECT_TRUE(label.shown(10));
    EXPECT_EQ(label.text(), "1002 is typing.");
    // A second notice neither changes the text nor extends the time.
    label.chatState(true, true, "1003", 12);
    EXPECT_EQ(label.text(), "1002 is typing.");
    EXPECT_TRUE(label.shown(13.4));
    EXPECT_FALSE(label.shown(13.5));
    // A notice that does not count (the user's own in a room) shows nothing.
    label.chatState(true, false, "me", 20);
    EXPECT_FALSE(label.shown(20));
    label.chatState(true, true, "1002", 30);
    label.chatState(false, true, "1002", 31);
    // Without the pause, the notice at 30 would have kept it up until 33.5.
    EXPECT_FALSE(label.shown(31)) << "paused hides it";
}

// Sending and alerting are separate answers: a blank text is dropped silently, while a missing or
// past time is refused with an alert. In a room the chosen time is ignored, and the text goes at
// once with schedule 0.
TEST(ChatComposer, SendDecisions) {
    const double now = 1.8e9;
    struct Case {
        const char* name;
        std::string text;
        bool scheduleMode;
        std::optional<double> date;
        bool room;
        bool send;
        double schedule;
        bool alert;
    };
    const std::vector<Case> cases = {
        {"plain", "hello", false, std::nullopt, false, true, 0, false},
        {"blank", " \n\t", false, std::nullopt, false, false, 0, false},
        {"scheduled", "hello", true, now + 600, false, true, now + 600, false},
        {"scheduled in a room", "hello", true, now + 600, true, true, 0, false},
        {"past time", "hello", true, now - 1, false, false, 0, true},
        {"no time chosen", "hello", true, std::nullopt, false, false, 0, true},
    };
    for (const Case& c : cases) {
        const chat::SendDecision d = chat::decideSend(c.text, c.scheduleMode, c.date, c.room, now);
        EXPECT_EQ(d.send, c.send) << c.name;
        EXPECT_EQ(d.schedule, c.schedule) << c.name;
        // Only the presence of an alert is compared, so its wording can change freely.
        EXPECT_EQ(!d.alert.empty(), c.alert) << c.name;
    }
}

// Follows a chosen time through parsing, storing and restoring. The text holds whole minutes, so
// the parsed number comes back exactly and can be compared for equality.
TEST(ChatComposer, ScheduleSurvivesARestart) {
    const double chosen = *chat::parseScheduleTime("27/01/15 08:30");
    EXPECT_EQ(chat::formatScheduleTime(chosen), "27/01/15 08:30");
    const std::string stored = chat::scheduleStoredText(true, chosen);
    EXPECT_EQ(stored, "27/01/15 08:30");
    const chat::ScheduleState back = chat::restoreSchedule(stored, false);
    EXPECT_TRUE(back.on);
    ASSERT_TRUE(back.selectedDate.has_value()) << "the chosen time comes back, so sending is not blocked";
    EXPECT_EQ(*back.selectedDate, chosen);
    EXPECT_EQ(back.barTitle, "Schedule mode (27/01/15 08:30), click this to cancel!");

    // This stored text means the mode was on with no time chosen: it comes back on, without a
    // date, and the bar's title leaves out the brackets.
    const chat::ScheduleState none = chat::restoreSchedule("(null)", false);
    EXPECT_TRUE(none.on);
    EXPECT_FALSE(none.selectedDate);
    EXPECT_EQ(none.barTitle, "Schedule mode, click this to cancel!");
    EXPECT_FALSE(chat::restoreSchedule("", false).on);
    EXPECT_FALSE(chat::restoreSchedule(stored, true).on) << "rooms have no schedule mode";
    EXPECT_EQ(chat::scheduleStoredText(false, chosen), "");
    EXPECT_FALSE(chat::parseScheduleTime("tomorrow"));
    // Only the middle pair differs from the time accepted above: it is the month, and 13 is
    // refused rather than carried into the next year.
    EXPECT_FALSE(chat::parseScheduleTime("27/13/15 08:30"));

    // Chats without a contact no longer share one key.
    EXPECT_EQ(chat::scheduleKey("1002", "1002"), "Schedule1002");
    EXPECT_EQ(chat::scheduleKey("", "alice"), "Schedulealice");
    EXPECT_NE(chat::scheduleKey("", "alice"), chat::scheduleKey("", "bob"));
}

// Five buttons to a row, 64 apart both ways, starting at 13. Button 7 is in column 2 of row 1: 13
// + 2 * 64 = 141 and 13 + 64 = 77.
TEST(ChatComposer, EmoticonGrid) {
    EXPECT_EQ(chat::emoticonButtonFrame(0), ui::Rect(13, 13, 32, 32));
    EXPECT_EQ(chat::emoticonButtonFrame(7), ui::Rect(141, 77, 32, 32));
    EXPECT_EQ(chat::emoticonButtonFrame(10), ui::Rect(13, 141, 32, 32));
}

// The footer follows the text's height: it grows upward by the difference, stops at the table's top,
// and an empty text brings it back to one line.
TEST(ChatComposer, FooterGrowsWithTheTextAndStopsAtTheTable) {
    // The footer starts where the table ends (524) and is 12 higher than its text view, 44 against
    // 32; each result keeps both relations.
    const ui::Rect footer(0, 524, 320, 44), textView(6, 6, 244, 32), table(0, 0, 320, 524);
    struct Case {
        // No top means that no change is expected, and the other three are then not read.
        double content;
        bool empty;
        std::optional<double> top, height, textHeight, tableHeight;
    };
    // A content of 52 is 20 more than the line's 32, so the footer's top goes from 524 to 504 and
    // its height from 44 to 64. 900 asks for 868 more, but only the table's 524 are there: 44 +
    // 524 = 568 for the footer, 32 + 524 = 556 for the text.
    const Case cases[] = {
        {32, false, std::nullopt, {}, {}, {}}, // one line: nothing moves
        {20, false, std::nullopt, {}, {}, {}}, // less than a line counts as one
        {52, false, 504, 64, 52, 504},         // a second line
        {900, false, 0, 568, 556, 0},          // a long paste stops at the table's top
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const auto out = chat::resizeFooter(footer, textView, table, c.content, c.empty);
        ASSERT_EQ(out.has_value(), c.top.has_value());
        if (!out) continue;
        EXPECT_EQ(out->footer.y(), *c.top);
        EXPECT_EQ(out->footer.height(), *c.height);
        EXPECT_EQ(out->textView.height(), *c.textHeight);
        EXPECT_EQ(out->table.height(), *c.tableHeight);
    }
    // Grown, then emptied: back to one line.
    const ui::Rect grownFooter(0, 484, 320, 84), grownText(6, 6, 244, 72), grownTable(0, 0, 320, 484);
    // The content height passed is still the grown 72; the empty flag overrides it, and the 40
    // gained go back to the table.
    const auto back = chat::resizeFooter(grownFooter, grownText, grownTable, 72, true);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->footer, footer);
    EXPECT_EQ(back->textView, textView);
    EXPECT_EQ(back->table, table);
}

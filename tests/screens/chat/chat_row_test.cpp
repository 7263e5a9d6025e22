/*
 * Checks the plain-value logic behind the chat list and the chat titles, with no screen opened.
 * History events go through buildChatEntries, which folds them into one row per party;
 * addChatEvent then changes that same list in place as later events come in, and makeChatRow turns
 * one entry into the texts and flags a row shows. The tests share only fixed constants and small
 * helpers, and the current time is passed in as a number, so the results do not depend on the
 * clock.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "screens/chat/ChatRow.h"
#include "screens/chat/ChatTitle.h"

namespace chat = zavrel::screens::chat;
using chat::ChatEvent;
using chat::MessageHistoryEntry;

namespace {

constexpr double day = 24 * 3600;
// Mid-afternoon leaves room on both sides: an hour earlier or later is still day 1000, while 15
// hours and one second earlier is already day 999.
constexpr double now = 1000 * day + 15 * 3600; // 15:00 on day 1000

// Days and minutes as plain numbers, so today and yesterday read at a glance.
struct DayFormatter : zavrel::engine::NgnDateFormatter {
    // Rounds down to whole days, so the last second before a midnight still belongs to the day
    // that ends: 999 * day - 1 gives "day 998".
    std::string stringFromDate(double s) const override {
        return "day " + std::to_string(static_cast<long>(std::floor(s / day)));
    }
};
struct TimeFormatter : zavrel::engine::NgnDateFormatter {
    std::string stringFromDate(double s) const override {
        // The remainder after whole days is the time since midnight; at now it is 54000 s, or 900
        // minutes, which prints as "15:00".
        const long minutes = static_cast<long>(std::fmod(s, day) / 60);
        return std::to_string(minutes / 60) + ":" + (minutes % 60 < 10 ? "0" : "") +
               std::to_string(minutes % 60);
    }
};

// The default media type 4 counts as a chat, and so does 128; type 1 is the one the tests use for
// an event the list must ignore. The text is built from the id, so an expected row shows which
// event supplied it.
ChatEvent event(int64_t id, std::string party, double start, bool seen, int mediaType = 4) {
    return {id, mediaType, std::move(party), start, seen, "text " + std::to_string(id)};
}

} // namespace

TEST(ChatEntries, OneRowPerPartyNewestFirst) {
    const std::vector<ChatEvent> history = {
        event(1, "1002", now - 300, true),     event(2, "1003", now - 100, false),
        event(3, "1002", now - 50, false),     event(4, "team@conference.sip", now - 200, false),
        event(5, "1003", now - 400, false),    event(6, "", now - 10, false), // no party: not a conversation
        event(7, "1004", now - 10, false, 1),                                 // a call, not a chat
        event(8, "1005", now - 20, true, 128),
    };
    // The order of the input is not by time, so the sorting is really exercised. Party 1003 shows
    // the count spanning events: ids 2 and 5 are both unseen, the newer one fills the row, and the
    // count is 2.
    const std::vector<MessageHistoryEntry> entries = chat::buildChatEntries(history, now, false);
    const std::vector<MessageHistoryEntry> expected = {
        {8, "1005", "text 8", now - 20, 0},
        {3, "1002", "text 3", now - 50, 1},
        {2, "1003", "text 2", now - 100, 2},
        {4, "team@conference.sip", "text 4", now - 200, 1},
    };
    EXPECT_EQ(entries, expected);
    // The sum over the rows: 0 + 1 + 2 + 1.
    EXPECT_EQ(chat::unseenTotal(entries), 4u);
}

// Building from history counts each unseen event even when the newest one is seen. This differs
// from addChatEvent, where a newly arrived seen event sets the count back to 0.
TEST(ChatEntries, UnseenCountWhateverTheOrder) {
    // A seen newer message met after unseen older ones no longer restarts the count.
    std::vector<ChatEvent> history = {event(1, "1002", now - 300, false), event(2, "1002", now - 200, false),
                                      event(3, "1002", now - 100, true)};
    for (int turn = 0; turn < 3; ++turn) {
        const auto entries = chat::buildChatEntries(history, now, false);
        // Stops the test here on a wrong size, because the lines below index the first entry.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].eventId, 3);
        EXPECT_EQ(entries[0].unseenCount, 2u) << "turn " << turn;
        // Moves the first event to the end, so the turns see the ids as 1 2 3, then 2 3 1, then 3
        // 1 2, and the seen message is met last, in the middle and first.
        std::rotate(history.begin(), history.begin() + 1, history.end());
    }
    // Equal starts: the first met makes the row, the other only counts.
    const auto tie =
        chat::buildChatEntries({event(1, "1002", now, true), event(2, "1002", now, false)}, now, false);
    EXPECT_EQ(tie[0].eventId, 1);
    EXPECT_EQ(tie[0].unseenCount, 1u);
}

// The two events lie one second either side of 300 s before now, and only the flag differs between
// the calls: off keeps both, on drops the older.
TEST(ChatEntries, AutoEraseDropsOldConversations) {
    const std::vector<ChatEvent> history = {event(1, "1002", now - 301, false),
                                            event(2, "1003", now - 299, false)};
    EXPECT_EQ(chat::buildChatEntries(history, now, false).size(), 2u);
    const auto kept = chat::buildChatEntries(history, now, true);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].remoteParty, "1003");
}

TEST(ChatEntries, NewMessageMovesItsRowToTheTop) {
    std::vector<MessageHistoryEntry> entries = chat::buildChatEntries(
        {event(1, "1002", now - 300, true), event(2, "1003", now - 100, true)}, now, false);
    // Party 1002 starts as the second row, with its message 300 s old, so reaching index 0 proves
    // the row was moved and not added again.
    chat::addChatEvent(entries, event(3, "1002", now, false));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].remoteParty, "1002");
    EXPECT_EQ(entries[0].unseenCount, 1u);
    chat::addChatEvent(entries, event(4, "1002", now + 1, false));
    EXPECT_EQ(entries[0].unseenCount, 2u);
    // The user's own answer (seen) means the conversation was read.
    chat::addChatEvent(entries, event(5, "1002", now + 2, true));
    EXPECT_EQ(entries[0].unseenCount, 0u);
    EXPECT_EQ(entries[0].content, "text 5");
    // An older unseen message only counts; a new party adds a row; other media change nothing.
    chat::addChatEvent(entries, event(6, "1003", now - 500, false));
    // The event from now - 500 is older than the row's own message, so id 2 keeps supplying the
    // row and its place does not change.
    EXPECT_EQ(entries[1].eventId, 2);
    EXPECT_EQ(entries[1].unseenCount, 1u);
    chat::addChatEvent(entries, event(7, "room@conference.sip", now + 3, false));
    EXPECT_EQ(entries[0].remoteParty, "room@conference.sip");
    chat::addChatEvent(entries, event(8, "1009", now + 4, false, 1));
    // Rows for the room, 1002 and 1003; the type 1 event for 1009 added none.
    EXPECT_EQ(entries.size(), 3u);
}

TEST(ChatRowTexts, TitleBadgeAndTime) {
    EXPECT_EQ(chat::chatsTitle(0), "Chats");
    EXPECT_EQ(chat::chatsTitle(3), "Chats (3)");
    EXPECT_EQ(chat::badgeText(0), "");
    EXPECT_EQ(chat::badgeText(12), "12");
    // The badge straddles the top edge of the given rectangle: it spans y from -16.5 to 13.5,
    // while the rectangle begins at 6.
    EXPECT_EQ(chat::badgeFrame(ui::Rect(5, 6, 48, 48)), ui::Rect(20, -16.5, 30, 30));

    const DayFormatter date;
    const TimeFormatter time;
    struct Case {
        double start;
        std::string text;
    };
    // Days change at midnight and not after 24 hours: 1000 * day - 1 is about 15 hours old yet
    // reads "Yesterday", and 999 * day, 39 hours old, still does. One second earlier falls to the
    // date formatter.
    const std::vector<Case> cases = {
        {now - 3600, "14:00"},    {1000 * day, "0:00"},       {1000 * day - 1, "Yesterday"},
        {999 * day, "Yesterday"}, {999 * day - 1, "day 998"}, {now + 3600, "16:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chat::rowTimeText(c.start, now, date, time), c.text) << c.start;
}

TEST(ChatRowValue, WhatARowShows) {
    struct Case {
        const char* name;
        MessageHistoryEntry entry;
        std::optional<chat::RowContact> contact;
        std::string draft;
        chat::ChatRowValue row;
    };
    const MessageHistoryEntry bob{1, "1002", "See you", now, 0};
    const MessageHistoryEntry bobUnseen{1, "1002", "See you", now, 3};
    // The text carries a "<sender>" suffix, which the room row must cut off, leaving "Hello all".
    const MessageHistoryEntry team{2, "team@conference.sip", "Hello all<sender>alice", now, 1};
    const chat::RowContact bobContact{"Bob", true};
    using chat::RowAvatar;
    const std::vector<Case> cases = {
        {"contact", bob, bobContact, "", {"Bob", "See you", "t", "", false, false, RowAvatar::Contact}},
        {"unseen", bobUnseen, bobContact, "", {"Bob", "See you", "t", "3", true, false, RowAvatar::Contact}},
        {"draft over unseen",
         bobUnseen,
         bobContact,
         "half",
         {"Bob", "[Draft] half", "t", "3", true, false, RowAvatar::Contact}},
        {"no contact", bob, std::nullopt, "", {"1002", "See you", "t", "", false, false, RowAvatar::None}},
        {"contact without name",
         bob,
         chat::RowContact{"", false},
         "",
         {"1002", "See you", "t", "", false, false, RowAvatar::None}},
        {"no party",
         MessageHistoryEntry{},
         std::nullopt,
         "",
         {"Unknown", "", "t", "", false, false, RowAvatar::None}},
        {"room", team, std::nullopt, "", {"Team talk", "Hello all", "t", "1", true, true, RowAvatar::Room}},
    };
    // The room subject "Team talk" is passed for every case, so the one-to-one rows also prove
    // that they ignore it. The time text "t" is passed through unchanged.
    for (const Case& c : cases)
        EXPECT_EQ(chat::makeChatRow(c.entry, c.contact, "Team talk", c.draft, "t"), c.row) << c.name;
}

// The user's own name goes in front only when the contact has a name; otherwise the key is the
// bare party, or "Unknown" when that is empty too. Drafts are looked up by this string, so
// changing its form would lose those already stored.
TEST(ChatRowValue, DraftKey) {
    EXPECT_EQ(chat::chatDraftKey("Alice", chat::RowContact{"Bob", false}, "1002", "1002"), "AliceBob (1002)");
    EXPECT_EQ(chat::chatDraftKey("Alice", std::nullopt, "", "1002"), "1002");
    EXPECT_EQ(chat::chatDraftKey("Alice", chat::RowContact{"", false}, "", ""), "Unknown");
}

// A one-to-one title falls back from name with number to the bare party and then to "Unknown"; a
// room without a subject uses "Group chat", and the participant count follows either way.
TEST(ChatTitle, ByParty) {
    EXPECT_EQ(chat::oneToOneChatTitle("1002", "Bob", "1002"), "Bob (1002)");
    EXPECT_EQ(chat::oneToOneChatTitle("1002", "", ""), "1002");
    EXPECT_EQ(chat::oneToOneChatTitle("", "", ""), "Unknown");
    EXPECT_EQ(chat::roomChatTitle("", 3), "Group chat (3)");
    EXPECT_EQ(chat::roomChatTitle("Weekly", 5), "Weekly (5)");
}

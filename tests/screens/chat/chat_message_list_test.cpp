#include <gtest/gtest.h>

#include "screens/chat/ChatMessageList.h"

namespace chat = zavrel::screens::chat;
using chat::ChatMessage;
using chat::ChatMessageList;

namespace {

// n messages of 1002, one a minute, given newest first to show that loading sorts them.
std::vector<ChatMessage> conversation(int n) {
    std::vector<ChatMessage> out;
    for (int i = n - 1; i >= 0; --i)
        out.push_back({i + 1, 4, "1002", 1000.0 + 60 * i, "message " + std::to_string(i), "1002", 0});
    return out;
}

} // namespace

TEST(ChatMessageList, PagesDoubleOnEachPull) {
    struct Case {
        int messages;
        std::vector<size_t> pages; // visible counts: first page, then after each pull
    };
    const std::vector<Case> cases = {
        {5, {5, 5}},
        {20, {20, 20}},
        {21, {20, 21}},
        {100, {20, 40, 80, 100}},
    };
    for (const Case& c : cases) {
        ChatMessageList list("1002");
        list.load(conversation(c.messages));
        EXPECT_EQ(list.visible().size(), c.pages[0]) << c.messages;
        EXPECT_EQ(list.visible().back().text, "message " + std::to_string(c.messages - 1));
        for (size_t pull = 1; pull < c.pages.size(); ++pull) {
            const bool all = list.loadMore();
            EXPECT_EQ(list.visible().size(), c.pages[pull]) << c.messages << " pull " << pull;
            EXPECT_EQ(all, pull + 1 == c.pages.size()) << c.messages << " pull " << pull;
        }
        EXPECT_TRUE(list.allVisible());
        EXPECT_FALSE(list.scrollsToTop());
    }
}

TEST(ChatMessageList, OnlyThePartysChatEventsOldestFirst) {
    std::vector<ChatMessage> history = conversation(3);
    history.push_back({10, 4, "1003", 1500, "other party", "1003", 0});
    history.push_back({11, 1, "1002", 1600, "a call", "1002", 0});
    history.push_back({12, 0x80, "1002", 1030, "whiteboard", "1002", 0});
    ChatMessageList list("1002");
    list.load(history);
    std::vector<int64_t> ids;
    for (const ChatMessage& m : list.messages())
        ids.push_back(m.id);
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 12, 2, 3}));
}

TEST(ChatMessageList, SearchHitStartsThePage) {
    struct Case {
        std::string search;
        size_t firstVisible; // index in the conversation
        bool top;
    };
    const std::vector<Case> cases = {
        {"message 57", 57, true},
        // The oldest message found is a hit as well (it used to read as none).
        {"message 0", 0, true},
        {"not there", 80, false},
        {"", 80, false},
    };
    for (const Case& c : cases) {
        ChatMessageList list("1002");
        list.load(conversation(100), c.search);
        EXPECT_EQ(list.visible().front().text, "message " + std::to_string(c.firstVisible)) << c.search;
        EXPECT_EQ(list.scrollsToTop(), c.top) << c.search;
    }
}

TEST(ChatMessageList, AddedAndRemovedEvents) {
    ChatMessageList list("1002");
    list.load(conversation(30));
    EXPECT_TRUE(list.add({100, 4, "1002", 99999, "new", "1002", 0}));
    EXPECT_EQ(list.visible().back().text, "new");
    EXPECT_EQ(list.messages().size(), 31u);
    // The notice of a message already loaded does not show it twice.
    EXPECT_FALSE(list.add({100, 4, "1002", 99999, "new", "1002", 0}));
    EXPECT_FALSE(list.add({30, 4, "1002", 2740, "message 29", "1002", 0}));
    EXPECT_EQ(list.messages().size(), 31u);
    EXPECT_FALSE(list.add({101, 4, "1003", 99999, "elsewhere", "1003", 0}));
    EXPECT_FALSE(list.add({102, 2, "1002", 99999, "not a chat", "1002", 0}));
    EXPECT_TRUE(list.remove(100));
    EXPECT_EQ(list.visible().size(), 20u);
    EXPECT_FALSE(list.remove(100));
    // An old message leaves the conversation but not the page.
    EXPECT_TRUE(list.remove(1));
    EXPECT_EQ(list.messages().size(), 29u);
    EXPECT_EQ(list.visible().size(), 20u);
}

// A receipt changes a listed message's status, on the page and in the conversation.
TEST(ChatMessageList, UpdatedEventReplacesTheListedOne) {
    ChatMessageList list("1002");
    list.load(conversation(30));
    ChatMessage newest = list.visible().back();
    newest.status = 128;
    EXPECT_TRUE(list.update(newest));
    EXPECT_EQ(list.visible().back().status, 128);
    EXPECT_EQ(list.messages().back().status, 128);
    // An old message off the page is changed in the conversation only.
    ChatMessage oldest = list.messages().front();
    oldest.text = "edited";
    EXPECT_TRUE(list.update(oldest));
    EXPECT_EQ(list.messages().front().text, "edited");
    EXPECT_NE(list.visible().front().text, "edited");
    EXPECT_FALSE(list.update({999, 4, "1002", 1, "unknown", "1002", 0}));
}

TEST(ChatMessageList, GroupingBySenderAndKind) {
    constexpr int image = 0x02, audio = 0x04;
    const std::vector<ChatMessage> history = {
        {1, 4, "room@conference.sip", 1, "first picture", "alice", image},
        {2, 4, "room@conference.sip", 2, "text", "alice", 0},
        {3, 4, "room@conference.sip", 3, "voice", "alice", audio},
        {4, 4, "room@conference.sip", 4, "second picture", "alice", image},
        {5, 4, "room@conference.sip", 5, "bob's text", "bob", 0},
    };
    ChatMessageList list("room@conference.sip");
    list.load(history);
    list.group(history[3]);
    EXPECT_TRUE(list.isGroupMode());
    std::vector<int64_t> ids;
    for (const ChatMessage& m : list.visible())
        ids.push_back(m.id);
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 4, 5}));

    // Alice's next picture stays out; her voice note and her text come in.
    EXPECT_FALSE(list.add({6, 4, "room@conference.sip", 6, "third picture", "alice", image}));
    EXPECT_TRUE(list.add({7, 4, "room@conference.sip", 7, "voice", "alice", audio}));
    EXPECT_TRUE(list.add({8, 4, "room@conference.sip", 8, "text", "alice", 0}));

    list.ungroup(history);
    EXPECT_FALSE(list.isGroupMode());
    EXPECT_EQ(list.visible().size(), 5u);
}

TEST(ChatMessageList, GroupedAddComparesWithTheGroupingMessage) {
    // Grouped by a voice note while the oldest message is a picture: a new picture of the same
    // sender is another kind and comes in; a new voice note is the grouped kind and stays out.
    const std::vector<ChatMessage> history = {
        {1, 4, "1002", 1, "picture", "1002", 0x02},
        {2, 4, "1002", 2, "voice", "1002", 0x04},
    };
    ChatMessageList list("1002");
    list.load(history);
    list.group(history[1]);
    EXPECT_TRUE(list.add({3, 4, "1002", 3, "picture", "1002", 0x02}));
    EXPECT_FALSE(list.add({4, 4, "1002", 4, "voice", "1002", 0x04}));
}

TEST(ChatMessageList, DateHeadersWhereTheDayChanges) {
    ChatMessageList list("1002");
    list.load({{1, 4, "1002", 10, "a", "1002", 0},
               {2, 4, "1002", 20, "b", "1002", 0},
               {3, 4, "1002", 90000, "c", "1002", 0},
               {4, 4, "1002", 90010, "d", "1002", 0}});
    const auto day = [](double s) { return std::to_string(static_cast<long>(s / 86400)); };
    EXPECT_EQ(list.showDates(day), (std::vector<bool>{true, false, true, false}));
}

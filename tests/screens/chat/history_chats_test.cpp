// The chat screens over a real history file: a database whose rows show each case (a read and an
// unread chat, a call, a whiteboard invitation, a room message with its sender marker).
#include <gtest/gtest.h>

#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnStorageService.h"
#include "platform/foundation/UserDefaults.h"
#include "screens/chat/ChatMessageList.h"
#include "screens/chat/ChatRow.h"
#include "screens/chat/EngineChatsHost.h"
#include "screens/chat/HistoryChats.h"

namespace chat = zavrel::screens::chat;
using namespace zavrel::engine;

namespace {

// Message bodies are handed to the history event factory as raw bytes, so text literals go through
// here first.
std::vector<uint8_t> bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Fixture that fills a history file with a fixed set of events before each test. Tests act on
// `history`, then read through `reopened()` to check what reached the file. The start values
// decide the order of the rows, so changing one can change which chat comes first.
class HistoryChatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        storage = std::make_shared<NgnStorageService>();
        // The profile takes the running test's name, so no two tests of this fixture use the same
        // profile.
        storage->setProfile(::testing::UnitTest::GetInstance()->current_test_info()->name());
        history = std::make_shared<NgnHistoryService>(storage);
        ASSERT_TRUE(history->start());
        // 1002 gets a seen message at 100 and an unseen one at 200, so the row must show the later
        // text and count one unseen.
        add(2, "1002", 100, "See you at five", true);
        add(2, "1002", 200, "Are you there?", false);
        add(1, "1003", 150, "Hello Carol", true);
        add(2, "team@conference.sip", 300, "Minutes attached<sender>alice", false);
        // The call is the newest event (400) and is unseen. If calls were counted, 1002 would move
        // to the top with two unseen.
        auto call = std::make_shared<NgnHistoryAVCallEvent>(false, "1002");
        call->setStart(400);
        call->setSeen(false);
        ASSERT_TRUE(history->addEvent(call));
        // At 120 the invitation is older than the text at 150, so it decides the start of 1003's
        // row only once that text is deleted.
        auto invite = NgnHistoryEvent::createSMSEventWithStatus(2, "1003", bytes("whiteboard"), "text/plain");
        invite->setMediaType(MediaType_ConferenceInvite);
        invite->setStart(120);
        invite->setSeen(true);
        ASSERT_TRUE(history->addEvent(invite));
    }
    void TearDown() override {
        // History is stopped first because it was built on this storage.
        history->stop();
        storage->stop();
    }
    // Status 2 is an incoming message, the only case here that names a sender; status 1 is an own
    // message and leaves the sender unset.
    void add(int status, const std::string& party, double start, const std::string& text, bool seen) {
        auto e = NgnHistoryEvent::createSMSEventWithStatus(status, party, bytes(text), "text/plain");
        e->setStart(start);
        e->setSeen(seen);
        if (status == 2) e->setSender(party);
        ASSERT_TRUE(history->addEvent(e));
    }
    // A new service over the same file: what was stored, not what is in memory.
    std::shared_ptr<NgnHistoryService> reopened() {
        auto again = std::make_shared<NgnHistoryService>(storage);
        EXPECT_TRUE(again->start());
        return again;
    }

    std::shared_ptr<NgnStorageService> storage;
    std::shared_ptr<NgnHistoryService> history;
};

} // namespace

TEST_F(HistoryChatsTest, ChatsListRowsFromTheStoredHistory) {
    // 1000 lies after every stored start. The rows come newest first by each party's latest
    // message: 300 for the room, 200 for 1002, 150 for 1003.
    const auto entries = chat::buildChatEntries(chat::chatListEvents(*reopened()), 1000, false);
    ASSERT_EQ(entries.size(), 3u) << "the call makes no row";
    EXPECT_EQ(entries[0].remoteParty, "team@conference.sip");
    EXPECT_EQ(entries[0].unseenCount, 1u);
    // The row's preview drops the text from the sender marker on, while the stored body keeps it.
    const chat::ChatRowValue room = chat::makeChatRow(entries[0], std::nullopt, "Team", "", "0:05");
    EXPECT_EQ(room.preview, "Minutes attached");
    EXPECT_EQ(entries[1].remoteParty, "1002");
    EXPECT_EQ(entries[1].content, "Are you there?");
    EXPECT_EQ(entries[1].unseenCount, 1u);
    EXPECT_EQ(entries[2].remoteParty, "1003");
}

TEST_F(HistoryChatsTest, ChatScreenMessagesAndSeenStored) {
    chat::ChatMessageList list("1002");
    list.load(chat::partyChatMessages(*history, "1002"));
    ASSERT_EQ(list.visible().size(), 2u) << "the call is not a message";
    EXPECT_EQ(list.visible()[0].text, "See you at five");
    EXPECT_EQ(list.visible()[1].text, "Are you there?");
    EXPECT_EQ(list.visible()[1].status, 2);
    EXPECT_FALSE(list.visible()[1].seen);

    // Marking as seen goes by the message id that the list carries. An id with no stored event
    // returns false.
    ASSERT_TRUE(chat::storeSeen(*history, list.visible()[1].id));
    EXPECT_FALSE(chat::storeSeen(*history, 999999));
    const auto stored = reopened();
    // The unseen call of 1002 is still stored; the media mask keeps it out of this count, so zero
    // is reached.
    EXPECT_EQ(stored->getUnSeenCount(chat::chatListMediaMask, std::string("1002")), 0u);

    // The room's message keeps its raw body: the bubble reads the sender from it.
    const auto room = chat::partyChatMessages(*stored, "team@conference.sip");
    ASSERT_EQ(room.size(), 1u);
    EXPECT_EQ(room[0].content, "Minutes attached<sender>alice");
}

TEST_F(HistoryChatsTest, DeletingAConversationKeepsItsWhiteboardInvitation) {
    ASSERT_TRUE(chat::deleteConversation(*history, "1003"));
    const auto stored = reopened();
    const auto entries = chat::buildChatEntries(chat::chatListEvents(*stored), 1000, false);
    // The row is searched by party, since its position is not what this test checks.
    const auto carol = std::find_if(entries.begin(), entries.end(), [](const chat::MessageHistoryEntry& e) {
        return e.remoteParty == "1003";
    });
    ASSERT_NE(carol, entries.end()) << "the invitation keeps the row";
    // With the text at 150 gone, the row falls back to the invitation's own start of 120.
    EXPECT_EQ(carol->start, 120);
    EXPECT_TRUE(chat::partyChatMessages(*stored, "1003").size() == 1u);
    // The call of 1002 is untouched by deleting 1002's chat.
    ASSERT_TRUE(chat::deleteConversation(*stored, "1002"));
    // Both texts of 1002 are gone and the one event left is the call, which partyEvents returns
    // because it does not filter by media type.
    EXPECT_EQ(reopened()->partyEvents("1002").size(), 1u);
}

TEST_F(HistoryChatsTest, ChatsHostSearchesDraftsAndDeletes) {
    chat::EngineChatsHost::Hooks hooks;
    // Only 1003 has a contact, so the test covers both the named and the unnamed path in searches
    // and drafts.
    hooks.contact = [](const std::string& party) -> std::optional<chat::ChatContact> {
        if (party == "1003") return chat::ChatContact{"Carol Smith", "1003"};
        return std::nullopt;
    };
    hooks.ownDisplayName = [] { return std::string("Alice"); };
    chat::EngineChatsHost host(history, hooks);

    // Case-insensitive in the text, newest match of each party; or by the contact's name.
    auto found = host.searchMessages("ARE YOU");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].remoteParty, "1002");
    EXPECT_EQ(found[0].content, "Are you there?");
    // The matched message is stored unseen, yet a search result carries an unseen count of zero.
    EXPECT_EQ(found[0].unseenCount, 0u);
    // No stored text contains "smith", so this result can come only from the contact's name.
    found = host.searchMessages("smith");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].remoteParty, "1003");
    EXPECT_TRUE(host.searchMessages("nowhere").empty());

    // Drafts: under the contact's key when it has a name, else under the party.
    auto& defaults = zavrel::foundation::UserDefaults::standardUserDefaults();
    // The key joins the own display name, the contact's name and the party in brackets: "Alice" +
    // "Carol Smith" + " (1003)". 1002 has no contact, so its key is the bare party.
    defaults.setString("AliceCarol Smith (1003)", "for Carol");
    defaults.setString("1002", "for 1002");
    EXPECT_EQ(host.draftFor("1003"), "for Carol");
    EXPECT_EQ(host.draftFor("1002"), "for 1002");
    EXPECT_EQ(host.draftFor("1009"), "");

    // The host deletes through the history it was given, and the reopened service shows that the
    // file changed too.
    host.deleteConversation("1002");
    EXPECT_EQ(chat::partyChatMessages(*reopened(), "1002").size(), 0u);
}

// "Agree" on a friend request over the add-contact routine: the requester's user id goes to the
// default group off the main thread; accepted, the reply's contacts are cached and one "agree_contact"
// goes back; refused, nothing is stored or sent. The bubble is redrawn on the main thread either way.
#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <mutex>
#include <thread>

#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "screens/wiring/ChatBubbleActions.h"
#include "tests/support/wait_until.h"

using zavrel::screens::ChatBubbleActions;

namespace {

// Records what the add-contact routine asks for and touches no network, so a case can compare the
// calls afterwards. The routine writes from its worker thread and the test reads from its own,
// hence the lock on both sides.
struct FakeServices : zavrel::contacts::AddContactServices {
    std::string reply; // the web API's answer to x=3050
    std::mutex mutex;  // guards what follows: the routine runs on a worker thread
    std::vector<std::pair<std::string, std::string>> added;
    std::vector<std::string> stored, sent;
    std::thread::id thread;

    bool isPrivateFriend(const std::string&) override { return false; }
    // Puts the canned text through the real JSON parser. Text that does not parse, or parses to
    // something other than a dictionary, comes back as nullopt, which is how the "not json" case
    // becomes a request without a usable answer.
    zavrel::engine::NgnWebReply addContact(const std::string& id, const std::string& group) override {
        std::lock_guard lock(mutex);
        added.emplace_back(id, group);
        thread = std::this_thread::get_id();
        zavrel::foundation::Value v;
        if (!zavrel::foundation::parseJson(reply, v) || !v.dictionary()) return std::nullopt;
        return *v.dictionary();
    }
    void storeFriend(const zavrel::contacts::DirectoryRecord& r, const std::string&) override {
        std::lock_guard lock(mutex);
        stored.push_back(r.userId);
    }
    void sendFriendRequest(const std::string& id) override {
        std::lock_guard lock(mutex);
        sent.push_back(id);
    }
};

} // namespace

TEST(ChatBubbleActions, AgreeAddsTheRequesterAndAnswersOnlyWhenTheServerAgreed) {
    struct Case {
        const char* reply;
        std::vector<std::string> stored, sent;
    } cases[] = {
        {R"({"code": 1, "contacts": [{"user_id": 1002, "name": "Bob"}, {"user_id": "1003"}]})",
         {"1002", "1003"},
         {"1002"}},
        {R"({"code": 0, "err": 5, "info": "refused"})", {}, {}},
        {"not json", {}, {}},
    };
    for (const Case& c : cases) {
        auto services = std::make_shared<FakeServices>();
        services->reply = c.reply;
        ChatBubbleActions actions([services] { return services; }, nullptr, nullptr);
        // doneOnMain is a plain bool: it is written before the atomic counter goes up and read
        // only after the wait has seen 1, so the two cannot race.
        std::atomic<int> done{0};
        bool doneOnMain = false;
        actions.agreeRequestFriend("sip:1002@example.com", [&] {
            doneOnMain = zavrel::foundation::isMainThread();
            ++done;
        });
        ASSERT_TRUE(zavrel::test::waitUntil([&] { return done == 1; }, 10000)) << c.reply;
        EXPECT_TRUE(doneOnMain);
        std::lock_guard lock(services->mutex);
        EXPECT_NE(services->thread, std::this_thread::get_id()) << "the web request blocks the main thread";
        EXPECT_EQ(services->added, (std::vector<std::pair<std::string, std::string>>{{"1002", ""}}))
            << c.reply;
        EXPECT_EQ(services->stored, c.stored) << c.reply;
        // The first reply lists two contacts and both are stored, the numeric 1002 as text, but
        // the answer goes to the requester 1002 alone.
        EXPECT_EQ(services->sent, c.sent) << c.reply;
    }
}

TEST(ChatBubbleActions, RequesterIdsAndRejoin) {
    EXPECT_EQ(ChatBubbleActions::requesterId("sip:1002@example.com"), "1002");
    EXPECT_EQ(ChatBubbleActions::requesterId("1002"), "1002");
    std::vector<std::string> rooms;
    // The services factory can be null here, since only agreeing to a request needs it.
    ChatBubbleActions actions(
        nullptr, [](const std::string& user) { return user == "1002"; },
        [&](const std::string& room) { rooms.push_back(room); });
    EXPECT_TRUE(actions.isMyPrivateFriend("sip:1002@example.com"));
    EXPECT_FALSE(actions.isMyPrivateFriend("1003"));
    actions.rejoinPTTRoom("team42");
    actions.rejoinPTTRoom("");
    // Two calls leave one entry: the empty room name is dropped before the join callback.
    EXPECT_EQ(rooms, std::vector<std::string>{"team42"});
}

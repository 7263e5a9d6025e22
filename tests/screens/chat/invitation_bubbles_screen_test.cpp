// The reply buttons of invitation bubbles, tapped as a person would: "Agree" on a friend request asks
// once and, accepted, the bubble says the requester is a friend; refused, "Agree" stays. "Rejoin" on a
// push-to-talk invitation joins the room its text names.
#include <QApplication>

#include "platform/ui/Control.h"
#include "platform/ui/Ui.h"
#include "screens/chat/BaloonCell.h"
#include "screens/chat/ChatViewController.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/screens/chat/chat_test_host.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"

namespace chat = zavrel::screens::chat;

namespace {

constexpr double kNow = chat::test::kTestAfternoon;

// Answers "Agree" as the server would: accepted (the requester is then a friend) or refused.
struct FakeActions : chat::BubbleActionsHost {
    bool accept = true;
    std::set<std::string> friends;
    std::vector<std::string> agreed, rejoined;
    bool isMyPrivateFriend(const std::string& party) override { return friends.count(party) > 0; }
    void agreeRequestFriend(const std::string& party, std::function<void()> done) override {
        agreed.push_back(party);
        if (accept) friends.insert(party);
        done();
    }
    void rejoinPTTRoom(const std::string& room) override { rejoined.push_back(room); }
};

chat::ChatMessage message(int64_t id, const std::string& text, const std::string& cmdKey = {},
                          const std::string& cmdValue = {}) {
    chat::ChatMessage m;
    m.id = id;
    m.remoteParty = "1002";
    m.sender = "1002";
    m.start = kNow - 600 + double(id);
    m.text = text;
    m.status = 2;
    if (!cmdKey.empty()) {
        m.kind = chat::body_kind::command;
        m.cmdKey = cmdKey;
        m.cmdValue = cmdValue;
    }
    return m;
}

class InvitationBubblesTest : public uitest::UiTest {
protected:
    void open() {
        screen = std::make_shared<chat::ChatViewController>(host);
        screen->setBubbleActions(&actions);
        screen->setRemoteParty("1002");
        root->addSubview(screen->viewPtr());
        screen->viewWillAppear(false);
        QApplication::processEvents();
    }
    void TearDown() override {
        if (screen) screen->viewPtr()->removeFromSuperview();
        screen.reset();
        uitest::UiTest::TearDown();
    }
    chat::BaloonCell* bubble(int row) {
        return chat::test::bubbleAt(*screen, row, ui::TableViewScrollPosition::Bottom);
    }
    std::string snapshot(const std::string& name) {
        static const std::string dir = zavrel::test::makeTempDir("invitations");
        const std::string path = dir + "/" + name + "@2x.png";
        EXPECT_TRUE(ui::snapshot(*screen->view(), path, 2));
        return path;
    }

    chat::test::FakeChatHost host = [] {
        auto afternoon = chat::test::FakeChatHost::afternoon();
        afternoon.contacts["1002"] = {"Bob", "1002"};
        return afternoon;
    }();
    FakeActions actions;
    std::shared_ptr<chat::ChatViewController> screen;
};

} // namespace

TEST_F(InvitationBubblesTest, AgreeAcceptsTheFriendAndTheBubbleSaysSo) {
    host.events = {message(1, "", "friend", "invite")};
    open();
    chat::BaloonCell* request = bubble(0);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->layout().text, "Bob request as your friend. ");
    ASSERT_NE(request->agreeButton(), nullptr);
    EXPECT_TRUE(zavrel::test::matchesReference(snapshot("friend_request_before"), "friend_request_before"));

    // Refused by the server: asked once, and "Agree" stays for another try.
    actions.accept = false;
    ut::tap(*request->agreeButton());
    QApplication::processEvents();
    EXPECT_EQ(actions.agreed, std::vector<std::string>{"1002"});
    ASSERT_NE(bubble(0)->agreeButton(), nullptr);

    actions.accept = true;
    ut::tap(*bubble(0)->agreeButton());
    QApplication::processEvents();
    EXPECT_EQ(actions.agreed.size(), 2u);
    chat::BaloonCell* accepted = bubble(0);
    EXPECT_EQ(accepted->layout().text, "You have added Bob as your friend. Start chatting!");
    EXPECT_EQ(accepted->agreeButton(), nullptr);
    EXPECT_TRUE(zavrel::test::matchesReference(snapshot("friend_request_after"), "friend_request_after"));
}

TEST_F(InvitationBubblesTest, RejoinJoinsTheRoomTheInvitationNames) {
    host.events = {message(1, "PTT-INVITE-team42"), message(2, "PTT-INVITE-"), message(3, "see you")};
    open();
    ASSERT_NE(bubble(0)->rejoinButton(), nullptr);
    EXPECT_EQ(bubble(0)->rejoinButton()->tag(), 888);
    EXPECT_EQ(bubble(1)->rejoinButton(), nullptr) << "no room named: nothing offered";
    EXPECT_EQ(bubble(2)->rejoinButton(), nullptr);
    ut::tap(*bubble(0)->rejoinButton());
    EXPECT_EQ(actions.rejoined, std::vector<std::string>{"team42"});
}

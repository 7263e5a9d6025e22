// The reply buttons of invitation bubbles, tapped as a person would: "Agree" on a friend request asks
// once and, accepted, the bubble says the requester is a friend; refused, "Agree" stays. "Rejoin" on a
// push-to-talk invitation joins the room its text names; "Join" on a whiteboard invitation opens the
// group its text names, and an incomplete text offers nothing.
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

namespace invitation_bubbles_screen_test {

// One fixed time for all messages, so the pictures do not depend on when the test runs.
constexpr double kNow = chat::test::kTestAfternoon;

// Answers "Agree" as the server would: accepted (the requester is then a friend) or refused.
struct FakeActions : chat::BubbleActionsHost {
    // Set by the test before a tap to choose the server's answer.
    bool accept = true;
    std::set<std::string> friends;
    std::vector<std::string> agreed, rejoined;
    std::vector<chat::WhiteboardInvitation> entered;
    ui::ViewController* enteredFrom = nullptr;
    bool isMyPrivateFriend(const std::string& party) override { return friends.count(party) > 0; }
    // `done` runs in both cases, as a reply arrives whether or not it is favourable. The bubble
    // can tell the outcome only from isMyPrivateFriend, which changes just when the party was
    // added to `friends`.
    void agreeRequestFriend(const std::string& party, std::function<void()> done) override {
        agreed.push_back(party);
        if (accept) friends.insert(party);
        done();
    }
    void rejoinPTTRoom(const std::string& room) override { rejoined.push_back(room); }
    // Keeps the address of the calling screen so a test can check which chat the group was opened
    // from.
    void enterGroup(const chat::WhiteboardInvitation& invitation, ui::ViewController& chat) override {
        entered.push_back(invitation);
        enteredFrom = &chat;
    }
};

// Builds an incoming message from 1002. The start grows by one second with each id, so ids given
// in order also sort in order of time. A command key turns the message into a command; without one
// it stays plain text.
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

// Fixture that shows a chat with 1002 over a fake host. A test fills `host.events`, calls open(),
// fetches cells with bubble() and taps their buttons; the taps end up recorded in `actions`.
class InvitationBubblesTest : public uitest::UiTest {
protected:
    // The action host and the party are set before the screen appears, so the first drawing of the
    // bubbles already has both. Events are processed at the end to let pending layout finish.
    void open() {
        screen = std::make_shared<chat::ChatViewController>(host);
        screen->setBubbleActions(&actions);
        screen->setRemoteParty("1002");
        root->addSubview(screen->viewPtr());
        screen->viewWillAppear(false);
        QApplication::processEvents();
    }
    void TearDown() override {
        // The view leaves the tree before the screen is released and before the base class tears
        // down its root. The check covers a test that ended before open().
        if (screen) screen->viewPtr()->removeFromSuperview();
        screen.reset();
        uitest::UiTest::TearDown();
    }
    // Scrolls the row into view and returns its cell. Fetch it again after a tap, since the reply
    // can redraw the row and an earlier pointer may no longer be the cell shown.
    chat::BaloonCell* bubble(int row) {
        return chat::test::bubbleAt(*screen, row, ui::TableViewScrollPosition::Bottom);
    }
    std::string snapshot(const std::string& name) {
        // Static, so all snapshots of one run share a single temporary directory.
        static const std::string dir = zavrel::test::makeTempDir("invitations");
        const std::string path = dir + "/" + name + "@2x.png";
        EXPECT_TRUE(ui::snapshot(*screen->view(), path, 2));
        return path;
    }

    // The contact gives party 1002 the name "Bob", which the friend request texts below contain.
    chat::test::FakeChatHost host = [] {
        auto afternoon = chat::test::FakeChatHost::afternoon();
        afternoon.contacts["1002"] = {"Bob", "1002"};
        return afternoon;
    }();
    FakeActions actions;
    std::shared_ptr<chat::ChatViewController> screen;
};

TEST_F(InvitationBubblesTest, AgreeAcceptsTheFriendAndTheBubbleSaysSo) {
    // An empty text with the command pair friend/invite: the words shown come from the command,
    // not from the message.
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
    // The cell is looked up again here, as the refused reply may have replaced the first one.
    ut::tap(*bubble(0)->agreeButton());
    QApplication::processEvents();
    // Two requests in total: the refused one and this one, so a tap sends exactly one request.
    EXPECT_EQ(actions.agreed.size(), 2u);
    chat::BaloonCell* accepted = bubble(0);
    EXPECT_EQ(accepted->layout().text, "You have added Bob as your friend. Start chatting!");
    EXPECT_EQ(accepted->agreeButton(), nullptr);
    EXPECT_TRUE(zavrel::test::matchesReference(snapshot("friend_request_after"), "friend_request_after"));
}

TEST_F(InvitationBubblesTest, RejoinJoinsTheRoomTheInvitationNames) {
    // Three cases: a prefix with a room name, the prefix alone, and ordinary text. Only the first
    // gets a button.
    host.events = {message(1, "PTT-INVITE-team42"), message(2, "PTT-INVITE-"), message(3, "see you")};
    open();
    ASSERT_NE(bubble(0)->rejoinButton(), nullptr);
    EXPECT_EQ(bubble(0)->rejoinButton()->tag(), 888);
    EXPECT_EQ(bubble(1)->rejoinButton(), nullptr) << "no room named: nothing offered";
    EXPECT_EQ(bubble(2)->rejoinButton(), nullptr);
    ut::tap(*bubble(0)->rejoinButton());
    // The room is what follows the prefix: "PTT-INVITE-team42" gives "team42".
    EXPECT_EQ(actions.rejoined, std::vector<std::string>{"team42"});
}

TEST_F(InvitationBubblesTest, RejoinAndJoinAreDrawnBesideTheirBubbles) {
    chat::ChatMessage board = message(2, "127.0.0.1,5555,g1,gpw");
    board.kind = chat::body_kind::conferenceInvitation;
    board.mediaType = 128;
    chat::ChatMessage own = message(3, "PTT-INVITE-team42");
    // Status 1 makes this an own message, so its bubble sits on the right and the button goes to
    // its left.
    own.status = 1;
    host.events = {message(1, "PTT-INVITE-team42"), board, own};
    open();
    // Red "Rejoin" beside an incoming bubble, before an own one; the whiteboard's "Join" in its place.
    ASSERT_NE(bubble(0)->rejoinButton(), nullptr);
    // The button is 70 wide. Beside the incoming bubble it starts at x = 237 and ends at 307,
    // within the 320 point screen; before the own bubble it spans 2 to 72.
    EXPECT_EQ(bubble(0)->rejoinButton()->frame(), ui::Rect(237, 16, 70, 40));
    EXPECT_EQ(bubble(0)->rejoinButton()->titleColorForState(ui::StateNormal), ui::Color::red());
    ASSERT_NE(bubble(1)->whiteboardButton(), nullptr);
    EXPECT_EQ(bubble(1)->whiteboardButton()->frame(), ui::Rect(262, 16, 56, 40));
    // The bubble shows a fixed label, so the address and password in the message text are not
    // displayed.
    EXPECT_EQ(bubble(1)->layout().text, "[WhiteBoard message]");
    ASSERT_NE(bubble(2)->rejoinButton(), nullptr);
    EXPECT_EQ(bubble(2)->rejoinButton()->frame(), ui::Rect(2, 16, 70, 40));
    EXPECT_TRUE(zavrel::test::matchesReference(snapshot("invitation_replies"), "invitation_replies"));
}

TEST_F(InvitationBubblesTest, JoinOpensTheWhiteboardGroupTheInvitationNames) {
    // A button needs both an invitation kind and a text with a server, a numeric port, a group and
    // a password; each refused case lacks one of these.
    struct Case {
        const char* text;
        int kind;
        bool offered;
    } cases[] = {
        {"wb.example.test,7000,team,secret,ignored", chat::body_kind::conferenceInvitation, true},
        {"127.0.0.1,5555,g1,gpw", chat::body_kind::whiteboardOpened, true},
        {"127.0.0.1,5555,g1", chat::body_kind::conferenceInvitation, false},     // no password part
        {"127.0.0.1,http,g1,gpw", chat::body_kind::conferenceInvitation, false}, // no port
        {"127.0.0.1,5555,g1,gpw", 0, false},                                     // a plain text
    };
    host.events.clear();
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Ids start at 1 and follow the order of the cases, so row i on the screen is case i.
        chat::ChatMessage m = message(int64_t(i + 1), cases[i].text);
        m.kind = cases[i].kind;
        host.events.push_back(m);
    }
    open();
    for (size_t i = 0; i < std::size(cases); ++i) {
        chat::BaloonCell* cell = bubble(int(i));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->whiteboardButton() != nullptr, cases[i].offered) << cases[i].text;
    }
    ut::tap(*bubble(0)->whiteboardButton());
    ASSERT_EQ(actions.entered.size(), 1u);
    // The text splits at commas into server, port, group and password; the fifth part, "ignored",
    // does not affect the result.
    EXPECT_EQ(actions.entered[0].server, "wb.example.test");
    EXPECT_EQ(actions.entered[0].port, 7000);
    EXPECT_EQ(actions.entered[0].group, "team");
    EXPECT_EQ(actions.entered[0].groupPass, "secret");
    // The screen passes itself along with the invitation, so the group can be opened from this
    // chat.
    EXPECT_EQ(actions.enteredFrom, screen.get());
    ut::tap(*bubble(1)->whiteboardButton());
    ASSERT_EQ(actions.entered.size(), 2u);
    EXPECT_EQ(actions.entered[1].port, 5555);
}

} // namespace invitation_bubbles_screen_test

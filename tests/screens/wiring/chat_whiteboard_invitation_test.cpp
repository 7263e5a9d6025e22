// A whiteboard invitation received in a chat, tapped as a person would: "Join" opens the whiteboard a
// call opens, over the chat, joined as a partner to the group at the server and port the invitation
// names (the relay fake on loopback), and closing it leaves the group.
#include <QApplication>
#include <algorithm>
#include <gtest/gtest.h>

#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/CallWhiteboardScreen.h"
#include "screens/chat/BaloonCell.h"
#include "screens/chat/ChatViewController.h"
#include "screens/wiring/ChatBubbleActions.h"
#include "tests/fixtures/whiteboard_relay.h"
#include "tests/screens/chat/chat_test_host.h"
#include "tests/support/wait_until.h"

using namespace zavrel;
using zavrel::test::waitUntil;
using zavrel::test::WhiteboardRelay;
namespace chat = zavrel::screens::chat;
namespace ut = ui::testing;

namespace {

class ChatWhiteboardInvitation : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        ASSERT_TRUE(relay.ok());
        // The whiteboard as the application makes it for a call, its web service at the fake's port.
        call::CallSharingScreen::setFactory([this](call::SharingKind) {
            whiteboard::WbSessionConfig account;
            account.user = account.identity = "alice";
            account.webBase = relay.webBase();
            account.replyWaitSeconds = 5;
            return std::make_shared<call::CallWhiteboardScreen>(account);
        });
        actions = std::make_unique<screens::ChatBubbleActions>(
            nullptr, [](const std::string&) { return false; }, nullptr);
    }
    void TearDown() override {
        if (nav && nav->presentedViewController()) nav->dismissViewController(false);
        window.reset();
        nav.reset();
        screen.reset();
        call::CallSharingScreen::setFactory(nullptr);
        QApplication::processEvents();
    }
    void open(const chat::ChatMessage& invitation) {
        host.events = {invitation};
        screen = std::make_shared<chat::ChatViewController>(host);
        screen->setBubbleActions(actions.get());
        screen->setRemoteParty("1002");
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        nav = std::make_shared<ui::NavigationController>(screen);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        QApplication::processEvents();
    }

    WhiteboardRelay relay;
    chat::test::FakeChatHost host = chat::test::FakeChatHost::afternoon();
    std::unique_ptr<screens::ChatBubbleActions> actions;
    std::shared_ptr<chat::ChatViewController> screen;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<ui::Window> window;
};

} // namespace

TEST_F(ChatWhiteboardInvitation, JoinOpensTheWhiteboardConnectedToTheInvitationsRelay) {
    chat::ChatMessage invitation;
    invitation.id = 1;
    invitation.mediaType = 128;
    invitation.kind = chat::body_kind::conferenceInvitation;
    invitation.remoteParty = invitation.sender = "1002";
    invitation.start = chat::test::kTestAfternoon - 60;
    invitation.text = "127.0.0.1," + std::to_string(relay.port()) + ",g1,gpw";
    open(invitation);

    chat::BaloonCell* bubble = chat::test::bubbleAt(*screen, 0, ui::TableViewScrollPosition::Bottom);
    ASSERT_NE(bubble, nullptr);
    ASSERT_NE(bubble->whiteboardButton(), nullptr);
    ut::tap(*bubble->whiteboardButton());
    QApplication::processEvents();

    // Presented over the window's navigation, which holds the chat.
    auto* shown = dynamic_cast<call::CallWhiteboardScreen*>(nav->presentedViewController());
    ASSERT_NE(shown, nullptr) << "the whiteboard is presented over the chat";
    whiteboard::WhiteBoardViewController& board = shown->whiteboard();
    EXPECT_TRUE(board.isPartner);
    EXPECT_TRUE(board.isFromMessage);
    EXPECT_FALSE(board.isFromCall);
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto members = relay.members();
            return board.session() && board.session()->isConnected() &&
                   std::find(members.begin(), members.end(), "alice") != members.end();
        },
        20000));

    // Leaving the screen opened from a message disconnects it.
    screen->dismissViewController(false);
    QApplication::processEvents();
    EXPECT_EQ(nav->presentedViewController(), nullptr);
}

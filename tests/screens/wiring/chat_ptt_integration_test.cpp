// Push-to-talk reached from the chats, end to end: the room's bar "Tap to join Push To Talk" and then a
// one-to-one chat's "Rejoin" bubble each bring up the push-to-talk screen and its call. kamailio is the
// registrar (its REGISTER 200 names the push-to-talk server), baresip registered as the room answers
// the call as the voice server, and prosody holds the room with the floor-server fixture in it.
#include <QApplication>
#include <gtest/gtest.h>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnAVSession.h"
#include "messaging/XMPPRoomRecords.h"
#include "messaging/XMPPService.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/CallHost.h"
#include "screens/call/EngineCallHost.h"
#include "screens/chat/BaloonCell.h"
#include "screens/chat/ChatRoomController.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/EngineChatHost.h"
#include "screens/chat/EngineGroupChatHost.h"
#include "screens/chat/XmppChatStates.h"
#include "screens/ptt/EnginePushToTalkHost.h"
#include "screens/ptt/PushToTalkViewController.h"
#include "screens/wiring/ChatBubbleActions.h"
#include "screens/wiring/ChatPushToTalk.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/fixtures/ptt_floor_server.h"
#include "tests/fixtures/xmpp_operator.h"
#include "tests/kit/base/log_capture.h"
#include "tests/messaging/xmpp_engine.h"
#include "tests/screens/chat/chat_test_host.h"
#include "tests/screens/ptt/ptt_voice_peers.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

namespace {

using namespace zavrel;
using zavrel::engine::NgnAVSession;
using zavrel::engine::NgnEngine;
using zavrel::ptt::PushToTalkViewController;
using zavrel::test::PeerProcess;
using zavrel::test::waitUntil;
namespace chat = zavrel::screens::chat;
namespace ut = ui::testing;

constexpr int kWait = 30000;
// The bare name is what the voice server registers under and what the invitation text carries; the
// chat room's address is built from it. All three have to agree for a call to reach the right
// peer.
const std::string kRoom = "pttroom3";
const std::string kRoomJid = kRoom + "@conference.sip";

// Runs the real chat, SIP and push-to-talk services of one user, alice, against local peer
// processes. SetUp brings the peers up and installs the shared hosts, show() puts a chat on
// screen, and inPushToTalkCall() and leavePushToTalk() bracket each call.
class ChatPushToTalkWithPeers : public ::testing::Test {
protected:
    // Each step needs the one before: the floor server connects to prosody's port, and alice's
    // account and the voice server need the port kamailio was started on. A failed ASSERT leaves
    // the later members null, which TearDown has to cope with.
    void SetUp() override {
        ui::setTestMode(true);
        std::string error;
        prosody = test::fixtures::startXmppOperator({"alice"}, &error);
        ASSERT_TRUE(prosody) << error;
        floor = std::make_unique<test::PttFloorServer>(prosody->port());
        ASSERT_TRUE(floor->waitConnected(kWait));
        floor->joinRoom(kRoomJid);
        kamailio = PeerProcess::start(test::kamailioWithPttTag(), &error);
        ASSERT_TRUE(kamailio) << error;
        sip_test::configureAccount("alice", kamailio->port());
        ASSERT_TRUE(sip_test::registerAndWait(events)) << kamailio->output();
        // Registered under the room's name at the same registrar as alice, so her call to the room
        // is routed to this peer.
        voice = test::startPttVoiceServer(kRoom, "127.0.0.1:" + std::to_string(kamailio->port()), "", &error);
        ASSERT_TRUE(voice) << error;

        // The chat service posts to its own centre; the floor and the push-to-talk screen listen on the
        // default one.
        xmpp = std::make_unique<test::XmppEngine>("chat_ptt");
        for (const char* name : {messaging::kReceivePTTMessage, messaging::kGROUP_CHAT_DISCONNECT,
                                 messaging::kXMPP_RECEIVE_PRESENCE})
            xmpp->center.addObserver(this, name, [](const foundation::Notification& n) {
                foundation::NotificationCenter::defaultCenter().postNotification(n);
            });
        ASSERT_TRUE(xmpp->login(prosody->port(), "alice"));
        ASSERT_TRUE(waitUntil([&] { return xmpp->xmpp.connected(); }, kWait));
        xmpp->xmpp.xmppCreateOrJoinRoom(kRoomJid);
        // Joining is not enough: the tests begin once the chat service has marked the room as a
        // push-to-talk room, with the floor server already told to join it.
        ASSERT_TRUE(waitUntil([&] { return xmpp->xmpp.getRoomPTTFlag(kRoomJid); }, kWait));

        // These hosts and the gate are process-wide, not members of the fixture, so TearDown has
        // to clear each of them or the next test would find pointers into a destroyed engine.
        call::CallHost::setShared(std::make_shared<call::EngineCallHost>());
        ptt::PushToTalkHost::setShared(std::make_shared<ptt::EnginePushToTalkHost>(&xmpp->xmpp));
        PushToTalkViewController::installAsGate();
    }
    // Takes things down from the users to what they use: calls end first, then the window and
    // screen go before the chat hosts they refer to, and the push-to-talk host goes before the
    // chat service whose address it holds.
    void TearDown() override {
        NgnAVSession::hangupAll();
        window.reset();
        nav.reset();
        screen.reset();
        groupHost.reset();
        chatHost.reset();
        PushToTalkViewController::resetShared();
        call::PushToTalkGate::setShared(nullptr);
        ptt::PushToTalkHost::setShared(nullptr);
        call::CallHost::setShared(nullptr);
        if (xmpp) {
            xmpp->center.removeObserver(this);
            xmpp->xmpp.disconnect();
        }
        if (voice) voice->stop();
        NgnEngine::getInstance()->getSipService()->unRegisterIdentity();
        // Unregistering finishes asynchronously. The wait keeps the registrar alive until it is
        // through, as kamailio stops only when the fixture's members are destroyed.
        EXPECT_TRUE(waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
        QApplication::processEvents();
    }
    // Takes over as the fixture's current screen. A test that shows a second chat resets the old
    // window first, so that two windows are not up together.
    void show(std::shared_ptr<chat::ChatViewController> chatScreen) {
        screen = std::move(chatScreen);
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        nav = std::make_shared<ui::NavigationController>(screen);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        QApplication::processEvents();
    }
    // The room's chat over this engine's chat service, its push-to-talk side as the application's.
    void openRoom() {
        chat::EngineChatHost::Hooks hooks;
        hooks.ownId = [] { return std::string("alice"); };
        hooks.ownDisplayName = hooks.ownId;
        hooks.contact = [](const std::string&) { return std::nullopt; };
        hooks.roomSubject = [this](const std::string& room) { return xmpp->xmpp.getRoomSubject(room); };
        hooks.roomParticipants = [](const std::string& room) {
            return int(messaging::XMPPRoomRecords::getRoomParticipantsCount(room));
        };
        // The hooks are completed here, before the host is built from them; the group hooks below
        // follow the same order.
        chat::useChatService(hooks, xmpp->xmpp);
        chatHost = std::make_unique<chat::EngineChatHost>(xmpp->history, *xmpp->manager, hooks);
        chatHost->setParty(kRoomJid);
        chat::EngineGroupChatHost::Hooks group;
        group.ownId = [] { return std::string("alice"); };
        screens::setEnginePushToTalk(group);
        groupHost = std::make_unique<chat::EngineGroupChatHost>(xmpp->xmpp, xmpp->center, group);
        auto room = std::make_shared<chat::ChatViewController>(*chatHost);
        // Passed as a raw pointer: groupHost stays with the fixture and has to outlive the screen.
        room->setGroupChatHost(groupHost.get());
        room->setRemoteParty(kRoomJid);
        show(room);
    }
    // The push-to-talk screen up with its call to the room answered, its button ready to hold, and the
    // microphone shut until the floor opens it.
    ::testing::AssertionResult inPushToTalkCall() {
        // Waits for the button to be enabled before reading the session id. The result is an
        // AssertionResult so that a failure names the stage that was not reached.
        auto ptt = PushToTalkViewController::shared();
        if (!waitUntil([&] { return ptt->isOnScreen() && ptt->tor().isEnabled(); }, kWait))
            return ::testing::AssertionFailure() << "no push-to-talk screen in a call: " << voice->output();
        if (ptt->strRoomPTT() != kRoom) return ::testing::AssertionFailure() << "room " << ptt->strRoomPTT();
        auto call = NgnAVSession::getSessionWithId(ptt->sessionId());
        if (!call || call->getState() != engine::INVITE_STATE_INCALL)
            return ::testing::AssertionFailure() << "the call is not in progress";
        if (!call->isMuted())
            return ::testing::AssertionFailure() << "the microphone is open without the floor";
        // Incoming sound has to flow although the microphone is shut, so muting must not stop the
        // receiving side.
        if (!sip_test::waitForHeardPackets(*call, 50))
            return ::testing::AssertionFailure() << "nothing heard from the voice server";
        return ::testing::AssertionSuccess();
    }
    // Back from the push-to-talk screen: the call ends.
    void leavePushToTalk() {
        // Leaving the screen does not prove that the call is over, since a hidden screen keeps its
        // call. Waiting for the session to go as well makes the next join start a new call.
        auto ptt = PushToTalkViewController::shared();
        ut::tap(ptt->backbnt());
        ASSERT_TRUE(waitUntil([&] { return !ptt->isOnScreen() && !ptt->avSession(); }, kWait));
    }

    // Members are destroyed in reverse order, so the peer processes declared first outlive the
    // floor client and the chat service connected to them.
    std::unique_ptr<PeerProcess> prosody, kamailio, voice;
    std::unique_ptr<test::PttFloorServer> floor;
    std::unique_ptr<test::XmppEngine> xmpp;
    sip_test::SipEvents events;
    std::unique_ptr<chat::EngineChatHost> chatHost;
    std::unique_ptr<chat::EngineGroupChatHost> groupHost;
    chat::test::FakeChatHost oneToOne = chat::test::FakeChatHost::afternoon();
    std::unique_ptr<screens::ChatBubbleActions> actions;
    std::shared_ptr<chat::ChatViewController> screen;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<ui::Window> window;
};

} // namespace

TEST_F(ChatPushToTalkWithPeers, TheRoomsBarAndARejoinBubbleEachStartThePushToTalkCall) {
    // Starts before the first call so that the error check at the end covers both calls.
    kitbase_test::LogCapture log;
    openRoom();
    chat::ChatRoomController* room = screen->room();
    ASSERT_TRUE(waitUntil([&] { return !room->pttBar()->isHidden(); }, kWait));
    room->showPTTTitle();
    EXPECT_EQ(room->pttBar()->currentTitle(), "Tap to join Push To Talk");
    ut::tap(*room->pttBar());
    ASSERT_TRUE(inPushToTalkCall());
    ASSERT_NO_FATAL_FAILURE(leavePushToTalk());

    // A one-to-one chat holding an invitation into the room: "Rejoin" joins the session again.
    chat::ChatMessage invitation;
    invitation.id = 1;
    invitation.remoteParty = invitation.sender = "1002";
    invitation.start = chat::test::kTestAfternoon - 60;
    // The bubble gets its Rejoin button from this text, and the part after the prefix is the room
    // to join: "PTT-INVITE-pttroom3" leads to pttroom3.
    invitation.text = "PTT-INVITE-" + kRoom;
    oneToOne.events = {invitation};
    // Only the rejoin callback matters here. It runs the application's own join routine on the
    // live chat service, while the chat around it is a fake with a single message.
    actions = std::make_unique<screens::ChatBubbleActions>(
        nullptr, [](const std::string&) { return false; },
        [this](const std::string& r) { screens::joinPushToTalkRoom(r, &xmpp->xmpp); });
    auto chatScreen = std::make_shared<chat::ChatViewController>(oneToOne);
    chatScreen->setBubbleActions(actions.get());
    chatScreen->setRemoteParty("1002");
    // The room's screen goes away with this and the show() below, so the room pointer taken from
    // it must not be used afterwards.
    window.reset();
    show(chatScreen);
    chat::BaloonCell* bubble = chat::test::bubbleAt(*screen, 0, ui::TableViewScrollPosition::Bottom);
    ASSERT_NE(bubble, nullptr);
    ASSERT_NE(bubble->rejoinButton(), nullptr);
    ut::tap(*bubble->rejoinButton());
    ASSERT_TRUE(inPushToTalkCall());
    ASSERT_NO_FATAL_FAILURE(leavePushToTalk());
    // The call muted from its first packet, before its sound started, logged no error.
    std::string errors;
    // Collected into one string so that a failure prints the offending lines and not just their
    // number.
    for (const auto& line : log.lines(TSK_DEBUG_LEVEL_ERROR))
        errors += line + "\n";
    EXPECT_EQ(errors, "");
}

// A message's banner lies over the top of the window, where the screen's Hide and quit buttons are:
// Escape still leaves the screen, the call goes on, and the room's bar brings the screen back.
TEST_F(ChatPushToTalkWithPeers, EscapeHidesThePushToTalkScreenUnderABannerAndTheCallGoesOn) {
    openRoom();
    chat::ChatRoomController* room = screen->room();
    ASSERT_TRUE(waitUntil([&] { return !room->pttBar()->isHidden(); }, kWait));
    room->showPTTTitle();
    ut::tap(*room->pttBar());
    ASSERT_TRUE(inPushToTalkCall());
    auto ptt = PushToTalkViewController::shared();
    // Shown before the key press, so Escape is tried while the banner is up.
    ui::Banner::show("Bob Brown", "are you there?");
    ut::pressEscape(*ptt->view());
    EXPECT_TRUE(waitUntil([&] { return !ptt->isOnScreen(); }, 5000)) << "Escape left the screen up";
    // The hidden screen still holds its session id, and looking it up must give a call in
    // progress: hiding must not hang up.
    auto call = NgnAVSession::getSessionWithId(ptt->sessionId());
    ASSERT_TRUE(call);
    EXPECT_EQ(call->getState(), engine::INVITE_STATE_INCALL);
    ui::Banner::dismiss();
    room->showPTTTitle();
    // The title now gives the number in the session in place of the invitation to join, which
    // shows that the room still counts a participant while the screen is hidden.
    EXPECT_EQ(room->pttBar()->currentTitle(), "1 people in the session");
    ut::tap(*room->pttBar());
    // The same shared screen object returns, and leaving it through its back button ends the call
    // that Escape had kept.
    ASSERT_TRUE(waitUntil([&] { return ptt->isOnScreen(); }, 5000));
    ASSERT_NO_FATAL_FAILURE(leavePushToTalk());
}

// What reaches the user of the launched application while a call runs or ends: a meeting call's end
// before the Meetings tab was ever opened, whiteboard and document invitations sent from a call, and
// chat messages arriving during a call (no tone, the loudspeaker left alone, the call page's tip).
#include <QApplication>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSoundService.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "platform/av/SystemSound.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "screens/call/CallInvitations.h"
#include "screens/call/CallViewController.h"
#include "screens/call/CallWhiteboardScreen.h"
#include "screens/call/ConferencePageViewManager.h"
#include "screens/chat/ChatViewController.h"
#include "screens/meetings/MeetingRoomsController.h"
#include "screens/sharing/DocumentFileManagerViewController.h"
#include "screens/wiring/iZavrelAppDelegate.h"
#include "tests/fixtures/whiteboard_relay.h"
#include "tests/screens/call/fake_call.h"
#include "tests/screens/engine_events.h"
#include "tests/support/wait_until.h"

using namespace zavrel;
using zavrel::test::waitUntil;

namespace {

void postMessage(const std::string& from, const std::string& body, const std::string& time = {}) {
    calltest::postIncomingText(from, body, time);
    QApplication::processEvents();
}

void post(const calltest::FakeCall& call, int eventType) {
    calltest::postInviteEvent(call, eventType);
}

class CallRoute : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        ui::Application::sharedApplication().resetForTesting();
        foundation::UserDefaults::standardUserDefaults().setBool("HasLaunchedOnce_5.0.0", true);
        engine::NgnEngine::getInstance()->getConfigurationService()->setBoolWithKey("AutoLogin", false);
        delegate = std::make_shared<screens::iZavrelAppDelegate>();
        delegate->setApplicationVersion("5.0.0");
        delegate->setUsesChatService(false);
        delegate->setFreeDiskSpaceSource([] { return 1e12; });
        ASSERT_TRUE(delegate->didFinishLaunching());
        ui::Application::sharedApplication().setApplicationState(ui::ApplicationState::Active);
        // Calls come from a scripted engine; messages go through the delegate's own router.
        host = std::make_shared<calltest::FakeHost>();
        call::CallHost::setShared(host);
        call::ConferencePageViewManager::shareInstance().reset();
    }
    void TearDown() override {
        if (auto tabs = delegate->tabBarControllerPtr(); tabs && tabs->presentedViewController())
            tabs->dismissViewController(false);
        call::ConferencePageViewManager::shareInstance().reset();
        call::CallHost::setShared(nullptr);
        call::CallSharingScreen::setFactory(nullptr);
        for (auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        ui::ProgressHUD::dismiss();
        ui::Banner::dismiss();
        delegate.reset();
        QApplication::processEvents();
    }

    meetings::MeetingRoomsController* meetingsList() const {
        for (auto& vc : delegate->tabBarControllerPtr()->viewControllers()) {
            auto* nav = dynamic_cast<ui::NavigationController*>(vc.get());
            auto* root =
                nav && !nav->viewControllers().empty() ? nav->viewControllers().front().get() : vc.get();
            if (auto* rooms = dynamic_cast<meetings::MeetingRoomsController*>(root)) return rooms;
        }
        return nullptr;
    }

    // A connected call from 01002, its conference page made as an incoming call makes it.
    std::shared_ptr<calltest::FakeCall> callFrom01002(const std::optional<std::string>& meetingId = {}) {
        auto c = std::make_shared<calltest::FakeCall>();
        c->id = 1;
        c->state = call::kCallIncoming;
        c->remoteUri = "sip:01002@127.0.0.1";
        c->meetingId = meetingId;
        host->calls[1] = c;
        EXPECT_TRUE(call::CallViewController::receiveIncomingCall(c));
        c->state = call::kCallInCall;
        c->connected = true;
        post(*c, engine::INVITE_EVENT_CONNECTED);
        return c;
    }

    std::shared_ptr<screens::iZavrelAppDelegate> delegate;
    std::shared_ptr<calltest::FakeHost> host;
};

TEST_F(CallRoute, AMeetingCallEndingBeforeTheMeetingsTabWasOpenedWaitsForTheTab) {
    auto* rooms = meetingsList();
    ASSERT_NE(rooms, nullptr);
    ASSERT_FALSE(rooms->isViewLoaded());
    // A push-to-talk or meeting call into meeting 34 ends, the list never shown.
    auto c = std::make_shared<calltest::FakeCall>();
    c->id = 7;
    c->meetingId = "34";
    c->state = call::kCallTerminated;
    host->calls[7] = c;
    post(*c, engine::INVITE_EVENT_TERMINATED);

    EXPECT_FALSE(rooms->isViewLoaded());
    EXPECT_FALSE(rooms->isReloading()) << "nothing to reload into before the tab is shown";
    EXPECT_TRUE(rooms->needRefresh()) << "the tab reloads when it is first shown";
}

// Push-to-talk joined without its room's chat on screen (the command line's road): the room's chat is
// put on the Messages tab under the push-to-talk screen, so its bar leads back once that is hidden.
TEST_F(CallRoute, APushToTalkJoinedOutsideItsChatLeavesTheRoomsChatUnderIt) {
    host->nextCall = std::make_shared<calltest::FakeCall>();
    delegate->tabBarController()->setSelectedIndex(1);
    ASSERT_TRUE(delegate->joinPushToTalk("ptt1"));
    ASSERT_EQ(host->placed.size(), 1u);
    EXPECT_EQ(host->placed[0].rfind("sip:ptt1@", 0), 0u) << host->placed[0];
    EXPECT_EQ(delegate->tabBarController()->selectedIndex(), 0);
    auto* nav =
        dynamic_cast<ui::NavigationController*>(delegate->tabBarController()->viewControllers()[0].get());
    ASSERT_NE(nav, nullptr);
    auto* chat = dynamic_cast<screens::chat::ChatViewController*>(nav->topViewController());
    ASSERT_NE(chat, nullptr) << "the room's chat is on top of the Messages tab";
    EXPECT_EQ(chat->remoteParty(), "ptt1@conference.sip");
}

class CallRouteInvitation : public CallRoute {
protected:
    void SetUp() override {
        CallRoute::SetUp();
        ASSERT_TRUE(relay.ok());
        // The shared screens as a call makes them: the whiteboard's web service and the document server
        // at the fake's loopback port.
        call::CallSharingScreen::setFactory(
            [this](call::SharingKind kind) -> std::shared_ptr<call::CallSharingScreen> {
                if (kind == call::SharingKind::Documents)
                    return std::make_shared<sharing::DocumentFileManagerViewController>(
                        std::make_shared<sharing::DocumentServerClient>("127.0.0.1:1", 1));
                whiteboard::WbSessionConfig account;
                account.user = account.identity = "alice";
                account.webBase = relay.webBase();
                account.replyWaitSeconds = 5;
                return std::make_shared<call::CallWhiteboardScreen>(account);
            });
    }
    call::WhiteboardGroup group() const { return {"127.0.0.1", relay.port(), "g1", "gpw", ""}; }

    test::WhiteboardRelay relay;
};

TEST_F(CallRouteInvitation, AWhiteboardInvitationOutsideACallOpensTheWhiteboardJoinedToItsGroup) {
    postMessage("01002", call::whiteboardInvitationBody(group(), "call-9@127.0.0.1"));

    auto tabs = delegate->tabBarControllerPtr();
    auto* shown = dynamic_cast<call::CallWhiteboardScreen*>(tabs->presentedViewController());
    ASSERT_NE(shown, nullptr) << "the whiteboard is presented over the tabs";
    whiteboard::WhiteBoardViewController& board = shown->whiteboard();
    EXPECT_TRUE(board.isPartner && board.isFromMessage && board.isFromCall);
    auto aliceJoined = [&] {
        const auto members = relay.members();
        return std::count(members.begin(), members.end(), "alice") == 1;
    };
    ASSERT_TRUE(
        waitUntil([&] { return board.session() && board.session()->isConnected() && aliceJoined(); }, 20000))
        << "the board joined the invitation's group at the relay";

    // The same invitation again while the board shows: the board stays, nothing stacks over it.
    postMessage("01002", call::whiteboardInvitationBody(group(), "call-9@127.0.0.1"));
    EXPECT_EQ(tabs->presentedViewController(), shown);
}

TEST_F(CallRouteInvitation, ADocumentInvitationOutsideACallOpensTheGroupsDocuments) {
    postMessage("01002", call::documentInvitationBody(group(), "call-9@127.0.0.1"));

    auto* shown = dynamic_cast<sharing::DocumentFileManagerViewController*>(
        delegate->tabBarControllerPtr()->presentedViewController());
    ASSERT_NE(shown, nullptr) << "the group's documents are presented over the tabs";
    EXPECT_EQ(shown->groupname, "g1");
    EXPECT_EQ(shown->groupPass, "gpw");
}

TEST_F(CallRouteInvitation, AnInvalidInvitationOpensNothing) {
    postMessage("01002", "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n <conference "
                         "value=\"127.0.0.1,notaport,g1,gpw\" id=\"\" />");
    EXPECT_EQ(delegate->tabBarControllerPtr()->presentedViewController(), nullptr);
}

TEST_F(CallRoute, AMessageDuringACallPlaysNoToneLeavesTheSpeakerAndShowsTheCallPagesTip) {
    auto sound = engine::NgnEngine::getInstance()->getSoundService();
    auto c = callFrom01002();
    ASSERT_NE(call::ConferencePageViewManager::getActiveConferencePageView(), nullptr);
    sound->setSpeakerEnabled(false);
    av::disposeSystemSounds();

    postMessage("01003", "are you coming?");
    EXPECT_FALSE(sound->isSpeakerEnabled()) << "the call's audio stays where the user put it";
    EXPECT_FALSE(av::isSystemSoundPlaying()) << "no message tone into the call";
    EXPECT_TRUE(ui::Banner::isVisible());
    EXPECT_EQ(ui::Banner::title(), "01003 :");
    EXPECT_EQ(ui::Banner::message(), "are you coming?");

    // A message that waited on the server is told on the call page too, not as the tabs' offline notice.
    ui::Banner::dismiss();
    postMessage("01004", "sent an hour ago", "1700000000");
    EXPECT_TRUE(ui::Banner::isVisible());
    EXPECT_EQ(ui::Banner::title(), "01004 :");
    EXPECT_EQ(ui::Banner::message(), "sent an hour ago");
    EXPECT_FALSE(sound->isSpeakerEnabled());

    // The call over, a message turns the speaker on for its tone again.
    host->calls.clear();
    call::ConferencePageViewManager::shareInstance().reset();
    postMessage("01003", "never mind");
    EXPECT_TRUE(sound->isSpeakerEnabled());
}

} // namespace

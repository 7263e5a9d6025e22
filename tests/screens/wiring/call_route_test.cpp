// What reaches the user of the launched application while a call runs or ends: a meeting call's end
// before the Meetings tab was ever opened, whiteboard and document invitations sent from a call, and
// chat messages arriving during a call (no tone, the loudspeaker left alone, the call page's tip).
#include <QApplication>
#include <QColor>
#include <QImage>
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
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/AudioCallViewController.h"
#include "screens/call/CallInvitations.h"
#include "screens/call/CallViewController.h"
#include "screens/call/CallWhiteboardScreen.h"
#include "screens/call/ConferencePageView.h"
#include "screens/call/ConferencePageViewManager.h"
#include "screens/call/VideoCallViewController.h"
#include "screens/chat/ChatRoomController.h"
#include "screens/chat/ChatViewController.h"
#include "screens/meetings/MeetingRoomsController.h"
#include "screens/ptt/PushToTalkViewController.h"
#include "screens/sharing/DocumentFileManagerViewController.h"
#include "screens/wiring/iZavrelAppDelegate.h"
#include "tests/fixtures/whiteboard_relay.h"
#include "tests/screens/call/fake_call.h"
#include "tests/screens/engine_events.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

using namespace zavrel;
using zavrel::test::waitUntil;
namespace ut = ui::testing;

namespace call_route_test {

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
        // The push-to-talk screen outlives the application: no session or window of it for the next test.
        ptt::PushToTalkViewController::resetShared();
        call::ConferencePageViewManager::shareInstance().reset();
        call::CallHost::setShared(nullptr);
        call::CallSharingScreen::setFactory(nullptr);
        for (auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        ui::ProgressHUD::dismissAll();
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

// The room's chat under the push-to-talk screen is that screen's delegate: hiding the screen titles the
// chat's bar with the session's head count, quitting puts "Tap to join Push To Talk" back. (Without a
// chat service the bar cannot reopen the screen, so the test shows it again as the bar would.)
TEST_F(CallRoute, ThePushToTalkScreenTellsTheRoomsChatOfItsSession) {
    auto talk = std::make_shared<calltest::FakeCall>();
    talk->id = 11;
    host->nextCall = talk;
    ASSERT_TRUE(delegate->joinPushToTalk("ptt1"));
    auto* nav =
        dynamic_cast<ui::NavigationController*>(delegate->tabBarController()->viewControllers()[0].get());
    ASSERT_NE(nav, nullptr);
    auto* chat = dynamic_cast<screens::chat::ChatViewController*>(nav->topViewController());
    ASSERT_NE(chat, nullptr);
    ASSERT_NE(chat->room(), nullptr);
    auto screen = ptt::PushToTalkViewController::shared();
    ASSERT_EQ(screen->avSession(), talk);
    EXPECT_EQ(screen->delegate(), dynamic_cast<ptt::PushToTalk*>(chat));
    EXPECT_EQ(chat->room()->pttBar()->currentTitle(), "Tap to join Push To Talk");

    talk->state = call::kCallInCall;
    talk->connected = true;
    post(*talk, engine::INVITE_EVENT_CONNECTED);
    // Taps reach it once it has faded in.
    auto shown = [&] { return screen->isOnScreen() && screen->view()->alpha() >= 1; };
    ASSERT_TRUE(waitUntil(shown));
    ut::tap(screen->audioButton());
    ASSERT_TRUE(waitUntil([&] { return !screen->isOnScreen(); }));
    EXPECT_EQ(talk->hangUps, 0);
    EXPECT_EQ(chat->room()->pttBar()->currentTitle(),
              std::to_string(screen->PTTlistJoin().size()) + " people in the session");

    screen->show();
    ASSERT_TRUE(waitUntil(shown));
    ut::tap(screen->backbnt());
    EXPECT_EQ(talk->hangUps, 1);
    EXPECT_EQ(chat->room()->pttBar()->currentTitle(), "Tap to join Push To Talk");
    talk->state = call::kCallTerminated;
    post(*talk, engine::INVITE_EVENT_TERMINATED);
    ASSERT_TRUE(waitUntil([&] { return !screen->avSession(); }));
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

class CallRouteVideo : public CallRouteInvitation {
protected:
    // A connected video call from 01002, in meeting `meetingId` when one is given.
    call::VideoCallViewController& videoCall(const std::optional<std::string>& meetingId = {}) {
        auto c = std::make_shared<calltest::FakeCall>();
        c->id = 1;
        c->mediaType = call::kMediaAudio | call::kMediaVideo;
        c->state = call::kCallIncoming;
        c->remoteUri = "sip:01002@127.0.0.1";
        c->meetingId = meetingId;
        host->calls[1] = c;
        EXPECT_TRUE(call::CallViewController::receiveIncomingCall(c));
        c->state = call::kCallInCall;
        c->connected = true;
        post(*c, engine::INVITE_EVENT_CONNECTED);
        current = c;
        auto page = call::ConferencePageViewManager::getActiveConferencePageView();
        EXPECT_NE(page, nullptr);
        return page->videoCallController();
    }
    bool presented(call::CallPageController& page, call::SharingKind kind) {
        return waitUntil(
            [&] {
                auto* s = kind == call::SharingKind::Whiteboard ? page.whiteBoadController()
                                                                : page.documentFileManagerView();
                return s && s->presentingViewController() != nullptr;
            },
            15000);
    }
    std::shared_ptr<calltest::FakeCall> current;
};

// The group documents and the whiteboard, in a one-to-one call and in a meeting, each open by a tap on
// the video page's toolbar and invite the other side.
TEST_F(CallRouteVideo, TheToolbarOpensTheGroupsDocumentsAndTheWhiteboardInEveryCall) {
    host->groupRecord = std::vector<std::string>{"127.0.0.1", std::to_string(relay.port()), "g1", "gpw"};
    for (const std::optional<std::string>& meeting :
         {std::optional<std::string>(), std::optional<std::string>("55")}) {
        SCOPED_TRACE(meeting ? "meeting" : "one to one");
        auto& video = videoCall(meeting);
        ASSERT_FALSE(video.buttonDocumentEditor().isHidden());
        ASSERT_FALSE(video.buttonToolBarWhiteBoard().isHidden());
        ut::tap(video.buttonDocumentEditor());
        ASSERT_TRUE(presented(video, call::SharingKind::Documents));
        auto* documents =
            dynamic_cast<sharing::DocumentFileManagerViewController*>(video.documentFileManagerView());
        ASSERT_NE(documents, nullptr);
        EXPECT_EQ(documents->groupname, "g1");
        video.showDocumentFileManagerView(false, false);

        ut::tap(video.buttonToolBarWhiteBoard());
        ASSERT_TRUE(presented(video, call::SharingKind::Whiteboard));
        ASSERT_EQ(host->invitations.size(), 2u);
        EXPECT_NE(host->invitations[0].first.find("<conference_mo_open"), std::string::npos);
        EXPECT_NE(host->invitations[1].first.find("<conference "), std::string::npos);
        EXPECT_NE(host->invitations[1].first.find(meeting ? "id=\"55\"" : "id=\"call-1@127.0.0.1\""),
                  std::string::npos);

        host->invitations.clear();
        host->calls.clear();
        call::ConferencePageViewManager::shareInstance().reset();
        QApplication::processEvents();
    }
}

// The whiteboard's server never answers: the page's controls answer all the same, a second tap gives up
// waiting, and End ends the call with the request still under way.
TEST_F(CallRouteVideo, EndAnswersWhileTheWhiteboardServerIsSilent) {
    host->groupRecord = std::vector<std::string>{"127.0.0.1", std::to_string(relay.port()), "g1", "gpw"};
    host->silence();
    auto& video = videoCall();
    ut::tap(video.buttonToolBarWhiteBoard());
    ASSERT_TRUE(waitUntil([&] { return host->groupRequestsStarted == 1; }, 15000));
    EXPECT_TRUE(video.isRequestingSharingGroup());
    ASSERT_TRUE(ui::ProgressHUD::isVisible()) << "the wait is shown";

    // Mute and the second tap of the whiteboard button answer at once.
    ut::tap(video.buttonToolBarMute());
    EXPECT_TRUE(current->muted);
    ut::tap(video.buttonToolBarWhiteBoard());
    EXPECT_FALSE(video.isRequestingSharingGroup()) << "a second tap stops waiting";
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    EXPECT_EQ(host->groupRequestsStarted, 1) << "and asks nothing more";

    // Asked again, then End while the server is still silent.
    ut::tap(video.buttonToolBarWhiteBoard());
    ASSERT_TRUE(waitUntil([&] { return host->groupRequestsStarted == 2; }, 15000));
    ut::tap(video.buttonToolBarEnd());
    EXPECT_EQ(current->hangUps, 1);
    current->state = call::kCallTerminated;
    post(*current, engine::INVITE_EVENT_TERMINATED);
    EXPECT_FALSE(ui::ProgressHUD::isVisible());

    // The late answers open nothing over the ended call.
    host->speak();
    ASSERT_TRUE(waitUntil([&] { return host->groupRequestsAnswered == 2; }, 15000));
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(video.whiteBoadController() ? video.whiteBoadController()->presentingViewController() : nullptr,
              nullptr);
    EXPECT_TRUE(host->invitations.empty());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

// The last call's page fades out over 0.2 s; a call arriving meanwhile shows its page all the same.
TEST_F(CallRoute, ACallArrivingWhileThePreviousPageFadesOutIsShown) {
    auto first = callFrom01002();
    auto page = call::ConferencePageViewManager::getActiveConferencePageView();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->isOnScreen());

    ui::setTestMode(false); // real fades
    host->calls.clear();
    call::ConferencePageViewManager::closeConferencePageView(1);
    auto second = std::make_shared<calltest::FakeCall>();
    second->id = 2;
    second->state = call::kCallIncoming;
    second->remoteUri = "sip:01003@127.0.0.1";
    host->calls[2] = second;
    const bool shown = call::CallViewController::receiveIncomingCall(second);
    auto again = call::ConferencePageViewManager::getActiveConferencePageView();
    // Both fades run their course.
    const bool settled = waitUntil([] { return !ui::View::areAnimationsRunning(); }, 10000);
    ui::setTestMode(true);
    ASSERT_TRUE(shown);
    ASSERT_EQ(again, page) << "the kept page is bound to the new call";
    ASSERT_TRUE(settled);
    EXPECT_TRUE(again->isOnScreen()) << "the new call's page stays on screen";
    EXPECT_EQ(again->avSession(), second);
}

// With an alert open, an arriving call's page is what the user sees; the questions it closes end as
// their cancel ends them: the update offer, answered "No" so, is made again by a later check.
TEST_F(CallRoute, AnIncomingCallClosesAnOpenAlertOrSheet) {
    delegate->iZavrelAlert("The disk is nearly full");
    foundation::NotificationCenter::defaultCenter().postNotificationName(
        engine::kNgnAppEventArgs_Name, nullptr, {{"key", "client"}, {"Version", "9.0.0"}});
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 2u);
    ASSERT_TRUE(delegate->isShowingUpdateAlert());
    auto sheet = ui::ActionSheet::create("Send", nullptr, ui::localized("Cancel"), {}, {"Photo"});
    std::vector<int> answers;
    sheet->onClick = [&](int index) { answers.push_back(index); };
    sheet->showInView(delegate->tabBarControllerPtr()->view());
    ASSERT_EQ(ui::ActionSheet::visibleSheets().size(), 1u);
    auto c = callFrom01002();
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_TRUE(ui::ActionSheet::visibleSheets().empty());
    EXPECT_FALSE(delegate->isShowingUpdateAlert()) << "the offer's answer was never heard";
    EXPECT_EQ(answers, std::vector<int>{sheet->cancelButtonIndex()});
    auto page = call::ConferencePageViewManager::getActiveConferencePageView();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isOnScreen());
}

// Hold, the user's or the peer's, shows on the audio page.
TEST_F(CallRoute, HoldShowsOnTheAudioPage) {
    auto c = callFrom01002();
    auto& audio = call::ConferencePageViewManager::getActiveConferencePageView()->audioCallController();
    ASSERT_EQ(audio.labelStatus().text(), "In Call");
    ut::tap(audio.buttonHold());
    ASSERT_EQ(c->holds, 1);
    post(*c, engine::INVITE_EVENT_LOCAL_HOLD_OK);
    EXPECT_EQ(audio.labelStatus().text(), "On Hold");
    EXPECT_TRUE(audio.buttonHold().isSelected());
    ut::tap(audio.buttonHold());
    post(*c, engine::INVITE_EVENT_LOCAL_RESUME_OK);
    EXPECT_EQ(audio.labelStatus().text(), "In Call");
    EXPECT_FALSE(audio.buttonHold().isSelected());
    c->remoteHeld = true;
    post(*c, engine::INVITE_EVENT_REMOTE_HOLD);
    EXPECT_EQ(audio.labelStatus().text(), "Held by the peer");
    EXPECT_FALSE(audio.buttonHold().isSelected());
}

// The peer's own picture on the call page, the default one for a caller without a contact.
TEST_F(CallRoute, TheCallPageShowsThePeersPicture) {
    const std::string file = zavrel::test::makeTempDir("avatar") + "/01002.png";
    ASSERT_TRUE(ui::Image::filled({48, 48}, ui::Color(1, 0, 0)).save(file));
    host->avatars["01002"] = file;
    auto c = callFrom01002();
    auto& audio = call::ConferencePageViewManager::getActiveConferencePageView()->audioCallController();
    const ui::Image shown = audio.imavatar().image();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.pixel(10, 10), ui::Color(1, 0, 0));

    host->calls.clear();
    call::ConferencePageViewManager::shareInstance().reset();
    host->avatars.clear();
    auto other = callFrom01002();
    auto& again = call::ConferencePageViewManager::getActiveConferencePageView()->audioCallController();
    EXPECT_NE(again.imavatar().image().pixel(10, 10), ui::Color(1, 0, 0)) << "the default picture";
}

// The toolbar hidden after its 10 s is gone from the screen, not only from the touches: a person sees
// no End where a click would fall through to the picture.
TEST_F(CallRouteVideo, AHiddenToolbarIsNotDrawn) {
    auto& video = videoCall();
    auto page = call::ConferencePageViewManager::getActiveConferencePageView();
    ASSERT_TRUE(video.isToolbarShown());
    ui::View& end = video.buttonToolBarEnd();
    const ui::Point centre = end.convertPoint(end.bounds().center(), page->view());
    auto endArea = [&] {
        const QImage screen = ut::grabHost(*page->view());
        const double scale = double(screen.width()) / page->view()->bounds().width();
        // Left of the glyph, on the button's red.
        const QColor c = screen.pixelColor(int((centre.x - 18) * scale), int(centre.y * scale));
        return c;
    };
    const QColor shown = endArea();
    ASSERT_GT(shown.red(), 150) << "the red End button is drawn";
    ASSERT_LT(shown.green(), 100);

    ui::setTestMode(false); // the bars hide as they do for a person
    video.timerHideToolbar();
    const bool settled = waitUntil([] { return !ui::View::areAnimationsRunning(); }, 10000);
    const QColor hidden = endArea();
    ui::setTestMode(true);
    ASSERT_TRUE(settled);
    EXPECT_FALSE(video.isToolbarShown());
    EXPECT_LT(hidden.red(), 100) << "End is still drawn over the picture";
}

// A person reaches for End after the bars hid themselves: the pointer over their place brings them back,
// and End ends the call at the first click instead of only bringing the bars back.
TEST_F(CallRouteVideo, EndAnswersTheFirstClickAfterTheBarsHid) {
    auto& video = videoCall();
    video.timerHideToolbar();
    ASSERT_FALSE(video.isToolbarShown());
    ut::moveTo(video.scroll(), {160, 300});
    EXPECT_FALSE(video.isToolbarShown()) << "over the picture the bars stay hidden";
    ui::View& end = video.buttonToolBarEnd();
    ut::moveTo(end, end.bounds().center());
    EXPECT_TRUE(video.isToolbarShown()) << "the pointer over the bars' place brings them back";
    ut::tap(end);
    EXPECT_EQ(current->hangUps, 1);
}

// A call arriving while a recorder is open over the chat: the recorder gives way, the call shows.
TEST_F(CallRoute, AnIncomingCallClosesTheChatsRecorder) {
    auto chat = delegate->showChatWindow("01005", false);
    ASSERT_NE(chat, nullptr);
    QApplication::processEvents();
    auto recorder = std::make_shared<ui::ViewController>();
    chat->presentViewController(recorder, false);
    auto tabs = delegate->tabBarControllerPtr();
    ASSERT_EQ(tabs->presentedViewController(), recorder.get()) << "presented over the window";

    auto c = std::make_shared<calltest::FakeCall>();
    c->id = 3;
    c->state = call::kCallIncoming;
    host->calls[3] = c;
    post(*c, engine::INVITE_EVENT_INCOMING);
    EXPECT_EQ(tabs->presentedViewController(), nullptr);
    auto page = call::ConferencePageViewManager::getActiveConferencePageView();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isOnScreen());
}

// A call placed while a push-to-talk call runs is refused with an alert whose delegate is the
// push-to-talk screen; its OK closes it.
TEST_F(CallRoute, ACallDuringPushToTalkIsRefusedWithTheScreensAlert) {
    auto ptt = ptt::PushToTalkViewController::shared();
    auto talk = std::make_shared<calltest::FakeCall>();
    talk->id = 9;
    ptt->setAvSession(talk);
    EXPECT_FALSE(call::CallViewController::makeAudioCallWithRemoteParty("01002"));
    EXPECT_TRUE(host->placed.empty());
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->tag(), call::CallViewController::kBusyAlertTag);
    EXPECT_EQ(alerts[0]->title(), "You are in push to talk in other group");
    EXPECT_EQ(alerts[0]->delegate(), static_cast<ui::AlertViewDelegate*>(ptt.get()));
    EXPECT_TRUE(ut::answerAlert("OK"));
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    ptt->setAvSession(nullptr);
}

} // namespace call_route_test

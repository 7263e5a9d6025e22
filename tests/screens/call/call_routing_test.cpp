// The application's call routing: incoming calls while the window is active or minimised, the kept
// call opened when the user comes back, the application event "call", and media changes.
#include <QApplication>

#include "engine/services/NgnNotificationCenter.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "screens/call/CallEventRouter.h"
#include "tests/screens/call/call_fixture.h"

namespace calltest {
namespace {

using namespace zavrel::engine;
using zavrel::screens::CallEventRouter;

// Runs the real router over the fake host. The hooks read and write the fields below, so a test
// sets the inputs (`registered`, `autoAcceptId`, `meetingListShown`) and then reads the counters
// and the badge.
class CallRoutingTest : public CallScreenTest {
protected:
    void SetUp() override {
        // The base comes first: it installs the fake host and clears the pages before a router can
        // react to any event.
        CallScreenTest::SetUp();
        CallEventRouter::Hooks hooks;
        hooks.isRegistered = [this] { return registered; };
        hooks.shouldAutoAccept = [this](long id) { return id == autoAcceptId; };
        hooks.dismissMeetingPopUp = [this] { ++popUpsDismissed; };
        hooks.meetingBadge = [this] { return badge; };
        hooks.setMeetingBadge = [this](const std::string& b) { badge = b; };
        hooks.playMessageTone = [this] { ++messageTones; };
        hooks.setMeetingListNeedsRefresh = [this] { ++refreshMarks; };
        hooks.isMeetingListShown = [this] { return meetingListShown; };
        hooks.reloadMeetingList = [this] { ++reloads; };
        router = std::make_unique<CallEventRouter>(hooks);
        app().setApplicationState(ui::ApplicationState::Active);
        app().setApplicationIconBadgeNumber(0);
        // The Application object is shared and may still hold notifications from earlier tests, so
        // the tests compare against this count instead of zero.
        deliveredBefore = app().deliveredLocalNotifications().size();
    }
    void TearDown() override {
        // The router goes before the host and the pages, so no event posted during the base's
        // teardown can reach it. The state is then put back to active because the next test shares
        // the same Application.
        router.reset();
        app().setApplicationState(ui::ApplicationState::Active);
        CallScreenTest::TearDown();
    }
    static ui::Application& app() { return ui::Application::sharedApplication(); }
    void callEvent(const std::string& peer) {
        zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(
            kNgnAppEventArgs_Name, nullptr, {{"key", "call"}, {"Peer", peer}});
    }

    std::unique_ptr<CallEventRouter> router;
    bool registered = true;
    // No call in these tests has the id -1, so nothing is accepted automatically unless a test
    // sets this.
    long autoAcceptId = -1;
    int popUpsDismissed = 0;
    std::string badge;
    int messageTones = 0, refreshMarks = 0, reloads = 0;
    bool meetingListShown = false;
    size_t deliveredBefore = 0;
};

TEST_F(CallRoutingTest, AnIncomingCallOpensItsPageWhileTheWindowIsActive) {
    auto call = addCall(31, kMediaAudio, false, kCallIncoming);
    // post() delivers the event and runs the event loop before it returns, so the page can be
    // checked right away.
    post(*call, INVITE_EVENT_INCOMING);
    auto page = ConferencePageViewManager::registeredPageView(31);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isOnScreen());
    EXPECT_EQ(page->audioCallController().labelStatus().text(), "Incoming call...");
    // The router keeps a call only when it could not show it; a call that was opened at once must
    // leave nothing to open later.
    EXPECT_EQ(router->incomingSessioncheck(), nullptr);
    EXPECT_EQ(popUpsDismissed, 1);
    EXPECT_EQ(app().deliveredLocalNotifications().size(), deliveredBefore);
}

// A window without the focus is still in sight on the desktop: the call shows at once, as when active.
TEST_F(CallRoutingTest, AnIncomingCallOpensItsPageWhileTheWindowIsInSightWithoutTheFocus) {
    app().setApplicationState(ui::ApplicationState::Inactive);
    auto call = addCall(35, kMediaAudio | kMediaVideo, false, kCallIncoming);
    post(*call, INVITE_EVENT_INCOMING);
    auto page = ConferencePageViewManager::registeredPageView(35);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isOnScreen());
    // The video bit in the media type selects the video page. Comparing addresses checks which of
    // the page's two controllers is in front.
    EXPECT_EQ(page->callPage(), &page->videoCallController());
    EXPECT_EQ(router->incomingSessioncheck(), nullptr);
    EXPECT_EQ(app().deliveredLocalNotifications().size(), deliveredBefore);
}

struct BackgroundCase {
    int mediaType;
    const char* body;
};

// Takes only the parameter interface, because CallRoutingTest is already a gtest fixture and
// TestWithParam would add a second Test base.
class BackgroundCallTest : public CallRoutingTest, public testing::WithParamInterface<BackgroundCase> {};

TEST_P(BackgroundCallTest, AMinimisedWindowNotifiesRingsAndKeepsTheCall) {
    app().setApplicationState(ui::ApplicationState::Background);
    auto call = addCall(32, GetParam().mediaType, false, kCallIncoming);
    post(*call, INVITE_EVENT_INCOMING);
    // With the window minimised no page is made yet; the notification, the badge, the ringing and
    // the kept call stand in for it.
    EXPECT_EQ(ConferencePageViewManager::registeredPageView(32), nullptr);
    const auto delivered = app().deliveredLocalNotifications();
    ASSERT_EQ(delivered.size(), deliveredBefore + 1);
    const auto& n = delivered.back();
    EXPECT_EQ(n.alertBody, GetParam().body);
    EXPECT_EQ(n.userInfo.at("key"), "icall");
    EXPECT_EQ(n.userInfo.at("sid"), "32");
    EXPECT_EQ(app().applicationIconBadgeNumber(), 1);
    EXPECT_TRUE(host->ringing);
    EXPECT_TRUE(host->speaker);
    // The very same call object is kept, not another one with the same id.
    EXPECT_EQ(router->incomingSessioncheck().get(), call.get());

    app().setApplicationState(ui::ApplicationState::Active);
    // Opening hands the kept call to its page and forgets it, which is why the second attempt
    // below returns false.
    EXPECT_TRUE(router->openKeptCall());
    auto page = ConferencePageViewManager::registeredPageView(32);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isOnScreen());
    EXPECT_EQ(router->incomingSessioncheck(), nullptr);
    EXPECT_FALSE(router->openKeptCall()) << "opened once";
}

// The space on each side of the line break belongs to the expected text.
INSTANTIATE_TEST_SUITE_P(Media, BackgroundCallTest,
                         testing::Values(BackgroundCase{kMediaAudio, "Audio call from \n Alice"},
                                         BackgroundCase{kMediaAudio | kMediaVideo,
                                                        "Video call from \n Alice"}));

TEST_F(CallRoutingTest, ACallCancelledWhileKeptStopsRingingAndIsNotOpened) {
    app().setApplicationState(ui::ApplicationState::Background);
    auto call = addCall(33, kMediaAudio, false, kCallIncoming);
    post(*call, INVITE_EVENT_INCOMING);
    ASSERT_TRUE(host->ringing);
    // The state changes before the event is posted, so whoever handles the event already sees an
    // ended call.
    call->state = kCallTerminated;
    post(*call, INVITE_EVENT_TERMINATED);
    EXPECT_FALSE(host->ringing);
    EXPECT_EQ(router->incomingSessioncheck(), nullptr);
    app().setApplicationState(ui::ApplicationState::Active);
    EXPECT_FALSE(router->openKeptCall());
}

TEST_F(CallRoutingTest, AnAutoAcceptedCallGivesNoNotificationAndNoRing) {
    app().setApplicationState(ui::ApplicationState::Background);
    // Set before the event, because the router asks the hook about the id while it handles the
    // incoming call.
    autoAcceptId = 34;
    auto call = addCall(34, kMediaAudio, false, kCallIncoming);
    post(*call, INVITE_EVENT_INCOMING);
    EXPECT_EQ(app().deliveredLocalNotifications().size(), deliveredBefore);
    EXPECT_FALSE(host->ringing);
}

// An event's peer with the two conditions that can block it: the user must be registered and no
// other call may be active.
struct PeerEventCase {
    const char* peer;
    bool registered;
    bool activeCall;
    const char* placed; // "" for nothing
};

class CallEventTest : public CallRoutingTest, public testing::WithParamInterface<PeerEventCase> {};

TEST_P(CallEventTest, PlacesTheCallOfThePeer) {
    registered = GetParam().registered;
    if (GetParam().activeCall) addCall(40, kMediaAudio, true, kCallInCall);
    // The call to be handed out is prepared beforehand with the id 41, by which its page is looked
    // up afterwards.
    host->nextCall = std::make_shared<FakeCall>();
    host->nextCall->id = 41;
    callEvent(GetParam().peer);
    if (*GetParam().placed) {
        // Comparing the whole list also proves that exactly one call was placed.
        EXPECT_EQ(host->placed, std::vector<std::string>{GetParam().placed});
        auto page = ConferencePageViewManager::registeredPageView(41);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->callPage(), &page->videoCallController()) << "an audio and video call";
    } else {
        EXPECT_TRUE(host->placed.empty());
    }
}

// The party 123 is dialled when the user is registered and idle; the same party places nothing
// without registration or during a call. A peer without a party places nothing either.
INSTANTIATE_TEST_SUITE_P(Peers, CallEventTest,
                         testing::Values(PeerEventCase{"id=123&m=55", true, false, "123#55"},
                                         PeerEventCase{"m=55", true, false, ""},
                                         PeerEventCase{"ID=123", true, false, "123"},
                                         PeerEventCase{"id=123", false, false, ""},
                                         PeerEventCase{"id=123", true, true, ""},
                                         PeerEventCase{"", true, false, ""}));

// Follows one badge through its changes. A change from "" to "M" or back marks the list for a
// refresh and reloads it only if it is on screen; the tone belongs to the arrival of the badge
// alone.
TEST_F(CallRoutingTest, ARunningMeetingMarksTheMeetingTab) {
    auto meeting = [](const char* have) {
        zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(
            kNgnAppEventArgs_Name, nullptr, {{"key", "meeting"}, {"have_meeting", have}});
    };
    meeting("1");
    EXPECT_EQ(badge, "M");
    EXPECT_EQ(messageTones, 1);
    EXPECT_TRUE(host->speaker);
    EXPECT_EQ(refreshMarks, 1);
    EXPECT_EQ(reloads, 0) << "the list is not on screen: it reloads when shown";
    meetingListShown = true;
    meeting("0");
    EXPECT_EQ(badge, "");
    EXPECT_EQ(refreshMarks, 2);
    EXPECT_EQ(reloads, 1) << "the badge went: the list on screen reloads";
    // Without a badge, "no meeting" changes nothing.
    meeting("0");
    EXPECT_EQ(refreshMarks, 2);
    EXPECT_EQ(reloads, 1);
    // During a call the badge comes without the tone.
    addCall(36, kMediaAudio, true, kCallInCall);
    meeting("1");
    EXPECT_EQ(badge, "M");
    EXPECT_EQ(messageTones, 1);
    // The badge went from empty to "M" while the list was still shown, so the reloads rise from 1
    // to 2.
    EXPECT_EQ(reloads, 2);
}

TEST_F(CallRoutingTest, MediaUpdatedSwapsTheCallPage) {
    auto call = addCall(35, kMediaAudio, true, kCallInProgress);
    auto page = showCall(call);
    // The call is connected first, so the media changes below happen in a running call, as when a
    // party adds or drops video.
    call->state = kCallInCall;
    call->connected = true;
    post(*call, INVITE_EVENT_CONNECTED);
    call->mediaType = kMediaAudio | kMediaVideo;
    post(*call, INVITE_EVENT_MEDIA_UPDATED);
    // The conference page stays the same object and only its inner controller changes, so the
    // pointer taken before the update is still the right one to ask.
    EXPECT_EQ(page->callPage(), &page->videoCallController());
    call->mediaType = kMediaAudio;
    post(*call, INVITE_EVENT_MEDIA_UPDATED);
    EXPECT_EQ(page->callPage(), &page->audioCallController());
}

} // namespace
} // namespace calltest

// The audio call page driven as a person would: taps on its buttons and keys, events of the call as
// the engine posts them; what it shows, plays and asks of the call is read back.
#include <QApplication>

#include "engine/services/NgnHistoryEventArgs.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/ChatPage.h"
#include "tests/platform/ui/picture_checks.h"
#include "tests/screens/call/call_fixture.h"
#include "tests/support/wait_until.h"

namespace calltest {
namespace {

using zavrel::engine::INVITE_EVENT_CONNECTED;

// Adds the two steps that nearly every test here needs: reaching the audio page inside the
// conference page, and taking a call to the connected state.
class AudioCallScreenTest : public CallScreenTest {
protected:
    AudioCallViewController& page(ConferencePageView& c) { return c.audioCallController(); }
    // The call's fields are set before the event is posted, so that whoever handles the event
    // already finds the call connected.
    void connect(FakeCall& call) {
        call.state = kCallInCall;
        call.connected = true;
        post(call, zavrel::engine::INVITE_EVENT_CONNECTED);
    }
};

TEST_F(AudioCallScreenTest, IncomingCallRingsAndIsAcceptedIntoACountedCall) {
    auto call = addCall(7, kMediaAudio, false, kCallIncoming);
    auto conference = showCall(call);
    ASSERT_TRUE(conference->isOnScreen());
    auto& p = page(*conference);
    EXPECT_EQ(p.labelStatus().text(), "Incoming call...");
    EXPECT_EQ(p.labelRemoteParty().text(), "Alice");
    EXPECT_EQ(p.buttonHangup().currentTitle(), "End");
    EXPECT_EQ(p.buttonAccept().currentTitle(), "Accept");
    // "End" on the left half, "Accept" on the right half of the 320-point bar (padding 20).
    EXPECT_EQ(p.buttonHangup().frame(), ui::Rect(10, 14, 140, 52));
    EXPECT_EQ(p.buttonAccept().frame(), ui::Rect(160, 14, 140, 52));
    EXPECT_TRUE(host->ringing);
    EXPECT_TRUE(host->speaker) << "the ring tone plays on the loudspeaker";
    EXPECT_FALSE(conference->isScrollEnabled());
    EXPECT_TRUE(p.labelCallTimer().isHidden());
    expectLooksLike(*conference->view(), "audio_incoming");

    ut::tap(p.buttonAccept());
    EXPECT_EQ(call->accepts, 1);
    double now = 100;
    // The clock is replaced before the call connects, so the start of the call is taken from now
    // (100) and not from real time. The lambda holds now by reference, so later additions to it
    // move the page's time.
    p.setDurationClock([&] { return now; });
    connect(*call);
    EXPECT_EQ(p.labelStatus().text(), "In Call");
    EXPECT_FALSE(p.labelCallTimer().isHidden());
    EXPECT_EQ(p.labelCallTimer().text(), "00:00");
    EXPECT_FALSE(host->ringing);
    EXPECT_TRUE(p.buttonAccept().isHidden());
    EXPECT_TRUE(conference->isScrollEnabled());
    EXPECT_TRUE(p.monitor().isRunning());
    EXPECT_TRUE(p.isDurationTimerRunning());
    // 61 seconds after the start reads as 01:01. updateTimer is called by hand, since the real
    // timer knows nothing of the moved clock.
    now += 61;
    p.updateTimer();
    EXPECT_EQ(p.labelCallTimer().text(), "01:01");
    // The total is now 61 + 6000 = 6061 seconds, which is 101 minutes and 1 second.
    now += 100 * 60;
    p.updateTimer();
    EXPECT_EQ(p.labelCallTimer().text(), "101:01") << "minutes are not capped";
}

TEST_F(AudioCallScreenTest, OutgoingCallShowsCallingThenRingingWithRingBack) {
    auto call = addCall(8, kMediaAudio, true, kCallInProgress);
    auto conference = showCall(call);
    auto& p = page(*conference);
    EXPECT_EQ(p.labelStatus().text(), "Calling...");
    EXPECT_TRUE(p.buttonAccept().isHidden());
    // "End" spans the bar less twice the padding; the bar sits at y 486.
    EXPECT_EQ(p.buttonHangup().frame(), ui::Rect(20, 14, 280, 52));
    EXPECT_EQ(p.viewBottom().frame().y(), 486);
    // Ring back waits for the remote side to ring; a call merely in progress stays silent.
    EXPECT_FALSE(host->ringBack);
    expectLooksLike(*conference->view(), "audio_calling");
    call->state = kCallRemoteRinging;
    post(*call, zavrel::engine::INVITE_EVENT_RINGING);
    EXPECT_EQ(p.labelStatus().text(), "Remote is ringing...");
    EXPECT_TRUE(host->ringBack);
    expectLooksLike(*conference->view(), "audio_ringing");
    // Connecting has to stop the ring back, otherwise it would sound over the conversation.
    connect(*call);
    EXPECT_FALSE(host->ringBack);
    expectLooksLike(*conference->view(), "audio_in_call");
}

TEST_F(AudioCallScreenTest, KeypadSendsDtmfAndClosesBackToTheOptions) {
    auto call = addCall(9, kMediaAudio, true, kCallInProgress);
    auto conference = showCall(call);
    auto& p = page(*conference);
    connect(*call);
    ut::tap(p.buttonNumpad());
    ASSERT_TRUE(p.numpadIsVisible());
    // The keypad and the options take turns inside viewCenter: showing one takes the other out of
    // the view tree, so exactly one of them has a superview here.
    EXPECT_EQ(p.viewNumpad().superview(), &p.viewCenter());
    EXPECT_EQ(p.viewOptions().superview(), nullptr);
    EXPECT_FALSE(p.buttonHideNumpad().isHidden());
    // Half-width "End" and the hide button beside it: W/2 - 0.75p = 145.
    EXPECT_EQ(p.buttonHangup().frame(), ui::Rect(10, 14, 145, 52));
    EXPECT_EQ(p.buttonHideNumpad().frame(), ui::Rect(162, 14, 145, 52));
    expectLooksLike(*conference->view(), "audio_keypad");
    ut::tap(*p.keypadKey(5));
    ut::tap(*p.keypadKey(11));
    ut::tap(*p.keypadKey(0));
    // Each key has to go two ways, as DTMF to the call and as a tone to the host, in the order of
    // the taps.
    EXPECT_EQ(call->dtmf, (std::vector<int>{5, 11, 0}));
    EXPECT_EQ(host->keyTones, (std::vector<int>{5, 11, 0}));
    ut::tap(p.buttonHideNumpad());
    EXPECT_FALSE(p.numpadIsVisible());
    EXPECT_EQ(p.viewOptions().superview(), &p.viewCenter());
    EXPECT_TRUE(p.buttonHideNumpad().isHidden());
    // With the keypad gone, End gets back its full width of 280.
    EXPECT_EQ(p.buttonHangup().frame(), ui::Rect(20, 14, 280, 52));
}

TEST_F(AudioCallScreenTest, MuteSpeakerAndHoldActOnTheCall) {
    auto call = addCall(10, kMediaAudio, true, kCallInProgress);
    auto conference = showCall(call);
    auto& p = page(*conference);
    // This tap comes before connect, so it must leave the call as it was; the same tap after
    // connect mutes it.
    ut::tap(p.buttonMute());
    EXPECT_FALSE(call->muted) << "mute only while connected";
    connect(*call);
    ut::tap(p.buttonMute());
    EXPECT_TRUE(call->muted);
    EXPECT_TRUE(p.buttonMute().isSelected());
    // The speaker choice is kept in three places that must agree: the call, the host's sound and
    // the button's selected state.
    ut::tap(p.buttonSpeaker());
    EXPECT_TRUE(call->speaker);
    EXPECT_TRUE(host->speaker);
    EXPECT_TRUE(p.buttonSpeaker().isSelected());
    ut::tap(p.buttonHold());
    // The tap only asks the call to hold. The engine's answer is a separate event, posted by the
    // next line.
    EXPECT_EQ(call->holds, 1);
    post(*call, zavrel::engine::INVITE_EVENT_LOCAL_HOLD_OK);
    EXPECT_TRUE(p.monitor().isRunning()) << "a hold event in call restarts the monitor, never two";
    // A route change: the button follows the sound service's flag.
    host->speaker = false;
    // The argument says true while the host's flag says false, and the flag wins: both the call
    // and the button end up off.
    p.notifySeakerEnabled(true);
    EXPECT_FALSE(call->speaker);
    EXPECT_FALSE(p.buttonSpeaker().isSelected());
}

TEST_F(AudioCallScreenTest, DurationCountsFromTheConnectMomentWhenThePageAppearsAgain) {
    auto call = addCall(11, kMediaAudio, true, kCallInProgress);
    auto conference = showCall(call);
    auto& p = page(*conference);
    double now = 1000;
    p.setDurationClock([&] { return now; });
    // The call starts at 1000 and the page appears again at 1042, so 00:42 is expected. Counting
    // from the appearance instead would show 00:00.
    connect(*call);
    now += 42;
    p.handleViewAppearEvent();
    EXPECT_FALSE(p.labelCallTimer().isHidden());
    EXPECT_EQ(p.labelCallTimer().text(), "00:42");
}

// The page's own timers on the main run loop: the duration counts and the monitor ticks by itself.
TEST_F(AudioCallScreenTest, TheDurationAndTheMonitorRunOnTheirOwnTimers) {
    auto call = addCall(20, kMediaAudio, true, kCallInProgress);
    auto conference = showCall(call);
    auto& p = page(*conference);
    // Set before connect starts the monitor, so that its first tick already reads this value.
    call->stats[{kStatAudio, "last_receive_time_duration"}] = 20001;
    connect(*call);
    // Nothing calls updateTimer here; the text can only change if the page's own timer fires while
    // the main loop runs. The real clock is in use, with 5 seconds allowed.
    EXPECT_TRUE(uitest::waitFor([&] { return p.labelCallTimer().text() == "00:01"; }, 5000))
        << p.labelCallTimer().text();
    // A recorded protocol is the sign that the monitor ticked and acted on the statistic set
    // above.
    EXPECT_TRUE(uitest::waitFor([&] { return !call->protocols.empty(); }, 5000)) << "the monitor switched";
    EXPECT_EQ(ui::ProgressHUD::status(), "The network is not stable now, we are connecting again...");
}

TEST_F(AudioCallScreenTest, TheSpeakerButtonFollowsAudioRouteChangesDuringTheCall) {
    auto call = addCall(21, kMediaAudio, true, kCallInProgress);
    auto conference = showCall(call);
    auto& p = page(*conference);
    // A call still in progress must not listen for route changes; the listener is added when it
    // connects.
    EXPECT_TRUE(host->routeListeners.empty()) << "observed only in call";
    connect(*call);
    ASSERT_EQ(host->routeListeners.size(), 1u);
    // The resume event arrives while the call is already connected and so passes through the same
    // handling again. Without a guard it would add a second listener, and each route change would
    // then be handled twice.
    post(*call, zavrel::engine::INVITE_EVENT_LOCAL_RESUME_OK); // state 5 again: still one listener
    EXPECT_EQ(host->routeListeners.size(), 1u);
    // A headset went away and the sound service now plays on the loudspeaker.
    host->speaker = true;
    // The host's flag was changed first because the button follows that flag when the listener is
    // told of the new route.
    host->routeChanged(2);
    // Waits because the button need not change before routeChanged returns.
    EXPECT_TRUE(uitest::waitFor([&] { return p.buttonSpeaker().isSelected(); }));
    EXPECT_TRUE(call->speaker);
    call->state = kCallTerminated;
    post(*call, zavrel::engine::INVITE_EVENT_TERMINATED);
    ASSERT_TRUE(waitClosed(*conference));
    // The listener has to go when the call ends, since the page object is kept and can show
    // another call later.
    EXPECT_TRUE(host->routeListeners.empty());
}

TEST_F(AudioCallScreenTest, PartyWithoutHistoryRecordShowsTheUserPart) {
    auto call = addCall(12, kMediaAudio, false, kCallIncoming);
    call->displayName.reset();
    // With no display name, the label falls back to what stands between "sip:" and "@", here
    // 01009.
    call->remoteUri = "sip:01009@127.0.0.1";
    auto conference = showCall(call);
    EXPECT_EQ(page(*conference).labelRemoteParty().text(), "01009");
}

TEST_F(AudioCallScreenTest, HangUpEndsTheCallAndThePageClosesLater) {
    // This window becomes key before the call page is shown, so there is a window underneath that
    // can get the key status back at the end.
    auto mainWindow = std::make_shared<ui::Window>();
    mainWindow->makeKeyAndVisible();
    auto call = addCall(13, kMediaAudio, true, kCallInProgress);
    auto conference = showCall(call);
    auto& p = page(*conference);
    connect(*call);
    ut::tap(p.buttonHangup());
    EXPECT_EQ(call->hangUps, 1);
    // The monitor stops with the tap itself, before the engine reports the end, so it cannot try
    // to reconnect a call that is being hung up.
    EXPECT_FALSE(p.monitor().isRunning());
    call->state = kCallTerminated;
    call->connected = false;
    call->code = 200;
    post(*call, zavrel::engine::INVITE_EVENT_TERMINATED);
    EXPECT_TRUE(conference->isOnScreen()) << "the page stays 1.5 s";
    EXPECT_TRUE(waitClosed(*conference));
    // Closing resets the kept page: the session is 0, the host counts no conference and the
    // manager has no page registered.
    EXPECT_EQ(p.sessionId(), 0);
    EXPECT_EQ(host->inConference, 0);
    EXPECT_EQ(ConferencePageViewManager::shareInstance().registeredCount(), 0u);
    EXPECT_TRUE(mainWindow->isKeyWindow()) << "the keys are back with the window under the page";
}

// The page closed before its moment of "call ended" is over: the close armed at the end must not
// close the next call the kept page shows by then.
TEST_F(AudioCallScreenTest, APageClosedEarlyLeavesNoCloseForTheNextCallOnIt) {
    auto first = addCall(15, kMediaAudio, true, kCallInProgress);
    auto conference = showCall(first);
    auto& p = page(*conference);
    connect(*first);
    first->state = kCallTerminated;
    first->connected = false;
    first->code = 200;
    post(*first, zavrel::engine::INVITE_EVENT_TERMINATED);
    // The end of the call arms the delayed close; this makes sure there is a pending timer for
    // closeView to cancel.
    ASSERT_TRUE(p.isCloseTimerRunning());
    // An early close has to cancel the timer along with closing the page.
    p.closeView();
    EXPECT_FALSE(p.isCloseTimerRunning());
    ASSERT_TRUE(waitClosed(*conference));

    auto second = addCall(16, kMediaAudio, false, kCallIncoming);
    auto next = showCall(second);
    // Both calls share one page object, which is why a timer left over from the first could close
    // the second.
    ASSERT_EQ(next, conference) << "the kept page shows the next call";
    // The wait of 2000 ms outlasts the 1500 ms delay, so a leftover timer would have fired by the
    // time of the checks below.
    zavrel::test::processEventsFor(2000); // past the first call's 1.5 s
    EXPECT_TRUE(next->isOnScreen());
    EXPECT_EQ(p.sessionId(), 16);
}

TEST_F(AudioCallScreenTest, BusyAnswerShowsTheResultAndTheMessage) {
    auto call = addCall(14, kMediaAudio, true, kCallInProgress);
    auto conference = showCall(call);
    auto& p = page(*conference);
    call->state = kCallTerminated;
    call->code = 486;
    call->phrase = "Busy Here";
    post(*call, zavrel::engine::INVITE_EVENT_TERMINATED);
    // rfind with position 0 looks only at the start of the text, so this means "begins with"; the
    // label may carry more after the message.
    EXPECT_EQ(p.labelStatus().text().rfind("The peer is busy now!", 0), 0u) << p.labelStatus().text();
    // The passing message adds the SIP code in brackets, here 486.
    EXPECT_EQ(ui::ProgressHUD::status(), "The peer is busy now! [486]");
    EXPECT_TRUE(p.buttonHangup().isHidden());
    expectLooksLike(*conference->view(), "audio_ended_busy", true);
    EXPECT_TRUE(waitClosed(*conference));
}

// One answer of the notice server and the alert it must lead to. An empty reply stands for a
// request that got no answer at all.
struct NoticeCase {
    std::optional<std::string> reply;
    const char* alert;
};

// Takes the whole audio page fixture and adds the parameter, so the test body runs once for each
// reply.
class OfflineNoticeTest : public AudioCallScreenTest, public testing::WithParamInterface<NoticeCase> {};

TEST_P(OfflineNoticeTest, NotifyThePeerAfterA404) {
    // The reply is in place before the sheet is answered, because that answer is what sends the
    // notice.
    host->noticeReply = GetParam().reply;
    auto call = addCall(15, kMediaAudio, true, kCallInProgress);
    // The user part holds two letters outside ASCII, so that the request body shows how they are
    // encoded.
    call->localUri = "sip:jiří@127.0.0.1";
    auto conference = showCall(call);
    call->state = kCallTerminated;
    call->code = 404;
    call->phrase = "Not Found";
    post(*call, zavrel::engine::INVITE_EVENT_TERMINATED);
    EXPECT_EQ(ui::ProgressHUD::status(), "The peer is offline!");
    ASSERT_EQ(ut::shownActionSheets().size(), 1u);
    // The sheet appears before any reply is used and so looks the same in every case; one picture
    // is enough.
    if (!GetParam().reply) expectLooksLike(*conference->view(), "audio_offline_sheet", true);
    ASSERT_TRUE(ut::answerActionSheet("Notify the peer"));
    // Choosing to notify does two things: it sends the peer a chat message and posts the notice to
    // the server.
    ASSERT_EQ(host->chatTexts.size(), 1u);
    EXPECT_EQ(host->chatTexts[0],
              std::make_pair(std::string("sip:01002@127.0.0.1"), std::string("Video chat together?")));
    ASSERT_EQ(host->noticeBodies.size(), 1u);
    // Both ids are the bare user parts, without "sip:" or the host. The caller's is
    // percent-encoded as UTF-8: ř becomes %C5%99 and í becomes %C3%AD.
    EXPECT_EQ(host->noticeBodies[0], "x=200&caller_id=ji%C5%99%C3%AD&callee_id=01002");
    EXPECT_EQ(host->alerts, std::vector<std::string>{GetParam().alert});
}

// No reply and a reply that is not JSON lead to the same alert, as if the server could not be
// reached. Code 0 reports that the message was not delivered and code 1 that it was.
INSTANTIATE_TEST_SUITE_P(
    Replies, OfflineNoticeTest,
    testing::Values(NoticeCase{std::nullopt, "Fail to connect server!"},
                    NoticeCase{std::string("{\"code\":0,\"err\":5}"),
                               "Server can not send the message to this user, please try again!"},
                    NoticeCase{std::string("{\"code\":1}"),
                               "Server send a notify message to this user successfully, please wait!"},
                    NoticeCase{std::string("<html>gateway</html>"), "Fail to connect server!"}));

TEST_F(AudioCallScreenTest, NormalPhoneCallHandsThePartyOn) {
    auto call = addCall(16, kMediaAudio, true, kCallInProgress);
    auto conference = showCall(call);
    call->state = kCallTerminated;
    call->code = 404;
    post(*call, zavrel::engine::INVITE_EVENT_TERMINATED);
    ASSERT_TRUE(ut::answerActionSheet("Normal phone call"));
    // The full SIP address is handed on, not just the user part, and this choice sends no notice
    // to the server.
    EXPECT_EQ(host->phoneCalls, std::vector<std::string>{"sip:01002@127.0.0.1"});
    EXPECT_TRUE(host->noticeBodies.empty());
}

TEST_F(AudioCallScreenTest, MessageButtonOpensTheChatPageAndClearsTheBadge) {
    // Set before the page is shown, so the count is already there when the badge is first drawn.
    host->unseen = 3;
    auto call = addCall(17, kMediaAudio, true, kCallInProgress);
    auto conference = showCall(call);
    auto& p = page(*conference);
    connect(*call);
    ASSERT_NE(p.numberBadge()->superview(), nullptr);
    EXPECT_EQ(static_cast<ui::Label*>(p.numberBadge())->text(), "3");
    // On the Message button, whole within its column: not on its neighbour's (Video).
    const ui::Rect badge = p.numberBadge()->frame(), message = p.buttonMessage().frame();
    // Frames are relative to the superview, so the comparisons below mean something only because
    // both views share one.
    EXPECT_EQ(p.numberBadge()->superview(), p.buttonMessage().superview());
    EXPECT_TRUE(message.contains(badge.center())) << badge.x() << "," << badge.y();
    EXPECT_GE(badge.x(), message.x());
    EXPECT_LE(badge.maxX(), message.maxX());
    expectLooksLike(*conference->view(), "audio_call_badge");
    // A message of the peer raises the count; one of another peer does not.
    host->unseen = 4;
    // Message 50 comes from 01005, while the call is with 01002. The host's count is already 4, so
    // a badge still at 3 shows that the sender is checked before the count is taken over.
    host->unseenMessages[50] = "sip:01005@127.0.0.1";
    zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(
        zavrel::engine::kNgnHistoryEventArgs_Name,
        std::make_shared<zavrel::engine::NgnHistoryEventArgs>(50, 0));
    EXPECT_EQ(p.badgeValue(), 3u);
    // Message 51 comes from the call's own peer, so the badge now takes the host's count of 4.
    host->unseenMessages[51] = "sip:01002@127.0.0.1";
    zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(
        zavrel::engine::kNgnHistoryEventArgs_Name,
        std::make_shared<zavrel::engine::NgnHistoryEventArgs>(51, 0));
    EXPECT_EQ(p.badgeValue(), 4u);
    ut::tap(p.buttonMessage());
    EXPECT_EQ(conference->currentPage(), 1);
    // Opening the chat takes the badge out of the view tree altogether; it is not merely hidden.
    EXPECT_EQ(p.numberBadge()->superview(), nullptr);
    EXPECT_TRUE(conference->chatViewController().isInView());
    // Gives the change of page time to come to rest before the picture is compared.
    ut::wait(400);
    expectLooksLike(*conference->view(), "conference_chat_page");
}

TEST_F(AudioCallScreenTest, EventsOfAnotherCallChangeNothing) {
    auto call = addCall(18, kMediaAudio, true, kCallInProgress);
    // Two calls exist, but the page is shown for the first one only.
    auto other = addCall(19, kMediaAudio, false, kCallIncoming);
    auto conference = showCall(call);
    other->state = kCallInCall;
    // Events of both calls reach the page the same way, so it has to tell them apart by the call.
    // If it did not, the label would now read "In Call".
    post(*other, INVITE_EVENT_CONNECTED);
    EXPECT_EQ(page(*conference).labelStatus().text(), "Calling...");
}

} // namespace
} // namespace calltest

// Conference pages and their manager: the kept container, second calls beside the first, meetings
// with one page, the swap of the call page when the media change, paging and swiping.
#include <QApplication>

#include "engine/sip/NgnInviteEventArgs.h"
#include "platform/ui/Label.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/CallLayout.h"
#include "screens/call/ChatPage.h"
#include "tests/platform/ui/picture_checks.h"
#include "tests/screens/call/call_fixture.h"

namespace calltest {
namespace {

using namespace zavrel::engine;

// Each test scripts a FakeCall, binds it to a page with showCall, changes the call's fields and
// posts the matching invite event, then reads back the page and the manager's lookups. The fake
// does not move to another state by itself, so the fields and the event have to be given together.
// Ending a call and connecting it are shared here because both need several fields to agree.
class ConferencePageTest : public CallScreenTest {
protected:
    // Sets the final state before posting, so whoever handles the event already reads a terminated
    // call, then waits until the page is closed so that callers can check the manager straight
    // away. A failed ASSERT here leaves only this helper; the calling test goes on.
    void end(FakeCall& call, ConferencePageView& page) {
        call.state = kCallTerminated;
        call.connected = false;
        post(call, INVITE_EVENT_TERMINATED);
        ASSERT_TRUE(waitClosed(page));
    }
    // getState() and isConnected() answer from separate fields of the fake, so both are set before
    // the event; with only one of them the call would contradict itself.
    void connect(FakeCall& call) {
        call.state = kCallInCall;
        call.connected = true;
        post(call, INVITE_EVENT_CONNECTED);
    }
};

TEST_F(ConferencePageTest, TheFirstContainerIsKeptAndReusedWithItsPages) {
    auto& manager = ConferencePageViewManager::shareInstance();
    auto first = addCall(1, kMediaAudio, true, kCallInProgress);
    auto page = showCall(first);
    EXPECT_EQ(manager.keepConferenceView(), page);
    EXPECT_EQ(ConferencePageViewManager::getActiveConferencePageView(), page);
    // The addresses are noted while the first call is bound. Comparing them after the second call
    // is shown proves that the controllers themselves survived, which equal contents would not
    // show.
    auto* audioPage = &page->audioCallController();
    auto* chatPage = &page->chatViewController();
    end(*first, *page);
    EXPECT_EQ(manager.keepConferenceView(), page) << "kept, unbound";
    // Session id 0 means no call is bound. The scripted calls here are numbered from 1, so the
    // value cannot be mistaken for one of them.
    EXPECT_EQ(page->sessionId(), 0);
    EXPECT_EQ(ConferencePageViewManager::getActiveConferencePageView(), nullptr);

    auto second = addCall(2, kMediaAudio, false, kCallIncoming);
    auto again = showCall(second);
    EXPECT_EQ(again, page) << "the kept container is rebound";
    EXPECT_EQ(&again->audioCallController(), audioPage) << "no new page controllers";
    EXPECT_EQ(&again->chatViewController(), chatPage);
    EXPECT_EQ(again->audioCallController().labelStatus().text(), "Incoming call...");
}

TEST_F(ConferencePageTest, ASecondCallGetsItsOwnContainerThatIsDroppedAfterIt) {
    auto& manager = ConferencePageViewManager::shareInstance();
    auto first = addCall(1, kMediaAudio, true, kCallInProgress);
    auto kept = showCall(first);
    // The first call stays up, so its container is taken and the second call has to get another
    // one.
    connect(*first);
    auto second = addCall(2, kMediaAudio, false, kCallIncoming);
    auto other = showCall(second);
    ASSERT_NE(other, kept);
    EXPECT_EQ(manager.registeredCount(), 2u);
    EXPECT_TRUE(other->isOnScreen());
    EXPECT_EQ(other->audioCallController().labelStatus().text(), "Incoming call...");
    // The second call's events and texts must not leak into the first page, so both labels are
    // read while both calls are alive.
    EXPECT_EQ(kept->audioCallController().labelStatus().text(), "In Call");
    std::weak_ptr<ConferencePageView> weakOther = other;
    // The test's own strong reference has to go first, or the weak pointer below could never
    // expire. That also rules out end(), which needs the page, so the closing state is set by
    // hand.
    other.reset();
    second->state = kCallTerminated;
    post(*second, INVITE_EVENT_TERMINATED);
    // Leaving the registry and being destroyed are awaited separately: a container can be
    // unregistered while something still owns it.
    EXPECT_TRUE(uitest::waitFor([&] { return manager.registeredCount() == 1; }));
    EXPECT_TRUE(uitest::waitFor([&] { return weakOther.expired(); })) << "the non-kept container is let go";
    EXPECT_EQ(manager.keepConferenceView(), kept);
    EXPECT_TRUE(kept->isOnScreen());
}

TEST_F(ConferencePageTest, OnlyANonKeptContainerHoldsACall) {
    auto first = addCall(1, kMediaAudio, true, kCallInProgress);
    auto kept = showCall(first);
    auto second = addCall(2, kMediaAudio, true, kCallInProgress);
    auto other = showCall(second);
    end(*first, *kept);
    // The lookup gives null although the second call's container is still on screen, so a null
    // result does not mean that no call page is showing.
    EXPECT_EQ(ConferencePageViewManager::getActiveConferencePageView(), nullptr);
    EXPECT_TRUE(other->isOnScreen());
}

TEST_F(ConferencePageTest, MeetingCallsHaveOnePageAndRebindingAddsAndDropsTheChat) {
    auto meeting = addCall(1, kMediaAudio | kMediaVideo, true, kCallInProgress);
    // Set before showCall, because binding is what reads the meeting id and settles on one page or
    // two.
    meeting->meetingId = std::string("55");
    auto page = showCall(meeting);
    EXPECT_EQ(page->numberOfPages(), 1);
    EXPECT_EQ(page->meetingId(), "55");
    EXPECT_EQ(ConferencePageViewManager::conferencePageViewByMeetingId("55"), page);
    EXPECT_EQ(ConferencePageViewManager::conferencePageViewByMeetingId("56"), nullptr);
    EXPECT_EQ(page->chatRemoteParty(), "55@conference.sip");
    connect(*meeting);
    // Index 1 is the chat page of a one-to-one call. A meeting has only index 0, so the request
    // leaves the current page where it was.
    page->changeIndexPage(1);
    EXPECT_EQ(page->currentPage(), 0) << "a meeting has no chat page";
    end(*meeting, *page);
    EXPECT_EQ(ConferencePageViewManager::conferencePageViewByMeetingId("55"), nullptr);

    auto oneToOne = addCall(2, kMediaAudio, true, kCallInProgress);
    auto again = showCall(oneToOne);
    ASSERT_EQ(again, page);
    EXPECT_EQ(again->numberOfPages(), 2);
    EXPECT_EQ(again->chatRemoteParty(), "01002");
    end(*oneToOne, *again);
    auto meeting2 = addCall(3, kMediaAudio, true, kCallInProgress);
    meeting2->meetingId = std::string("77");
    showCall(meeting2);
    // The same container has now gone from one page to two and back to one. The result of showCall
    // is ignored because the kept container is the one rebound, and page still points to it.
    EXPECT_EQ(page->numberOfPages(), 1);
}

TEST_F(ConferencePageTest, AddedVideoSwapsTheCallPage) {
    auto call = addCall(1, kMediaAudio, true, kCallInProgress);
    auto page = showCall(call);
    connect(*call);
    EXPECT_EQ(page->callPage(), &page->audioCallController());
    // The media type is a set of bits, here audio and video together. Changing the field sends no
    // event, so the page has to be told separately.
    call->mediaType = kMediaAudio | kMediaVideo;
    // What the application delegate does on event 6.
    page->changeMediaType();
    EXPECT_EQ(page->callPage(), &page->videoCallController());
    EXPECT_TRUE(page->audioCallController().view()->isHidden());
    EXPECT_FALSE(page->videoCallController().view()->isHidden());
    // The video page was not the one bound at first, so its session id and its frame are checked
    // too: it has to take over call 1 and fill the 320 by 568 screen.
    EXPECT_EQ(page->videoCallController().sessionId(), 1);
    EXPECT_EQ(page->videoCallController().view()->frame(), ui::Rect(0, 0, 320, 568));
    // And back to audio only.
    call->mediaType = kMediaAudio;
    page->changeMediaType();
    EXPECT_EQ(page->callPage(), &page->audioCallController());
    EXPECT_TRUE(page->videoCallController().view()->isHidden());
}

TEST_F(ConferencePageTest, SwipingReachesTheChatPageOnlyOnceConnected) {
    auto call = addCall(1, kMediaAudio, true, kCallInProgress);
    auto page = showCall(call);
    auto* scroll = page->contentScrollView();
    ut::drag(*page->view(), {280, 300}, {20, 300});
    // Nothing is expected to happen, so there is no condition to wait for; the pause gives a
    // wrongly started page change time to show itself.
    ut::wait(300);
    EXPECT_EQ(page->currentPage(), 0) << "no swiping while the call is set up";
    connect(*call);
    ut::drag(*page->view(), {300, 300}, {10, 300}, 12);
    EXPECT_TRUE(uitest::waitFor([&] { return page->currentPage() == 1; }, 3000)) << scroll->contentOffset().x;
    EXPECT_TRUE(page->chatViewController().isInView());
    ut::drag(*page->view(), {10, 300}, {300, 300}, 12);
    EXPECT_TRUE(uitest::waitFor([&] { return page->currentPage() == 0; }, 3000));
    EXPECT_FALSE(page->chatViewController().isInView());
}

TEST_F(ConferencePageTest, UnknownOrOffScreenContainersAreNotClosed) {
    EXPECT_FALSE(ConferencePageViewManager::closeConferencePageView(99));
    auto call = addCall(1, kMediaAudio, true, kCallInProgress);
    // The container exists and is held here, but it is registered only once shown, so closing call
    // 1 is refused and the count stays 0.
    auto page = ConferencePageViewManager::conferencePageView(call); // made, never shown
    EXPECT_FALSE(ConferencePageViewManager::closeConferencePageView(1));
    EXPECT_EQ(ConferencePageViewManager::shareInstance().registeredCount(), 0u);
}

TEST_F(ConferencePageTest, CallEntryPlacesCallsAndRefusesEmptyParties) {
    EXPECT_FALSE(CallViewController::makeAudioCallWithRemoteParty(""));
    // FakeHost::makeCall notes the party before anything else, so an empty list proves that the
    // empty party was turned away before the host was asked.
    EXPECT_TRUE(host->placed.empty());
    // The host hands this call out once. The later call to 01003 therefore gets a null session and
    // must report failure.
    host->nextCall = std::make_shared<FakeCall>();
    host->nextCall->id = 5;
    EXPECT_TRUE(CallViewController::makeAudioVideoCallWithRemoteParty("01002#55"));
    EXPECT_EQ(host->placed, std::vector<std::string>{"01002#55"});
    auto page = ConferencePageViewManager::getActiveConferencePageView();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isOnScreen());
    EXPECT_EQ(page->callPage(), &page->videoCallController());
    EXPECT_FALSE(CallViewController::makeAudioCallWithRemoteParty("01003")) << "no session came back";
    EXPECT_FALSE(CallViewController::presentSession(nullptr));
    EXPECT_FALSE(CallViewController::displayCall(nullptr));
}

// One bottom bar layout: the mode, the hang-up button's frame before it and the frames wanted
// after it. An empty rectangle means that the mode gives no frame for that button.
struct BottomCase {
    AudioBottomMode mode;
    ui::Rect now;
    ui::Rect hangUp, accept, hide;
};

class AudioBottomLayoutTest : public testing::TestWithParam<BottomCase> {};

TEST_P(AudioBottomLayoutTest, GivesTheFrames) {
    const auto& c = GetParam();
    const auto f = audioBottomFrames(c.mode, 320, 20, c.now);
    EXPECT_EQ(f.hangUp, c.hangUp);
    EXPECT_EQ(f.accept, c.accept);
    EXPECT_EQ(f.hideNumpad, c.hide);
}

// With width 320 and padding 20, the incoming layout puts hang up at 10 to 150 and accept at 160
// to 300, while a closed keypad gives one button of 320 - 2 * 20 = 280 at x 20. The y of 14 and
// the height of 52 are carried over from the current frame in each case.
INSTANTIATE_TEST_SUITE_P(
    Modes, AudioBottomLayoutTest,
    testing::Values(
        BottomCase{AudioBottomMode::Incoming, {20, 14, 280, 52}, {10, 14, 140, 52}, {160, 14, 140, 52}, {}},
        // after an incoming layout the x stays where it was
        BottomCase{AudioBottomMode::HangUpKeepX, {10, 14, 140, 52}, {10, 14, 280, 52}, {}, {}},
        BottomCase{AudioBottomMode::KeypadClosed, {10, 14, 145, 52}, {20, 14, 280, 52}, {}, {}},
        BottomCase{
            AudioBottomMode::KeypadOpen, {20, 14, 280, 52}, {10, 14, 145, 52}, {}, {162, 14, 145, 52}}));

TEST(VideoPickLayout, IncomingAndEndOnlyFromTheLoadedPadding) {
    const auto f = videoIncomingFrames(320, 20, {20, 18, 280, 52});
    EXPECT_EQ(f.hangUp, ui::Rect(10, 18, 140, 52));
    EXPECT_EQ(f.pick, ui::Rect(162, 18, 140, 52));
    // Applied again (every event of a ringing call), it does not drift.
    EXPECT_EQ(videoIncomingFrames(320, 20, f.hangUp).hangUp, f.hangUp);
    // The full width comes from the screen and the padding, not from the narrowed frame passed in:
    // 320 - 2 * 20 = 280 at x 20, with y and height kept.
    EXPECT_EQ(videoEndOnlyFrame(320, 20, f.hangUp), ui::Rect(20, 18, 280, 52));
}

struct SlotCase {
    bool meeting, wb, doc, opt;
    ToolbarSlots want;
};

class ToolbarSlotTest : public testing::TestWithParam<SlotCase> {};

// Compares field by field, so that a failure names the slot that is wrong.
TEST_P(ToolbarSlotTest, PlacesTheMeetingButtons) {
    const auto& c = GetParam();
    const auto s = videoToolbarSlots(c.meeting, c.wb, c.doc, c.opt);
    EXPECT_EQ(s.inviteShown, c.want.inviteShown);
    EXPECT_EQ(s.chatShown, c.want.chatShown);
    EXPECT_EQ(s.inviteX, c.want.inviteX);
    EXPECT_EQ(s.chatX, c.want.chatX);
    EXPECT_EQ(s.whiteboardX, c.want.whiteboardX);
    EXPECT_EQ(s.documentX, c.want.documentX);
    EXPECT_EQ(s.optionX, c.want.optionX);
}

// Slots are 44 points apart and close up when a button is absent: with whiteboard, document and
// options they are at 44, 88 and 132; without the whiteboard the document moves to 44 and the
// options to 88. An x of -1 marks a button that is not placed. In a meeting the chat button is
// hidden, so its 44 may coincide with another button's.
INSTANTIATE_TEST_SUITE_P(
    Calls, ToolbarSlotTest,
    testing::Values(SlotCase{false, false, false, false, {false, 0, true, 0, -1, -1, -1}},
                    SlotCase{true, false, false, false, {true, 0, false, 44, -1, -1, -1}},
                    SlotCase{true, true, true, true, {true, 0, false, 44, 44, 88, 132}},
                    SlotCase{true, false, true, true, {true, 0, false, 44, -1, 44, 88}},
                    SlotCase{true, true, false, true, {true, 0, false, 44, 44, -1, 88}}));

} // namespace
} // namespace calltest

// The call's whiteboard and document screen: the group fetched once per call (meeting or conference
// group), the invitation the peer receives, the failure alert, and the forwarding of an arriving
// invitation without a reply.
#include <QApplication>
#include <pugixml.hpp>

#include "engine/sip/NgnInviteEventArgs.h"
#include "platform/ui/Alert.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/CallSharingScreen.h"
#include "screens/call/CallWhiteboardScreen.h"
#include "tests/fixtures/whiteboard_relay.h"
#include "tests/platform/ui/picture_checks.h"
#include "tests/screens/call/call_fixture.h"

namespace calltest {
namespace {

using namespace zavrel::engine;

// Opens the whiteboard and document screens from a live call page and checks what reaches the
// host: the group requests, the invitations sent to the peer and the alerts. Each test sets
// host->groupRecord first, then has connectedCall bring up the page, opens a screen by a direct
// call or a button tap, and waits with presented before checking. The connected call is kept in
// the fixture so that a test can end it later and watch the screens close with it.
class SharingTest : public CallScreenTest {
protected:
    // The page is shown while the call is still in progress and the connected event follows, so
    // the page goes through the real transition. The conference id is set even when a meeting id
    // is given, which lets the meeting test show that the meeting id is the one used.
    std::shared_ptr<ConferencePageView> connectedCall(int mediaType, std::optional<std::string> meeting) {
        call = addCall(51, mediaType, true, kCallInProgress);
        call->meetingId = meeting;
        call->conf = "conf-51@127.0.0.1";
        auto page = showCall(call);
        call->state = kCallInCall;
        call->connected = true;
        post(*call, INVITE_EVENT_CONNECTED);
        return page;
    }
    // Waits for the screen to be presented (the group request runs off the main thread).
    bool presented(CallPageController& p, SharingKind kind) {
        // Having a controller is not enough: a closed screen is kept for reuse with no presenter,
        // so both the pointer and its presenter are checked. The pointer is read again on each
        // poll because it can be null until the group has arrived.
        return uitest::waitFor([&] {
            auto* s = kind == SharingKind::Whiteboard ? p.whiteBoadController() : p.documentFileManagerView();
            return s && s->presentingViewController() != nullptr;
        });
    }
    // A missing element or attribute gives an empty string in pugixml, so a wrong element name
    // shows up as a failed comparison rather than a crash. The value comes back with its XML
    // entities decoded.
    std::string attribute(const std::string& body, const char* element, const char* name) {
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_string(body.c_str())) << body;
        return doc.child(element).attribute(name).value();
    }
    // Null until connectedCall has run; tests change its state before posting the event that ends
    // the call.
    std::shared_ptr<FakeCall> call;
};

TEST_F(SharingTest, AOneToOneCallAsksForItsConferenceGroupOnceAndInvitesThePeer) {
    // The entries are host, port, group and password, in that order, with an optional fifth for
    // the external host. The quote, < and & would break the attribute if they were written
    // unescaped.
    host->groupRecord = std::vector<std::string>{"127.0.0.1", "9001", "g-51", "p\"w<&"};
    auto page = connectedCall(kMediaAudio | kMediaVideo, std::nullopt);
    auto& video = page->videoCallController();
    video.showWhiteboardView(true, true);
    ASSERT_TRUE(presented(video, SharingKind::Whiteboard));
    ASSERT_EQ(host->groupRequests.size(), 1u);
    // The first member tells a meeting (true) from a conference (false), the second is the id
    // asked for.
    EXPECT_EQ(host->groupRequests[0], std::make_pair(false, std::string("conf-51@127.0.0.1")));
    EXPECT_TRUE(video.whiteBoadController()->isFromCall);
    EXPECT_EQ(video.whiteBoadController()->remoteParty, "sip:01002@127.0.0.1");
    ASSERT_EQ(host->invitations.size(), 1u);
    EXPECT_EQ(host->invitations[0].second, "sip:01002@127.0.0.1");
    // Four entries: the value ends with a comma; the password survives the XML.
    EXPECT_EQ(attribute(host->invitations[0].first, "conference", "value"), "127.0.0.1,9001,g-51,p\"w<&,");
    EXPECT_EQ(attribute(host->invitations[0].first, "conference", "id"), "conf-51@127.0.0.1");

    // Already on screen: nothing happens.
    video.showWhiteboardView(true, true);
    EXPECT_EQ(host->invitations.size(), 1u);
    // Closed and opened again in the same call: no new request, the same screen.
    auto* first = video.whiteBoadController();
    // The first argument opens or closes the screen, the second says whether the peer is told.
    video.showWhiteboardView(false, true);
    EXPECT_EQ(first->presentingViewController(), nullptr);
    video.showWhiteboardView(true, true);
    ASSERT_TRUE(presented(video, SharingKind::Whiteboard));
    EXPECT_EQ(video.whiteBoadController(), first);
    EXPECT_EQ(host->groupRequests.size(), 1u);
    // Reopening reuses the group but still invites the peer, so the invitations grow to two while
    // the requests stay at one.
    EXPECT_EQ(host->invitations.size(), 2u);
}

TEST_F(SharingTest, AMeetingAsksForItsMeetingGroupAndTheDocumentInvitationHasFourValues) {
    // Five entries, so the two kinds of invitation differ: the document one stops after the
    // password, while the whiteboard one carries the external host as well.
    host->groupRecord = std::vector<std::string>{"wb.local", "9002", "docs-55", "pw", "ext.local"};
    auto page = connectedCall(kMediaAudio | kMediaVideo, std::string("55"));
    auto& video = page->videoCallController();
    // A meeting shows the whiteboard and document buttons beside its invite button, in that order.
    ASSERT_FALSE(video.buttonDocumentEditor().isHidden());
    ASSERT_FALSE(video.buttonToolBarWhiteBoard().isHidden());
    EXPECT_LT(video.buttonToolBarInvite().frame().x(), video.buttonToolBarWhiteBoard().frame().x());
    EXPECT_LT(video.buttonToolBarWhiteBoard().frame().x(), video.buttonDocumentEditor().frame().x());
    EXPECT_LT(video.buttonDocumentEditor().frame().x(), video.buttonToolBarOptionMenu().frame().x());
    ui::testing::tap(video.buttonDocumentEditor());
    ASSERT_TRUE(presented(video, SharingKind::Documents));
    // The call also has a conference id, but the meeting id takes precedence.
    EXPECT_EQ(host->groupRequests[0], std::make_pair(true, std::string("55")));
    ASSERT_EQ(host->invitations.size(), 1u);
    EXPECT_EQ(attribute(host->invitations[0].first, "conference_mo_open", "value"),
              "wb.local,9002,docs-55,pw");
    EXPECT_EQ(attribute(host->invitations[0].first, "conference_mo_open", "id"), "55");

    // The meeting's whiteboard: the same group, and the invitation names the meeting.
    video.showDocumentFileManagerView(false, false);
    ui::testing::tap(video.buttonToolBarWhiteBoard());
    ASSERT_TRUE(presented(video, SharingKind::Whiteboard));
    // One invitation for the documents and one for the whiteboard; closing the documents without
    // telling the peer adds none.
    ASSERT_EQ(host->invitations.size(), 2u);
    EXPECT_EQ(attribute(host->invitations[1].first, "conference", "value"),
              "wb.local,9002,docs-55,pw,ext.local");
    EXPECT_EQ(attribute(host->invitations[1].first, "conference", "id"), "55");
}

TEST_F(SharingTest, AnArrivingInvitationOpensTheWhiteboardWithoutReplying) {
    host->groupRecord = std::vector<std::string>{"h", "1", "g", "p", "x"};
    auto page = connectedCall(kMediaAudio, std::nullopt);
    // Called on the conference page, which passes it to the page of the current call, here the
    // audio one.
    page->showWhiteboardView(true, false);
    ASSERT_TRUE(presented(page->audioCallController(), SharingKind::Whiteboard));
    EXPECT_TRUE(host->invitations.empty());
    EXPECT_EQ(page->audioCallController().whiteBoadController()->group()->externalHost, "x");
}

struct BadRecordCase {
    // No value stands for a request that yields no record at all, as opposed to a record with
    // unusable contents.
    std::optional<std::vector<std::string>> record;
    SharingKind kind;
    const char* alert;
};

// Reuses the fixture's helpers and adds the parameter, so only the TEST_P below runs once per
// record.
class SharingFailureTest : public SharingTest, public testing::WithParamInterface<BadRecordCase> {};

TEST_P(SharingFailureTest, NoGroupGivesTheAlertAndNoScreenNorMessage) {
    host->groupRecord = GetParam().record;
    auto page = connectedCall(kMediaAudio | kMediaVideo, std::nullopt);
    auto& video = page->videoCallController();
    if (GetParam().kind == SharingKind::Whiteboard)
        video.showWhiteboardView(true, true);
    else
        video.showDocumentFileManagerView(true, true);
    // The alert marks the end of the failed request; checking for absent invitations and screens
    // before it would prove nothing.
    ASSERT_TRUE(uitest::waitFor([] { return !ut::shownAlerts().empty(); }));
    EXPECT_EQ(ut::shownAlerts().back()->message(), GetParam().alert);
    EXPECT_TRUE(host->invitations.empty());
    EXPECT_EQ(video.presentedViewController(), nullptr);
    ut::answerAlert("OK");
}

// The records are none at all, one of three entries that lacks the password, and one of four whose
// port is not a number. The last goes through the document screen, whose alert has its own
// wording.
INSTANTIATE_TEST_SUITE_P(
    Records, SharingFailureTest,
    testing::Values(BadRecordCase{std::nullopt, SharingKind::Whiteboard,
                                  "Can't connect white board server! Please try later..."},
                    BadRecordCase{std::vector<std::string>{"h", "1", "g"}, SharingKind::Whiteboard,
                                  "Can't connect white board server! Please try later..."},
                    BadRecordCase{std::vector<std::string>{"h", "port", "g", "p"}, SharingKind::Documents,
                                  "Can't connect Document Editor server! Please try later..."}));

TEST_F(SharingTest, ClosingThePageDismissesTheScreensAndTheWhiteboardExits) {
    host->groupRecord = std::vector<std::string>{"h", "1", "g", "p"};
    auto page = connectedCall(kMediaAudio, std::nullopt);
    auto& audio = page->audioCallController();
    audio.showWhiteboardView(true, false);
    ASSERT_TRUE(presented(audio, SharingKind::Whiteboard));
    // Holding a share keeps the screen alive after the controller has dropped it, so its exit can
    // still be checked below.
    auto screen =
        std::static_pointer_cast<CallSharingScreen>(audio.whiteBoadController()->shared_from_this());
    // The state changes before the event is posted, so whoever handles the event finds the call
    // already ended.
    call->state = kCallTerminated;
    post(*call, INVITE_EVENT_TERMINATED);
    ASSERT_TRUE(waitClosed(*page));
    EXPECT_TRUE(screen->exited());
    EXPECT_EQ(screen->presentingViewController(), nullptr);
    EXPECT_EQ(audio.whiteBoadController(), nullptr);
}

TEST_F(SharingTest, TheWhiteboardOfAVideoCallJoinsTheGroupAndClosesWithTheCall) {
    zavrel::test::WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    CallSharingScreen::setFactory([&](SharingKind kind) -> std::shared_ptr<CallSharingScreen> {
        if (kind != SharingKind::Whiteboard) return std::make_shared<CallSharingScreenStandIn>(kind);
        zavrel::whiteboard::WbSessionConfig account;
        account.user = account.identity = "alice";
        account.webBase = relay.webBase();
        account.replyWaitSeconds = 5;
        return std::make_shared<CallWhiteboardScreen>(account);
    });
    // The port is taken from the running relay, so the record leads the whiteboard to it.
    host->groupRecord = std::vector<std::string>{"127.0.0.1", std::to_string(relay.port()), "g1", "gpw"};
    auto page = connectedCall(kMediaAudio | kMediaVideo, std::nullopt);
    auto& video = page->videoCallController();
    // The one-to-one call's whiteboard button opens it and invites the peer.
    ASSERT_FALSE(video.buttonToolBarWhiteBoard().isHidden());
    ui::testing::tap(video.buttonToolBarWhiteBoard());
    ASSERT_TRUE(presented(video, SharingKind::Whiteboard));
    EXPECT_EQ(host->invitations.size(), 1u);
    // This share also keeps the board referenced below valid once the page has closed.
    auto screen =
        std::static_pointer_cast<CallWhiteboardScreen>(video.whiteBoadController()->shared_from_this());
    auto& board = screen->whiteboard();
    EXPECT_TRUE(board.isFromCall);
    EXPECT_EQ(board.config().group, "g1");
    // Turned into landscape over the upright page; joined; the group's page shown.
    EXPECT_EQ(board.view()->bounds().size, (ui::Size{568, 320}));
    // The session may not exist yet while polling, hence the null test before its status is read.
    ASSERT_TRUE(uitest::waitFor([&] { return board.session() && board.session()->wbStatus() == 6; }, 20000));
    EXPECT_EQ(relay.members(), (std::vector<std::string>{"alice"}));
    // Waited for separately, because having joined does not by itself mean that the group's page
    // has arrived.
    ASSERT_TRUE(uitest::waitFor([&] { return board.pages()->documents().count() == 1; }, 10000));
    // The call ends: the whiteboard leaves the group and closes.
    call->state = kCallTerminated;
    post(*call, INVITE_EVENT_TERMINATED);
    ASSERT_TRUE(waitClosed(*page));
    EXPECT_TRUE(screen->exited());
    // The session object outlives the closing, so it can be asked whether it has stopped.
    EXPECT_FALSE(board.session()->isRunning());
    EXPECT_EQ(screen->presentingViewController(), nullptr);
    // The factory's lambda refers to the local relay, so it must not be called after this test has
    // returned.
    CallSharingScreen::setFactory({});
}

} // namespace
} // namespace calltest

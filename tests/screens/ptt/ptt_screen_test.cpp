// The push-to-talk screen driven as a person would: the room is joined through the call entry, the
// big button is held and let go with the mouse, the floor server's notices and the call's events
// arrive as the chat service and the engine post them; what the screen shows, sends and asks of the
// call is read back.
#include <QApplication>
#include <map>

#include "engine/sip/NgnInviteEventArgs.h"
#include "messaging/XMPPService.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Window.h"
#include "screens/ptt/CellPTT.h"
#include "screens/ptt/PushToTalkHost.h"
#include "screens/ptt/PushToTalkViewController.h"
#include "tests/platform/ui/picture_checks.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/screens/call/fake_call.h"

namespace {

using namespace zavrel::ptt;
using calltest::FakeCall;
using calltest::FakeHost;
using zavrel::call::CallViewController;
using zavrel::call::PushToTalkGate;
using zavrel::messaging::XMPPStanza;
using zavrel::messaging::XMPPText;

// Stands in for the application side of the screen. It records what the screen would send and
// answers lookups from memory, so a test reads the traffic back through the fixture's ptt pointer.
struct FakePTTHost : PushToTalkHost {
    std::vector<std::string> floor;                             // bodies sent to the floor server
    std::vector<std::pair<std::string, std::string>> roomTexts; // room, text
    // Only 02002 resolves to a name. The member cell and the talking line are expected to show
    // "Bob", while the toasts carry the bare id even for 02002.
    std::map<std::string, std::string> names{{"02002", "Bob"}};
    // This id decides whose turn a PUSH notice announces: PUSH-01001 grants the floor to this
    // user, PUSH-02002 gives it to somebody else.
    std::string ownIdentity() override { return "01001"; }
    // Keeps just the body text and drops the two string arguments, so the tests do not check whom
    // a message was addressed to. Sending always reports success.
    bool sendPTPMessage(const XMPPStanza& m, const std::string&, const std::string&) override {
        floor.push_back(zavrel::messaging::xmlChildText(m.element(), "body"));
        return true;
    }
    std::string getPTTServer() override { return "127.0.0.1"; }
    void sendRoomText(const std::string& room, const std::string& text) override {
        roomTexts.emplace_back(room, text);
    }
    std::optional<std::string> displayNameOf(const std::string& id) override {
        auto it = names.find(id);
        return it == names.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    std::optional<ui::Image> avatarOf(const std::string&) override { return std::nullopt; }
};

// The screen's delegate. It keeps the latest tip but the whole sequence of record modes, so a test
// that spans several sessions has to clear recordModes itself.
struct ChatBar : PushToTalk {
    std::string tip;
    std::vector<bool> recordModes;
    void setTextforTip(const std::string& t) override { tip = t; }
    void setRecordMode(bool on) override { recordModes.push_back(on); }
};

class PTTScreenTest : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        // The reference pictures are named @2x, so the screen is drawn at scale 2. TearDown puts
        // the scale back to 1 for whatever test runs next.
        ui::setScale(2);
        host = std::make_shared<FakeHost>();
        zavrel::call::CallHost::setShared(host);
        ptt = std::make_shared<FakePTTHost>();
        PushToTalkHost::setShared(ptt);
        PushToTalkViewController::installAsGate();
        auto& center = zavrel::foundation::NotificationCenter::defaultCenter();
        // The fixture's address is the observer key and the lambda captures it, so TearDown must
        // remove the observer before the fixture is destroyed.
        center.addObserver(this, kLISTPTT, [this](const zavrel::foundation::Notification&) { ++listPosts; });
    }
    void TearDown() override {
        zavrel::foundation::NotificationCenter::defaultCenter().removeObserver(this);
        ui::Toast::dismiss();
        // Gives up the shared controller while the fixture's own screen pointer still keeps that
        // object alive until the fixture goes or the pointer is reassigned.
        PushToTalkViewController::resetShared();
        PushToTalkGate::setShared(nullptr);
        PushToTalkHost::setShared(nullptr);
        zavrel::call::CallHost::setShared(nullptr);
        ut::wait(20);
        ui::setScale(1);
        uitest::UiTest::TearDown();
    }

    // Joins room g1 through the call entry; the screen shows the ringing call.
    std::shared_ptr<FakeCall> join(const std::string& room = "g1", long id = 41) {
        auto call = std::make_shared<FakeCall>();
        // event() puts this id into the notification, so two calls alive in one test need
        // different ids, as 41 and 42 in the room change test.
        call->id = id;
        // The fake host hands this object out when the call is placed, so the returned pointer and
        // the call the screen works with are the same object.
        host->nextCall = call;
        EXPECT_TRUE(CallViewController::makeAudioCallWithRemotePartyPTT(room, "127.0.0.1"));
        // Only the state changes here and no event is posted, so the screen stays at its
        // connecting text until connect() is called.
        call->state = zavrel::call::kCallInProgress;
        // Fetched anew on each join, because a test may have reset the shared controller since the
        // last one and the old pointer would then name a retired screen.
        screen = PushToTalkViewController::shared();
        screen->setDelegate(&bar);
        QApplication::processEvents();
        return call;
    }
    // Posts the event under the call's id but leaves the call's state alone. The caller sets the
    // state first, so that a handler which asks the call finds it in step with the event.
    void event(const FakeCall& call, int type) {
        zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(
            zavrel::engine::kNgnInviteEventArgs_Name,
            std::make_shared<zavrel::engine::NgnInviteEventArgs>(static_cast<int32_t>(call.id), type, 1, ""));
        QApplication::processEvents();
    }
    // State and flag are set before the event goes out, so whatever handles it already finds the
    // call connected.
    void connect(FakeCall& call) {
        call.state = zavrel::call::kCallInCall;
        call.connected = true;
        event(call, zavrel::engine::INVITE_EVENT_CONNECTED);
    }
    // Builds the stanza by joining strings without escaping, so neither argument may contain
    // quotes, angle brackets or ampersands. The ptt type in the extension is the same for every
    // notice.
    void notice(const std::string& from, const std::string& body) {
        auto s = XMPPStanza::parse("<message type='chat' from='" + from + "'><body>" + body +
                                   "</body><extension><type>ptt</type></extension></message>");
        zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(
            zavrel::messaging::kReceivePTTMessage, s);
        QApplication::processEvents();
    }
    // The floor server writes from its own address and names the room inside the body. Notices
    // that come through the room, such as RELEASE-01001, go through notice() and carry no room
    // name.
    void floorNotice(const std::string& body) { notice("pushtt@ptt", body); }
    void presence(const std::string& from, const std::string& type) {
        auto s = XMPPStanza::parse("<presence from='" + from + "' type='" + type + "'/>");
        zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(
            zavrel::messaging::kXMPP_RECEIVE_PRESENCE, s);
        QApplication::processEvents();
    }
    // Connected, with the floor server's member list.
    std::shared_ptr<FakeCall> inSession() {
        auto call = join();
        connect(*call);
        // The body holds the member ids in brackets, then the room, then the id whose cell is
        // expected to be marked as admin. That is 03003, so the user 01001 starts as a plain
        // member. The notice also accounts for one list post.
        floorNotice("PARTICIPANTS-[01001;02002;03003]-g1@conference.sip-03003");
        return call;
    }
    // Leaves the mouse button down, so a test that goes on needs letGo() to finish the press. The
    // function returns void because ASSERT_TRUE needs it, and a failed assertion leaves only
    // hold(), not the test that called it.
    void hold() {
        ut::press(screen->tor(), {95, 95});
        // The hold is recognised after 0.2 s.
        ASSERT_TRUE(uitest::waitFor([&] { return held(); }, 3000));
    }
    bool held() { return screen->isLongTouch(); }
    void letGo() {
        ut::release(screen->tor(), {95, 95});
        QApplication::processEvents();
    }
    // The comparison yields an empty string on a match, so a failure prints its text. Pending
    // events are run first so that the picture shows the latest state.
    void expectLooksLike(const std::string& name) {
        QApplication::processEvents();
        EXPECT_EQ(
            ut::compareWithReference(*screen->view(), "tests/screens/ptt/references/" + name + "@2x.png"),
            "");
    }

    std::shared_ptr<FakeHost> host;
    std::shared_ptr<FakePTTHost> ptt;
    std::shared_ptr<PushToTalkViewController> screen;
    ChatBar bar;
    // Counts the list notifications since SetUp and is never reset, so a test with several
    // sessions compares against a count it took earlier.
    int listPosts = 0;
};

TEST_F(PTTScreenTest, JoiningConnectsThenShowsTheMembers) {
    auto call = join();
    EXPECT_EQ(host->placed, std::vector<std::string>{"sip:g1@127.0.0.1#ptt_!!!"});
    ASSERT_TRUE(screen->isOnScreen());
    EXPECT_EQ(screen->strRoomPTT(), "g1");
    EXPECT_EQ(screen->ptt_room()->roomId(), "g1");
    EXPECT_EQ(screen->userIsTalking().text(), "Connecting to the server. Please wait...");
    EXPECT_FALSE(screen->tor().isEnabled());
    EXPECT_TRUE(screen->audioButton().isHidden());
    EXPECT_TRUE(host->ringBack);
    EXPECT_TRUE(host->speaker);
    EXPECT_EQ(host->inConference, 1);
    EXPECT_EQ(screen->number().text(), "") << "no count while the call connects";
    EXPECT_EQ(screen->ptt_room()->ptt_status(), kPTTCallConnecting);
    expectLooksLike("ptt_connecting");

    connect(*call);
    EXPECT_EQ(screen->ptt_room()->ptt_status(), kPTTIdle);
    EXPECT_EQ(screen->userIsTalking().text(), "");
    EXPECT_TRUE(screen->tor().isEnabled());
    EXPECT_TRUE(call->muted) << "the microphone stays shut until the floor is ours";
    EXPECT_FALSE(host->ringBack);
    EXPECT_FALSE(screen->audioButton().isHidden());
    EXPECT_EQ(bar.tip, "1 people in the session");
    // No member list has come yet, so the list holds the user's own id alone, which is where the
    // "1 people" in the tip above comes from.
    EXPECT_EQ(screen->PTTlistJoin(), std::vector<std::string>{"01001"}) << "the user counts himself";

    floorNotice("PARTICIPANTS-[01001;02002;03003]-g1@conference.sip-03003");
    EXPECT_EQ(screen->PTTlistJoin(), (std::vector<std::string>{"01001", "02002", "03003"}));
    // Joining, connecting and the member list together make exactly one list post.
    EXPECT_EQ(listPosts, 1);
    EXPECT_EQ(screen->number().text(), "3");
    EXPECT_EQ(screen->uiCollectionView().numberOfItemsInSection(0), 3);
    // Cells follow the order of the notice: row 1 is 02002 and row 2 is 03003.
    auto* bob = dynamic_cast<CellPTT*>(screen->uiCollectionView().cellForItemAtIndexPath({0, 1}));
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->lblname().text(), "Bob");
    auto* carol = dynamic_cast<CellPTT*>(screen->uiCollectionView().cellForItemAtIndexPath({0, 2}));
    ASSERT_TRUE(carol);
    EXPECT_TRUE(carol->isAdmin);
    EXPECT_EQ(carol->AvataView().borderWidth(), 1.5);
    expectLooksLike("ptt_idle_members");
}

TEST_F(PTTScreenTest, HoldingAsksForTheFloorAndOnlyTheGrantOpensTheMicrophone) {
    auto call = inSession();
    double now = 1000;
    // The lambda reads now by reference, so raising the variable later moves the screen's time
    // without waiting. It is installed before the hold, ahead of the turn that it has to measure.
    screen->setClock([&] { return now; });
    // A fixed draw makes the level bar repeatable: 640000 is expected to appear as 0.64.
    screen->setRandom([] { return 640000u; });
    hold();
    EXPECT_EQ(screen->userIsTalking().text(), "Please waiting......");
    // Comparing the whole list also proves that joining and connecting sent nothing to the floor
    // server.
    EXPECT_EQ(ptt->floor, std::vector<std::string>{"PUSH-g1@conference.sip"});
    EXPECT_EQ(screen->ptt_room()->ptt_status(), kPTTRequesting);
    EXPECT_TRUE(call->muted) << "asking is not talking";

    // The grant is the server's PUSH carrying the user's own id. Until it arrives the microphone
    // stays muted.
    floorNotice("PUSH-01001-g1@conference.sip");
    EXPECT_EQ(screen->userIsTalking().text(), "You are talking now");
    EXPECT_FALSE(call->muted);
    // The timers exist only during a turn, and the lines below call through these pointers, so the
    // test has to stop here if one is missing.
    ASSERT_TRUE(screen->startTimeTimer() && screen->barvalueTimer() && screen->repeatTimer());
    // 3671 seconds are 1 hour (3600), 1 minute (60) and 11 seconds, hence "01 : 01 : 11". Firing
    // the timers by hand updates the display at once.
    now += 3671;
    screen->repeatTimer()->fire();
    EXPECT_EQ(screen->timeLB().text(), "01 : 01 : 11");
    screen->barvalueTimer()->fire();
    EXPECT_DOUBLE_EQ(screen->customRangeBar().value(), 0.64);
    screen->startTimeTimer()->fire();
    EXPECT_DOUBLE_EQ(screen->arcLayer().strokeEnd(), 1.0);
    expectLooksLike("ptt_talking");

    letGo();
    EXPECT_EQ(ptt->floor.back(), "RELEASE-g1@conference.sip");
    EXPECT_TRUE(call->muted);
    EXPECT_FALSE(screen->tor().isEnabled()) << "disabled until the next floor report";
    EXPECT_EQ(screen->startTimeTimer(), nullptr);
    EXPECT_EQ(screen->customRangeBar().value(), 0);
    // This report comes through the room and names just the member who let go. It is what enables
    // the button again after the user's own release.
    notice("g1@conference.sip/pushtt", "RELEASE-01001");
    EXPECT_TRUE(screen->tor().isEnabled());
    EXPECT_EQ(screen->ptt_room()->ptt_status(), kPTTIdle);
}

TEST_F(PTTScreenTest, ATapShorterThanTheHoldSendsNothing) {
    inSession();
    ut::tap(screen->tor(), {95, 95});
    // Waits past the 0.2 s hold time, so a press that was wrongly still pending after the release
    // would have been recognised by now.
    ut::wait(300);
    EXPECT_TRUE(ptt->floor.empty());
    EXPECT_EQ(screen->userIsTalking().text(), "");
}

TEST_F(PTTScreenTest, AnotherMembersTurnIsShownAndOnlyTheChairmanMayCutIn) {
    auto call = inSession();
    floorNotice("PUSH-02002-g1@conference.sip");
    EXPECT_EQ(screen->userIsTalking().text(), "Bob is talking....");
    EXPECT_FALSE(screen->tor().isEnabled());
    EXPECT_TRUE(call->muted);
    auto* bob = dynamic_cast<CellPTT*>(screen->uiCollectionView().cellForItemAtIndexPath({0, 1}));
    ASSERT_TRUE(bob);
    EXPECT_TRUE(bob->isTalkingAnimationRunning());
    expectLooksLike("ptt_listening");
    // A member's press while another talks does nothing.
    screen->holdBegan();
    // holdBegan was called directly because the disabled button stands in the way of a mouse
    // press, so this checks the refusal inside the handler itself.
    EXPECT_TRUE(ptt->floor.empty());
    screen->holdEnded();
    // Drops anything holdEnded may have sent, so the comparison after the chairman's hold sees
    // that one message alone.
    ptt->floor.clear();

    // The role comes first, then Bob's turn is announced again. The same PUSH that disabled the
    // button for a member now leaves it enabled, and the request goes out as PUSHCHAIRMAN instead
    // of PUSH.
    floorNotice("CHAIRMAN-g1@conference.sip");
    floorNotice("PUSH-02002-g1@conference.sip");
    EXPECT_TRUE(screen->tor().isEnabled()) << "the chairman may take the floor";
    hold();
    EXPECT_EQ(ptt->floor, std::vector<std::string>{"PUSHCHAIRMAN-g1@conference.sip"});
    EXPECT_EQ(screen->userIsTalking().text(), "Please waiting......");
    letGo();
}

TEST_F(PTTScreenTest, ConnectionAndServerTroubleShowInTheStatusLine) {
    inSession();
    // The room occupant named pushtt stands for the floor server: its presence going away blocks
    // the button, and its return clears the status line and enables the button again.
    presence("g1@conference.sip/pushtt", "unavailable");
    EXPECT_EQ(screen->userIsTalking().text(), "The server lost connection. Please wait...");
    EXPECT_FALSE(screen->tor().isEnabled());
    expectLooksLike("ptt_server_lost");
    presence("g1@conference.sip/pushtt", "available");
    EXPECT_EQ(screen->userIsTalking().text(), "");
    EXPECT_TRUE(screen->tor().isEnabled());
    // One notification serves both chat server states, and the text it carries selects the status
    // line: "Disconnect" here, "CONNECTING" below.
    zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(
        zavrel::messaging::kGROUP_CHAT_DISCONNECT, std::make_shared<XMPPText>("Disconnect"));
    EXPECT_EQ(screen->userIsTalking().text(), "Disconnect from chat server. Please wait...");
    zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(
        zavrel::messaging::kGROUP_CHAT_DISCONNECT, std::make_shared<XMPPText>("CONNECTING"));
    EXPECT_EQ(screen->userIsTalking().text(), "Connecting to chat server. Please wait...");
}

TEST_F(PTTScreenTest, JoinsLeavesAndALostSpeakerShowAsToasts) {
    inSession();
    // The body gives the member who joined, then the complete new list separated by semicolons.
    // Four ids give the count of 4.
    notice("g1@conference.sip/pushtt", "JOIN-04004-01001;02002;03003;04004");
    EXPECT_EQ(ui::Toast::text(), "04004 already join this room");
    EXPECT_EQ(screen->number().text(), "4");
    notice("g1@conference.sip/pushtt", "LEAVE-03003-01001;02002;04004");
    EXPECT_EQ(ui::Toast::text(), "03003 already leave this room");
    EXPECT_EQ(screen->PTTlistJoin(), (std::vector<std::string>{"01001", "02002", "04004"}));
    // 02002 must hold the floor first, so that losing contact has a talking line to clear.
    floorNotice("PUSH-02002-g1@conference.sip");
    presence("g1@conference.sip/02002", "unavailable");
    EXPECT_EQ(ui::Toast::text(), "02002 lost contact");
    EXPECT_EQ(screen->userIsTalking().text(), "");
    // The three posts are the member list, the join and the leave. The turn and the lost contact
    // add none.
    EXPECT_EQ(listPosts, 3);
}

TEST_F(PTTScreenTest, StartingTheSessionTellsTheRoom) {
    inSession();
    screen->ptt_room()->setRoomId("g2");
    screen->ptt_room()->setRoomId("g1"); // a fresh floor: this user's CHAIRMAN comes first
    floorNotice("CHAIRMAN-g1@conference.sip");
    // An exact count of one shows that inSession() announced nothing, and stopping here on failure
    // protects the index below.
    ASSERT_EQ(ptt->roomTexts.size(), 1u);
    EXPECT_EQ(ptt->roomTexts[0], std::make_pair(std::string("g1@conference.sip"),
                                                std::string("I started a Push To Talk session.")));
    EXPECT_TRUE(screen->tor().isEnabled()) << "the chairman's button";
}

TEST_F(PTTScreenTest, TheEndClosesTheScreenAfterAMomentEvenWhenOnlyTerminatedCame) {
    // Each pass delivers just one of the two end events, so either must be enough by itself to
    // close the screen. Both passes use the same controller, which also shows that it can start a
    // new session after an end.
    for (int type : {zavrel::engine::INVITE_EVENT_TERMINATING, zavrel::engine::INVITE_EVENT_TERMINATED}) {
        SCOPED_TRACE(type);
        auto call = inSession();
        // The bar lives through both passes, so without this the second would still see the record
        // mode from the first.
        bar.recordModes.clear();
        call->state = type == zavrel::engine::INVITE_EVENT_TERMINATING ? zavrel::call::kCallTerminating
                                                                       : zavrel::call::kCallTerminated;
        event(*call, type);
        EXPECT_TRUE(screen->isOnScreen()) << "not at once";
        EXPECT_TRUE(screen->isCloseTimerRunning());
        EXPECT_EQ(bar.tip, "Tap to join Push To Talk");
        EXPECT_TRUE(screen->ptt_room()->participants().empty());
        // Taken after the end event, so that only the post made by the closing itself is counted.
        const int postsBefore = listPosts;
        ASSERT_TRUE(uitest::waitFor([&] { return !screen->isOnScreen(); }, 5000));
        EXPECT_EQ(listPosts, postsBefore + 1) << "the chat bars hear that the list is gone";
        EXPECT_EQ(screen->avSession(), nullptr);
        EXPECT_EQ(screen->sessionId(), 0);
        EXPECT_EQ(bar.recordModes, std::vector<bool>{true});
        EXPECT_EQ(host->inConference, 0);
        EXPECT_FALSE(PushToTalkGate::shared()->hasSession()) << "later calls are not refused";
        host->calls.clear();
    }
}

TEST_F(PTTScreenTest, OtherCallsAreRefusedWhileTheSessionRuns) {
    inSession();
    EXPECT_FALSE(CallViewController::makeAudioCallWithRemoteParty("02002"));
    EXPECT_TRUE(ut::answerAlert("OK"));
    // The single placed call is the session's own; the refused one never reached the host.
    EXPECT_EQ(host->placed.size(), 1u);
}

TEST_F(PTTScreenTest, HidingKeepsTheCallAndShowingAgainKeepsTheFloor) {
    auto call = inSession();
    floorNotice("PUSH-02002-g1@conference.sip");
    ut::tap(screen->audioButton());
    ut::wait(50);
    EXPECT_FALSE(screen->isOnScreen());
    EXPECT_EQ(bar.tip, "3 people in the session");
    // Hiding turns record mode off while the session lives on, whereas the end of a session turns
    // it on.
    EXPECT_EQ(bar.recordModes, std::vector<bool>{false});
    EXPECT_EQ(call->hangUps, 0);
    screen->show();
    QApplication::processEvents();
    // The speaker was announced before the screen was hidden and no notice has come since, so the
    // line can only come from kept state.
    EXPECT_EQ(screen->userIsTalking().text(), "Bob is talking....");
    EXPECT_EQ(screen->PTTlistJoin().size(), 3u);

    ut::tap(screen->backbnt());
    // The hang-up, the tip and the emptied list follow from the tap itself, since no end event is
    // posted in this test.
    EXPECT_EQ(call->hangUps, 1);
    EXPECT_EQ(bar.tip, "Tap to join Push To Talk");
    EXPECT_TRUE(screen->PTTlistJoin().empty());
}

// Escape leaves the screen as its buttons would, for when they are out of reach (a message's banner
// lies over them): joining, it quits; in the call, it hides and the call goes on; once the call ended,
// the screen closes at once.
TEST_F(PTTScreenTest, EscapeLeavesTheScreenWhateverTheCallIsAt) {
    enum class At { Joining, InCall, Ended };
    const struct {
        At at;
        int hangUps;
        const char* tip;
        bool sessionHeld;
    } cases[] = {
        {At::Joining, 1, "Tap to join Push To Talk", true},
        {At::InCall, 0, "3 people in the session", true},
        {At::Ended, 0, "Tap to join Push To Talk", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.at));
        // join() alone leaves the call unanswered, while inSession() goes on to a connected call
        // with three members.
        auto call = c.at == At::Joining ? join() : inSession();
        if (c.at == At::Ended) {
            call->state = zavrel::call::kCallTerminating;
            event(*call, zavrel::engine::INVITE_EVENT_TERMINATING);
        }
        ASSERT_TRUE(screen->isOnScreen());
        ut::pressEscape(*screen->view());
        // The result is ignored on purpose: on a timeout the separate checks below tell which part
        // was wrong.
        uitest::waitFor(
            [&] { return call->hangUps == c.hangUps && screen->isOnScreen() == (c.at == At::Joining); },
            3000);
        EXPECT_EQ(call->hangUps, c.hangUps);
        EXPECT_EQ(bar.tip, c.tip);
        // The joining case still holds its session because the fake call records the hang-up but
        // no end event follows.
        EXPECT_EQ(screen->avSession() != nullptr, c.sessionHeld);
        // Quitting closes the screen when the call's end arrives; the others close it now.
        EXPECT_EQ(screen->isOnScreen(), c.at == At::Joining);
        // The joining case ends with its session still held, so each case needs a new controller
        // to start clean.
        PushToTalkViewController::resetShared();
        host->calls.clear();
    }
}

TEST_F(PTTScreenTest, JoiningAnotherRoomHangsUpTheHeldCall) {
    auto first = inSession();
    auto second = join("g2", 42);
    EXPECT_EQ(first->hangUps, 1) << "the held call is not left running without a screen";
    // The screen now belongs to call 42, so the event for call 41 posted below must leave it
    // alone.
    EXPECT_EQ(screen->avSession(), second);
    EXPECT_EQ(screen->ptt_room()->roomId(), "g2");
    EXPECT_EQ(screen->userIsTalking().text(), "Connecting to the server. Please wait...");
    // The first call's end does not close the new session.
    first->state = zavrel::call::kCallTerminated;
    event(*first, zavrel::engine::INVITE_EVENT_TERMINATING);
    EXPECT_FALSE(screen->isCloseTimerRunning());
}

TEST_F(PTTScreenTest, QuittingTheBoundRoomEndsTheSessionAnotherRoomDoesNot) {
    auto call = inSession();
    auto& center = zavrel::foundation::NotificationCenter::defaultCenter();
    // "g12" begins with "g1", so a comparison by prefix would wrongly end the session. The room id
    // has to match as a whole.
    center.postNotificationName(kLeaveGroupChat, std::make_shared<XMPPText>("g12"));
    EXPECT_EQ(call->hangUps, 0);
    EXPECT_EQ(screen->PTTlistJoin().size(), 3u);
    center.postNotificationName(kLeaveGroupChat, std::make_shared<XMPPText>("g1"));
    EXPECT_EQ(call->hangUps, 1);
    EXPECT_TRUE(screen->ptt_room()->participants().empty());
}

} // namespace

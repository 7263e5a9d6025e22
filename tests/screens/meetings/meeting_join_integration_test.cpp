// Joining a meeting from the Meetings tab over the running engine: the meeting list and the MCU number
// from the web-API fake, the meeting call through kamailio to SIPp standing in for the MCU, which
// checks the INVITE's user (the MCU number) and its Subject "<meeting>#<own id>"; and a meeting
// created from the contacts tab's grid, joined on baresip as the MCU (answering by itself with video).
#include <QApplication>
#include <ctime>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnAVSession.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/CallHost.h"
#include "screens/call/ConferencePageViewManager.h"
#include "screens/call/EngineCallHost.h"
#include "screens/contacts/CellCollectionCell.h"
#include "screens/contacts/CellSL.h"
#include "screens/contacts/CollectionImageViewViewController.h"
#include "screens/meetings/CreateMeeting.h"
#include "screens/meetings/EngineMeetingsHost.h"
#include "screens/meetings/MeetingDatabase.h"
#include "screens/meetings/MeetingPopUp.h"
#include "screens/meetings/MeetingRoomsController.h"
#include "screens/meetings/MeetingSubmission.h"
#include "tests/engine/services/web_test_util.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/engine/sip/video_call_util.h"
#include "tests/fixtures/meetings_fake.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

namespace {

using namespace zavrel::meetings;
using zavrel::test::PeerProcess;
namespace peers = zavrel::test::peers;
namespace ut = ui::testing;

// kamailio as the operator's registrar: its REGISTER 200 names the account and its web base.
zavrel::test::PeerOptions kamailioAsOperator(const std::string& id, const std::string& web) {
    // Adds two headers to the registrar's answer through its configuration text. The engine takes
    // its account id and web base from them, which is how it finds the web-API fake.
    auto options = peers::kamailio();
    std::string& cfg = options.files["kamailio.cfg"];
    const std::string save = "if (!save(\"location\"))";
    const size_t saving = cfg.find(save);
    // The headers go in just before save(), because save() itself sends the 200 reply; anything
    // appended after it would come too late. The doubled backslashes leave \r\n in the file for
    // kamailio to interpret.
    if (saving != std::string::npos)
        cfg.insert(saving, "append_to_reply(\"X-ID: " + id + "\\r\\nX-Web: " + web + "\\r\\n\"); ");
    return options;
}

// That registrar sending calls to the MCU number on to the SIPp peer.
zavrel::test::PeerOptions kamailioRoutingMcuTo(const std::string& mcu, int port, const std::string& id,
                                               const std::string& web) {
    // Builds on the operator configuration, so registering still works as above and only calls to
    // this one number take another way.
    auto options = kamailioAsOperator(id, web);
    std::string& cfg = options.files["kamailio.cfg"];
    const std::string at = "    if (uri==myself) {\n";
    // The rule stands ahead of the registrar's own handling, which would look the number up among
    // registered users and not find it. Setting $du changes only where the request is sent, so the
    // INVITE still names the MCU number that SIPp checks.
    cfg.insert(cfg.find(at), "    if ($rU==\"" + mcu + "\") { $du = \"sip:127.0.0.1:" + std::to_string(port) +
                                 "\"; t_relay(); exit; }\n");
    return options;
}

// The MCU: the INVITE must name it and carry the meeting's Subject; it answers busy.
std::string mcuScenario(const std::string& mcu, const std::string& subject) {
    // The regular expressions are checked, so an INVITE with another number or Subject fails the
    // call and shows in SIPp's exit code. Answering 486 ends the call at once, and the test needs
    // no media on this side.
    const std::string contact = "[last_Record-Route:]\nContact: <sip:" + mcu + "@127.0.0.1:[local_port]>\n";
    return peers::sippScenario(
        "  <recv request=\"INVITE\">\n"
        "    <action>\n"
        "      <ereg regexp=\"INVITE sip:" +
        mcu +
        "@\" search_in=\"msg\" check_it=\"true\" assign_to=\"ruri\" />\n"
        "      <ereg regexp=\"" +
        subject +
        "\" search_in=\"hdr\" header=\"Subject:\" check_it=\"true\" assign_to=\"subject\" />\n"
        "    </action>\n"
        "  </recv>\n" +
        peers::sippReply("SIP/2.0 486 Busy Here", contact) + "  <recv request=\"ACK\" />\n");
}

// Each test starts its peers and registers first, then shows a screen and acts on it, since the
// web base used by the screens arrives with the registration. Tests with SIPp wait for its exit
// code; the one with baresip reads its output.
class MeetingJoinWithPeers : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        ui::Application::sharedApplication().setApplicationState(ui::ApplicationState::Active);
        // With the engine-backed host a join leads to a real SIP call. It is taken away again at
        // the end, so later tests do not call through it.
        zavrel::call::CallHost::setShared(std::make_shared<zavrel::call::EngineCallHost>());
        zavrel::call::ConferencePageViewManager::shareInstance().reset();
        ::unlink(MeetingDatabase::path().c_str());
        meetings = std::make_unique<zavrel::test::FakeMeetings>(setup.fake());
        // A running meeting, status 1, on MCU 8001. The tests that join an existing meeting use
        // it; the others create their own, for which the fake gives the id 901.
        zavrel::test::FakeMeetings::Meeting m;
        m.id = "55";
        m.mcu = "8001";
        m.topic = "Weekly";
        m.status = 1;
        m.startTime = 1797156000;
        m.chairman = "01001";
        meetings->add(m);
    }
    void TearDown() override {
        // Replies still on their way call back into the screen, so they are waited for before the
        // screen is destroyed. Tests that never made a screen skip this.
        if (screen) zavrel::test::waitUntil([&] { return screen->pendingRequests() == 0; }, 15000);
        for (const auto& a : ut::shownAlerts())
            a->dismissWithClickedButtonIndex(0, false);
        // The calls are ended before the baresip peer is stopped, so the hang-up still finds the
        // other side running.
        zavrel::engine::NgnAVSession::hangupAll();
        if (mcu) mcu->stop();
        zavrel::call::ConferencePageViewManager::shareInstance().reset();
        ui::ProgressHUD::dismissAll();
        // The window lets go of its controllers first, so the screen is not on display when it is
        // released.
        if (window) window->setRootViewController(nullptr);
        window.reset();
        screen.reset();
        zavrel::engine::NgnEngine::getInstance()->getSipService()->unRegisterIdentity();
        // kamailio still runs at this point, as it is a member and goes only after TearDown, so
        // unregistering can be answered. Sessions left in the engine's registries would carry over
        // into the next test.
        EXPECT_TRUE(zavrel::test::waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
        zavrel::call::CallHost::setShared(nullptr);
        ::unlink(MeetingDatabase::path().c_str());
    }

    // SIPp as the MCU expecting this Subject; kamailio registering the account and routing the MCU to it.
    void startPeersAndRegister(const std::string& mcu, const std::string& subject) {
        std::string error;
        // SIPp comes first because its port is written into kamailio's configuration. With "-m 1"
        // it exits after one call, and that exit is what the tests wait for.
        sipp = PeerProcess::start(peers::sipp("", mcuScenario(mcu, subject), "", {"-m", "1"}), &error);
        ASSERT_TRUE(sipp) << error;
        // "localhost": the engine puts the SIP realm in place of a web base at 127.0.0.1.
        const std::string web = "localhost:" + std::to_string(setup.fake().server().port());
        kamailio =
            PeerProcess::start(kamailioRoutingMcuTo(mcu, sipp->port(), setup.fake().accountId, web), &error);
        ASSERT_TRUE(kamailio) << error;
        // The account has to point at kamailio's port, and the audio has to come from files,
        // before the engine registers.
        sip_test::configureAccount("alice", kamailio->port());
        ASSERT_TRUE(
            sip_test::useFileAudio(1000, sip_test::homeFile("in.wav"), sip_test::homeFile("out.wav")));
        // Waits for the registration to finish, because the account id and the web base are known
        // only from its reply.
        ASSERT_TRUE(sip_test::registerAndWait(events)) << kamailio->output();
    }
    // kamailio registering the account, and baresip registered there under the MCU number: it answers
    // by itself and sends a test picture and a tone.
    void startBaresipMcuAndRegister(const std::string& mcuNumber) {
        // No routing rule is needed here: baresip registers under the MCU number itself, so
        // kamailio finds it like any other user.
        std::string error;
        const std::string web = "localhost:" + std::to_string(setup.fake().server().port());
        kamailio = PeerProcess::start(kamailioAsOperator(setup.fake().accountId, web), &error);
        ASSERT_TRUE(kamailio) << error;
        const std::string domain = "127.0.0.1:" + std::to_string(kamailio->port());
        auto options = peers::baresip(mcuNumber);
        // The account text replaces the default one so that it points at this kamailio and picks
        // up without anyone at the keyboard.
        options.files["accounts"] =
            "<sip:" + mcuNumber + "@" + domain + ">;auth_pass=secret;regint=300;answermode=auto\n";
        // Appended to the peer's basic configuration. The video comes from a generated picture and
        // is thrown away on arrival, so no camera or display is needed.
        options.files["config"] +=
            "ausrc_srate 48000\nauplay_srate 48000\nausrc_channels 2\nauplay_channels 2\n"
            "module vp8.so\nmodule fakevideo.so\nvideo_source fakevideo,nil\nvideo_display fakevideo,nil\n"
            "video_size 640x480\nvideo_fps 15\nvideo_bitrate 500000\n";
        mcu = PeerProcess::start(options, &error);
        ASSERT_TRUE(mcu) << error;
        // The call may only start once the MCU's own registration is accepted; before that
        // kamailio would have no contact to send the INVITE to.
        ASSERT_TRUE(mcu->waitForOutput("200 OK", 15000)) << "the MCU did not register\n" << mcu->output();
        sip_test::configureAccount("alice", kamailio->port());
        ASSERT_TRUE(
            sip_test::useFileAudio(1000, sip_test::homeFile("in.wav"), sip_test::homeFile("out.wav")));
        sip_test::useSyntheticVideo();
        auto config = zavrel::engine::NgnEngine::getInstance()->getConfigurationService();
        // Both sides must share a codec for audio and for video. The switches take effect through
        // computeCodecs(), so it follows them and comes before the registration and the call.
        config->setBoolWithKey("MEDIA_CODEC_USE_VP8", true);
        config->setBoolWithKey("MEDIA_CODEC_USE_PCMU", true);
        config->computeCodecs();
        ASSERT_TRUE(sip_test::registerAndWait(events)) << kamailio->output();
    }
    void showList() {
        auto host = std::make_shared<EngineMeetingsHost>();
        screen = std::make_shared<MeetingRoomsController>(host);
        auto nav = std::make_shared<ui::NavigationController>(screen);
        // The navigation controller is captured as a plain pointer because it holds the screen
        // that stores this closure; a shared pointer would form a cycle and neither would ever be
        // released.
        screen->openCreateMeeting = [host, nav = nav.get()] {
            nav->pushViewController(std::make_shared<CreateMeeting>(host), false);
        };
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        // The list is loaded from the web API in the background, and the tests look at its
        // sections right after this returns.
        ASSERT_TRUE(zavrel::test::waitUntil([&] { return !screen->isReloading(); }, 15000));
        ui::ProgressHUD::dismissAll();
    }

    // Declared before the meetings fake, which is built on this setup's fake, so it is also
    // destroyed after it.
    web_test::FakeOperatorSetup setup;
    std::unique_ptr<zavrel::test::FakeMeetings> meetings;
    std::unique_ptr<PeerProcess> kamailio, sipp, mcu;
    sip_test::SipEvents events;
    std::shared_ptr<MeetingRoomsController> screen;
    std::shared_ptr<ui::Window> window;
};

TEST_F(MeetingJoinWithPeers, JoiningByIdCallsTheMcuWithTheMeetingAsSubject) {
    // The Subject is the meeting id, a "#" and the user's own id, which has to match the account
    // id sent by the registrar.
    startPeersAndRegister("8001", "55#01001");
    auto engine = zavrel::engine::NgnEngine::getInstance();
    EXPECT_EQ(engine->xtarnID(), setup.fake().accountId);
    // Shows that the web base from the X-Web header is in use; without it the requests below would
    // not reach the fake.
    EXPECT_EQ(engine->getSipService()->getXWebUrl("/x"),
              "http://localhost:" + std::to_string(setup.fake().server().port()) + "/x");
    showList();
    ASSERT_EQ(screen->section(0).size(), 1u);

    ut::tap(*screen->joinByIdButton());
    auto alerts = ut::shownAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    ut::typeText(*alerts[0]->textFieldAtIndex(0), "55");
    ASSERT_TRUE(ut::answerAlert("Join now"));
    // SIPp ends by itself once its single call is over, whether the checks matched or not. Only
    // the exit code tells which it was.
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return !sipp->running(); }, 20000)) << sipp->output();
    EXPECT_EQ(sipp->exitCode(), 0) << "the INVITE named the MCU and carried the meeting's Subject\n"
                                   << sipp->output();
    // The id typed into the alert was sent to the web API, whose answer supplied the MCU number
    // that the INVITE carried.
    EXPECT_EQ(setup.fake().rawBodies(750).back(), "x=750&meeting_id=55");
}

TEST_F(MeetingJoinWithPeers, AMeetingCreatedToStartNowIsJoinedOnItsNewMcu) {
    // Another number than that of the existing meeting, so a call to 8001 would give away that the
    // wrong meeting was joined.
    meetings->setMcuForNewMeetings("8009");
    startPeersAndRegister("8009", "901#01001");
    showList();
    // The record being filled in is shared by the whole process, so it is reset to keep out what
    // an earlier test entered.
    MCUdata::resetInstance();
    screen->navigationItem().rightBarButtonItems()[0]->trigger(); // "+"
    auto* create = dynamic_cast<CreateMeeting*>(screen->navigationController()->topViewController());
    ASSERT_NE(create, nullptr);
    ut::tap(*create->topicField());
    ut::typeText(*create->topicField(), "Standup");
    create->createItem()->trigger();
    // Nothing is tapped after creating: the join has to follow from the successful reply alone.
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return !sipp->running(); }, 20000)) << sipp->output();
    EXPECT_EQ(sipp->exitCode(), 0) << "the INVITE named the new meeting's MCU and carried its Subject\n"
                                   << sipp->output();
    ASSERT_EQ(meetings->createForms().size(), 1u);
    EXPECT_EQ(meetings->createForms()[0].at("topic"), "Standup");
    // A created meeting is also written to the local database, where the History finds it later.
    EXPECT_TRUE(MeetingDatabase().checkMeetingExists("901"));
    EXPECT_EQ(setup.fake().rawBodies(750).back(), "x=750&meeting_id=901");
}

// Created on a screen over another tab (Contacts), with no meeting list to appear after it: the new
// meeting is joined at once on its MCU.
TEST_F(MeetingJoinWithPeers, AMeetingCreatedAwayFromTheListIsJoinedAtOnce) {
    meetings->setMcuForNewMeetings("8009");
    startPeersAndRegister("8009", "901#01001");
    auto host = std::make_shared<EngineMeetingsHost>();
    // Its view is never loaded; the object is needed only because the joining code, callRoom,
    // belongs to it.
    screen = std::make_shared<MeetingRoomsController>(host); // the Meetings tab, never shown
    auto contacts = std::make_shared<ui::ViewController>();
    window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    window->setRootViewController(contacts);
    window->makeKeyAndVisible();
    ut::ensureShown(*window);
    MCUdata::resetInstance();
    // The participants go into the shared record before the creation screen is made, in the form
    // the contacts side hands them over.
    MCUdata::getInstance()->selectedListID = {
        Participant{{"name", "Bob"}, {"id", "0200"}, {"rollUser", "0"}}};
    auto create = std::make_shared<CreateMeeting>(host);
    // The closure holds the list weakly, so a reply that arrives after the list is gone does
    // nothing instead of touching a destroyed object.
    create->callRoom = [list = std::weak_ptr<MeetingRoomsController>(screen)](const std::string& id,
                                                                              const std::string& password) {
        if (auto l = list.lock()) l->callRoom(id, password);
    };
    contacts->presentViewController(std::make_shared<ui::NavigationController>(create), false);
    // Lets the presentation run through, since the check below requires the creation screen to be
    // on display before its button is used.
    QApplication::processEvents();
    ASSERT_TRUE(create->isOnDisplay());
    create->createItem()->trigger();
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return !sipp->running(); }, 20000)) << sipp->output();
    EXPECT_EQ(sipp->exitCode(), 0) << "the INVITE named the new meeting's MCU and carried its Subject\n"
                                   << sipp->output();
    EXPECT_EQ(contacts->presentedViewController(), nullptr) << "the creation screen closed";
    EXPECT_FALSE(screen->isViewLoaded()) << "joined without the Meetings tab";
}

TEST_F(MeetingJoinWithPeers, JoiningFromThePopUpOfARunningMeetingCallsItsMcu) {
    startPeersAndRegister("8001", "55#01001");
    window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    window->setRootViewController(std::make_shared<ui::ViewController>());
    window->makeKeyAndVisible();
    ut::ensureShown(*window);
    MeetingPopUp popUp(std::make_shared<EngineMeetingsHost>());
    // Stays empty until the callback runs, which keeps "no answer yet" apart from the answer that
    // there is nothing to show.
    std::optional<bool> shown;
    popUp.onMCUCome([&](bool s) { shown = s; });
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return shown.has_value(); }, 15000));
    ASSERT_TRUE(*shown);
    EXPECT_EQ(popUp.content().topicLabel()->text(), "Weekly");
    ut::tap(*popUp.content().joinButton());
    // The pop-up closes on the tap itself, before the call has gone out.
    EXPECT_EQ(popUp.popup(), nullptr);
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return !sipp->running(); }, 20000)) << sipp->output();
    EXPECT_EQ(sipp->exitCode(), 0) << "the INVITE named the MCU and carried the meeting's Subject\n"
                                   << sipp->output();
}

// The contacts tab's grid row: two persons chosen (the second first), its meeting button submits the
// meeting as the application does (a fresh record, an unshown creation screen, the join at once when
// the record asks for it, else when the reply comes) and the new meeting is joined on its MCU.
TEST_F(MeetingJoinWithPeers, AMeetingFromTheContactGridIsCreatedAndJoinedOnBaresipAsItsMcu) {
    meetings->setMcuForNewMeetings("8009");
    // A failed assertion inside the helper only leaves the helper, so without this wrapper the
    // test would go on with no MCU running.
    ASSERT_NO_FATAL_FAILURE(startBaresipMcuAndRegister("8009"));
    showList();
    auto host = std::make_shared<EngineMeetingsHost>();
    // The creation screen gets this instant as its clock, so the start time in the form can be
    // compared exactly.
    constexpr std::time_t kNow = 1797156000;
    std::weak_ptr<MeetingRoomsController> list = screen;
    const JoinRoom callRoom = [list](const std::string& id, const std::string& password) {
        if (auto l = list.lock()) l->callRoom(id, password);
    };
    auto person = [](const std::string& number, const std::string& name) {
        zavrel::contacts::Person p;
        p.xtarnId = p.mainNumber = number;
        p.displayName = name;
        p.isXTARNContact = true;
        return p;
    };
    auto row = std::make_shared<zavrel::contacts::CellSL>();
    row->setTempbuddylist({{"", {person("0200", "Bob"), person("0300", "Cleo"), person("0400", "Dan")}}});
    // Stands in for the application's wiring: the chosen people become participants in the order
    // they were tapped, with their main number as the id.
    row->submitMeeting = [&](const std::vector<zavrel::contacts::Person>& chosen) {
        std::vector<Participant> people;
        for (const auto& p : chosen)
            people.push_back(Participant{{"name", p.displayName}, {"id", p.mainNumber}, {"rollUser", "0"}});
        // Two ways to join are passed: the creation screen carries its own callRoom for the reply,
        // and the last argument serves the join made at once. Both lead to the same list screen.
        callMCUWith(
            people,
            [&] {
                auto create = std::make_shared<CreateMeeting>(host);
                create->clock = [] { return kNow; };
                create->callRoom = callRoom;
                return create;
            },
            callRoom);
    };
    auto panel = std::make_shared<ui::ViewController>();
    panel->view()->addSubview(row);
    row->setFrame(ui::Rect(0, 64, 320, 400));
    screen->navigationController()->pushViewController(panel, false);
    QApplication::processEvents();
    // The row lays out its tiles from its frame, so this is done by hand before the grid is asked
    // for them.
    row->layoutSubviews();
    auto* grid = row->COview();
    ASSERT_NE(grid, nullptr);
    // Tile 1 is Cleo and tile 0 is Bob. Tapping them in this order makes the order chosen differ
    // from the order shown.
    for (const int p : {1, 0}) {
        auto* tile = grid->tile(p);
        ASSERT_NE(tile, nullptr) << p;
        ut::tap(*tile);
    }
    ut::tap(*row->actionButton(zavrel::contacts::CellSL::kMeetingTag));

    // Baresip prints this once the call is answered, so unlike the SIPp tests this one covers a
    // call that really stands.
    ASSERT_TRUE(zavrel::test::waitUntil(
        [&] { return mcu->output().find("Call established") != std::string::npos; }, 30000))
        << "the MCU answered the meeting call\n"
        << mcu->output();
    EXPECT_EQ(setup.fake().rawBodies(750).back(), "x=750&meeting_id=901");
    // The form as the service received it.
    ASSERT_EQ(meetings->createForms().size(), 1u);
    const auto form = meetings->createForms()[0];
    // This test sets no time zone, so the expected start and offset are worked out from the
    // machine's own zone for the same instant.
    std::tm local{};
    localtime_r(&kNow, &local);
    char start[32];
    std::strftime(start, sizeof start, "%Y-%m-%d %H:%M:%S", &local);
    // Cleo, 0300, was tapped first and leads the list; Dan was not tapped and does not appear.
    EXPECT_EQ(form.at("xtarnid_list"), "0300,0,0200,0") << "in the order chosen";
    EXPECT_EQ(form.at("password"), "d47674ac2c7e54972b55dccb0338e717") << "the MD5 of no password";
    EXPECT_EQ(form.at("timezone"), std::to_string(local.tm_gmtoff));
    EXPECT_EQ(form.at("start_time"), start);
    EXPECT_EQ(form.at("start_now"), "1");
    EXPECT_EQ(form.at("chairman_xtarnid"), setup.fake().accountId);
    // The row kept for the history.
    MCUdata kept;
    // Looked up under the id from the service's reply, so the row must have been written after the
    // meeting was created.
    ASSERT_TRUE(MeetingDatabase().getDataforMeetingid("901", kept));
    EXPECT_EQ(kept.str_xtarnid_list, "0300,0,0200,0");
    EXPECT_EQ(kept.isStartNow, "1");
    // The meeting's own page shows the call.
    EXPECT_TRUE(zavrel::test::waitUntil(
        [] {
            // Pages are found by meeting id, so this also shows that the running call was tied to
            // meeting 901 and not just to the MCU number.
            return zavrel::call::ConferencePageViewManager::conferencePageViewByMeetingId("901") != nullptr;
        },
        15000));
}

} // namespace

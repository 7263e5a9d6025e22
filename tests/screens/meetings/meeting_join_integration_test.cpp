// Joining a meeting from the Meetings tab over the running engine: the meeting list and the MCU number
// from the web-API fake, the meeting call through kamailio to SIPp standing in for the MCU, which
// checks the INVITE's user (the MCU number) and its Subject "<meeting>#<own id>".
#include <QApplication>
#include <unistd.h>

#include <gtest/gtest.h>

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
#include "screens/meetings/CreateMeeting.h"
#include "screens/meetings/EngineMeetingsHost.h"
#include "screens/meetings/MeetingDatabase.h"
#include "screens/meetings/MeetingPopUp.h"
#include "screens/meetings/MeetingRoomsController.h"
#include "tests/engine/services/web_test_util.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/fixtures/meetings_fake.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

namespace {

using namespace zavrel::meetings;
using zavrel::test::PeerProcess;
namespace peers = zavrel::test::peers;
namespace ut = ui::testing;

// kamailio as the operator's registrar (its REGISTER 200 names the account and its web base) that sends
// calls to the MCU number on to the SIPp peer.
zavrel::test::PeerOptions kamailioRoutingMcuTo(const std::string& mcu, int port, const std::string& id,
                                               const std::string& web) {
    auto options = peers::kamailio();
    std::string& cfg = options.files["kamailio.cfg"];
    const std::string save = "if (!save(\"location\"))";
    const size_t saving = cfg.find(save);
    if (saving != std::string::npos)
        cfg.insert(saving, "append_to_reply(\"X-ID: " + id + "\\r\\nX-Web: " + web + "\\r\\n\"); ");
    const std::string at = "    if (uri==myself) {\n";
    cfg.insert(cfg.find(at), "    if ($rU==\"" + mcu + "\") { $du = \"sip:127.0.0.1:" + std::to_string(port) +
                                 "\"; t_relay(); exit; }\n");
    return options;
}

// The MCU: the INVITE must name it and carry the meeting's Subject; it answers busy.
std::string mcuScenario(const std::string& mcu, const std::string& subject) {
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

class MeetingJoinWithPeers : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        ui::Application::sharedApplication().setApplicationState(ui::ApplicationState::Active);
        zavrel::call::CallHost::setShared(std::make_shared<zavrel::call::EngineCallHost>());
        zavrel::call::ConferencePageViewManager::shareInstance().reset();
        ::unlink(MeetingDatabase::path().c_str());
        meetings = std::make_unique<zavrel::test::FakeMeetings>(setup.fake());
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
        if (screen) zavrel::test::waitUntil([&] { return screen->pendingRequests() == 0; }, 15000);
        for (const auto& a : ut::shownAlerts())
            a->dismissWithClickedButtonIndex(0, false);
        zavrel::engine::NgnAVSession::hangupAll();
        zavrel::call::ConferencePageViewManager::shareInstance().reset();
        ui::ProgressHUD::dismiss();
        if (window) window->setRootViewController(nullptr);
        window.reset();
        screen.reset();
        zavrel::engine::NgnEngine::getInstance()->getSipService()->unRegisterIdentity();
        EXPECT_TRUE(zavrel::test::waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
        zavrel::call::CallHost::setShared(nullptr);
        ::unlink(MeetingDatabase::path().c_str());
    }

    // SIPp as the MCU expecting this Subject; kamailio registering the account and routing the MCU to it.
    void startPeersAndRegister(const std::string& mcu, const std::string& subject) {
        std::string error;
        sipp = PeerProcess::start(peers::sipp("", mcuScenario(mcu, subject), "", {"-m", "1"}), &error);
        ASSERT_TRUE(sipp) << error;
        // "localhost": the engine puts the SIP realm in place of a web base at 127.0.0.1.
        const std::string web = "localhost:" + std::to_string(setup.fake().server().port());
        kamailio =
            PeerProcess::start(kamailioRoutingMcuTo(mcu, sipp->port(), setup.fake().accountId, web), &error);
        ASSERT_TRUE(kamailio) << error;
        sip_test::configureAccount("alice", kamailio->port());
        ASSERT_TRUE(
            sip_test::useFileAudio(1000, sip_test::homeFile("in.wav"), sip_test::homeFile("out.wav")));
        ASSERT_TRUE(sip_test::registerAndWait(events)) << kamailio->output();
    }
    void showList() {
        auto host = std::make_shared<EngineMeetingsHost>();
        screen = std::make_shared<MeetingRoomsController>(host);
        auto nav = std::make_shared<ui::NavigationController>(screen);
        screen->openCreateMeeting = [host, nav = nav.get()] {
            nav->pushViewController(std::make_shared<CreateMeeting>(host), false);
        };
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        ASSERT_TRUE(zavrel::test::waitUntil([&] { return !screen->isReloading(); }, 15000));
        ui::ProgressHUD::dismiss();
    }

    web_test::FakeOperatorSetup setup;
    std::unique_ptr<zavrel::test::FakeMeetings> meetings;
    std::unique_ptr<PeerProcess> kamailio, sipp;
    sip_test::SipEvents events;
    std::shared_ptr<MeetingRoomsController> screen;
    std::shared_ptr<ui::Window> window;
};

TEST_F(MeetingJoinWithPeers, JoiningByIdCallsTheMcuWithTheMeetingAsSubject) {
    startPeersAndRegister("8001", "55#01001");
    auto engine = zavrel::engine::NgnEngine::getInstance();
    EXPECT_EQ(engine->xtarnID(), setup.fake().accountId);
    EXPECT_EQ(engine->getSipService()->getXWebUrl("/x"),
              "http://localhost:" + std::to_string(setup.fake().server().port()) + "/x");
    showList();
    ASSERT_EQ(screen->section(0).size(), 1u);

    ut::tap(*screen->joinByIdButton());
    auto alerts = ut::shownAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    ut::typeText(*alerts[0]->textFieldAtIndex(0), "55");
    ASSERT_TRUE(ut::answerAlert("Join now"));
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return !sipp->running(); }, 20000)) << sipp->output();
    EXPECT_EQ(sipp->exitCode(), 0) << "the INVITE named the MCU and carried the meeting's Subject\n"
                                   << sipp->output();
    EXPECT_EQ(setup.fake().rawBodies(750).back(), "x=750&meeting_id=55");
}

TEST_F(MeetingJoinWithPeers, AMeetingCreatedToStartNowIsJoinedOnItsNewMcu) {
    meetings->setMcuForNewMeetings("8009");
    startPeersAndRegister("8009", "901#01001");
    showList();
    MCUdata::resetInstance();
    screen->navigationItem().rightBarButtonItems()[0]->trigger(); // "+"
    auto* create = dynamic_cast<CreateMeeting*>(screen->navigationController()->topViewController());
    ASSERT_NE(create, nullptr);
    ut::tap(*create->topicField());
    ut::typeText(*create->topicField(), "Standup");
    create->createItem()->trigger();
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return !sipp->running(); }, 20000)) << sipp->output();
    EXPECT_EQ(sipp->exitCode(), 0) << "the INVITE named the new meeting's MCU and carried its Subject\n"
                                   << sipp->output();
    ASSERT_EQ(meetings->createForms().size(), 1u);
    EXPECT_EQ(meetings->createForms()[0].at("topic"), "Standup");
    EXPECT_TRUE(MeetingDatabase().checkMeetingExists("901"));
    EXPECT_EQ(setup.fake().rawBodies(750).back(), "x=750&meeting_id=901");
}

TEST_F(MeetingJoinWithPeers, JoiningFromThePopUpOfARunningMeetingCallsItsMcu) {
    startPeersAndRegister("8001", "55#01001");
    window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    window->setRootViewController(std::make_shared<ui::ViewController>());
    window->makeKeyAndVisible();
    ut::ensureShown(*window);
    MeetingPopUp popUp(std::make_shared<EngineMeetingsHost>());
    std::optional<bool> shown;
    popUp.onMCUCome([&](bool s) { shown = s; });
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return shown.has_value(); }, 15000));
    ASSERT_TRUE(*shown);
    EXPECT_EQ(popUp.content().topicLabel()->text(), "Weekly");
    ut::tap(*popUp.content().joinButton());
    EXPECT_EQ(popUp.popup(), nullptr);
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return !sipp->running(); }, 20000)) << sipp->output();
    EXPECT_EQ(sipp->exitCode(), 0) << "the INVITE named the MCU and carried the meeting's Subject\n"
                                   << sipp->output();
}

} // namespace

// Two engines signed in at kamailio (Alice in this process, Bob in a process of his own: this test
// program started again running WbPeer.SecondEngine) and the relay fake. Alice joins the group, types
// Bob's id into the Invite alert and submits it; the invitation goes out through her message manager
// as a SIP MESSAGE, reaches Bob's engine through kamailio and is stored in his history as the
// application stores an incoming chat message. Bob reads the relay and the group from the stored
// message, joins, and the red line Alice then draws is replayed on his side.
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <unistd.h>

#include "engine/services/DataApp.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnStorageService.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "engine/sip/NgnSMS.h"
#include "messaging/iZavrelMessageManager.h"
#include "messaging/iZavrelMessageManagerEngineContext.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Alert.h"
#include "platform/ui/TextInput.h"
#include "screens/chat/IncomingChatRecord.h"
#include "screens/chat/InvitationText.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/fixtures/whiteboard_relay.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"
#include "tests/whiteboard/recording_target.h"
#include "whiteboard/command/WbLogTarget.h"
#include "whiteboard/command/WhiteBoardCommands.h"
#include "whiteboard/screens/WbSessionViewHost.h"
#include "whiteboard/transport/WbChatMessenger.h"

using namespace zavrel;
using namespace zavrel::engine;
using namespace zavrel::whiteboard;
using zavrel::test::PeerProcess;
using zavrel::test::waitUntil;

namespace {

constexpr const char* kPeerEnv = "ZAVREL_WB_PEER_PORT";
constexpr const char* kWebEnv = "ZAVREL_WB_PEER_WEB"; // the relay's web service (no port 80 here)

std::shared_ptr<NgnSipService> sip() {
    return NgnEngine::getInstance()->getSipService();
}

std::shared_ptr<NgnHistoryService> startHistory(const std::string& profile,
                                                std::shared_ptr<NgnStorageService>& storage) {
    storage = std::make_shared<NgnStorageService>();
    storage->setProfile(profile);
    auto history = std::make_shared<NgnHistoryService>(storage);
    return history->start() ? history : nullptr;
}

} // namespace

TEST(WbOverKamailio, InvitationTypedIntoTheAlertReachesBobsHistoryAndBobJoins) {
    ui::setTestMode(true);
    std::string error;
    auto kamailio = PeerProcess::start(test::peers::kamailioWithDigestAuth(), &error);
    ASSERT_TRUE(kamailio) << error;
    const int port = kamailio->port();
    test::WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());

    // Alice signs in.
    sip_test::configureAccount("alice", port);
    sip_test::SipEvents events;
    ASSERT_TRUE(sip_test::registerAndWait(events)) << kamailio->output();
    DataApp::getInstance().getUsername("alice");
    std::shared_ptr<NgnStorageService> storage;
    static int run = 0; // a history of its own for each repetition
    auto history = startHistory("wb_alice_" + std::to_string(++run), storage);
    ASSERT_TRUE(history);
    auto context = messaging::makeEngineMessageContext(*NgnEngine::getInstance(), nullptr);
    context.history = history;
    messaging::iZavrelMessageManager manager(context);

    // Bob signs in, in his own process (this program again, running only WbPeer.SecondEngine).
    test::PeerOptions peer;
    peer.program = std::filesystem::read_symlink("/proc/self/exe").string();
    peer.args = {"--gtest_filter=WbPeer.SecondEngine"};
    peer.env[kPeerEnv] = std::to_string(port);
    peer.env[kWebEnv] = relay.webBase();
    peer.readyText = "peer registered";
    peer.readyTimeoutMs = 20000;
    auto bob = PeerProcess::start(peer, &error);
    ASSERT_TRUE(bob) << error;

    // Alice joins the group.
    auto screen = std::make_shared<ui::View>(ui::Rect(0, 0, 480, 320));
    ut::ensureShown(*screen);
    WbSessionViewHost host(*screen);
    wbtest::RecordingTarget target;
    WbSessionConfig c;
    c.server = "127.0.0.1";
    c.port = relay.port();
    c.group = "g1";
    c.groupPass = "gpw";
    c.exHost = "relay.example.com";
    c.user = c.identity = "alice";
    c.webBase = relay.webBase();
    WhiteBoardSession alice(c, target, &host);
    target.onDocumentInformation = [&](const std::string&) { alice.documentsSynchronised(); };
    alice.appear();
    ASSERT_TRUE(waitUntil([&] { return alice.wbStatus() == 6 && alice.isConnected(); }, 20000));
    EXPECT_TRUE(waitUntil([&] { return host.inviteEnabled(); })); // told on the main thread

    // The invitation, typed into the Invite alert.
    host.invite(alice, wbChatMessenger(manager));
    auto alert = host.shownAlert();
    ASSERT_TRUE(alert);
    ut::typeText(*alert->textFieldAtIndex(0), "bob");
    ASSERT_TRUE(ut::answerAlert("Submit"));
    const std::string invitation = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n <conference "
                                   "value=\"127.0.0.1," +
                                   std::to_string(relay.port()) + ",g1,gpw,relay.example.com\"/>";
    const auto mine = history->partyEvents("bob");
    ASSERT_EQ(mine.size(), 1u);
    auto sent = std::dynamic_pointer_cast<NgnHistorySMSEvent>(mine.begin()->second);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->getContentAsString().value_or(""), invitation);
    const auto answer = events.waitFor<NgnMessagingEventArgs>(kNgnMessagingEventArgs_Name, [](const auto& e) {
        return e.eventType() == MESSAGING_EVENT_SUCCESS || e.eventType() == MESSAGING_EVENT_FAILURE;
    });
    ASSERT_TRUE(answer) << kamailio->output();
    EXPECT_EQ(answer->eventType(), MESSAGING_EVENT_SUCCESS);

    // Found in Bob's history, from alice, as sent; Bob joins with what it names.
    EXPECT_TRUE(bob->waitForOutput(
        "history alice: 127.0.0.1," + std::to_string(relay.port()) + ",g1,gpw,relay.example.com", 20000))
        << bob->output();
    EXPECT_TRUE(
        bob->waitForOutput("history body: " + invitation.substr(invitation.find("<conference")), 5000))
        << bob->output();
    ASSERT_TRUE(bob->waitForOutput("peer joined", 20000)) << bob->output();
    ASSERT_TRUE(waitUntil([&] { return relay.members().size() == 2; }, 10000));

    // Her red line is replayed on his side.
    WhiteBoardCommands commands(alice, [] { return WbPageRef{"base", 1}; });
    commands.synDrawLine({"10.0", "20.0", "30.0", "40.0"}, WbColor::rgb(1, 0, 0), 2.0, 0);
    EXPECT_TRUE(bob->waitForOutput("line (10.0, 20.0) to (30.0, 40.0)", 20000)) << bob->output();
    EXPECT_NE(bob->output().find("style: colour #FFFF0000"), std::string::npos);

    alice.detachHost();
    bob->stop();
    alice.exit();
    sip()->unRegisterIdentity();
    EXPECT_TRUE(waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
    storage->stop();
    DataApp::getInstance().logout();
}

// Bob of the test above; it runs only when started by it.
TEST(WbPeer, SecondEngine) {
    const char* port = std::getenv(kPeerEnv);
    if (!port) GTEST_SKIP() << "runs only as bob, started by WbOverKamailio";
    sip_test::configureAccount("bob", std::atoi(port));
    sip_test::SipEvents events;
    ASSERT_TRUE(sip_test::registerAndWait(events));
    DataApp::getInstance().getUsername("bob");
    std::shared_ptr<NgnStorageService> storage;
    auto history = startHistory("wb_bob_" + std::to_string(getpid()), storage);
    ASSERT_TRUE(history);
    std::cout << "peer registered" << std::endl;

    // The chat message arrives and is stored as the application stores it.
    const auto in = events.waitFor<NgnMessagingEventArgs>(
        kNgnMessagingEventArgs_Name, [](const auto& e) { return e.eventType() == MESSAGING_EVENT_INCOMING; },
        60000);
    ASSERT_TRUE(in);
    ASSERT_TRUE(history->addEvent(screens::incomingChatRecord(*in, 1000)));

    // What the history holds from alice.
    const auto stored = history->partyEvents("alice");
    ASSERT_EQ(stored.size(), 1u);
    auto sms = std::dynamic_pointer_cast<NgnHistorySMSEvent>(stored.begin()->second);
    ASSERT_TRUE(sms);
    ASSERT_EQ(sms->status(), HistoryEventStatus_Incoming);
    auto parsed = sms->getSMSParser();
    ASSERT_TRUE(parsed && (parsed->smsKind() & SMS_KIND_CONFERENCE));
    std::cout << "history alice: " << parsed->text() << std::endl;
    const std::string body = sms->getContentAsString().value_or("");
    std::cout << "history body: " << body.substr(body.find("<conference")) << std::endl;
    const auto invitation = screens::parseInvitationText(parsed->text());
    ASSERT_TRUE(invitation);

    // Bob opens the whiteboard it names.
    WbSessionConfig c;
    c.server = invitation->server;
    c.port = invitation->port;
    c.group = invitation->group;
    c.groupPass = invitation->password;
    c.exHost = invitation->externalHost;
    c.user = c.identity = "bob";
    if (const char* web = std::getenv(kWebEnv)) c.webBase = web;
    WbLogTarget target([](const std::string& line) { std::cout << line << std::endl; });
    WhiteBoardSession session(c, target, nullptr);
    target.onDocumentInformation = [&] { session.documentsSynchronised(); };
    session.appear();
    ASSERT_TRUE(waitUntil([&] { return session.wbStatus() == 6 && session.isConnected(); }, 20000));
    std::cout << "peer joined" << std::endl;
    // Until the test ends us.
    waitUntil([] { return false; }, 60000);
    session.exit();
}

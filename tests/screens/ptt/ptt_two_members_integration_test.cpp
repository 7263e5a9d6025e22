// Two members on their push-to-talk screens in one room, each over its own engine: this process is
// alice, the second engine is this same test program started as a peer process running
// PTTPeer.SecondMember as bob. Both register at kamailio (its REGISTER 200 names the push-to-talk
// server in X-Tag), call the room at the voice server (baresip) and sign in to prosody, where the
// floor-server fixture runs the room's floor. Both grids show both members; alice holds the button and
// talks; bob's screen, which reports what it shows on its output, shows "alice is talking...." and
// then goes back to idle.
#include <QApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnAVSession.h"
#include "messaging/XMPPService.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Ui.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/CallHost.h"
#include "screens/call/CallViewController.h"
#include "screens/call/EngineCallHost.h"
#include "screens/ptt/EnginePushToTalkHost.h"
#include "screens/ptt/PushToTalkViewController.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/fixtures/ptt_floor_server.h"
#include "tests/fixtures/xmpp_operator.h"
#include "tests/messaging/xmpp_engine.h"
#include "tests/screens/ptt/ptt_voice_peers.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

namespace ptt_two_members_integration_test {

using namespace zavrel::ptt;
using zavrel::engine::NgnAVSession;
using zavrel::engine::NgnEngine;
using zavrel::test::PeerProcess;
using zavrel::test::waitUntil;
namespace peers = zavrel::test::peers;
namespace ut = ui::testing;

constexpr int kWait = 30000;
const std::string kRoom = "pttroom2";
const std::string kRoomJid = kRoom + "@conference.sip";
// The peer's settings: kamailio's and prosody's ports, and the file whose appearance ends it.
constexpr const char* kSipEnv = "ZAVREL_PTT_PEER_SIP";
constexpr const char* kXmppEnv = "ZAVREL_PTT_PEER_XMPP";
constexpr const char* kDoneEnv = "ZAVREL_PTT_PEER_DONE";

// A member of this process: registered at kamailio, signed in to prosody in the room, with the
// screen's hosts over this engine and chat service. The chat service posts to its own centre; the
// floor and the screen listen on the default one.
struct Member {
    bool start(const std::string& user, int sipPort, int xmppPort) {
        ui::setTestMode(true);
        sip_test::configureAccount(user, sipPort);
        if (!sip_test::registerAndWait(events)) return false;
        chat = std::make_unique<zavrel::test::XmppEngine>("ptt_" + user);
        for (const char* name :
             {zavrel::messaging::kReceivePTTMessage, zavrel::messaging::kGROUP_CHAT_DISCONNECT,
              zavrel::messaging::kXMPP_RECEIVE_PRESENCE})
            chat->center.addObserver(this, name, [](const zavrel::foundation::Notification& n) {
                zavrel::foundation::NotificationCenter::defaultCenter().postNotification(n);
            });
        if (!chat->login(xmppPort, user) || !waitUntil([&] { return chat->xmpp.connected(); }, kWait))
            return false;
        chat->xmpp.xmppCreateOrJoinRoom(kRoomJid);
        if (!waitUntil([&] { return chat->xmpp.getRoomPTTFlag(kRoomJid); }, kWait)) return false;
        zavrel::call::CallHost::setShared(std::make_shared<zavrel::call::EngineCallHost>());
        PushToTalkHost::setShared(std::make_shared<EnginePushToTalkHost>(&chat->xmpp));
        PushToTalkViewController::installAsGate();
        return true;
    }
    // Opens the screen on the room, as the chat screen's bar does, until its button can be held.
    std::shared_ptr<PushToTalkViewController> join() {
        auto sip = NgnEngine::getInstance()->getSipService();
        if (!zavrel::call::CallViewController::makeAudioCallWithRemotePartyPTT(kRoom, sip->getPTTServer()))
            return nullptr;
        auto screen = PushToTalkViewController::shared();
        if (!screen->isOnScreen() || !waitUntil([&] { return screen->tor().isEnabled(); }, kWait))
            return nullptr;
        return screen;
    }
    void stop() {
        NgnAVSession::hangupAll();
        PushToTalkViewController::resetShared();
        zavrel::call::PushToTalkGate::setShared(nullptr);
        PushToTalkHost::setShared(nullptr);
        zavrel::call::CallHost::setShared(nullptr);
        if (chat) {
            chat->center.removeObserver(this);
            chat->xmpp.disconnect();
        }
        NgnEngine::getInstance()->getSipService()->unRegisterIdentity();
    }

    sip_test::SipEvents events;
    std::unique_ptr<zavrel::test::XmppEngine> chat;
};

class PTTTwoMembers : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        prosody = zavrel::test::fixtures::startXmppOperator({"alice", "bob"}, &error);
        ASSERT_TRUE(prosody) << error;
        floor = std::make_unique<zavrel::test::PttFloorServer>(prosody->port());
        ASSERT_TRUE(floor->waitConnected(kWait));
        floor->joinRoom(kRoomJid);
        kamailio = PeerProcess::start(zavrel::test::kamailioWithPttTag(), &error);
        ASSERT_TRUE(kamailio) << error;
        voice = zavrel::test::startPttVoiceServer(kRoom, "127.0.0.1:" + std::to_string(kamailio->port()), "",
                                                  &error);
        ASSERT_TRUE(voice) << error;
        ASSERT_TRUE(alice.start("alice", kamailio->port(), prosody->port())) << kamailio->output();
    }
    void TearDown() override {
        if (bob) {
            std::ofstream(bob->dir() + "/done") << "done";
            bob->waitForOutput("peer done", kWait);
            bob->stop();
        }
        alice.stop();
        if (voice) voice->stop();
        EXPECT_TRUE(waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
    }
    std::unique_ptr<PeerProcess> startBob() {
        zavrel::test::PeerOptions options;
        options.program = std::filesystem::read_symlink("/proc/self/exe").string();
        options.args = {"--gtest_filter=PTTPeer.SecondMember"};
        options.env[kSipEnv] = std::to_string(kamailio->port());
        options.env[kXmppEnv] = std::to_string(prosody->port());
        options.env[kDoneEnv] = "{dir}/done";
        options.env["ZAVREL_HOME"] = "{dir}/home";
        options.files["home/.made"] = "";
        options.readyText = "peer screen ready";
        options.readyTimeoutMs = 60000;
        std::string error;
        auto peer = PeerProcess::start(options, &error);
        EXPECT_TRUE(peer) << error;
        return peer;
    }
    // What bob's screen showed after `after` in its output: the position of a line, or npos.
    size_t bobShowed(const std::string& line, size_t after = 0) const {
        return bob->output().find("peer shows " + line + "\n", after);
    }

    std::unique_ptr<PeerProcess> prosody, kamailio, voice, bob;
    std::unique_ptr<zavrel::test::PttFloorServer> floor;
    Member alice;
};

TEST_F(PTTTwoMembers, OneHoldsAndTalksTheOthersScreenShowsItThenIdle) {
    auto screen = alice.join();
    ASSERT_TRUE(screen) << voice->output();
    bob = startBob();
    ASSERT_TRUE(bob);
    // Bob's grid holds himself until the floor server names the others.
    ASSERT_NE(bobShowed("[] idle members=1"), std::string::npos) << bob->output();
    // The floor server tells the room who is in the session: both grids show both members.
    floor->sendToRoom(kRoomJid, "JOIN-bob-alice;bob");
    ASSERT_TRUE(waitUntil(
        [&] {
            return screen->PTTlistJoin() == std::vector<std::string>{"alice", "bob"};
        },
        kWait));
    ASSERT_TRUE(waitUntil([&] { return bobShowed("[] idle members=2") != std::string::npos; }, kWait))
        << bob->output();

    ut::press(screen->tor(), {95, 95});
    ASSERT_TRUE(waitUntil([&] { return screen->userIsTalking().text() == "You are talking now"; }, kWait));
    EXPECT_EQ(floor->speaker(kRoomJid), "alice");
    size_t talking = std::string::npos;
    ASSERT_TRUE(waitUntil(
        [&] {
            return (talking = bobShowed("[alice is talking....] listening members=2")) != std::string::npos;
        },
        kWait))
        << bob->output();

    ut::release(screen->tor(), {95, 95});
    ASSERT_TRUE(waitUntil([&] { return floor->speaker(kRoomJid).empty(); }, kWait));
    EXPECT_TRUE(
        waitUntil([&] { return bobShowed("[] idle members=2", talking) != std::string::npos; }, kWait))
        << bob->output();
    EXPECT_EQ(screen->userIsTalking().text(), "");
}

// A floor server that takes the room's occupants for the session's members: each member's grid
// shows both, with no notice sent by hand.
TEST_F(PTTTwoMembers, AFloorFollowingTheRoomNamesBothMembersToBoth) {
    floor->setTracksMembers(true);
    auto screen = alice.join();
    ASSERT_TRUE(screen) << voice->output();
    bob = startBob();
    ASSERT_TRUE(bob);
    ASSERT_TRUE(waitUntil(
        [&] {
            auto members = screen->PTTlistJoin();
            std::sort(members.begin(), members.end());
            return members == std::vector<std::string>{"alice", "bob"};
        },
        kWait));
    EXPECT_TRUE(waitUntil([&] { return bobShowed("[] idle members=2") != std::string::npos; }, kWait))
        << bob->output();
}

// Bob, the second engine of the tests above; it runs only when started by one. It prints what its
// screen's status line shows with the floor's state and the number of members in its grid each time
// one of them changes.
TEST(PTTPeer, SecondMember) {
    const char* sipPort = std::getenv(kSipEnv);
    const char* xmppPort = std::getenv(kXmppEnv);
    const char* done = std::getenv(kDoneEnv);
    if (!sipPort || !xmppPort || !done) GTEST_SKIP() << "runs only as bob, started by PTTTwoMembers";
    setenv("ZAVREL_KEYCHAIN", "file", 1);
    Member bob;
    ASSERT_TRUE(bob.start("bob", std::atoi(sipPort), std::atoi(xmppPort)));
    std::cout << "peer registered" << std::endl;
    auto screen = bob.join();
    ASSERT_TRUE(screen);
    auto state = [&] {
        const int s = screen->ptt_room() ? screen->ptt_room()->ptt_status() : -1;
        const char* name = s == kPTTIdle        ? "idle"
                           : s == kPTTListening ? "listening"
                           : s == kPTTTalking   ? "talking"
                                                : "other";
        return "[" + screen->userIsTalking().text() + "] " + name +
               " members=" + std::to_string(screen->PTTlistJoin().size());
    };
    std::string shown = state();
    std::cout << "peer shows " << shown << "\npeer screen ready" << std::endl;
    waitUntil(
        [&] {
            if (const std::string now = state(); now != shown) {
                shown = now;
                std::cout << "peer shows " << shown << std::endl;
            }
            return std::filesystem::exists(done);
        },
        180000);
    bob.stop();
    waitUntil([] { return sip_test::registriesEmpty(); }, 10000);
    std::cout << "peer done" << std::endl;
}

} // namespace ptt_two_members_integration_test

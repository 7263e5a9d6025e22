// Presence between two engines registered at kamailio: this process is alice, and a second engine
// (this same test program, started as a peer process running PresencePeer.SecondEngine) is bob.
// kamailio stands in for the operator's presence relay: an OPTIONS carrying "X-Status" that a user
// sends to the realm goes to the other user. Each side's presence service publishes its own
// status, learns the other's from the incoming OPTIONS, and subscriptions are answered with the own
// PIDF document, whose NOTIFY reaches the watcher's presence service.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendPresence.h"
#include "engine/services/NgnPresenceEventArgs.h"
#include "engine/services/NgnPresenceService.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnOptionEventArgs.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "engine/sip/NgnSipStack.h"
#include "engine/sip/NgnSubscriptionEventArgs.h"
#include "engine/sip/NgnSubscriptionSession.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

using namespace zavrel::engine;
using zavrel::test::PeerProcess;

namespace {

constexpr const char* kPeerEnv = "ZAVREL_PRESENCE_PEER_PORT";

std::shared_ptr<NgnSipService> sip() {
    return NgnEngine::getInstance()->getSipService();
}
std::shared_ptr<NgnPresenceService> presence() {
    return NgnEngine::getInstance()->getPresenceService();
}

// kamailio relaying each user's status OPTIONS (sent to the realm) to the other user.
zavrel::test::PeerOptions kamailioRelayingStatus() {
    auto options = zavrel::test::peers::kamailio();
    std::string& cfg = options.files["kamailio.cfg"];
    const std::string route = "request_route {\n";
    cfg.insert(cfg.find(route) + route.size(),
               "    if (is_method(\"OPTIONS\") && $hdr(X-Status)==\"1\" && $rU==$null) {\n"
               "        if ($fU==\"alice\") { $rU = \"bob\"; } else { $rU = \"alice\"; }\n"
               "    }\n");
    return options;
}

std::string describe(const NgnFriendPresence& p) {
    return "presence " + p.entity() + " " + std::to_string(p.presenceStatus()) + " " + p.note();
}

class PresenceBetweenEngines : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        kamailio_ = PeerProcess::start(kamailioRelayingStatus(), &error);
        ASSERT_TRUE(kamailio_) << error;
        port_ = kamailio_->port();
        sip_test::configureAccount("alice", port_);
        ASSERT_TRUE(presence()->start());
    }
    void TearDown() override {
        if (bob_) bob_->stop();
        sip()->unRegisterIdentity();
        EXPECT_TRUE(zavrel::test::waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
        presence()->stop();
    }
    std::string domain() const { return "127.0.0.1:" + std::to_string(port_); }

    std::unique_ptr<PeerProcess> startBob() {
        return sip_test::startSecondEngine("PresencePeer.SecondEngine", kPeerEnv, port_);
    }

    std::unique_ptr<PeerProcess> kamailio_;
    std::unique_ptr<PeerProcess> bob_;
    int port_ = 0;
    sip_test::SipEvents events_;
};

} // namespace

TEST_F(PresenceBetweenEngines, StatusOptionsAndSubscriptionsBothWays) {
    ASSERT_EQ(sip()->registerIdentity(), 1);
    ASSERT_TRUE(events_.waitFor<NgnRegistrationEventArgs>(kNgnRegistrationEventArgs_Name, [](const auto& e) {
        return e.eventType() == REGISTRATION_OK;
    })) << kamailio_->output();
    EXPECT_EQ(presence()->getMyPresence(), 1);

    bob_ = startBob();
    ASSERT_TRUE(bob_);

    // Bob's registration publishes "available", then his own change to away: one event each.
    auto available = events_.waitFor<NgnPresenceEventArgs>(kNgnPresenceEventArgs_Name, [](const auto& e) {
        return e.eventType() == PRESENCE_CHANGED && e.presence()->user() == "bob";
    });
    ASSERT_TRUE(available) << bob_->output();
    EXPECT_EQ(available->presence()->presenceStatus(), 1);
    auto away = events_.waitFor<NgnPresenceEventArgs>(kNgnPresenceEventArgs_Name, [](const auto& e) {
        return e.eventType() == PRESENCE_CHANGED && e.presence()->user() == "bob";
    });
    ASSERT_TRUE(away) << bob_->output();
    EXPECT_EQ(away->presence()->presenceStatus(), 3);
    EXPECT_EQ(away->presence()->note(), "out for lunch");
    auto stored = presence()->getPresence("sip:bob@" + domain());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->presenceStatus(), 3);

    // Our change reaches bob's presence service; bob then subscribes to us and our answer's PIDF
    // document carries the same status and note.
    presence()->setMyPresence(4, "back on monday");
    EXPECT_TRUE(bob_->waitForOutput("presence alice 4 back on monday", 15000)) << bob_->output();
    EXPECT_TRUE(bob_->waitForOutput("presence sip:alice@" + domain() + " 4 back on monday", 15000))
        << bob_->output();
    EXPECT_TRUE(bob_->waitForOutput("peer done", 15000)) << bob_->output();

    // Our subscription to bob: his NOTIFY goes to our presence service under his SIP address.
    auto subscription =
        NgnSubscriptionSession::createOutgoingSessionWithStack(sip()->getSipStack(), "sip:bob@" + domain());
    ASSERT_TRUE(subscription);
    ASSERT_TRUE(subscription->subscribe());
    auto notified = events_.waitFor<NgnPresenceEventArgs>(kNgnPresenceEventArgs_Name, [&](const auto& e) {
        return e.eventType() == PRESENCE_CHANGED && e.presence()->entity() == "sip:bob@" + domain();
    });
    ASSERT_TRUE(notified) << bob_->output();
    EXPECT_EQ(notified->presence()->presenceStatus(), 3);
    EXPECT_EQ(notified->presence()->note(), "out for lunch");
    ASSERT_TRUE(subscription->unSubscribe());
    subscription.reset();
    EXPECT_TRUE(events_.allOnMainThread());
}

// The second engine of the test above; it runs only when started by it.
TEST(PresencePeer, SecondEngine) {
    const char* port = std::getenv(kPeerEnv);
    if (!port) GTEST_SKIP() << "runs only as bob, started by PresenceBetweenEngines";
    const std::string domain = std::string("127.0.0.1:") + port;
    sip_test::configureAccount("bob", std::atoi(port));
    ASSERT_TRUE(presence()->start());

    std::shared_ptr<NgnSubscriptionSession> subscription;
    bool done = false;
    auto& center = zavrel::foundation::NotificationCenter::defaultCenter();
    center.addObserver(&subscription, kNgnPresenceEventArgs_Name,
                       [&](const zavrel::foundation::Notification& n) {
                           auto args = n.objectAs<NgnPresenceEventArgs>();
                           if (!args || !args->presence()) return;
                           std::cout << describe(*args->presence()) << std::endl;
                           // Alice's status arrived by OPTIONS: watch her by subscription too, once.
                           if (args->presence()->entity() == "alice" && !subscription) {
                               subscription = NgnSubscriptionSession::createOutgoingSessionWithStack(
                                   sip()->getSipStack(), "sip:alice@" + domain);
                               if (!subscription || !subscription->subscribe())
                                   std::cout << "subscribe failed" << std::endl;
                           }
                           if (subscription && args->presence()->entity() == "sip:alice@" + domain) {
                               subscription->unSubscribe();
                               done = true;
                           }
                       });

    // The own status changes only once the first publication is answered.
    bool published = false;
    center.addObserver(&published, kNgnOptionEventArgs_Name, [&](const zavrel::foundation::Notification& n) {
        auto args = n.objectAs<NgnOptionEventArgs>();
        if (args && !args->input()) published = true;
    });
    ASSERT_EQ(sip()->registerIdentity(), 1);
    // Registered once the presence service has taken the identity (and published "available").
    ASSERT_TRUE(zavrel::test::waitUntil(
        [&] { return sip()->isRegistered() && presence()->getPresence("sip:bob@" + domain); }, 15000));
    std::cout << "peer registered" << std::endl;
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return published; }, 15000));
    presence()->setMyPresence(3, "out for lunch");

    zavrel::test::waitUntil([&] { return done; }, 60000);
    EXPECT_TRUE(zavrel::test::waitUntil([] { return NgnSubscriptionSession::count() == 0; }, 10000));
    std::cout << "peer done" << std::endl;
    // Stay registered (answering alice's subscription) until the test ends us.
    zavrel::test::waitUntil([] { return false; }, 60000);
    center.removeObserver(&subscription);
    center.removeObserver(&published);
}

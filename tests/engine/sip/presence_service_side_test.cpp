// The presence service against SIPp playing the operator's presence side behind kamailio: the answer
// to our status OPTIONS is a full refresh (one event, none per contact), its statuses read through
// the wire table; a later request of the presence side updates only the contacts that changed; and
// presence subscriptions are answered only for friends once the friend list has contacts.
#include <gtest/gtest.h>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendPresence.h"
#include "engine/services/NgnFriendService.h"
#include "engine/services/NgnPresenceEventArgs.h"
#include "engine/services/NgnPresenceService.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

using namespace zavrel::engine;
using zavrel::test::PeerProcess;
namespace peers = zavrel::test::peers;

namespace presence_service_side_test {

std::string statusBody(const std::string& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root>" + entries + "</root>";
}

std::string entry(const std::string& uid, const std::string& status, const std::string& note) {
    return "<e uid=\"" + uid + "\" status=\"" + status + "\" status_string=\"" + note + "\"/>";
}

// kamailio handing the status OPTIONS that users send to the realm to the presence side on sidePort;
// requests of the presence side itself (From "status") go to the users as any other request. (A
// request of the side with another From comes back to the side, and one whose URI lacks kamailio's
// port is not kamailio's own to look up: neither reaches the user.)
std::unique_ptr<PeerProcess> kamailioWithPresenceSide(int sidePort, std::string* error) {
    auto options = peers::kamailio();
    std::string& cfg = options.files["kamailio.cfg"];
    const std::string route = "request_route {\n";
    cfg.insert(cfg.find(route) + route.size(),
               "    if (is_method(\"OPTIONS\") && $hdr(X-Status)==\"1\" && $fU!=\"status\") { $ru = "
               "\"sip:status@127.0.0.1:" +
                   std::to_string(sidePort) + "\"; t_relay(); exit; }\n");
    return PeerProcess::start(options, error);
}

// One request of the presence side (or of another user, by fromUser) to alice, through kamailio.
std::string requestToAlice(int kamailioPort, const std::string& method, const std::string& fromUser,
                           const std::string& headers, const std::string& body = "") {
    const std::string alice = "sip:alice@127.0.0.1:" + std::to_string(kamailioPort);
    return "  <send retrans=\"500\"><![CDATA[\n" + method + " " + alice +
           " SIP/2.0\nVia: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
           "From: <sip:" +
           fromUser + "@127.0.0.1>;tag=[pid]z[call_number]\nTo: <" + alice +
           ">\nCall-ID: [call_id]\nCSeq: 1 " + method + "\nMax-Forwards: 70\nContact: <sip:" + fromUser +
           "@[local_ip]:[local_port]>\n" + headers + "Content-Length: [len]\n\n" + body + "]]></send>\n";
}

std::unique_ptr<PeerProcess> sippClient(int kamailioPort, const std::string& steps) {
    auto options =
        peers::sipp("", peers::sippScenario(steps), "127.0.0.1:" + std::to_string(kamailioPort), {"-m", "1"});
    std::string error;
    auto peer = PeerProcess::start(options, &error);
    EXPECT_TRUE(peer) << error;
    return peer;
}

bool exitedCleanly(PeerProcess* peer) {
    return peer && zavrel::test::waitUntil([&] { return !peer->running(); }, 15000) && peer->exitCode() == 0;
}

int presenceEventCount(const sip_test::SipEvents& events) {
    int count = 0;
    for (const auto& e : events.entries())
        count += e.name == kNgnPresenceEventArgs_Name;
    return count;
}

class PresenceServiceSide : public ::testing::Test {
protected:
    void TearDown() override {
        sip_->unRegisterIdentity();
        EXPECT_TRUE(zavrel::test::waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
        presence_->stop();
    }
    // SIPp as the presence side, playing the steps, behind kamailio (no side without steps); alice
    // registered, and the presence service started only then, so that only what the test does goes out.
    void registerWithPresenceSide(const std::string& steps) {
        std::string error;
        if (!steps.empty()) {
            side_ = PeerProcess::start(peers::sipp("", peers::sippScenario(steps), "", {"-m", "1"}), &error);
            ASSERT_TRUE(side_) << error;
        }
        proxy_ = side_ ? kamailioWithPresenceSide(side_->port(), &error)
                       : PeerProcess::start(peers::kamailio(), &error);
        ASSERT_TRUE(proxy_) << error;
        sip_test::configureAccount("alice", proxy_->port());
        ASSERT_TRUE(sip_test::registerAndWait(events_)) << proxy_->output();
        ASSERT_TRUE(presence_->start());
    }

    std::shared_ptr<NgnSipService> sip_ = NgnEngine::getInstance()->getSipService();
    std::shared_ptr<NgnPresenceService> presence_ = NgnEngine::getInstance()->getPresenceService();
    sip_test::SipEvents events_;
    std::unique_ptr<PeerProcess> side_, proxy_;
};

TEST_F(PresenceServiceSide, AnswerToOurStatusIsAFullRefresh) {
    const std::string answer =
        statusBody(entry("bob", "0", "hi") + entry("dave", "253", "") + entry("carol", "2", "call"));
    const std::string steps =
        "  <recv request=\"OPTIONS\"><action><ereg regexp=\"X-Status: 1\" search_in=\"msg\" "
        "check_it=\"true\" "
        "assign_to=\"x\" /><ereg regexp=\"type=.broadcast. status=.1. status_string=.in a meeting.\" "
        "search_in=\"body\" check_it=\"true\" assign_to=\"b\" /></action></recv>\n" +
        peers::sippReply("SIP/2.0 200 OK", "X-Status: 1\nContent-Type: text/xml\n", answer);
    registerWithPresenceSide(steps);
    presence_->setMyPresence(2, "in a meeting");

    ASSERT_TRUE(events_.waitFor<NgnPresenceEventArgs>(kNgnPresenceEventArgs_Name, [](const auto& e) {
        return e.eventType() == PRESENCE_REFRESHED;
    })) << side_->output();
    // One event for the whole refresh, none per contact.
    EXPECT_EQ(presenceEventCount(events_), 1);

    struct Expected {
        const char* user;
        int status;
        const char* note;
    };
    for (const Expected& x :
         {Expected{"bob", 1, "hi"}, Expected{"dave", 8, ""}, Expected{"carol", 5, "call"}}) {
        SCOPED_TRACE(x.user);
        auto stored = presence_->getPresence(x.user);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->presenceStatus(), x.status);
        EXPECT_EQ(stored->note(), x.note);
    }

    EXPECT_TRUE(exitedCleanly(side_.get())) << side_->output();
    sip_->unRegisterIdentity();
    // The registration ended: everything learned is gone.
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return !presence_->getPresence("bob"); }, 10000));
    EXPECT_TRUE(presence_->contacts().empty());
}

TEST_F(PresenceServiceSide, LaterRequestUpdatesOnlyChangedContacts) {
    const std::string answer =
        statusBody(entry("0200", "0", "hi") + entry("0300", "253", "") + entry("0400", "2", "call"));
    const std::string steps =
        "  <recv request=\"OPTIONS\" />\n" +
        peers::sippReply("SIP/2.0 200 OK", "X-Status: 1\nContent-Type: text/xml\n", answer);
    registerWithPresenceSide(steps);
    presence_->setMyPresence(1, "");
    ASSERT_TRUE(events_.waitFor<NgnPresenceEventArgs>(kNgnPresenceEventArgs_Name, [](const auto& e) {
        return e.eventType() == PRESENCE_REFRESHED;
    })) << side_->output();
    EXPECT_TRUE(exitedCleanly(side_.get())) << side_->output();

    // Later the presence side tells of the same three: one unchanged, one with a new status, one with
    // only a new note. It reaches us through kamailio and is answered.
    const std::string later =
        statusBody(entry("0200", "0", "hi") + entry("0300", "3", "lunch") + entry("0400", "2", "other"));
    auto request = sippClient(proxy_->port(), requestToAlice(proxy_->port(), "OPTIONS", "status",
                                                             "X-Status: 1\nContent-Type: text/xml\n", later) +
                                                  "  <recv response=\"200\" />\n");
    auto changed = events_.waitFor<NgnPresenceEventArgs>(
        kNgnPresenceEventArgs_Name, [](const auto& e) { return e.eventType() == PRESENCE_CHANGED; });
    ASSERT_TRUE(changed) << proxy_->output();
    EXPECT_EQ(changed->presence()->user(), "0300");
    EXPECT_EQ(changed->presence()->presenceStatus(), 3);
    EXPECT_TRUE(exitedCleanly(request.get())) << request->output();
    zavrel::test::processEventsFor(200);
    EXPECT_EQ(presenceEventCount(events_), 2);
    EXPECT_EQ(presence_->getPresence("0400")->note(), "call"); // a note alone is no change
    EXPECT_EQ(presence_->getPresence("0300")->note(), "lunch");
    EXPECT_TRUE(events_.allOnMainThread());
}

TEST_F(PresenceServiceSide, SubscriptionsOnlyFromFriendsOnceTheListHasContacts) {
    registerWithPresenceSide("");
    auto friends = NgnEngine::getInstance()->getFriendService();
    friends->addContactInner("0200", "0200", "Friend", "", "", "Friends", false);

    const std::string subscribe = "Event: presence\nExpires: 600\nAccept: application/pidf+xml\n";
    auto stranger =
        sippClient(proxy_->port(), requestToAlice(proxy_->port(), "SUBSCRIBE", "0300", subscribe) +
                                       "  <recv response=\"403\" />\n");
    EXPECT_TRUE(exitedCleanly(stranger.get())) << stranger->output();
    auto friendly =
        sippClient(proxy_->port(), requestToAlice(proxy_->port(), "SUBSCRIBE", "0200", subscribe) +
                                       "  <recv response=\"200\" rrs=\"true\" />\n"
                                       "  <recv request=\"NOTIFY\"><action><ereg "
                                       "regexp=\"urn:ietf:params:xml:ns:pidf\" search_in=\"body\" "
                                       "check_it=\"true\" assign_to=\"pidf\" /></action></recv>\n" +
                                       peers::sippReply("SIP/2.0 200 OK"));
    EXPECT_TRUE(exitedCleanly(friendly.get())) << friendly->output();

    friends->unload();
}

} // namespace presence_service_side_test

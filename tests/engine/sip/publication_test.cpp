// PUBLISH of the user's presence document to SIPp playing the presence server behind kamailio: the
// PIDF body with its values escaped, the entity tag of the answer on the refresh-free removal, and the
// publication events on the main thread.
#include <gtest/gtest.h>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnPublicationEventArgs.h"
#include "engine/sip/NgnSubscriptionSession.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

using namespace zavrel::engine;
using zavrel::test::PeerProcess;
namespace peers = zavrel::test::peers;

namespace publication_test {

// An ereg on the whole message (or the body) that fails the scenario unless it matches.
std::string mustMatch(const std::string& regexp, const std::string& var, const char* in = "msg") {
    return "<ereg regexp=\"" + regexp + "\" search_in=\"" + in + "\" check_it=\"true\" assign_to=\"" + var +
           "\" />";
}

// A message that does not match (the header is not repeated).
std::string mustNotMatch(const std::string& regexp, const std::string& var) {
    return "<ereg regexp=\"" + regexp + "\" search_in=\"msg\" check_it_inverse=\"true\" assign_to=\"" + var +
           "\" />";
}

std::shared_ptr<NgnSipService> sip() {
    return NgnEngine::getInstance()->getSipService();
}

// SIPp as the presence server: one instance takes the publication, one its removal (every PUBLISH of
// ours is a transaction of its own, with its own Call-ID, as RFC 3903 allows).
std::unique_ptr<PeerProcess> presenceServer(const std::string& checks, const std::string& answerHeaders) {
    const std::string steps = "  <recv request=\"PUBLISH\"><action>" + checks + "</action></recv>\n" +
                              peers::sippReply("SIP/2.0 200 OK", answerHeaders);
    std::string error;
    auto server = PeerProcess::start(peers::sipp("", peers::sippScenario(steps), "", {"-m", "1"}), &error);
    EXPECT_TRUE(server) << error;
    return server;
}

bool passed(PeerProcess* peer) {
    return zavrel::test::waitUntil([&] { return !peer->running(); }, 15000) && peer->exitCode() == 0;
}

// Whatever the test's end, the account is signed out: a session left behind would fail every later test
// of this program on its clean-up check.
class Publication : public ::testing::Test {
protected:
    void TearDown() override {
        sip()->unRegisterIdentity();
        EXPECT_TRUE(zavrel::test::waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
    }
};

TEST_F(Publication, PublishAndRemoveThePresenceDocument) {
    // The XML of the scenario decodes one level of entities: "&amp;lt;" checks for "&lt;" on the wire.
    auto publish = presenceServer(
        mustMatch("Event: presence", "ev") + mustNotMatch("Event: presence[^$]*Event:", "once") +
            mustMatch("Content-Type: application/pidf\\+xml", "ct") + mustMatch("Expires: 60", "exp") +
            mustMatch("entity=.sip:alice@127\\.0\\.0\\.1:[0-9]+.&gt;", "entity", "body") +
            mustMatch("&lt;basic&gt;open&lt;/basic&gt;", "basic", "body") +
            mustMatch("&lt;rpid:busy/&gt;", "activity", "body") +
            mustMatch("&lt;dm:note&gt;in a &amp;lt;meeting&amp;gt; &amp;amp; "
                      "&amp;apos;busy&amp;apos;&lt;/dm:note&gt;",
                      "note", "body"),
        "SIP-ETag: etag-77\nExpires: 60\n");
    auto remove =
        presenceServer(mustMatch("SIP-If-Match: etag-77", "match") + mustMatch("Expires: 0", "zero") +
                           mustMatch("Event: presence", "ev") + mustMatch("Content-Length: *0", "empty"),
                       "");
    ASSERT_TRUE(publish && remove);
    // kamailio hands a PUBLISH to the first server, its removal (Expires 0) to the second.
    auto proxyOptions = peers::kamailio();
    std::string& cfg = proxyOptions.files["kamailio.cfg"];
    const std::string route = "request_route {\n";
    cfg.insert(cfg.find(route) + route.size(),
               "    if (is_method(\"PUBLISH\")) { if ($hdr(Expires)==\"0\") $ru = \"sip:presence@127.0.0.1:" +
                   std::to_string(remove->port()) + "\"; else $ru = \"sip:presence@127.0.0.1:" +
                   std::to_string(publish->port()) + "\"; t_relay(); exit; }\n");
    std::string error;
    auto proxy = PeerProcess::start(proxyOptions, &error);
    ASSERT_TRUE(proxy) << error;
    sip_test::configureAccount("alice", proxy->port());
    sip_test::SipEvents events;
    ASSERT_TRUE(sip_test::registerAndWait(events));

    const std::string me = "sip:alice@127.0.0.1:" + std::to_string(proxy->port());
    auto publication = NgnPublicationSession::createOutgoingSessionWithStack(sip()->getSipStack(), me);
    ASSERT_TRUE(publication);
    publication->setExpires(60);
    const std::string document = NgnPublicationSession::createPresenceContentWithEntityUri(
        me, 2, std::string("in a <meeting> & 'busy'"));
    ASSERT_TRUE(
        publication->publishContent(document, std::string("presence"), std::string("application/pidf+xml")));
    const long id = publication->getId();
    auto waitType = [&](int type) {
        return events.waitFor<NgnPublicationEventArgs>(kNgnPublicationEventArgs_Name, [&](const auto& e) {
            return e.sessionId() == id && e.eventType() == type;
        });
    };
    ASSERT_TRUE(waitType(PUBLICATION_INPROGRESS));
    auto ok = waitType(PUBLICATION_OK);
    ASSERT_TRUE(ok) << publish->output();
    EXPECT_EQ(ok->sipCode(), 901);
    EXPECT_TRUE(publication->isConnected());
    EXPECT_TRUE(passed(publish.get())) << publish->output();

    ASSERT_TRUE(publication->unPublish());
    EXPECT_TRUE(waitType(UNPUBLICATION_INPROGRESS));
    auto removed = waitType(UNPUBLICATION_OK);
    ASSERT_TRUE(removed) << remove->output();
    EXPECT_EQ(removed->sipCode(), 200);
    EXPECT_EQ(publication->getConnectionState(), CONN_STATE_TERMINATED);
    EXPECT_TRUE(passed(remove.get())) << remove->output();
    EXPECT_TRUE(events.allOnMainThread());
    // Without a body nothing goes out.
    EXPECT_FALSE(publication->publishContent(""));
}

} // namespace publication_test

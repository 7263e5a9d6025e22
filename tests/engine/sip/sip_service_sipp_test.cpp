// The engine's registration against SIPp as the registrar: what the operator's answers carry (X-Web,
// X-ID, X-Tag), digest authentication, a redirect naming second servers, an overloaded registrar, and
// the stack headers as they go on the wire.
#include <gtest/gtest.h>

#include <atomic>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipMessageSender.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "engine/sip/NgnMessagingSession.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "engine/sip/NgnRegistrationSession.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/PropertyList.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

using namespace zavrel::engine;
using zavrel::test::PeerProcess;
namespace peers = zavrel::test::peers;

namespace {

// With no checks the step takes any REGISTER. Otherwise the checks become the actions SIPp runs on
// the message it has just received, so they see that request and no other.
std::string recvRegister(const std::string& checks = "") {
    if (checks.empty()) return "  <recv request=\"REGISTER\" />\n";
    return "  <recv request=\"REGISTER\"><action>" + checks + "</action></recv>\n";
}

// An ereg that fails the scenario unless the whole message matches.
std::string mustMatch(const std::string& regexp, const std::string& var) {
    // The pattern goes into an XML attribute as it stands, so a caller has to write XML's special
    // characters as entities, as the X-Token check does with &lt; and &gt;.
    return "<ereg regexp=\"" + regexp + "\" search_in=\"msg\" check_it=\"true\" assign_to=\"" + var + "\" />";
}

// The engine is one object for the whole process while a fixture lives for one test, so whatever a
// test leaves in the engine reaches the next one unless TearDown takes it back.
class SipServiceWithSipp : public ::testing::Test {
protected:
    // Starts SIPp with the given steps and points the engine's account at it. Returns null, with a
    // test failure already recorded, when the process does not start, so callers stop on a null
    // result.
    std::unique_ptr<PeerProcess> startRegistrar(const std::string& steps) {
        // With -m 1 SIPp exits after a single call, and sippPassed depends on that exit. A
        // registration and its later removal must therefore belong to the same call, since the
        // scenarios receive both.
        auto options = peers::sipp("", peers::sippScenario(steps), "", {"-m", "1"});
        std::string error;
        auto peer = PeerProcess::start(options, &error);
        EXPECT_TRUE(peer) << error;
        // The port is known only once the peer has started, and the account has to be in place
        // before registerIdentity is called.
        if (peer) sip_test::configureAccount("alice", peer->port());
        return peer;
    }
    // Passes over progress events and returns the first final one, good or bad, so that a refusal
    // is seen at once and not after the full wait. The result is null when neither arrives in
    // time.
    std::shared_ptr<const NgnRegistrationEventArgs> registerAndWaitForEnd() {
        // An ASSERT cannot be used here because the function returns a value; a failed start is
        // recorded and the wait still runs.
        EXPECT_EQ(sip()->registerIdentity(), 1);
        return events_.waitFor<NgnRegistrationEventArgs>(kNgnRegistrationEventArgs_Name, [](const auto& e) {
            return e.eventType() == REGISTRATION_OK || e.eventType() == REGISTRATION_NOK;
        });
    }
    // SIPp exits with 0 only when its call succeeded, so this one check covers every ereg and the
    // order of the steps. If it is still running after 15 seconds the result is false and the exit
    // code is not asked for.
    bool sippPassed(PeerProcess* peer) {
        return zavrel::test::waitUntil([&] { return !peer->running(); }, 15000) && peer->exitCode() == 0;
    }
    // Also runs after a failed ASSERT, so it unregisters even where the test body has done so
    // already. Waiting for empty registries keeps a late session from being counted in the next
    // test.
    void TearDown() override {
        sip()->unRegisterIdentity();
        EXPECT_TRUE(zavrel::test::waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
        NgnEngine::getInstance()->setDeviceToken("");
    }
    static std::shared_ptr<NgnSipService> sip() { return NgnEngine::getInstance()->getSipService(); }

    // Outlives TearDown, so events posted while the test unregisters still find their recorder;
    // the next test begins with an empty one.
    sip_test::SipEvents events_;
};

} // namespace

TEST_F(SipServiceWithSipp, OperatorAnswerNamesTheServersAndTheStackHeadersGoOnTheWire) {
    // The token has to be set before registering, because the scenario looks for push-1 in the
    // very first REGISTER.
    NgnEngine::getInstance()->setDeviceToken("push-1");
    auto registrar = startRegistrar(
        recvRegister(
            mustMatch("User-Agent: izavrel/[^ ]+ [a-z0-9_]+ [^\\r\\n]+", "ua") +
            mustMatch("Allow: INVITE, ?ACK, ?CANCEL, ?BYE, ?MESSAGE, ?OPTIONS, ?NOTIFY, ?PRACK, ?UPDATE, "
                      "?REFER, ?INFO, ?SUBSCRIBE",
                      "allow") +
            mustMatch("X-Token: token=push-1;type=izavrel;app-id=[^;]+\\.pro;tag=l&lt;[a-z]+&gt;", "token")) +
        peers::sippReply(
            "SIP/2.0 200 OK",
            "Contact: <sip:alice@127.0.0.1:9>;expires=600\nX-Web: 127.0.0.1:8080/web\nX-ID: 0100\n"
            "X-Tag: SWS=127.0.0.1;ptt=;servers=a.test,b.test\n") +
        recvRegister(mustMatch("Expires: 0", "bye")) + peers::sippReply("SIP/2.0 200 OK"));
    ASSERT_TRUE(registrar);
    auto ok = registerAndWaitForEnd();
    ASSERT_TRUE(ok) << registrar->output();
    ASSERT_EQ(ok->eventType(), REGISTRATION_OK);

    // This is the same host and port string that configureAccount stored as the realm.
    const std::string realm = "127.0.0.1:" + std::to_string(registrar->port());
    EXPECT_TRUE(sip()->isZavrelServer());
    EXPECT_EQ(sip()->getXTARNID(), "0100");
    EXPECT_EQ(NgnEngine::getInstance()->xtarnID(), "0100");
    // The realm carries the SIP port; the web address keeps its own.
    EXPECT_EQ(sip()->getXWebUrl("/x.php"), "http://127.0.0.1:8080/web/x.php");
    EXPECT_EQ(sip()->getSWSServer(), realm);
    // The answer leaves ptt empty, so this host cannot have come from it.
    EXPECT_EQ(sip()->getPTTServer(), "ptt.example.com");
    EXPECT_EQ(sip()->getSecondServers(), "a.test,b.test");

    // Sends the REGISTER with Expires: 0 that the scenario's second step checks; without it SIPp
    // would not finish its call.
    ASSERT_TRUE(sip()->unRegisterIdentity());
    EXPECT_TRUE(events_.waitFor<NgnRegistrationEventArgs>(
        kNgnRegistrationEventArgs_Name, [](const auto& e) { return e.eventType() == UNREGISTRATION_OK; }));
    EXPECT_TRUE(sippPassed(registrar.get())) << registrar->output();
    // The registration is gone, and with it what its answer named.
    EXPECT_FALSE(sip()->isZavrelServer());
    EXPECT_EQ(sip()->getSecondServers(), "");
}

TEST_F(SipServiceWithSipp, DigestChallengeAndAnAnswerWithoutIdKeepsTheKnownId) {
    // The 200 below carries no X-ID, so finding 0777 again afterwards shows that a missing header
    // does not erase the known value.
    NgnEngine::getInstance()->setXtarnID("0777");
    // The 401 makes the engine repeat its REGISTER with credentials. verifyauth checks the digest
    // against alice and secret, the default password of configureAccount, and stores the result in
    // authok. The inverted condition runs the error step only when that result is false. The last
    // REGISTER is the one that ends the registration.
    auto registrar = startRegistrar(
        recvRegister() +
        peers::sippReply("SIP/2.0 401 Unauthorized", "WWW-Authenticate: Digest realm=\"zavrel.test\", "
                                                     "nonce=\"abc123\", algorithm=MD5\n") +
        "  <recv request=\"REGISTER\" crlf=\"true\"><action><verifyauth assign_to=\"authok\" "
        "username=\"alice\" "
        "password=\"secret\" /></action></recv>\n"
        "  <nop condexec=\"authok\" condexec_inverse=\"true\"><action><error message=\"bad digest\" "
        "/></action></nop>\n" +
        peers::sippReply("SIP/2.0 200 OK", "Contact: <sip:alice@127.0.0.1:9>;expires=600\n") +
        recvRegister() + peers::sippReply("SIP/2.0 200 OK"));
    ASSERT_TRUE(registrar);
    auto ok = registerAndWaitForEnd();
    ASSERT_TRUE(ok) << registrar->output();
    // The first final event must already be the success: the 401 is a step on the way and may not
    // be reported as a refusal.
    EXPECT_EQ(ok->eventType(), REGISTRATION_OK);
    EXPECT_EQ(NgnEngine::getInstance()->xtarnID(), "0777");
    EXPECT_FALSE(sip()->isZavrelServer());
    // The scenario still waits for a third REGISTER, so this has to come before sippPassed.
    sip()->unRegisterIdentity();
    EXPECT_TRUE(sippPassed(registrar.get())) << registrar->output();
}

TEST_F(SipServiceWithSipp, RefusedRegistrations) {
    struct Case {
        const char* name;
        std::string answer;
        // Expected in the event, and also the choice of the extra headers and checks below.
        short code;
    };
    const Case cases[] = {
        {"redirect with second servers", "SIP/2.0 302 Moved Temporarily", 302},
        {"overloaded", "SIP/2.0 503 Service Unavailable", 503},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string extra = c.code == 302
                                      ? "Contact: <sip:other.test>\nX-Tag: servers=s1.test,s2.test\n"
                                      : "Retry-After: 30\n";
        // The scenario ends with the refusal, so SIPp takes no further REGISTER: a redirect has to
        // end the attempt and not be followed to other.test.
        auto registrar = startRegistrar(recvRegister() + peers::sippReply(c.answer, extra));
        ASSERT_TRUE(registrar);
        // Both cases share one recorder. The event returned for the 302 counts as used, so it
        // cannot be mistaken for the answer to the 503.
        auto failed = registerAndWaitForEnd();
        ASSERT_TRUE(failed) << registrar->output();
        EXPECT_EQ(failed->eventType(), REGISTRATION_NOK);
        EXPECT_EQ(failed->sipCode(), c.code);
        // A reverse search limited to position 0 gives 0 only when the text starts with the
        // prefix; the phrase after the blank line is left open.
        EXPECT_EQ(NgnSipSession::getRegistrationResult(failed->sipCode(), failed->sipPhrase())
                      .rfind("Can not connect the server!\r\n\r\n", 0),
                  0u);
        const std::string realm = "127.0.0.1:" + std::to_string(registrar->port());
        if (c.code == 302) {
            EXPECT_EQ(NgnEngine::getInstance()->getSecondServers(realm), "s1.test,s2.test");
            // Kept on disk for the next start.
            zavrel::foundation::Value stored;
            std::string error;
            ASSERT_TRUE(zavrel::foundation::readPropertyListFile(
                zavrel::foundation::documentsDirectory() + "/servers.dat", stored, &error))
                << error;
            const auto* servers = stored.dictionary();
            // The pointer is null when the file's root is no dictionary, and at() below would
            // throw on a missing realm, so both are settled first.
            ASSERT_TRUE(servers && servers->count(realm));
            EXPECT_EQ(servers->at(realm).string() ? *servers->at(realm).string() : "", "s1.test,s2.test");
        }
        if (c.code == 503) {
            // The header went out as Retry-After and must be found under a lower-case key.
            EXPECT_EQ(failed->getExtraStringWithKey("retry-after"), "30");
        }
        // A refusal must drop the registration session by itself, as nothing in this loop
        // unregisters.
        EXPECT_FALSE(sip()->getSipRegSession());
        EXPECT_TRUE(sippPassed(registrar.get())) << registrar->output();
    }
}

// Chat over SIP MESSAGE to a peer that answers the first message and never the second: stopping the
// stack ends the pending one as a failure (its sender hears of it once) and leaves no session behind.
TEST_F(SipServiceWithSipp, AMessageStillUnansweredWhenTheStackStopsFails) {
    // Each Call-ID is a call of its own to SIPp: the scenario answers every REGISTER and every MESSAGE
    // but those whose body says "unanswered".
    const std::string scenario = peers::sippScenario(
        "  <recv request=\"REGISTER\" optional=\"true\" next=\"register\" />\n"
        "  <recv request=\"MESSAGE\"><action>"
        "<ereg regexp=\"unanswered\" search_in=\"body\" assign_to=\"silent\" /></action></recv>\n"
        "  <nop next=\"done\" test=\"silent\" />\n" +
        peers::sippReply("SIP/2.0 200 OK") + "  <nop next=\"done\" />\n  <label id=\"register\" />\n" +
        peers::sippReply("SIP/2.0 200 OK", "Contact: <sip:alice@127.0.0.1:9>;expires=600\n") +
        "  <label id=\"done\" />\n  <pause milliseconds=\"1\" />\n");
    // There is no call limit here, unlike in startRegistrar, because the registration and each
    // message are separate calls. The optional first step sends a REGISTER to its label, otherwise
    // the MESSAGE step applies. Its ereg has no check_it, so a body without the word does not fail
    // the call; it leaves the variable unset and the 200 goes out.
    std::string error;
    auto registrar = PeerProcess::start(peers::sipp("", scenario), &error);
    ASSERT_TRUE(registrar) << error;
    sip_test::configureAccount("alice", registrar->port());
    auto ok = registerAndWaitForEnd();
    ASSERT_TRUE(ok) << registrar->output();
    ASSERT_EQ(ok->eventType(), REGISTRATION_OK);

    auto sender = makeSipMessageSender(sip());
    // Each outcome once: delivered on the 200, failed when the stack stops under the second.
    std::atomic<int> firstDelivered{0}, firstFailed{0}, secondDelivered{0}, secondFailed{0};
    // The callbacks count into local variables by reference, so both sends have to reach their end
    // before the test returns.
    ASSERT_TRUE(sender->sendSipMessage(
        "bob", "first", "text/plain", [&](bool delivered) { ++(delivered ? firstDelivered : firstFailed); }));
    auto answered = events_.waitFor<NgnMessagingEventArgs>(kNgnMessagingEventArgs_Name, [](const auto& e) {
        return e.eventType() == MESSAGING_EVENT_SUCCESS || e.eventType() == MESSAGING_EVENT_FAILURE;
    });
    ASSERT_TRUE(answered) << registrar->output();
    EXPECT_EQ(answered->eventType(), MESSAGING_EVENT_SUCCESS);
    // The first session must be gone before the second send, or the list below would hold more
    // than the pending one.
    ASSERT_TRUE(zavrel::test::waitUntil([] { return NgnMessagingSession::count() == 0; }, 10000));

    ASSERT_TRUE(sender->sendSipMessage("bob", "unanswered", "text/plain", [&](bool delivered) {
        ++(delivered ? secondDelivered : secondFailed);
    }));
    long pendingId = 0;
    {
        // The inner block lets go of the session again. Holding it any longer would keep the final
        // count from reaching zero, and the id is enough to recognise its event.
        const auto pending = NgnMessagingSession::getAllSessions();
        ASSERT_EQ(pending.size(), 1u);
        pendingId = pending[0]->getId();
    }
    sip()->unRegisterIdentity();
    // The id rules out events of the first message. The comparison relies on the order of the
    // enumeration: the failure value must not lie below the success value.
    auto failed = events_.waitFor<NgnMessagingEventArgs>(kNgnMessagingEventArgs_Name, [&](const auto& e) {
        return e.sessionId() == pendingId && e.eventType() >= MESSAGING_EVENT_SUCCESS;
    });
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->eventType(), MESSAGING_EVENT_FAILURE);
    EXPECT_TRUE(zavrel::test::waitUntil([] { return NgnMessagingSession::count() == 0; }, 10000));
    // The counts are compared with exact numbers so that a callback run twice fails as surely as
    // one that never ran.
    EXPECT_EQ(firstDelivered, 1);
    EXPECT_EQ(firstFailed, 0);
    EXPECT_EQ(secondDelivered, 0);
    EXPECT_EQ(secondFailed, 1);
}

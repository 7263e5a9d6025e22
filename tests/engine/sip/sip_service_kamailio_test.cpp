// The engine's SIP service with the configuration a user would type, registered at kamailio with
// digest authentication: registration and its end, MESSAGE both ways with baresip, and the presence
// traffic (OPTIONS with X-Status, SUBSCRIBE/NOTIFY) from SIPp through the same proxy.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnPresenceTransport.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "engine/sip/NgnMessagingSession.h"
#include "engine/sip/NgnOptionEventArgs.h"
#include "engine/sip/NgnOptionsSession.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "engine/sip/NgnRegistrationSession.h"
#include "engine/sip/NgnSipStack.h"
#include "engine/sip/NgnSubscriptionEventArgs.h"
#include "engine/sip/NgnSubscriptionSession.h"
#include "kit/bindings/SipStack.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

using namespace zavrel::engine;
using zavrel::test::PeerProcess;

namespace {

// Copies the bytes as they are, so a comparison covers the whole payload and not just the part
// before a zero byte.
std::string text(const zavrel::foundation::Data& data) {
    return std::string(data.begin(), data.end());
}

// A SIPp client sending one request to alice through the proxy (From a domain the proxy does not
// challenge), then what the steps after it say.
std::unique_ptr<PeerProcess> sippClient(int kamailioPort, const std::string& request,
                                        const std::string& after, std::vector<std::string> args = {}) {
    // Both parts land in one scenario and so in one call. The request part may itself hold several
    // steps, as the registrar test below uses it: send, wait for 200, send again.
    const std::string xml = zavrel::test::peers::sippScenario(request + after);
    // With "-m 1" SIPp ends by itself after one call, and exitedCleanly() depends on that. The
    // caller's arguments follow it.
    args.insert(args.begin(), {"-m", "1"});
    auto options = zavrel::test::peers::sipp("", xml, "127.0.0.1:" + std::to_string(kamailioPort), args);
    std::string error;
    auto peer = PeerProcess::start(options, &error);
    // ASSERT_* needs a void function, so the failure is recorded here and the empty pointer is
    // returned.
    EXPECT_TRUE(peer) << error;
    return peer;
}

// Builds one send step. The words in square brackets are SIPp keywords, filled in when the message
// goes out. Each line in the headers must end with a newline, because Content-Length follows
// directly: "X-Status: 1\n" is right, "X-Status: 1" would swallow the next header.
std::string request(const std::string& method, int kamailioPort, const std::string& headers,
                    const std::string& body = "") {
    const std::string alice = "sip:alice@127.0.0.1:" + std::to_string(kamailioPort);
    // The address and port go into both the request line and To. [len] is counted by SIPp from the
    // body, so an empty body gives 0 and no caller has to work out a length. The tag joins process
    // id and call number, which keeps clients running side by side apart.
    return "  <send><![CDATA[\n" + method + " " + alice +
           " SIP/2.0\nVia: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
           "From: <sip:bob@sipp.test>;tag=[pid]z[call_number]\nTo: <" +
           alice + ">\nCall-ID: [call_id]\nCSeq: 1 " + method +
           "\nMax-Forwards: 70\nContact: <sip:bob@[local_ip]:[local_port]>\n" + headers +
           "Content-Length: [len]\n\n" + body + "]]></send>\n";
}

// The exit code means something only once the process has ended, hence the wait of up to 15
// seconds first. SIPp returns 0 only if its call succeeded, so an unexpected answer or a failed
// ereg check in the scenario shows up here as false.
bool exitedCleanly(PeerProcess* peer) {
    if (!zavrel::test::waitUntil([&] { return !peer->running(); }, 15000)) return false;
    return peer->exitCode() == 0;
}

// Each test gets a kamailio of its own, while the engine is one instance for the whole program.
// Whatever a test leaves signed in would carry over into the next one, so TearDown signs out and
// waits for the session registries to empty. The members are destroyed only after TearDown, so the
// registrar object still exists during the sign-out.
class SipServiceWithKamailio : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        kamailio_ = PeerProcess::start(zavrel::test::peers::kamailioWithDigestAuth(), &error);
        // A fatal failure in SetUp skips the test body, but TearDown still runs.
        ASSERT_TRUE(kamailio_) << error;
        port_ = kamailio_->port();
        sip_test::configureAccount("alice", port_);
    }
    void TearDown() override {
        sip()->unRegisterIdentity();
        // Signing out finishes in the background, so the registries are polled instead of being
        // checked once.
        EXPECT_TRUE(zavrel::test::waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
    }
    static std::shared_ptr<NgnSipService> sip() { return NgnEngine::getInstance()->getSipService(); }
    bool registered() { return sip_test::registerAndWait(events_); }
    std::string domain() const { return "127.0.0.1:" + std::to_string(port_); }

    std::unique_ptr<PeerProcess> kamailio_;
    int port_ = 0;
    // Built together with the fixture, that is before SetUp and before a test can start a
    // registration.
    sip_test::SipEvents events_;
};

} // namespace

TEST_F(SipServiceWithKamailio, RegistersWithDigestAndUnregisters) {
    // 1 says only that an attempt was started. The wrong password test below gets 1 as well; the
    // outcome arrives later as an event.
    ASSERT_EQ(sip()->registerIdentity(), 1);
    auto progress =
        events_.waitFor<NgnRegistrationEventArgs>(kNgnRegistrationEventArgs_Name, [](const auto& e) {
            return e.eventType() == REGISTRATION_INPROGRESS;
        });
    ASSERT_TRUE(progress);
    // Accepts whichever outcome comes first, so a refusal fails on the event type below and not as
    // a bare time-out.
    auto ok = events_.waitFor<NgnRegistrationEventArgs>(kNgnRegistrationEventArgs_Name, [](const auto& e) {
        return e.eventType() != REGISTRATION_INPROGRESS;
    });
    ASSERT_TRUE(ok) << kamailio_->output();
    EXPECT_EQ(ok->eventType(), REGISTRATION_OK);
    // 901 lies outside the SIP status codes (100 to 699), so it is not the number from the
    // registrar's answer.
    EXPECT_EQ(ok->sipCode(), 901);
    // Progress and outcome have to belong to the same session, or the success could be that of
    // another attempt.
    EXPECT_EQ(ok->sessionId(), progress->sessionId());
    EXPECT_TRUE(sip()->isRegistered());
    EXPECT_EQ(sip()->getRegistrationState(), 2);
    EXPECT_TRUE(sip()->isRegisteredByUser());
    EXPECT_EQ(sip()->getDefaultIdentity(), "sip:alice@" + domain());
    EXPECT_EQ(NgnRegistrationSession::count(), 1u);
    // kamailio sends none of the operator's headers: the defaults stay.
    EXPECT_FALSE(sip()->isZavrelServer());
    EXPECT_EQ(sip()->getXTARNID(), "alice");

    // A second call while registered reuses the stack.
    auto stack = sip()->getSipStack();
    ASSERT_EQ(sip()->registerIdentity(), 1);
    EXPECT_EQ(sip()->getSipStack(), stack);

    ASSERT_TRUE(sip()->unRegisterIdentity());
    auto ended = events_.waitFor<NgnRegistrationEventArgs>(
        kNgnRegistrationEventArgs_Name, [](const auto& e) { return e.eventType() == UNREGISTRATION_OK; });
    ASSERT_TRUE(ended);
    EXPECT_FALSE(sip()->isRegistered());
    EXPECT_FALSE(sip()->isRegisteredByUser());
    EXPECT_TRUE(zavrel::test::waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
    // Asked last, so that the events of the sign-out are covered too.
    EXPECT_TRUE(events_.allOnMainThread());
}

// Alice is not signed out before the account changes, so registerIdentity() itself has to deal
// with the registration that is still there.
TEST_F(SipServiceWithKamailio, AnotherAccountSigningInWhileRegisteredIsBoundUnderItsOwnAddress) {
    ASSERT_TRUE(registered()) << kamailio_->output();
    auto stack = sip()->getSipStack();
    sip_test::configureAccount("bob", port_);
    ASSERT_EQ(sip()->registerIdentity(), 1);
    // The counterpart of the reuse in the test above: the same account keeps its stack, another
    // account must get a new one.
    EXPECT_NE(sip()->getSipStack(), stack);
    // The registrar's bindings as its control tool lists them: bob's contact under bob, alice's gone
    // (a refresh of alice's registration put bob's contact under alice's address).
    std::string bindings;
    // The control tool reaches kamailio through the socket in its run directory. Its error output
    // is merged in, so a failing call can be read in the message of the EXPECT.
    const std::string ctl = "kamcmd -s unix:" + kamailio_->dir() + "/run/kamailio_ctl ul.dump 2>&1";
    EXPECT_TRUE(zavrel::test::waitUntil(
        [&] {
            // Each poll starts afresh. Without this, alice's entry from an early dump would stay
            // in the string and the condition could never become true.
            bindings.clear();
            // If the command cannot be started, the string stays empty, bob is not found and the
            // next poll tries again.
            if (FILE* p = ::popen(ctl.c_str(), "r")) {
                char buf[4096];
                while (size_t n = std::fread(buf, 1, sizeof buf, p))
                    bindings.append(buf, n);
                ::pclose(p);
            }
            // Both conditions are tested on the same dump. Alice's absence alone would also hold
            // for an empty dump, so bob must be there. The newline in the pattern ends the name:
            // "AoR: bobby" would not count as bob.
            return bindings.find("AoR: bob\n") != std::string::npos &&
                   bindings.find("AoR: alice\n") == std::string::npos;
        },
        10000))
        << bindings;
    EXPECT_EQ(sip()->getDefaultIdentity(), "sip:bob@" + domain());
}

TEST_F(SipServiceWithKamailio, WrongPasswordEndsTheRegistration) {
    // Replaces the account SetUp configured; only the password differs.
    sip_test::configureAccount("alice", port_, "guess");
    ASSERT_EQ(sip()->registerIdentity(), 1);
    auto failed = events_.waitFor<NgnRegistrationEventArgs>(
        kNgnRegistrationEventArgs_Name, [](const auto& e) { return e.eventType() == REGISTRATION_NOK; });
    ASSERT_TRUE(failed);
    // In digest authentication a 401 is also the ordinary first answer, the challenge. Here it is
    // the code with which the registration ended.
    EXPECT_EQ(failed->sipCode(), 401);
    // rfind with position 0 can match only at the very start: it gives 0 if the text begins with
    // this sentence and npos otherwise. Anything may follow the sentence.
    EXPECT_EQ(NgnSipSession::getRegistrationResult(failed->sipCode(), failed->sipPhrase())
                  .rfind("The username or password is incorrect!", 0),
              0u);
    EXPECT_FALSE(sip()->isRegistered());
    EXPECT_FALSE(sip()->getSipRegSession());

    // Nothing configured: nothing is tried.
    sip_test::configureAccount("", port_);
    // 0 means no attempt was started, unlike the 1 above for an attempt that failed later.
    EXPECT_EQ(sip()->registerIdentity(), 0);
}

TEST_F(SipServiceWithKamailio, MessagesBothWaysWithBaresip) {
    ASSERT_TRUE(registered()) << kamailio_->output();
    std::string error;
    // Bob registers at the same kamailio, so it can find him by the address alice writes to.
    auto baresip = sip_test::startRegisteredBob(domain(), &error);
    ASSERT_TRUE(baresip) << error;

    // The last two bytes are one UTF-8 character, so the message is not plain ASCII.
    auto sent = NgnMessagingSession::sendTextMessageWithSipStack(sip()->getSipStack(), "sip:bob@" + domain(),
                                                                 "alice to bob \xC3\xA9", "text/plain");
    ASSERT_TRUE(sent);
    // The id is taken before the pointer is let go, since the events and the registry check below
    // can be matched only by it.
    const long sentId = sent->getId();
    sent.reset(); // the session keeps itself until its transaction ends
    // Skips the types below MESSAGING_EVENT_SUCCESS and stops at the first one from there on; the
    // EXPECT_EQ after it separates success from the others.
    auto answered = events_.waitFor<NgnMessagingEventArgs>(kNgnMessagingEventArgs_Name, [&](const auto& e) {
        return e.sessionId() == sentId && e.eventType() >= MESSAGING_EVENT_SUCCESS;
    });
    ASSERT_TRUE(answered) << baresip->output();
    EXPECT_EQ(answered->eventType(), MESSAGING_EVENT_SUCCESS);
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return !NgnMessagingSession::hasSessionWithId(sentId); }));

    ASSERT_TRUE(zavrel::test::peers::baresipCommand(baresip->port("ctrl"), "message", "bob to alice"));
    auto incoming = events_.waitFor<NgnMessagingEventArgs>(
        kNgnMessagingEventArgs_Name, [](const auto& e) { return e.eventType() == MESSAGING_EVENT_INCOMING; });
    ASSERT_TRUE(incoming) << baresip->output();
    EXPECT_EQ(text(incoming->payload()), "bob to alice");
    EXPECT_EQ(incoming->getExtraStringWithKey("from"), "sip:bob@" + domain());
    EXPECT_EQ(incoming->getExtraStringWithKey("username"), "bob");
    // Only the start is compared, because parameters such as a charset may follow the type.
    EXPECT_EQ(incoming->getExtraStringWithKey("contentType").rfind("text/plain", 0), 0u);
}

TEST_F(SipServiceWithKamailio, PresenceTraffic) {
    ASSERT_TRUE(registered()) << kamailio_->output();

    // Our own status goes to the realm, whose answer reaches the observers.
    auto transport = makeSipPresenceTransport();
    EXPECT_TRUE(transport->isRegistered());
    EXPECT_EQ(transport->getPreferredIdentity(), "sip:alice@" + domain());
    ASSERT_TRUE(transport->sendStatusOptions("<root><e uid=\"alice\" status=\"1\"/></root>"));
    // Answers to our own OPTIONS and requests from others share one event name; input() tells them
    // apart. False here is the answer, true further down is the request from SIPp.
    auto answer = events_.waitFor<NgnOptionEventArgs>(kNgnOptionEventArgs_Name,
                                                      [](const auto& e) { return !e.input(); });
    ASSERT_TRUE(answer) << kamailio_->output();

    // A status OPTIONS from another user: accepted, body and X-Status reach the presence service.
    const std::string body = "<root><e uid=\"0300\" status=\"1\"/></root>";
    auto options = sippClient(port_, request("OPTIONS", port_, "X-Status: 1\nContent-Type: text/xml\n", body),
                              "  <recv response=\"200\" />\n");
    auto status = events_.waitFor<NgnOptionEventArgs>(kNgnOptionEventArgs_Name,
                                                      [](const auto& e) { return e.input(); });
    ASSERT_TRUE(status);
    EXPECT_EQ(status->xStatus(), "1");
    // The content can be absent, so it is asserted before it is dereferenced.
    ASSERT_TRUE(status->content());
    EXPECT_EQ(text(*status->content()), body);
    EXPECT_TRUE(exitedCleanly(options.get())) << options->output();

    // Signed in elsewhere.
    auto replace = sippClient(port_, request("OPTIONS", port_, "X-Replace: 10.1.1.1\n"),
                              "  <recv response=\"200\" />\n");
    auto replaced = events_.waitFor<NgnRegistrationEventArgs>(
        kNgnRegistrationEventArgs_Name, [](const auto& e) { return e.eventType() == REGISTRATION_REPLACED; });
    ASSERT_TRUE(replaced);
    // Registration events elsewhere carry the id of their session. This one is set off by an
    // incoming OPTIONS and carries 0. The steps after it still need alice to be reachable through
    // the proxy.
    EXPECT_EQ(replaced->sessionId(), 0);
    EXPECT_EQ(replaced->sipCode(), 400);
    EXPECT_TRUE(exitedCleanly(replace.get())) << replace->output();

    // A presence subscription: 200, then a NOTIFY with our PIDF document.
    auto subscribe = sippClient(
        port_, request("SUBSCRIBE", port_, "Event: presence\nExpires: 600\nAccept: application/pidf+xml\n"),
        "  <recv response=\"200\" rrs=\"true\" />\n"
        "  <recv request=\"NOTIFY\"><action><ereg regexp=\"urn:ietf:params:xml:ns:pidf\" search_in=\"body\" "
        "check_it=\"true\" assign_to=\"pidf\" /><ereg regexp=\"Subscription-State: active\" "
        "search_in=\"msg\" "
        "check_it=\"true\" assign_to=\"state\" /></action></recv>\n" +
            zavrel::test::peers::sippReply("SIP/2.0 200 OK"));
    // The scenario's checks on the NOTIFY, the PIDF namespace and the active state, count as well:
    // if one does not match, SIPp's exit code is not 0.
    EXPECT_TRUE(exitedCleanly(subscribe.get())) << subscribe->output();

    // A MESSAGE the engine cannot deliver is refused, not silently dropped.
    auto sms = sippClient(port_, request("MESSAGE", port_, "Content-Type: application/vnd.3gpp.sms\n", "x"),
                          "  <recv response=\"415\" />\n");
    EXPECT_TRUE(exitedCleanly(sms.get())) << sms->output();
    EXPECT_TRUE(events_.allOnMainThread());
}

// Anyone can reach our SIP port: a sign-out ("X-Replace") from another host than the registrar is
// answered and ignored; through the registrar it still signs us out. Over UDP the registrar's port tells
// it apart; over TCP (where the registrar opens connections of its own) its address.
TEST_F(SipServiceWithKamailio, ReplacedOnlyThroughTheRegistrar) {
    // Over TCP the address makes the difference, so that row gives SIPp a second loopback address.
    // The UDP row needs no arguments, as a port of its own is enough there.
    const struct {
        const char* transport;
        std::vector<std::string> intruder; // SIPp's arguments
    } cases[] = {{"udp", {}}, {"tcp", {"-t", "t1", "-i", "127.0.0.2"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transport);
        // Set before registering, so that the registration of this round runs over the transport
        // under test.
        NgnEngine::getInstance()->getConfigurationService()->setStringWithKey("NETWORK_TRANSPORT",
                                                                              c.transport);
        ASSERT_TRUE(registered()) << kamailio_->output();
        char ip[64];
        unsigned ourPort = 0;
        // The direct requests need the port the running stack listens on. The call fills in the
        // address too, but only the port is used.
        ASSERT_EQ(tsip_stack_get_local_ip_n_port(sip()->getSipStack()->getStack()->getHandle(), ip, &ourPort),
                  0);

        // Straight to our port: the replacement, then a status from the same host, both answered.
        auto direct = sippClient(
            (int)ourPort,
            request("OPTIONS", (int)ourPort, "X-Replace: 10.1.1.1\n") + "  <recv response=\"200\" />\n" +
                request("OPTIONS", (int)ourPort, "X-Status: 1\nContent-Type: text/xml\n", "<root/>"),
            "  <recv response=\"200\" />\n", c.intruder);
        // A clean exit means both requests got their 200, so the ignored sign-out was answered and
        // not dropped.
        EXPECT_TRUE(exitedCleanly(direct.get())) << direct->output();
        // Posted in the order they came: once the status is here, a sign-out would be too.
        ASSERT_TRUE(events_.waitFor<NgnOptionEventArgs>(kNgnOptionEventArgs_Name,
                                                        [](const auto& e) { return e.input(); }));
        // The time-out of 0 looks only at what has already arrived. That is enough because the
        // status awaited above was sent after the sign-out.
        EXPECT_FALSE(events_.waitFor<NgnRegistrationEventArgs>(
            kNgnRegistrationEventArgs_Name,
            [](const auto& e) { return e.eventType() == REGISTRATION_REPLACED; }, 0));
        EXPECT_TRUE(sip()->isRegistered());

        // Through the registrar.
        auto relayed = sippClient(port_, request("OPTIONS", port_, "X-Replace: 10.1.1.1\n"),
                                  "  <recv response=\"200\" />\n");
        EXPECT_TRUE(exitedCleanly(relayed.get())) << relayed->output();
        auto replaced =
            events_.waitFor<NgnRegistrationEventArgs>(kNgnRegistrationEventArgs_Name, [](const auto& e) {
                return e.eventType() == REGISTRATION_REPLACED;
            });
        ASSERT_TRUE(replaced);
        EXPECT_EQ(replaced->sipCode(), 400);
        // Each round ends signed out with empty registries, so the next one registers anew with
        // its own transport.
        sip()->unRegisterIdentity();
        ASSERT_TRUE(zavrel::test::waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
    }
}

// The roles are turned round: the engine subscribes, and SIPp accepts the subscription and sends
// the NOTIFY.
TEST_F(SipServiceWithKamailio, OwnSubscriptionReceivesNotify) {
    ASSERT_TRUE(registered()) << kamailio_->output();
    const std::string pidf =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><presence xmlns=\"urn:ietf:params:xml:ns:pidf\" "
        "entity=\"sip:bob@sipp.test\"><tuple "
        "id=\"t1\"><status><basic>open</basic></status></tuple></presence>";
    // The NOTIFY must belong to the dialog the SUBSCRIBE opened. The From header is therefore
    // stored and returned as To, with the engine's tag in it, and the Call-ID is kept. rrs stores
    // the recorded route, which [routes] writes into the NOTIFY so that it travels back the same
    // way.
    const std::string steps =
        "  <recv request=\"SUBSCRIBE\" rrs=\"true\"><action><ereg regexp=\".*\" search_in=\"hdr\" "
        "header=\"From:\" "
        "assign_to=\"subscriber\" /></action></recv>\n" +
        zavrel::test::peers::sippReply("SIP/2.0 200 OK",
                                       "Contact: <sip:bob@[local_ip]:[local_port]>\nExpires: 600\n") +
        "  <send><![CDATA[\nNOTIFY [next_url] SIP/2.0\nVia: SIP/2.0/[transport] "
        "[local_ip]:[local_port];branch=[branch]\n"
        "From: <sip:bob@sipp.test>;tag=[pid]z[call_number]\nTo: [$subscriber]\nCall-ID: [call_id]\nCSeq: 1 "
        "NOTIFY\n"
        "[routes]\nContact: <sip:bob@[local_ip]:[local_port]>\nMax-Forwards: 70\nEvent: presence\n"
        "Subscription-State: active;expires=600\nContent-Type: application/pidf+xml\nContent-Length: "
        "[len]\n\n" +
        pidf + "]]></send>\n  <recv response=\"200\" />\n";
    // With no remote address SIPp waits for a call instead of placing one.
    auto options = zavrel::test::peers::sipp("", zavrel::test::peers::sippScenario(steps), "", {"-m", "1"});
    std::string error;
    auto notifier = PeerProcess::start(options, &error);
    ASSERT_TRUE(notifier) << error;

    auto subscription = NgnSubscriptionSession::createOutgoingSessionWithStack(
        sip()->getSipStack(), "sip:bob@127.0.0.1:" + std::to_string(notifier->port()));
    ASSERT_TRUE(subscription);
    EXPECT_EQ(subscription->getEventPackage(), EventPackage_Presence);
    ASSERT_TRUE(subscription->subscribe());
    const long id = subscription->getId();
    auto notify = events_.waitFor<NgnSubscriptionEventArgs>(
        kNgnSubscriptionEventArgs_Name, [](const auto& e) { return e.eventType() == INCOMING_NOTIFY; });
    ASSERT_TRUE(notify) << notifier->output();
    EXPECT_EQ(notify->sessionId(), id);
    EXPECT_EQ(notify->eventPackage(), EventPackage_Presence);
    EXPECT_EQ(notify->contentType(), "application/pidf+xml");
    ASSERT_TRUE(notify->content());
    // Compares the whole document, so any change to the body on its way to the observer fails
    // here.
    EXPECT_EQ(text(*notify->content()), pidf);
    EXPECT_TRUE(events_.waitFor<NgnSubscriptionEventArgs>(
        kNgnSubscriptionEventArgs_Name, [&](const auto& e) { return e.eventType() == SUBSCRIPTION_OK; }));
    // The scenario's last step waits for a 200, so a clean exit also shows that the engine
    // answered the NOTIFY.
    EXPECT_TRUE(exitedCleanly(notifier.get())) << notifier->output();
}

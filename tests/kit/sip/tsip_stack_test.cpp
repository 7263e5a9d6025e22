/*
 * Runs real SIP stacks over loopback sockets and checks both what goes over the wire and what each
 * application is told about it. In the paired tests one stack sends a request to its outbound
 * proxy, which is the other stack, and a reaction installed on the receiving log answers from
 * inside the stack's callback. The logs record events on the stacks' side while the test thread
 * waits for them by type, subtype, code or session, so a reaction has to be in place before the
 * request it should answer is sent. The later tests leave the pair and cover server lookup,
 * settings, stopping, reference counts and raw malformed datagrams. Sessions and stacks are
 * reference counted, and several tests depend on exactly when a reference is dropped.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "kit/net/tnet_utils.h"
#include "kit/sip/tsip.h"
#include "tests/kit/net/fake_dns_server.h"
#include "tests/kit/net/tls_test_certs.h"
#include "tests/kit/sip/sip_test_util.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/peer_process.h"
#include "tests/support/test_home.h"

using namespace sip_test;

namespace {

// Two stacks on loopback, each the other's outbound proxy.
struct pair_fixture {
    // Declared before the stacks, so the logs are destroyed after them. Each stack holds a raw
    // pointer to its log as user data and may still report events while it is being stopped or
    // released.
    event_log log_a, log_b;
    tsip_ref<tsip_stack_t> a, b;
    int port_a = 0, port_b = 0;

    // Returns false if either stack could not be created or started. Success does not mean that
    // the started event has been delivered yet, so a test that cares waits for code 950 itself.
    bool start(const char* transport, const std::string& ca = "", const std::string& cert = "",
               const std::string& key = "") {
        // TCP and TLS both listen on a stream socket, so anything but "udp" asks for a free TCP
        // port.
        zavrel::test::PortKind kind =
            strcmp(transport, "udp") == 0 ? zavrel::test::PortKind::Udp : zavrel::test::PortKind::Tcp;
        // Both numbers are chosen before either stack exists, because each stack needs the other's
        // port for its proxy setting at creation.
        port_a = zavrel::test::freeLoopbackPort(kind);
        port_b = zavrel::test::freeLoopbackPort(kind);
        // The two calls may return the same number, since nothing is holding the first port when
        // the second is picked. Sharing it would make the second stack fail to bind, or make a
        // stack its own proxy.
        while (port_b == port_a)
            port_b = zavrel::test::freeLoopbackPort(kind);
        a.reset(tsip_stack_create(&event_log::callback, "sip:127.0.0.1", "alice", "sip:alice@127.0.0.1",
                                  TSIP_STACK_SET_USERDATA(&log_a), TSIP_STACK_SET_LOCAL_IP("127.0.0.1"),
                                  TSIP_STACK_SET_LOCAL_PORT(port_a),
                                  TSIP_STACK_SET_PROXY_CSCF("127.0.0.1", port_b, transport, "ipv4"),
                                  TSIP_STACK_SET_TLS_CERTS(ca.c_str(), cert.c_str(), key.c_str()),
                                  TSIP_STACK_SET_NULL()));
        b.reset(tsip_stack_create(&event_log::callback, "sip:127.0.0.1", "bob", "sip:bob@127.0.0.1",
                                  TSIP_STACK_SET_USERDATA(&log_b), TSIP_STACK_SET_LOCAL_IP("127.0.0.1"),
                                  TSIP_STACK_SET_LOCAL_PORT(port_b),
                                  TSIP_STACK_SET_PROXY_CSCF("127.0.0.1", port_a, transport, "ipv4"),
                                  TSIP_STACK_SET_TLS_CERTS(ca.c_str(), cert.c_str(), key.c_str()),
                                  TSIP_STACK_SET_NULL()));
        // The chain stops at the first failure: if a does not start, b is not started either. The
        // destructor copes with a half-built pair.
        return a && b && tsip_stack_start(a.get()) == 0 && tsip_stack_start(b.get()) == 0;
    }
    // Stops both stacks before the members are destroyed, so that neither is still running when
    // the other is released. The null checks cover a stack whose creation failed, or a start that
    // was not reached. A session declared in a test after the fixture is released before this
    // runs.
    ~pair_fixture() {
        if (a) tsip_stack_stop(a.get());
        if (b) tsip_stack_stop(b.get());
    }
};

// Accepts incoming requests of the given event type, taking ownership of their sessions.
void accept_incoming(event_log& log, tsip_event_type_t type, int subtype, short code = 200,
                     const char* phrase = "OK", const char* payload = nullptr) {
    // The lambda copies its arguments, but for phrase and payload that means only the pointers.
    // The text they point to must live as long as the reaction is installed, which string literals
    // do. The reaction stays until another one replaces it.
    log.set_react([=](const tsip_event_t* e) {
        if (e->type != type || e->subtype != subtype) return;
        tsip_ssession_t* ss = e->ss;
        // An incoming session belongs to the stack until the application takes it, and the answer
        // below is sent on the taken session. A failed ASSERT here leaves only the lambda, not the
        // test.
        ASSERT_EQ(0, tsip_ssession_take_ownership(ss));
        EXPECT_NE(0, tsip_ssession_take_ownership(ss)); // once only
        // Codes below 300 go out through accept, the rest through reject: 202 is accepted and 486
        // rejected. The payload length is computed only for a non-null payload, because strlen
        // must not be given null.
        if (code < 300)
            tsip_api_common_accept(
                ss, TSIP_ACTION_SET_RESP_LINE(code, phrase), TSIP_ACTION_SET_HEADER("X-Status", "busy"),
                TSIP_ACTION_SET_PAYLOAD(payload, payload ? strlen(payload) : 0), TSIP_ACTION_SET_NULL());
        else
            tsip_api_common_reject(ss, TSIP_ACTION_SET_RESP_LINE(code, phrase), TSIP_ACTION_SET_NULL());
        tsk_object_unref(ss); // the reference ownership gave us
    });
}

// The parameter is the transport name handed to pair_fixture::start, so a test body must not rely
// on anything specific to datagrams or streams.
class SipStackPair : public ::testing::TestWithParam<const char*> {};

TEST_P(SipStackPair, MessageBothWaysWithApplicationReplies) {
    pair_fixture f;
    ASSERT_TRUE(f.start(GetParam()));
    // Waits until alice's stack has reported that it started, which shows that stack events reach
    // the log before any request is sent.
    ASSERT_EQ(950, f.log_a.wait_for(tsip_event_stack, 950).code);
    accept_incoming(f.log_b, tsip_event_message, tsip_i_message, 202, "Accepted");

    tsip_ref<tsip_ssession_t> ss(tsip_ssession_create(
        f.a.get(), TSIP_SSESSION_SET_TO_STR("sip:bob@127.0.0.1"),
        TSIP_SSESSION_SET_HEADER("Content-Type", "text/plain"), TSIP_SSESSION_SET_NULL()));
    ASSERT_TRUE(ss);
    // The last two bytes are one accented letter in UTF-8, so the text has 7 characters but strlen
    // gives 8. The comparison below fails if the body is cut by characters or re-encoded on the
    // way.
    const char text[] = "hello \xc3\xa9";
    ASSERT_EQ(0, tsip_api_message_send_message(ss.get(), TSIP_ACTION_SET_PAYLOAD(text, strlen(text)),
                                               TSIP_ACTION_SET_NULL()));
    // The returned event is checked for a message before anything reads through it, since a wait
    // that finds nothing has no message to offer. The content type was set on the session, not on
    // the action, so finding it here shows that session headers reach the request.
    auto in = f.log_b.wait_for(
        [](const recorded_event& e) { return e.type == tsip_event_message && e.subtype == tsip_i_message; });
    ASSERT_TRUE(in.message) << "no MESSAGE arrived";
    EXPECT_EQ(text, in.message->content);
    EXPECT_STREQ("text/plain", tsip_message_get_content_type(in.message.get()));
    EXPECT_EQ("alice", in.message->From->uri->user_name);

    auto answer = f.log_a.wait_for(
        [](const recorded_event& e) { return e.type == tsip_event_message && e.subtype == tsip_ao_message; });
    EXPECT_EQ(202, answer.code);
    EXPECT_EQ("Accepted", answer.phrase);
    // The terminated event carries the final response that ended the dialog, so its status is the
    // same 202 that the answer event reported.
    auto ended = f.log_a.wait_for(tsip_event_dialog, 903);
    ASSERT_TRUE(ended.message);
    EXPECT_EQ(202, ended.message->status_code);
    // The dialog events of the sending session: connecting then terminated.
    EXPECT_EQ(1u, f.log_a.count([&](const recorded_event& e) {
        return e.type == tsip_event_dialog && e.code == 900 && e.session_id == tsip_ssession_get_id(ss.get());
    }));

    // And back, refused by the application.
    accept_incoming(f.log_a, tsip_event_message, tsip_i_message, 486, "Busy Here");
    tsip_ref<tsip_ssession_t> back(tsip_ssession_create(
        f.b.get(), TSIP_SSESSION_SET_TO_STR("sip:alice@127.0.0.1"), TSIP_SSESSION_SET_NULL()));
    // This time the content type is given with the action instead of the session. Sending still
    // returns 0: a refusal by the far side arrives later as an answer event with code 486.
    ASSERT_EQ(0, tsip_api_message_send_message(back.get(), TSIP_ACTION_SET_PAYLOAD("x", 1),
                                               TSIP_ACTION_SET_HEADER("Content-Type", "text/plain"),
                                               TSIP_ACTION_SET_NULL()));
    auto refused = f.log_b.wait_for(
        [](const recorded_event& e) { return e.type == tsip_event_message && e.subtype == tsip_ao_message; });
    EXPECT_EQ(486, refused.code);
}

// No reaction is set on bob's log, so nobody takes ownership of the incoming session. The stack
// still reports the request to the application, and then answers 200 on its own.
TEST_P(SipStackPair, OptionsWithoutTakerAreAnsweredByTheStack) {
    pair_fixture f;
    ASSERT_TRUE(f.start(GetParam()));
    // Without a remote party OPTIONS goes to the realm, from and to the user's own identity.
    tsip_ref<tsip_ssession_t> ss(tsip_ssession_create(f.a.get(), TSIP_SSESSION_SET_NULL()));
    ASSERT_EQ(0, tsip_api_options_send_options(ss.get(), TSIP_ACTION_SET_HEADER("X-Status", "online"),
                                               TSIP_ACTION_SET_NULL()));
    auto in = f.log_b.wait_for(
        [](const recorded_event& e) { return e.type == tsip_event_options && e.subtype == tsip_i_options; });
    ASSERT_TRUE(in.message);
    EXPECT_EQ("online", header_value(in.message.get(), "X-Status"));
    EXPECT_EQ("alice", in.message->To->uri->user_name);
    EXPECT_EQ("127.0.0.1", in.message->uri->host);
    auto answer = f.log_a.wait_for(
        [](const recorded_event& e) { return e.type == tsip_event_options && e.subtype == tsip_ao_options; });
    EXPECT_EQ(200, answer.code);
    ASSERT_TRUE(answer.message);
    EXPECT_NE("<none>", header_value(answer.message.get(), "Allow"));
}

TEST_P(SipStackPair, SubscribeNotifyBothSides) {
    pair_fixture f;
    ASSERT_TRUE(f.start(GetParam()));
    // Bob is the notifier: he accepts and sends his presence.
    f.log_b.set_react([](const tsip_event_t* e) {
        if (e->type == tsip_event_subscribe && e->subtype == tsip_i_subscribe &&
            tsip_ssession_take_ownership(e->ss) == 0) {
            EXPECT_EQ(0, tsip_api_common_accept(e->ss, TSIP_ACTION_SET_NULL()));
            const char body[] = "<presence/>";
            EXPECT_EQ(0, tsip_api_subscribe_send_notify(
                             e->ss, TSIP_ACTION_SET_PAYLOAD(body, strlen(body)),
                             TSIP_ACTION_SET_HEADER("Content-Type", "application/pidf+xml"),
                             TSIP_ACTION_SET_NULL()));
            // Gives back the reference that ownership brought. The subscription outlives it: bob's
            // dialog ends only after alice unsubscribes, as the last check of this test expects.
            tsk_object_unref(e->ss);
        }
    });
    tsip_ref<tsip_ssession_t> ss(
        tsip_ssession_create(f.a.get(), TSIP_SSESSION_SET_TO_STR("sip:bob@127.0.0.1"),
                             TSIP_SSESSION_SET_HEADER("Event", "presence"),
                             TSIP_SSESSION_SET_HEADER("Accept", "application/pidf+xml"),
                             TSIP_SSESSION_SET_EXPIRES(300), TSIP_SSESSION_SET_NULL()));
    ASSERT_EQ(0, tsip_api_subscribe_send_subscribe(ss.get(), TSIP_ACTION_SET_NULL()));
    auto notify = f.log_a.wait_for(
        [](const recorded_event& e) { return e.type == tsip_event_subscribe && e.subtype == tsip_i_notify; });
    ASSERT_TRUE(notify.message) << "no NOTIFY";
    EXPECT_EQ("<presence/>", notify.message->content);
    EXPECT_EQ("presence", header_value(notify.message.get(), "Event"));
    // A result of 0 means that the header starts with this text; if it were missing, find would
    // return npos and the check would fail. The number of seconds behind it is left open, although
    // 300 were requested.
    EXPECT_EQ(0u, header_value(notify.message.get(), "Subscription-State").find("active;expires="));
    // The NOTIFY must be reported on the session that sent the SUBSCRIBE, not on a new incoming
    // one, or the application could not tell which subscription it belongs to.
    EXPECT_EQ(tsip_ssession_get_id(ss.get()), notify.session_id);
    EXPECT_EQ(901, f.log_a.wait_for(tsip_event_dialog, 901).code);
    // Unsubscribing ends both sides.
    ASSERT_EQ(0, tsip_api_subscribe_send_unsubscribe(ss.get(), TSIP_ACTION_SET_NULL()));
    EXPECT_EQ(903, f.log_a
                       .wait_for([&](const recorded_event& e) {
                           return e.type == tsip_event_dialog && e.code == 903 &&
                                  e.session_id == tsip_ssession_get_id(ss.get());
                       })
                       .code);
    EXPECT_EQ(903, f.log_b.wait_for(tsip_event_dialog, 903).code);
}

TEST_P(SipStackPair, PublishAndInfo) {
    pair_fixture f;
    ASSERT_TRUE(f.start(GetParam()));
    // The subtype is not checked, so one reaction answers the PUBLISH, its later removal and the
    // INFO. The entity tag it hands out is what alice's stack has to remember for the removal.
    f.log_b.set_react([](const tsip_event_t* e) {
        if ((e->type == tsip_event_publish || e->type == tsip_event_info) &&
            tsip_ssession_take_ownership(e->ss) == 0) {
            tsip_api_common_accept(e->ss, TSIP_ACTION_SET_HEADER("SIP-ETag", "etag-1"),
                                   TSIP_ACTION_SET_HEADER("Expires", "60"), TSIP_ACTION_SET_NULL());
            tsk_object_unref(e->ss);
        }
    });
    // The request is addressed to alice herself, yet bob receives it, because the outbound proxy
    // and not the To address decides where it is sent.
    tsip_ref<tsip_ssession_t> pub(tsip_ssession_create(
        f.a.get(), TSIP_SSESSION_SET_TO_STR("sip:alice@127.0.0.1"),
        TSIP_SSESSION_SET_HEADER("Event", "presence"),
        TSIP_SSESSION_SET_HEADER("Content-Type", "application/pidf+xml"), TSIP_SSESSION_SET_NULL()));
    ASSERT_EQ(0, tsip_api_publish_send_publish(pub.get(), TSIP_ACTION_SET_PAYLOAD("<p/>", 4),
                                               TSIP_ACTION_SET_NULL()));
    // The answer has to arrive before unpublishing, since it carries the tag that the removal must
    // repeat.
    auto published = f.log_a.wait_for(
        [](const recorded_event& e) { return e.type == tsip_event_publish && e.subtype == tsip_ao_publish; });
    EXPECT_EQ(200, published.code);
    auto in = f.log_b.wait_for([](const recorded_event& e) { return e.type == tsip_event_publish; });
    ASSERT_TRUE(in.message);
    EXPECT_EQ("<p/>", in.message->content);
    ASSERT_EQ(0, tsip_api_publish_send_unpublish(pub.get(), TSIP_ACTION_SET_NULL()));
    // The first PUBLISH is in this log too, so the type alone could match the wrong event. Only
    // the removal carries SIP-If-Match with the tag etag-1, and its expiry of 0 is what withdraws
    // the published state.
    auto removed = f.log_b.wait_for([](const recorded_event& e) {
        return e.type == tsip_event_publish && e.message &&
               header_value(e.message.get(), "SIP-If-Match") == "etag-1";
    });
    ASSERT_TRUE(removed.message);
    EXPECT_EQ(0, tsip_message_get_expires(removed.message.get()));

    tsip_ref<tsip_ssession_t> info(tsip_ssession_create(
        f.a.get(), TSIP_SSESSION_SET_TO_STR("sip:bob@127.0.0.1"), TSIP_SSESSION_SET_NULL()));
    ASSERT_EQ(0,
              tsip_api_info_send_info(info.get(), TSIP_ACTION_SET_PAYLOAD("x", 1),
                                      TSIP_ACTION_SET_HEADER("Content-Type", "application/media_control+xml"),
                                      TSIP_ACTION_SET_NULL()));
    EXPECT_EQ(200, f.log_a
                       .wait_for([](const recorded_event& e) {
                           return e.type == tsip_event_info && e.subtype == tsip_ao_info;
                       })
                       .code);
}

// Runs the four tests above once for each transport, eight runs in all. TLS has a test of its own
// because it needs certificates.
INSTANTIATE_TEST_SUITE_P(Transports, SipStackPair, ::testing::Values("udp", "tcp"));

TEST(SipStack, TlsChecksTheServerCertificate) {
    const std::string dir = zavrel::test::makeTempDir("tls");
    kitnet_test::TestCert good, wrong_name;
    ASSERT_TRUE(kitnet_test::makeTestCert(dir, "good", "IP:127.0.0.1,DNS:localhost", &good));
    ASSERT_TRUE(kitnet_test::makeTestCert(dir, "wrong", "DNS:elsewhere.example", &wrong_name));
    {
        pair_fixture f;
        // The same certificate file serves as the trusted CA and as the stack's own certificate,
        // in this block and in the next. Trust is therefore equal in both, and only the name in
        // the certificate differs.
        ASSERT_TRUE(f.start("tls", good.cert, good.cert, good.key));
        accept_incoming(f.log_b, tsip_event_message, tsip_i_message);
        tsip_ref<tsip_ssession_t> ss(tsip_ssession_create(
            f.a.get(), TSIP_SSESSION_SET_TO_STR("sip:bob@127.0.0.1"), TSIP_SSESSION_SET_NULL()));
        ASSERT_EQ(0, tsip_api_message_send_message(ss.get(), TSIP_ACTION_SET_PAYLOAD("tls", 3),
                                                   TSIP_ACTION_SET_NULL()));
        EXPECT_EQ(200, f.log_a
                           .wait_for([](const recorded_event& e) {
                               return e.type == tsip_event_message && e.subtype == tsip_ao_message;
                           })
                           .code);
    }
    {
        // The server's certificate does not name 127.0.0.1: no connection, and the session says so.
        pair_fixture f;
        // Starting succeeds even with the wrong name, because the certificate is judged when a
        // connection is made, which first happens on sending.
        ASSERT_TRUE(f.start("tls", wrong_name.cert, wrong_name.cert, wrong_name.key));
        tsip_ref<tsip_ssession_t> ss(tsip_ssession_create(
            f.a.get(), TSIP_SSESSION_SET_TO_STR("sip:bob@127.0.0.1"), TSIP_SSESSION_SET_NULL()));
        int ret = tsip_api_message_send_message(ss.get(), TSIP_ACTION_SET_PAYLOAD("tls", 3),
                                                TSIP_ACTION_SET_NULL());
        // A failed connection shows up twice: as a non-zero result of the send, and as a
        // terminated event without a message, since no response was ever received.
        EXPECT_NE(0, ret);
        auto ended = f.log_a.wait_for(tsip_event_dialog, 903);
        EXPECT_EQ(903, ended.code);
        EXPECT_FALSE(ended.message);
        EXPECT_EQ(0u, f.log_b.count([](const recorded_event& e) { return e.type == tsip_event_message; }));
    }
}

// A stack with the given proxy settings that sends one OPTIONS to a second stack listening on `port`.
void options_reach_peer(const char* local_ip, const char* proxy_host, int proxy_port, const char* version,
                        int port, const char* dns_server, bool naptr) {
    // The logs come before the stacks here as well, so they outlive them on an early return. A
    // failed ASSERT in this helper returns to the calling test, which then carries on.
    event_log log_a, log_b;
    // This stack only answers, so its own proxy setting is not used for a request and nothing
    // needs to listen on that port.
    tsip_ref<tsip_stack_t> b(tsip_stack_create(
        &event_log::callback, "sip:zavrel.test", "bob", "sip:bob@zavrel.test",
        TSIP_STACK_SET_USERDATA(&log_b), TSIP_STACK_SET_LOCAL_IP(local_ip), TSIP_STACK_SET_LOCAL_PORT(port),
        TSIP_STACK_SET_PROXY_CSCF(local_ip, 5060, "udp", version), TSIP_STACK_SET_NULL()));
    tsip_ref<tsip_stack_t> a(
        tsip_stack_create(&event_log::callback, "sip:zavrel.test", "alice", "sip:alice@zavrel.test",
                          TSIP_STACK_SET_USERDATA(&log_a), TSIP_STACK_SET_LOCAL_IP(local_ip),
                          TSIP_STACK_SET_PROXY_CSCF(proxy_host, proxy_port, "udp", version),
                          TSIP_STACK_SET_DISCOVERY_NAPTR(naptr), TSIP_STACK_SET_NULL()));
    ASSERT_TRUE(a && b);
    // The DNS server is set after creation but before the start, so it is in place when the
    // proxy's name has to be resolved. Null leaves the setting untouched, for callers that pass a
    // literal address.
    if (dns_server) {
        ASSERT_EQ(0, tsip_stack_set(a.get(), TSIP_STACK_SET_DNS_SERVER(dns_server), TSIP_STACK_SET_NULL()));
    }
    // The receiver starts first, so that it is already listening when the OPTIONS arrives.
    ASSERT_EQ(0, tsip_stack_start(b.get()));
    ASSERT_EQ(0, tsip_stack_start(a.get()));
    tsip_ref<tsip_ssession_t> ss(tsip_ssession_create(
        a.get(), TSIP_SSESSION_SET_TO_STR("sip:bob@zavrel.test"), TSIP_SSESSION_SET_NULL()));
    ASSERT_EQ(0, tsip_api_options_send_options(ss.get(), TSIP_ACTION_SET_NULL()));
    EXPECT_EQ(200, log_a
                       .wait_for([](const recorded_event& e) {
                           return e.type == tsip_event_options && e.subtype == tsip_ao_options;
                       })
                       .code);
    auto in = log_b.wait_for([](const recorded_event& e) { return e.type == tsip_event_options; });
    ASSERT_TRUE(in.message);
    // The topmost Via must name the sender's own address. For IPv6 the expected host is ::1
    // without the brackets it has on the wire.
    EXPECT_EQ(local_ip, in.message->firstVia->host);
    tsip_stack_stop(a.get());
    tsip_stack_stop(b.get());
}

TEST(SipStack, ServerLocationThroughNaptrAndSrv) {
    int port = zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Udp);
    using dns = kitnet_test::FakeDnsServer;
    // The records form a chain: zavrel.test leads to _sip._udp.zavrel.test, that to
    // sip1.zavrel.test with the port, and that to 127.0.0.1.
    dns server({dns::naptr("zavrel.test", 10, 10, "s", "SIP+D2U", "", "_sip._udp.zavrel.test"),
                dns::srv("_sip._udp.zavrel.test", 0, 0, (uint16_t)port, "sip1.zavrel.test"),
                dns::a("sip1.zavrel.test", "127.0.0.1")});
    // The proxy port is 0, so the port has to come from the SRV record; if that step were skipped,
    // the request could not reach the second stack.
    options_reach_peer("127.0.0.1", "zavrel.test", 0, "ipv4", port, server.address().c_str(), true);
    // At least one query for each of the three steps. A higher count is accepted, as a resolver
    // may ask again or ask for more.
    EXPECT_GE(server.queries(), 3);
}

TEST(SipStack, Ipv6Loopback) {
    int fd = socket(AF_INET6, SOCK_DGRAM, 0);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_addr = in6addr_loopback;
    // Binding to ::1 is the real test for IPv6, because a socket can often be created on a machine
    // that has no such address. Port 0 lets the system choose a free one.
    bool have_v6 = fd >= 0 && bind(fd, (sockaddr*)&any, sizeof(any)) == 0;
    socklen_t len = sizeof(any);
    if (have_v6) getsockname(fd, (sockaddr*)&any, &len);
    // The probe is closed before the skip and before the stack starts, since the second stack has
    // to bind the very port that was just found.
    if (fd >= 0) close(fd);
    if (!have_v6) GTEST_SKIP() << "no IPv6 loopback on this machine";
    int port = ntohs(any.sin6_port);
    options_reach_peer("::1", "::1", port, "ipv6", port, nullptr, false);
}

TEST(SipStack, SettingsAndLifecycle) {
    event_log log;
    // The realm is given here without the "sip:" prefix that the other tests use, and creation is
    // expected to accept it.
    tsip_ref<tsip_stack_t> stack(tsip_stack_create(&event_log::callback, "zavrel.test", "alice",
                                                   "sip:alice@zavrel.test", TSIP_STACK_SET_USERDATA(&log),
                                                   TSIP_STACK_SET_NULL()));
    ASSERT_TRUE(stack);
    // Every setting of the call interface is accepted; what this stack cannot do is only logged.
    EXPECT_EQ(0, tsip_stack_set(
                     stack.get(), TSIP_STACK_SET_PASSWORD("secret"), TSIP_STACK_SET_IMS_AKA_AMF(0xFFFF),
                     TSIP_STACK_SET_IMS_AKA_OPERATOR_ID("op"), TSIP_STACK_SET_EARLY_IMS(1),
                     TSIP_STACK_SET_HEADER("User-Agent", "zavrel/1"), TSIP_STACK_UNSET_HEADER("User-Agent"),
                     TSIP_STACK_SET_DNS_SERVER("127.0.0.1"), TSIP_STACK_SET_DISCOVERY_NAPTR(0),
                     TSIP_STACK_SET_AOR("127.0.0.1", 5060), TSIP_STACK_SET_SIGCOMP(8192, 64000, 64, 1),
                     TSIP_STACK_SET_SIGCOMP_NEW_COMPARTMENT("urn:uuid:1"),
                     TSIP_STACK_SET_STUN_SERVER("127.0.0.1", 3478), TSIP_STACK_SET_STUN_CRED("u", "p"),
                     TSIP_STACK_SET_TLS_CERTS("", "", ""), TSIP_STACK_SET_IPSEC(1), TSIP_STACK_SET_NULL()));
    // An invalid value makes the whole call return non-zero. After these two refusals the
    // preferred identity must still be alice.
    EXPECT_NE(0, tsip_stack_set(stack.get(), TSIP_STACK_SET_IMPU("not a uri"), TSIP_STACK_SET_NULL()));
    EXPECT_NE(0, tsip_stack_set(stack.get(), TSIP_STACK_SET_PROXY_CSCF("127.0.0.1", 5060, "sctp", "ipv4"),
                                TSIP_STACK_SET_NULL()));
    // The caller receives a reference of its own and has to release it, as is done below.
    tsip_uri_t* id = tsip_stack_get_preferred_id(stack.get());
    ASSERT_TRUE(id);
    EXPECT_EQ("alice", id->user_name);
    tsk_object_unref(id);
    // A session cannot send before the stack runs.
    tsip_ref<tsip_ssession_t> ss(tsip_ssession_create(stack.get(), TSIP_SSESSION_SET_NULL()));
    // The exact value matters: -2 marks a stack that is not running, while the unusable address
    // below gives -1.
    EXPECT_EQ(-2, tsip_api_message_send_message(ss.get(), TSIP_ACTION_SET_NULL()));
    EXPECT_NE(0, tsip_ssession_take_ownership(ss.get())); // made by the application: already owned
    EXPECT_EQ(-1,
              tsip_ssession_set(ss.get(), TSIP_SSESSION_SET_TO_STR("::nonsense"), TSIP_SSESSION_SET_NULL()));

    // Stopped from inside its own callback.
    int port = zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Udp);
    // The stack is its own proxy here. That does no harm, because this part sends no request and
    // only needs settings with which the stack can start.
    ASSERT_EQ(0, tsip_stack_set(
                     stack.get(), TSIP_STACK_SET_LOCAL_IP("127.0.0.1"), TSIP_STACK_SET_LOCAL_PORT(port),
                     TSIP_STACK_SET_PROXY_CSCF("127.0.0.1", port, "udp", "ipv4"), TSIP_STACK_SET_NULL()));
    // A plain pointer, so that the reaction does not add a reference and keep the stack alive.
    tsip_stack_t* raw = stack.get();
    // The stop is called on the thread that delivers events, so it must not wait for that same
    // thread to finish, or it would hang.
    log.set_react([raw](const tsip_event_t* e) {
        if (e->type == tsip_event_stack && e->code == 950) {
            EXPECT_EQ(0, tsip_stack_stop(raw));
        }
    });
    ASSERT_EQ(0, tsip_stack_start(stack.get()));
    EXPECT_EQ(951, log.wait_for(tsip_event_stack, 951).code);
    // Without this the second start would be stopped by the same reaction as soon as it reported
    // 950, and the check that the stack is running could fail.
    log.set_react(nullptr);
    // And started again.
    ASSERT_EQ(0, tsip_stack_start(stack.get()));
    EXPECT_TRUE(tsip_stack_is_started(stack.get()));
    EXPECT_EQ(0, tsip_stack_stop(stack.get()));
}

// An application that lets go of a running stack without stopping it: the release stops it, the stop
// is still reported, and the stack is destroyed once. Released while one of its callbacks runs, the
// stack ends on its own event thread when that callback returns.
// A MESSAGE nobody answers while the stack stops: its dialog ends with the stack and lets go of its
// session, so that the session, the dialog, the request's transaction and the stack itself can all go.
TEST(SipStack, AnUnansweredMessageEndsWithTheStackAndHoldsNothing) {
    event_log log;
    const int silent = zavrel::test::bindLoopback(SOCK_DGRAM, 0); // a proxy that never answers
    ASSERT_GE(silent, 0);
    const int proxyPort = zavrel::test::boundPort(silent);
    const int port = zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Udp);
    // Plain pointers instead of tsip_ref, so that each release happens at a chosen point and the
    // reference count at the end can be exact.
    tsip_stack_t* stack = tsip_stack_create(
        &event_log::callback, "sip:127.0.0.1", "alice", "sip:alice@127.0.0.1", TSIP_STACK_SET_USERDATA(&log),
        TSIP_STACK_SET_LOCAL_IP("127.0.0.1"), TSIP_STACK_SET_LOCAL_PORT(port),
        TSIP_STACK_SET_PROXY_CSCF("127.0.0.1", proxyPort, "udp", "ipv4"), TSIP_STACK_SET_NULL());
    ASSERT_TRUE(stack);
    ASSERT_EQ(0, tsip_stack_start(stack));
    ASSERT_EQ(950, log.wait_for(tsip_event_stack, 950).code);
    tsip_ssession_t* ss =
        tsip_ssession_create(stack, TSIP_SSESSION_SET_TO_STR("sip:bob@127.0.0.1"), TSIP_SSESSION_SET_NULL());
    ASSERT_TRUE(ss);
    // The id is read now because the session may not be used after its reference is dropped below,
    // while the events are still matched by it.
    const uint64_t id = tsip_ssession_get_id(ss);
    ASSERT_EQ(0, tsip_api_message_send_message(ss, TSIP_ACTION_SET_PAYLOAD("hello?", 6),
                                               TSIP_ACTION_SET_HEADER("Content-Type", "text/plain"),
                                               TSIP_ACTION_SET_NULL()));
    char buffer[2048];
    // Blocks until the request has really left, so the stop below meets a transaction that is
    // waiting for an answer and not one still to be sent.
    ASSERT_GT(recv(silent, buffer, sizeof buffer, 0), 0) << "the MESSAGE went out";
    // The application lets go while the request is pending. The dialog has to keep the session
    // alive by itself until it ends.
    tsk_object_unref(TSK_OBJECT(ss));

    ASSERT_EQ(0, tsip_stack_stop(stack));
    const auto ended = [id](const recorded_event& e) {
        return e.type == tsip_event_dialog && e.code == tsip_event_code_dialog_terminated &&
               e.session_id == id;
    };
    EXPECT_EQ(tsip_event_code_dialog_terminated, log.wait_for(ended, 5000).code);
    // Nothing of the request holds the stack any more: ours is its last reference (the recorded events
    // hold the session too).
    log.clear();
    // A count of 2 or more would mean that a session, dialog or transaction still refers to the
    // stack, which would then survive the release below.
    EXPECT_EQ(1, tsk_object_get_refcount(TSK_OBJECT(stack)));
    tsk_object_unref(TSK_OBJECT(stack));
    close(silent);
}

TEST(SipStack, ARunningStackReleasedWithoutAStopStopsOnce) {
    for (const bool duringCallback : {false, true}) {
        SCOPED_TRACE(duringCallback ? "released during a callback" : "released between callbacks");
        event_log log;
        std::promise<void> inCallback, released;
        // A shared_future can be copied, a plain future cannot, and the reaction captures it by
        // value so that the lambda as a whole stays copyable.
        std::shared_future<void> releasedSeen = released.get_future().share();
        if (duringCallback) {
            // Holds the event thread inside the started callback until the test thread has dropped
            // its reference. Other events return at once, so the promise is set only for the
            // start; setting it twice would throw.
            log.set_react([&inCallback, releasedSeen](const tsip_event_t* e) {
                if (e->type != tsip_event_stack || e->code != tsip_event_code_stack_started) return;
                inCallback.set_value();
                releasedSeen.wait();
            });
        }
        const int port = zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Udp);
        tsip_stack_t* stack = tsip_stack_create(
            &event_log::callback, "sip:127.0.0.1", "alice", "sip:alice@127.0.0.1",
            TSIP_STACK_SET_USERDATA(&log), TSIP_STACK_SET_LOCAL_IP("127.0.0.1"),
            TSIP_STACK_SET_LOCAL_PORT(port), TSIP_STACK_SET_PROXY_CSCF("127.0.0.1", port, "udp", "ipv4"),
            TSIP_STACK_SET_NULL());
        ASSERT_TRUE(stack);
        ASSERT_EQ(0, tsip_stack_start(stack));
        // In the first round the started event has been recorded before the release; in the second
        // the callback is known to be running and held.
        if (duringCallback)
            inCallback.get_future().wait();
        else
            ASSERT_EQ(950, log.wait_for(tsip_event_stack, 950).code);
        // Must come before the promise is set, since the callback could otherwise return first and
        // the release would no longer fall inside it. The pointer is not used again after this.
        tsk_object_unref(TSK_OBJECT(stack));
        released.set_value();
        const auto isStopped = [](const recorded_event& e) {
            return e.type == tsip_event_stack && e.code == tsip_event_code_stack_stopped;
        };
        // A code of -1 means that the wait found nothing. The count after it catches a stop
        // reported twice, once by the release and once by the end of the stack.
        EXPECT_NE(-1, log.wait_for(isStopped).code);
        EXPECT_EQ(1u, log.count(isStopped));
        // Its port is free again.
        const int again = zavrel::test::bindLoopback(SOCK_DGRAM, port);
        EXPECT_GE(again, 0);
        if (again >= 0) close(again);
    }
}

TEST(SipStack, BadInputOnTheWireIsAnsweredOrDropped) {
    pair_fixture f;
    ASSERT_TRUE(f.start("udp"));
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)f.port_b);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Bound to port 0 and then read back, because the Via header below has to name the real port
    // for the answers to return to this socket.
    ASSERT_EQ(0, bind(fd, (sockaddr*)&me, sizeof(me)));
    socklen_t len = sizeof(me);
    getsockname(fd, (sockaddr*)&me, &len);
    // Deliberately unfinished: it has neither a CSeq nor the blank line that ends the headers, so
    // each case adds its own ending.
    const std::string head =
        "OPTIONS sip:bob@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
        std::to_string(ntohs(me.sin_port)) +
        ";branch=z9hG4bKbad\r\nFrom: <sip:x@y>;tag=1\r\nTo: <sip:bob@127.0.0.1>\r\nCall-ID: bad1\r\n";
    struct wire_case {
        std::string bytes;
        const char* expected; // start of the answer, or null for none
    };
    // The first case names INVITE in CSeq although the request is OPTIONS, and the second promises
    // 999 body bytes in a datagram that has none. The third swaps the request line: the original
    // has 33 characters, so substr(35) starts at Via, and the mailto address brings a 416. The
    // last one is a response to a request nobody sent.
    const wire_case cases[] = {
        {head + "CSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n", "SIP/2.0 400 Bad Request"},
        {head + "CSeq: 1 OPTIONS\r\nContent-Length: 999\r\n\r\n", "SIP/2.0 400 Bad Request"},
        {"OPTIONS mailto:x@y SIP/2.0\r\n" + head.substr(head.find("\r\n") + 2) + "CSeq: 1 OPTIONS\r\n\r\n",
         "SIP/2.0 416"},
        {"\x00\x01\x02garbage", nullptr},
        {"SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKstray\r\nFrom: <sip:a@b>;tag=1\r\nTo: "
         "<sip:c@d>\r\n"
         "Call-ID: s\r\nCSeq: 1 OPTIONS\r\n\r\n",
         nullptr},
    };
    // Each receive gives up after 0.3 seconds. A case that expects an answer tries up to 20 times,
    // about 6 seconds, while one that expects silence waits once.
    timeval tv{0, 300000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    for (const auto& c : cases) {
        sendto(fd, c.bytes.data(), c.bytes.size(), 0, (sockaddr*)&to, sizeof(to));
        char buf[4096];
        ssize_t n = -1;
        for (int i = 0; i < (c.expected ? 20 : 1) && n < 0; ++i)
            n = recv(fd, buf, sizeof(buf), 0);
        if (c.expected) {
            ASSERT_GT(n, 0) << c.bytes;
            // Only the start of the answer is compared, so the 416 case leaves the reason phrase
            // open.
            EXPECT_EQ(0, std::string(buf, n).find(c.expected)) << std::string(buf, n);
        } else {
            EXPECT_LT(n, 0) << std::string(buf, std::max<ssize_t>(n, 0));
        }
    }
    close(fd);
    // The transport still works.
    tsip_ref<tsip_ssession_t> ss(tsip_ssession_create(
        f.a.get(), TSIP_SSESSION_SET_TO_STR("sip:bob@127.0.0.1"), TSIP_SSESSION_SET_NULL()));
    ASSERT_EQ(0, tsip_api_options_send_options(ss.get(), TSIP_ACTION_SET_NULL()));
    EXPECT_EQ(200, f.log_a
                       .wait_for([](const recorded_event& e) {
                           return e.type == tsip_event_options && e.subtype == tsip_ao_options;
                       })
                       .code);
}

} // namespace

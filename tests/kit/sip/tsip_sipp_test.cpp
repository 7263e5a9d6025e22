// Our stack against SIPp as registrar, UAS and UAC.
#include <gtest/gtest.h>

#include <cctype>
#include <thread>

#include "kit/sip/tsip.h"
#include "tests/kit/media/media_test_plugins.h"
#include "tests/kit/sip/call_test_util.h"
#include "tests/kit/sip/manual_timers.h"
#include "tests/support/peers.h"

using namespace sip_test;
using zavrel::test::PeerProcess;

namespace {

// Starts SIPp with a scenario; target empty: SIPp waits for us (UAS).
std::unique_ptr<PeerProcess> start_sipp(const std::string& xml, bool tcp = false,
                                        const std::string& target = "", std::vector<std::string> args = {},
                                        int port = 0) {
    // SIPp quits after one call, which is what lets the tests wait for its exit and read its
    // verdict from the exit code.
    args.push_back("-m");
    args.push_back("1");
    if (tcp) {
        // t1 is SIPp's TCP mode with one socket; without -t it uses UDP.
        args.push_back("-t");
        args.push_back("t1");
    }
    zavrel::test::PeerOptions o = zavrel::test::peers::sipp("", xml, target, args);
    if (tcp) {
        // The port has to be free for TCP as well. Waiting for it to open makes sense only when
        // SIPp listens; with a target it connects to us instead.
        o.portKind = zavrel::test::PortKind::Both;
        if (target.empty()) o.waitForTcpPort = true;
    }
    if (port) {
        // Same port as an earlier peer: give it in place of {port}, and wait for it here.
        for (auto& a : o.args)
            if (a == "{port}") a = std::to_string(port);
        // Peer start-up is told not to wait for a port, since the loop below probes the given one.
        o.waitForTcpPort = o.waitForUdpPort = false;
    }
    std::string error;
    auto peer = PeerProcess::start(o, &error);
    // A failure is noted here and a null pointer returned, so callers must check the result before
    // using it.
    EXPECT_TRUE(peer) << error;
    // Polls up to 100 times 100 ms, about 10 s, and just for a TCP peer on a given port. When time
    // runs out the peer is returned all the same, and the caller's next step fails instead.
    for (int i = 0; peer && port && tcp && i < 100 && !zavrel::test::tcpPortOpen(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return peer;
}

// Polls every 50 ms, so a timeout of 10000 means 200 looks. Call it before exitCode(), which has a
// meaning once the process is gone.
bool wait_exit(PeerProcess* peer, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 50) {
        if (!peer->running()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Text for failure messages. A missing errors.log leaves its part empty, so this can be called
// whether or not SIPp wrote one.
std::string sipp_report(PeerProcess* peer) {
    std::string errors;
    FILE* f = fopen((peer->dir() + "/errors.log").c_str(), "r");
    if (f) {
        char buf[4096];
        // Takes the first 4095 bytes at most; a longer error log is cut at its end.
        size_t n = fread(buf, 1, sizeof(buf) - 1, f);
        errors.assign(buf, n);
        fclose(f);
    }
    std::string out = peer->output();
    // Keeps the tail, where the last steps of the scenario show: of 5000 characters, the first
    // 2000 are dropped.
    if (out.size() > 3000) out = out.substr(out.size() - 3000);
    return "SIPp errors:\n" + errors + "\nSIPp output:\n" + out;
}

// How many times the message trace of SIPp (run with -trace_msg -message_file {dir}/messages.log) holds text.
size_t sipp_traced(PeerProcess* peer, const std::string& text) {
    std::string trace;
    // Without the trace file the text stays empty and the count is 0, so a SIPp started without
    // the trace arguments looks like one that saw no messages.
    if (FILE* f = fopen((peer->dir() + "/messages.log").c_str(), "r")) {
        char buf[8192];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
            trace.append(buf, n);
        fclose(f);
    }
    size_t count = 0;
    // The search goes on one character after each hit, so overlapping matches count as well: "aa"
    // is found twice in "aaa".
    for (size_t pos = 0; (pos = trace.find(text, pos)) != std::string::npos; ++pos)
        ++count;
    return count;
}

// A response to the last request SIPp received, with extra header lines ("Name: value\n" each).
std::string reply(const std::string& status_line, const std::string& extra = "",
                  const std::string& attributes = "") {
    // The attributes are put right behind "<send", so they start with a space, as in "
    // next=\"end\"". The extra lines run straight into Content-Length and must therefore end in a
    // newline. A To tag is added, which fits requests that came without one; reply_in_dialog() is
    // for the others.
    return "  <send" + attributes + "><![CDATA[\n" + status_line +
           "\n[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]z[call_number]\n[last_Call-ID:]\n[last_CSeq:]"
           "\n" +
           extra + "Content-Length: 0\n\n]]></send>\n";
}

// Waits for a REGISTER; with `check`, its text must hold that (an ereg checked by SIPp).
std::string recv_register(const std::string& check = "", const std::string& var = "") {
    // Without a pattern any REGISTER will do, and var is not used.
    if (check.empty()) return "  <recv request=\"REGISTER\" />\n";
    // check_it makes SIPp fail the call when the pattern is not found, which the test then sees as
    // an exit code other than 0. The match goes into var, so a scenario using this needs a
    // variable name for it.
    return "  <recv request=\"REGISTER\"><action><ereg regexp=\"" + check +
           "\" search_in=\"msg\" check_it=\"true\" assign_to=\"" + var + "\" /></action></recv>\n";
}

// One user agent with its own event log, registering through SIPp as its proxy. The log is
// declared first, so it is destroyed last, after the session and the stack that reports to it. The
// stack keeps the log's address, so a started client has to stay where it is.
struct client {
    event_log log;
    tsip_ref<tsip_stack_t> stack;
    tsip_ref<tsip_ssession_t> reg;

    bool start(int proxy_port, const char* transport = "udp", const char* password = "secret") {
        // The callback is a static function; the user data is what leads it to this client's log.
        stack.reset(tsip_stack_create(&event_log::callback, "sip:zavrel.test", "alice",
                                      "sip:alice@zavrel.test", TSIP_STACK_SET_USERDATA(&log),
                                      TSIP_STACK_SET_PASSWORD(password), TSIP_STACK_SET_LOCAL_IP("127.0.0.1"),
                                      TSIP_STACK_SET_PROXY_CSCF("127.0.0.1", proxy_port, transport, "ipv4"),
                                      TSIP_STACK_SET_HEADER("User-Agent", "zavrel-test"),
                                      TSIP_STACK_SET_NULL()));
        // False both when the stack could not be created, for example from bad settings, and when
        // it did not start.
        return stack && tsip_stack_start(stack.get()) == 0;
    }
    int do_register(unsigned expires = 3600) {
        // The session is kept in the client because the registration lives on after this returns:
        // a later un-REGISTER is sent on the same session. Calling this again replaces it.
        reg.reset(tsip_ssession_create(stack.get(), TSIP_SSESSION_SET_EXPIRES(expires),
                                       TSIP_SSESSION_SET_HEADER("X-Token", "push-token-1"),
                                       TSIP_SSESSION_SET_CAPS("+g.oma.sip-im", nullptr),
                                       TSIP_SSESSION_SET_NULL()));
        // Returns 0 once the request is under way; the registrar's verdict comes later as a dialog
        // event, 901 or 903.
        return tsip_api_register_send_register(reg.get(), TSIP_ACTION_SET_NULL());
    }
    ~client() {
        // Runs before the members are destroyed, so the stack is stopped while its log and session
        // still exist.
        if (stack) tsip_stack_stop(stack.get());
    }
};

// The first REGISTER is challenged; the second must carry the X-Token header and a digest that
// fits alice's password. If verifyauth fails, the nop does not jump to "good", and SIPp answers
// 403 and ends. If it holds, the 200 grants 4 s, the refresh that follows is granted 3600 s, and
// the last REGISTER must say Expires: 0. The label "end" lies behind all of this, so the refused
// path skips the remaining receives.
const std::string kRegistrar = zavrel::test::peers::sippScenario(
    recv_register() +
    reply("SIP/2.0 401 Unauthorized",
          "WWW-Authenticate: Digest realm=\"zavrel.test\", nonce=\"47364c23432d2e131a5fb210812c\", "
          "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\", qop=\"auth\", algorithm=MD5\n") +
    "  <recv request=\"REGISTER\">\n    <action>\n"
    "      <ereg regexp=\"X-Token: push-token-1\" search_in=\"msg\" check_it=\"true\" assign_to=\"token\" "
    "/>\n"
    "      <verifyauth assign_to=\"authvalid\" username=\"alice\" password=\"secret\" />\n"
    "    </action>\n  </recv>\n"
    "  <nop hide=\"true\" test=\"authvalid\" next=\"good\" />\n" +
    reply("SIP/2.0 403 Forbidden", "", " next=\"end\"") + "  <label id=\"good\" />\n" +
    reply("SIP/2.0 200 OK",
          "Expires: 4\nP-Associated-URI: <sip:alice-preferred@zavrel.test>\nX-Web: web.zavrel.test:8080\n"
          "X-ID: 88812\nX-Tag: wb=127.0.0.1:7000\n") +
    recv_register() + reply("SIP/2.0 200 OK", "Expires: 3600\n") + recv_register("Expires: 0", "zero") +
    reply("SIP/2.0 200 OK") + "  <label id=\"end\" />\n");

TEST(SipWithSipp, RegisterWithDigestRefreshAndUnregister) {
    auto sipp = start_sipp(kRegistrar);
    ASSERT_TRUE(sipp);
    client c;
    ASSERT_TRUE(c.start(sipp->port()));
    ASSERT_EQ(0, c.do_register());
    // This 901 comes after the challenge was answered, so its message is the 200 to the second
    // REGISTER, with the headers read below.
    auto connected = c.log.wait_for(tsip_event_dialog, 901);
    ASSERT_EQ(901, connected.code) << sipp_report(sipp.get());
    ASSERT_TRUE(connected.message);
    // The answer's typed and untyped headers.
    auto* xweb =
        (const tsip_header_X_Web_t*)tsip_message_get_header(connected.message.get(), tsip_htype_X_Web);
    ASSERT_TRUE(xweb);
    EXPECT_STREQ("web.zavrel.test:8080", xweb->value);
    EXPECT_EQ("88812", header_value(connected.message.get(), "X-ID"));
    EXPECT_EQ("wb=127.0.0.1:7000", header_value(connected.message.get(), "X-Tag"));
    // The stack took this identity from the P-Associated-URI of the 200. The caller gets a
    // reference of its own, given back by the unref below.
    tsip_uri_t* preferred = tsip_stack_get_preferred_id(c.stack.get());
    ASSERT_TRUE(preferred);
    EXPECT_EQ("alice-preferred", preferred->user_name);
    tsk_object_unref(preferred);
    // The challenged REGISTER and its repeat belong to one dialog, so 900 appears once.
    EXPECT_EQ(1u, c.log.count(
                      [](const recorded_event& e) { return e.type == tsip_event_dialog && e.code == 900; }));
    // Granted 4 s: refreshed after 2 s.
    ASSERT_EQ(2u, [&] {
        // Counts instead of calling wait_for, which the first 901 in the log would already
        // satisfy. Looks up to 100 times 100 ms, 10 s, well over the 2 s until the refresh.
        for (int i = 0; i < 100 && c.log.count([](const recorded_event& e) { return e.code == 901; }) < 2;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return c.log.count([](const recorded_event& e) { return e.code == 901; });
    }()) << sipp_report(sipp.get());
    // Uses the session of the registration, so that the un-REGISTER belongs to the same dialog;
    // SIPp checks that it asks for Expires: 0.
    ASSERT_EQ(0, tsip_api_register_send_unregister(c.reg.get(), TSIP_ACTION_SET_NULL()));
    EXPECT_EQ(902, c.log.wait_for(tsip_event_dialog, 902).code);
    // The 903 that closes the dialog carries the registrar's answer, here the 200 to the
    // un-REGISTER.
    auto ended = c.log.wait_for(tsip_event_dialog, 903);
    ASSERT_TRUE(ended.message);
    EXPECT_EQ(200, ended.message->status_code);
    // SIPp ends by itself when its last step is done, so a timeout here means that a message it
    // expected did not come.
    ASSERT_TRUE(wait_exit(sipp.get(), 10000));
    EXPECT_EQ(0, sipp->exitCode()) << sipp_report(sipp.get());
}

// A registrar that takes one REGISTER, gives the one answer passed in and is done; the extra lines
// must end in a newline, as for reply().
std::string registrar_answering(const std::string& status_line, const std::string& extra) {
    return zavrel::test::peers::sippScenario(recv_register() + reply(status_line, extra));
}

TEST(SipWithSipp, RegistrarRefusals) {
    // A case with a null header has nothing more to check than the status code.
    struct refusal_case {
        const char* name;
        std::string status_line, extra;
        short code;
        const char* header;
        const char* value;
    };
    const refusal_case cases[] = {
        {"unavailable", "SIP/2.0 503 Service Unavailable", "Retry-After: 30\n", 503, "Retry-After", "30"},
        {"redirected", "SIP/2.0 302 Moved Temporarily",
         "X-Tag: backup=127.0.0.2:5060\nContact: <sip:127.0.0.2>\n", 302, "X-Tag", "backup=127.0.0.2:5060"},
        {"forbidden", "SIP/2.0 403 Forbidden", "", 403, nullptr, nullptr},
    };
    // Every case gets a new SIPp and a new client, so no event of an earlier refusal can be taken
    // for one of this case.
    for (const auto& rc : cases) {
        auto sipp = start_sipp(registrar_answering(rc.status_line, rc.extra));
        ASSERT_TRUE(sipp);
        client c;
        ASSERT_TRUE(c.start(sipp->port()));
        ASSERT_EQ(0, c.do_register());
        auto ended = c.log.wait_for(tsip_event_dialog, 903);
        // Asserted, not just expected, because the lines below read the message.
        ASSERT_TRUE(ended.message) << rc.name << "\n" << sipp_report(sipp.get());
        EXPECT_EQ(rc.code, ended.message->status_code) << rc.name;
        // The 403 case has null for both header and value, and a null value must not reach the
        // comparison with a string.
        if (rc.header) {
            EXPECT_EQ(rc.value, header_value(ended.message.get(), rc.header)) << rc.name;
        }
        // A refusal has to end the dialog without a connected event on the way.
        EXPECT_EQ(0u, c.log.count([](const recorded_event& e) { return e.code == 901; })) << rc.name;
    }
}

// The 423 asks for at least 7200 s, and the next REGISTER must ask for just that. Then come two
// 401 answers with the same nonce: the first is a normal challenge, the second says that the
// credentials sent in between were refused. The scenario has no fourth receive, so it ends there.
const std::string kIntervalTooBrief = zavrel::test::peers::sippScenario(
    recv_register() + reply("SIP/2.0 423 Interval Too Brief", "Min-Expires: 7200\n") +
    recv_register("Expires: 7200", "longer") +
    reply("SIP/2.0 401 Unauthorized",
          "WWW-Authenticate: Digest realm=\"zavrel.test\", nonce=\"aaaa\", algorithm=MD5\n") +
    recv_register() +
    reply("SIP/2.0 401 Unauthorized",
          "WWW-Authenticate: Digest realm=\"zavrel.test\", nonce=\"aaaa\", algorithm=MD5\n"));

TEST(SipWithSipp, MinExpiresThenRefusedCredentialsAreTriedOnce) {
    auto sipp = start_sipp(kIntervalTooBrief);
    ASSERT_TRUE(sipp);
    client c;
    // SIPp does not verify the digest in this scenario; it answers 401 either way. The wrong
    // password matches that story but does not cause it.
    ASSERT_TRUE(c.start(sipp->port(), "udp", "wrong"));
    // 60 s lies below the 7200 s that the 423 will name, so the interval has to be raised.
    ASSERT_EQ(0, c.do_register(60));
    auto ended = c.log.wait_for(tsip_event_dialog, 903);
    ASSERT_TRUE(ended.message) << sipp_report(sipp.get());
    // The dialog ends with the second 401, not with the 423 or the first challenge, both of which
    // were worked around.
    EXPECT_EQ(401, ended.message->status_code);
    ASSERT_TRUE(wait_exit(sipp.get(), 10000));
    EXPECT_EQ(0, sipp->exitCode()) << sipp_report(sipp.get());
}

// Accepts the first REGISTER without a challenge, so the second one it expects, with Expires: 0,
// is the un-REGISTER sent by the stop.
const std::string kRegistrarForStop =
    zavrel::test::peers::sippScenario(recv_register() + reply("SIP/2.0 200 OK", "Expires: 3600\n") +
                                      recv_register("Expires: 0", "zero") + reply("SIP/2.0 200 OK"));

TEST(SipWithSipp, StoppingUnregistersFirst) {
    auto sipp = start_sipp(kRegistrarForStop);
    ASSERT_TRUE(sipp);
    client c;
    ASSERT_TRUE(c.start(sipp->port()));
    ASSERT_EQ(0, c.do_register());
    ASSERT_EQ(901, c.log.wait_for(tsip_event_dialog, 901).code) << sipp_report(sipp.get());
    // The registration was granted for 3600 s, so no refresh is near, and the test sends no
    // un-REGISTER itself: a second REGISTER can only come from this stop.
    ASSERT_EQ(0, tsip_stack_stop(c.stack.get()));
    // The stop is announced before it returns; the un-REGISTER went out and its answer is taken in the
    // background (SIPp's scenario ends once it came with Expires 0 and was answered).
    EXPECT_EQ(951, c.log.wait_for(tsip_event_stack, 951, 0).code);
    ASSERT_TRUE(wait_exit(sipp.get(), 10000));
    EXPECT_EQ(0, sipp->exitCode()) << sipp_report(sipp.get());
}

// A UAS that lets our first MESSAGE go unanswered, so that it must come again over UDP.
const std::string kMessageUas = zavrel::test::peers::sippScenario(
    "  <recv request=\"MESSAGE\"><action><ereg regexp=\"hello sipp\" search_in=\"body\" check_it=\"true\" "
    "assign_to=\"body\" /></action></recv>\n  <pause milliseconds=\"1700\" />\n" +
    reply("SIP/2.0 200 OK", "X-ID: 42\n"));

TEST(SipWithSipp, MessageRetransmittedOverUdp) {
    // The trace arguments write the file that sipp_traced() reads at the end. With SIP's default
    // T1 of 500 ms, an unanswered request goes again after 500 ms and after 1500 ms, both within
    // SIPp's pause of 1700 ms, so the trace should hold the request at least twice.
    auto sipp = start_sipp(kMessageUas, false, "", {"-trace_msg", "-message_file", "{dir}/messages.log"});
    ASSERT_TRUE(sipp);
    client c;
    ASSERT_TRUE(c.start(sipp->port()));
    tsip_ref<tsip_ssession_t> ss(tsip_ssession_create(
        c.stack.get(), TSIP_SSESSION_SET_TO_STR("sip:bob@zavrel.test"), TSIP_SSESSION_SET_NULL()));
    // The 10 is the length of the payload "hello sipp", which SIPp looks for in the body; change
    // both together.
    ASSERT_EQ(0, tsip_api_message_send_message(ss.get(), TSIP_ACTION_SET_PAYLOAD("hello sipp", 10),
                                               TSIP_ACTION_SET_HEADER("Content-Type", "text/plain"),
                                               TSIP_ACTION_SET_NULL()));
    // Takes the answer to our own request (tsip_ao_message), whatever its code, so that a refusal
    // shows up in the next line instead of as a timeout.
    auto answer = c.log.wait_for(
        [](const recorded_event& e) { return e.type == tsip_event_message && e.subtype == tsip_ao_message; });
    ASSERT_EQ(200, answer.code) << sipp_report(sipp.get());
    EXPECT_EQ("42", header_value(answer.message.get(), "X-ID"));
    // The trace is read after SIPp has quit, when its file is complete.
    ASSERT_TRUE(wait_exit(sipp.get(), 10000));
    EXPECT_EQ(0, sipp->exitCode()) << sipp_report(sipp.get());
    // While SIPp held its answer back, the request came again.
    EXPECT_GE(sipp_traced(sipp.get(), "MESSAGE sip:bob@zavrel.test SIP/2.0"), 2u);
}

TEST(SipWithSipp, OptionsToSipp) {
    auto sipp = start_sipp(
        zavrel::test::peers::sippScenario("  <recv request=\"OPTIONS\" />\n" +
                                          reply("SIP/2.0 200 OK", "X-Status: 3\nAllow: INVITE, OPTIONS\n")));
    ASSERT_TRUE(sipp);
    client c;
    ASSERT_TRUE(c.start(sipp->port()));
    tsip_ref<tsip_ssession_t> ss(tsip_ssession_create(c.stack.get(), TSIP_SSESSION_SET_NULL()));
    // We send X-Status: 1 and SIPp answers with 3, so the 3 checked below can only be the value
    // from the answer.
    ASSERT_EQ(0, tsip_api_options_send_options(ss.get(), TSIP_ACTION_SET_HEADER("X-Status", "1"),
                                               TSIP_ACTION_SET_NULL()));
    auto answer = c.log.wait_for(
        [](const recorded_event& e) { return e.type == tsip_event_options && e.subtype == tsip_ao_options; });
    // A wait that found nothing gives code -1 and stops the test here, before the message is read.
    ASSERT_EQ(200, answer.code) << sipp_report(sipp.get());
    EXPECT_EQ("3", header_value(answer.message.get(), "X-Status"));
    ASSERT_TRUE(wait_exit(sipp.get(), 10000));
    EXPECT_EQ(0, sipp->exitCode()) << sipp_report(sipp.get());
}

// SIPp sends us a MESSAGE and an OPTIONS and checks the replies the application chose.
const char kUac[] = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="uac">
  <send retrans="500"><![CDATA[
MESSAGE sip:alice@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:sipp@[local_ip]:[local_port]>;tag=[pid]u[call_number]
To: <sip:alice@[remote_ip]:[remote_port]>
Call-ID: [call_id]
CSeq: 1 MESSAGE
Max-Forwards: 70
Content-Type: text/plain
Content-Length: [len]

hi from sipp
]]></send>
  <recv response="202">
    <action><ereg regexp="X-Handled: yes" search_in="msg" check_it="true" assign_to="handled" /></action>
  </recv>
  <send retrans="500"><![CDATA[
OPTIONS sip:alice@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:sipp@[local_ip]:[local_port]>;tag=[pid]u[call_number]
To: <sip:alice@[remote_ip]:[remote_port]>
Call-ID: [call_id]
CSeq: 2 OPTIONS
Max-Forwards: 70
X-Status: 1
Content-Length: 0

]]></send>
  <recv response="200">
    <action><ereg regexp="X-Status: 2" search_in="msg" check_it="true" assign_to="status" /></action>
  </recv>
  <Reference variables="handled,status" />
</scenario>
)";

TEST(SipWithSipp, RequestsFromSippGetTheApplicationsReplies) {
    // UDP and TCP each get a new client, port and SIPp, so the count of OPTIONS at the end starts
    // from zero in both rounds.
    for (bool tcp : {false, true}) {
        client c;
        int port = zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Both);
        // Built by hand rather than by c.start(), which sets no local port: here SIPp makes the
        // first move and must be told where we listen. The proxy is required by neither request,
        // since SIPp talks to us directly.
        c.stack.reset(
            tsip_stack_create(&event_log::callback, "sip:zavrel.test", "alice", "sip:alice@zavrel.test",
                              TSIP_STACK_SET_USERDATA(&c.log), TSIP_STACK_SET_LOCAL_IP("127.0.0.1"),
                              TSIP_STACK_SET_LOCAL_PORT(port),
                              TSIP_STACK_SET_PROXY_CSCF("127.0.0.1", 5060, tcp ? "tcp" : "udp", "ipv4"),
                              TSIP_STACK_SET_NULL()));
        // Set before the stack starts, so that no request can arrive while there is nobody to
        // answer it.
        c.log.set_react([](const tsip_event_t* e) {
            if (e->type == tsip_event_message && e->subtype == tsip_i_message &&
                tsip_ssession_take_ownership(e->ss) == 0) {
                // SIPp sends the line end of the scenario text as CR LF, so the body is 12
                // characters of text and 2 more.
                EXPECT_EQ("hi from sipp\r\n", e->sipmessage->content);
                // SIPp's scenario accepts just a 202 with this header, so both the chosen code and
                // the extra header have to reach the wire.
                tsip_api_common_accept(e->ss, TSIP_ACTION_SET_RESP_LINE(202, "Accepted"),
                                       TSIP_ACTION_SET_HEADER("X-Handled", "yes"), TSIP_ACTION_SET_NULL());
                // Taking ownership succeeded, so the reference to the session is ours to give back
                // once the reply is sent. The branch below does the same.
                tsk_object_unref(e->ss);
            }
            if (e->type == tsip_event_options && e->subtype == tsip_i_options &&
                tsip_ssession_take_ownership(e->ss) == 0) {
                // No response line is given here; SIPp expects a 200, so that is what accepting
                // must send by default.
                tsip_api_common_accept(e->ss, TSIP_ACTION_SET_HEADER("X-Status", "2"),
                                       TSIP_ACTION_SET_NULL());
                tsk_object_unref(e->ss);
            }
        });
        ASSERT_TRUE(c.stack && tsip_stack_start(c.stack.get()) == 0);
        // Our stack is already listening when SIPp starts, since with a target SIPp sends at once.
        auto sipp = start_sipp(kUac, tcp, "127.0.0.1:" + std::to_string(port));
        ASSERT_TRUE(sipp);
        ASSERT_TRUE(wait_exit(sipp.get(), 15000)) << sipp_report(sipp.get());
        EXPECT_EQ(0, sipp->exitCode()) << (tcp ? "TCP\n" : "UDP\n") << sipp_report(sipp.get());
        // SIPp may send its OPTIONS again when the answer is slow (retrans 500 ms); the
        // application still has to see the request once.
        EXPECT_EQ(1u, c.log.count([](const recorded_event& e) {
            return e.type == tsip_event_options && e.subtype == tsip_i_options;
        }));
    }
}

// One MESSAGE, one answer, then SIPp quits; that exit is what closes the TCP connection in the
// next test.
const std::string kMessageUasOnce =
    zavrel::test::peers::sippScenario("  <recv request=\"MESSAGE\" />\n" + reply("SIP/2.0 200 OK"));

TEST(SipWithSipp, ServerClosingItsTcpConnection) {
    auto first = start_sipp(kMessageUasOnce, true);
    ASSERT_TRUE(first);
    // Kept so that the second SIPp can take the same address: the client's proxy is set once, when
    // it starts.
    const int port = first->port();
    client c;
    ASSERT_TRUE(c.start(port, "tcp"));
    // The session is released as soon as the request is sent, so the answers are followed through
    // the log and not through the session.
    auto send = [&](const char* text) {
        tsip_ref<tsip_ssession_t> ss(tsip_ssession_create(
            c.stack.get(), TSIP_SSESSION_SET_TO_STR("sip:bob@zavrel.test"), TSIP_SSESSION_SET_NULL()));
        return tsip_api_message_send_message(ss.get(), TSIP_ACTION_SET_PAYLOAD(text, strlen(text)),
                                             TSIP_ACTION_SET_NULL());
    };
    ASSERT_EQ(0, send("one"));
    ASSERT_EQ(200, c.log.wait_for([](const recorded_event& e) { return e.type == tsip_event_message; }).code)
        << sipp_report(first.get());
    // SIPp is done after one exchange: it goes, and its connection with it.
    ASSERT_TRUE(wait_exit(first.get(), 10000));
    // The first process must be gone before the second one binds the same port.
    first->stop();
    auto second = start_sipp(kMessageUasOnce, true, "", {}, port);
    ASSERT_TRUE(second);
    // The connection used for "one" died with the first SIPp, so this request gets through only
    // over a new one.
    ASSERT_EQ(0, send("two"));
    EXPECT_EQ(2u, [&] {
        // The answer to "one" is still in the log, so the wait is for a count of 2, for up to 10
        // s.
        for (int i = 0; i < 100 && c.log.count([](const recorded_event& e) {
                 return e.type == tsip_event_message && e.code == 200;
             }) < 2;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return c.log.count(
            [](const recorded_event& e) { return e.type == tsip_event_message && e.code == 200; });
    }()) << sipp_report(second.get());
}

} // namespace

namespace {

// A 200 with an SDP answer; with_tag adds the To tag (the first answer of the dialog).
std::string answer_with_sdp(bool with_tag) {
    // SIPp fills in [len] and [media_port]. The SDP offers PCMU alone, payload type 0, one of the
    // codecs registered for these calls. When the request's To already has a tag, as in a
    // re-INVITE, with_tag must be false or the tag would appear twice.
    return std::string("  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]") +
           (with_tag ? ";tag=[pid]z[call_number]" : "") +
           "\n[last_Call-ID:]\n[last_CSeq:]\nContact: <sip:sipp@[local_ip]:[local_port]>\n"
           "Content-Type: application/sdp\nContent-Length: [len]\n\nv=0\no=sipp 1 1 IN IP4 [local_ip]\ns=-\n"
           "c=IN IP4 [local_ip]\nt=0 0\nm=audio [media_port] RTP/AVP 0\na=rtpmap:0 PCMU/8000\n\n]]></send>\n";
}

TEST(CallWithSipp, AReInviteRefusedWith491IsRetriedAfterItsBackOff) {
    // Three INVITEs are expected: the one that sets up the call, the hold that gets the 491, and
    // the hold tried again. The 491 has its own ACK, as any final answer to an INVITE. The second
    // answer is built without a new To tag because the re-INVITE already carries it.
    const std::string xml = zavrel::test::peers::sippScenario(
        "  <recv request=\"INVITE\" />\n" + answer_with_sdp(true) + "  <recv request=\"ACK\" />\n" +
        "  <recv request=\"INVITE\" />\n" +
        "  <send><![CDATA[\nSIP/2.0 491 Request "
        "Pending\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n"
        "[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n" +
        "  <recv request=\"ACK\" />\n  <recv request=\"INVITE\" />\n" + answer_with_sdp(false) +
        "  <recv request=\"ACK\" />\n  <recv request=\"BYE\" />\n" +
        "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n"
        "[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n");
    auto sipp = start_sipp(xml);
    ASSERT_TRUE(sipp);
    media_test::register_codecs({media_test::pcmu, media_test::dtmf});
    media_test::register_sessions();
    {
        // The inner block destroys the agent before the registries it uses are cleared below.
        call_agent ua;
        ASSERT_TRUE(ua.start("alice", zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Udp),
                             "127.0.0.1", sipp->port()));
        auto call = ua.call("sip:sipp@127.0.0.1:" + std::to_string(sipp->port()));
        ASSERT_TRUE(call);
        ASSERT_EQ(901, ua.log.wait_for(tsip_event_dialog, 901).code) << sipp_report(sipp.get());
        // Putting the call on hold is what sends the re-INVITE that SIPp refuses.
        ASSERT_EQ(0, tsip_api_invite_send_hold(call.get(), tsip_media_audio, TSIP_ACTION_SET_NULL()));
        EXPECT_EQ(491, ua.log.wait_for(tsip_event_invite, 491).code) << sipp_report(sipp.get());
        // Taken when the 491 shows in the log, a little after the back-off began. The check below
        // therefore asks for 2000 ms and not the full 2100 ms.
        const auto refused = std::chrono::steady_clock::now();
        // 10 s leaves room for the longest back-off of 4 s and the exchange after it.
        EXPECT_TRUE(ua.wait_subtype(tsip_m_local_hold_ok, 10000)) << sipp_report(sipp.get());
        // The owner of the Call-ID waits 2.1 to 4 s before trying again.
        EXPECT_GE(std::chrono::steady_clock::now() - refused, std::chrono::milliseconds(2000));
        // The scenario still waits for a BYE, so the call has to be ended for SIPp to finish with
        // 0.
        ASSERT_EQ(0, tsip_api_invite_send_bye(call.get(), TSIP_ACTION_SET_NULL()));
        EXPECT_EQ(903, ua.log.wait_for(tsip_event_dialog, 903).code);
        ASSERT_TRUE(wait_exit(sipp.get(), 10000));
        EXPECT_EQ(0, sipp->exitCode()) << sipp_report(sipp.get());
        ua.stop();
    }
    media_test::clear_session_registry();
    media_test::clear_codec_registry();
}

} // namespace

namespace {

// SIPp plays peers that are late, lose or repeat messages, or use the call extensions; our stack is
// checked to end every dialog.
class CallWithSippPeers : public ::testing::Test {
protected:
    // The agent is not started here: tests first set its auto_answer, clock or configure, then
    // call start().
    void SetUp() override {
        media_test::register_codecs({media_test::pcmu, media_test::dtmf});
        media_test::register_sessions();
    }
    void TearDown() override {
        // Runs after a failed ASSERT as well, so a call left open by a broken test does not
        // outlive the registries.
        ua.stop();
        media_test::clear_session_registry();
        media_test::clear_codec_registry();
    }
    // Our stack with SIPp (started from xml, as UAS unless uac) as its proxy.
    bool start(const std::string& xml, bool uac = false, std::vector<std::string> args = {},
               bool tcp = false) {
        const int port =
            zavrel::test::freeLoopbackPort(tcp ? zavrel::test::PortKind::Both : zavrel::test::PortKind::Udp);
        // The order of the two starts depends on who calls. As the caller, SIPp sends its INVITE
        // at once, so our stack must be listening first. Otherwise SIPp comes first, because our
        // stack needs its port as the proxy.
        if (uac) {
            if (!ua.start("alice", port, "127.0.0.1", 5060, nullptr, tcp ? "tcp" : "udp")) return false;
            sipp = start_sipp(xml, tcp, "127.0.0.1:" + std::to_string(port), args);
            return sipp != nullptr;
        }
        // SIPp as the called side is run over UDP here; the tcp argument counts just together with
        // uac.
        sipp = start_sipp(xml, false, "", args);
        return sipp && ua.start("alice", port, "127.0.0.1", sipp->port());
    }
    tsip_ref<tsip_ssession_t> call() { return ua.call("sip:sipp@127.0.0.1:" + std::to_string(sipp->port())); }
    // SIPp ran its scenario to the end and our stack holds no dialog any more.
    void expect_clean_end() {
        // An ASSERT in a helper leaves the helper, not the test that called it, so the caller's
        // next lines still run.
        ASSERT_TRUE(wait_exit(sipp.get(), 15000)) << sipp_report(sipp.get());
        EXPECT_EQ(0, sipp->exitCode()) << sipp_report(sipp.get());
        // Our last dialog may outlast SIPp for a moment, so its end is polled for up to 200 times
        // 50 ms, 10 s.
        for (int i = 0; i < 200 && dialog_count(ua.stack.get()) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(0u, dialog_count(ua.stack.get()));
    }
    // Our BYE ends the call, then the dialog and SIPp's scenario.
    void hang_up_and_end(tsip_ssession_t* c) {
        // For scenarios that end by waiting for our BYE; where SIPp hangs up itself, tests call
        // expect_clean_end() directly.
        ASSERT_EQ(0, tsip_api_invite_send_bye(c, TSIP_ACTION_SET_NULL()));
        EXPECT_EQ(903, ua.log.wait_for(tsip_event_dialog, 903).code);
        expect_clean_end();
    }
    // Needs a SIPp started with kTrace; without the trace file the count is 0.
    size_t traced(const std::string& text) { return sipp_traced(sipp.get(), text); }
    call_agent ua;
    std::unique_ptr<PeerProcess> sipp;
};

// The file name must stay the one that sipp_traced() opens in SIPp's directory.
const std::vector<std::string> kTrace = {"-trace_msg", "-message_file", "{dir}/messages.log"};

// Keeps what a request said (in the variables <prefix>via, from, to and cseq), to answer it after other
// messages came in between.
std::string saveRequest(const std::string& prefix) {
    // Each pattern takes a header from its name to the end of the line, name included. With the
    // prefix "r", CSeq is kept as rcseq, and [$rcseq] in a later message puts back the whole line.
    std::string out = "<action>";
    for (const char* h : {"Via", "From", "To", "CSeq"}) {
        std::string name = h;
        // tolower() is defined for unsigned char values and EOF, hence the cast before the call.
        for (auto& ch : name)
            ch = char(std::tolower((unsigned char)ch));
        out += std::string("<ereg regexp=\"") + h + ":[^[:cntrl:]]*\" search_in=\"msg\" assign_to=\"" +
               prefix + name + "\" />";
    }
    return out + "</action>";
}
// The prefix "r" is written out in scenarios as [$rvia], [$rfrom], [$rto] and [$rcseq], so these
// have to change together.
const std::string kSaveRequest = saveRequest("r");
// The answer to a request kept by saveRequest(prefix).
std::string replyToSaved(const std::string& prefix, const std::string& status_line,
                         const std::string& extra) {
    // Unlike reply(), this adds no Content-Length: extra must bring it, with the empty line that
    // ends the headers, either as "Content-Length: 0\n\n" or as kSdpBody. The Call-ID can come
    // from the last message, since it is the same throughout the call.
    return "  <send><![CDATA[\n" + status_line + "\n[$" + prefix + "via]\n[$" + prefix + "from]\n[$" +
           prefix + "to]\n[last_Call-ID:]\n[$" + prefix + "cseq]\n" + extra + "]]></send>\n";
}

// Starts with the last two headers and goes on through the empty line into the body, so it has to
// come last in a message, with further headers in front of it.
const char kSdpBody[] =
    "Content-Type: application/sdp\nContent-Length: [len]\n\nv=0\no=sipp 1 1 IN IP4 [local_ip]\n"
    "s=-\nc=IN IP4 [local_ip]\nt=0 0\nm=audio [media_port] RTP/AVP 0\na=rtpmap:0 PCMU/8000\n\n";

// An answer inside the dialog (the To tag is already there).
std::string reply_in_dialog(const std::string& status_line, const std::string& extra = "") {
    // Copies the To as it came. For a first request, whose To has no tag yet, use reply() instead.
    return "  <send><![CDATA[\n" + status_line +
           "\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n[last_CSeq:]\n" + extra +
           "Content-Length: 0\n\n]]></send>\n";
}

// A 200 with an SDP answer, the dialog's To tag and extra header lines.
std::string answer_sdp(const std::string& extra) {
    // Answers the first INVITE of a call; extra lands between Contact and Content-Type, so every
    // line in it must end in a newline.
    return "  <send><![CDATA[\nSIP/2.0 200 "
           "OK\n[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]z[call_number]\n"
           "[last_Call-ID:]\n[last_CSeq:]\nContact: <sip:sipp@[local_ip]:[local_port]>\n" +
           extra + kSdpBody + "]]></send>\n";
}

// The usual last steps of a scenario in which our side hangs up, matching hang_up_and_end().
const std::string kEndWithBye = "  <recv request=\"BYE\" />\n" + reply_in_dialog("SIP/2.0 200 OK");

// SIPp as the caller: its INVITE (extra header lines), and its requests in the dialog.
std::string sipp_invite(const std::string& extra) {
    // SIPp repeats this INVITE from 500 ms on until something answers. Its CSeq is 1, which a
    // PRACK has to name in RAck and the ACK has to repeat.
    return "  <send retrans=\"500\"><![CDATA[\nINVITE sip:alice@[remote_ip]:[remote_port] SIP/2.0\n"
           "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
           "From: <sip:sipp@[local_ip]:[local_port]>;tag=[pid]u[call_number]\n"
           "To: <sip:alice@[remote_ip]:[remote_port]>\nCall-ID: [call_id]\nCSeq: 1 INVITE\n"
           "Contact: <sip:sipp@[local_ip]:[local_port]>\nMax-Forwards: 70\n" +
           extra + kSdpBody + "]]></send>\n";
}
std::string sipp_in_dialog(const std::string& method, int cseq, const std::string& extra = "",
                           const std::string& attributes = "") {
    // [next_url] is our Contact, which SIPp keeps from a response received with rrs="true", so the
    // scenario has to mark one before this. The caller picks the CSeq number: the ACK repeats the
    // INVITE's 1, while PRACK and BYE take higher ones. The To comes from the last message and so
    // has our tag.
    return "  <send" + attributes + "><![CDATA[\n" + method +
           " [next_url] SIP/2.0\nVia: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
           "From: <sip:sipp@[local_ip]:[local_port]>;tag=[pid]u[call_number]\n[last_To:]\nCall-ID: "
           "[call_id]\n"
           "CSeq: " +
           std::to_string(cseq) + " " + method + "\n" + extra +
           "Max-Forwards: 70\nContent-Length: 0\n\n]]></send>\n";
}

// The RAck names the ringing's RSeq, then the number and method of the INVITE's CSeq: RSeq 7 for
// "1 INVITE" gives "7 1 INVITE". The 200 is built from the saved INVITE because the last message
// received is then the PRACK.
TEST_F(CallWithSippPeers, ReliableRingingFromSippIsAcknowledgedWithPrack) {
    // SIPp rings reliably, takes our PRACK, then answers the INVITE (whose headers it kept).
    ASSERT_TRUE(start(zavrel::test::peers::sippScenario(
        "  <recv request=\"INVITE\">" + kSaveRequest + "</recv>\n" +
        "  <send><![CDATA[\nSIP/2.0 180 "
        "Ringing\n[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]z[call_number]\n"
        "[last_Call-ID:]\n[last_CSeq:]\nContact: <sip:sipp@[local_ip]:[local_port]>\nRequire: 100rel\nRSeq: "
        "7\n"
        "Content-Length: 0\n\n]]></send>\n"
        "  <recv request=\"PRACK\"><action><ereg regexp=\"RAck: 7 1 INVITE\" search_in=\"msg\" "
        "check_it=\"true\" assign_to=\"rack\" /></action></recv>\n" +
        reply_in_dialog("SIP/2.0 200 OK") +
        "  <send><![CDATA[\nSIP/2.0 200 "
        "OK\n[$rvia]\n[$rfrom]\n[$rto];tag=[pid]z[call_number]\n[last_Call-ID:]\n"
        "[$rcseq]\nContact: <sip:sipp@[local_ip]:[local_port]>\n" +
        kSdpBody + "]]></send>\n  <recv request=\"ACK\" />\n" + kEndWithBye)));
    auto c = call();
    ASSERT_TRUE(c);
    ASSERT_EQ(901, ua.log.wait_for(tsip_event_dialog, 901).code) << sipp_report(sipp.get());
    // The ringing came before the 901, but the log still holds it, so it can be asked for
    // afterwards.
    EXPECT_EQ(180, ua.log.wait_for(tsip_event_invite, 180).code);
    hang_up_and_end(c.get());
}

// SIPp plays a forking proxy: one fork rings reliably (tag fa, its own Contact and Record-Route), another
// answers (tag fb), a third answers too late (tag fc). The call is the 200's dialog: the ACK and the later
// BYE carry its tag, target and route; the third fork's answer is acknowledged and ended on its own.
TEST_F(CallWithSippPeers, AForkedCallIsAcknowledgedAndKeptOnTheForkThatAnswered) {
    // Answers the saved INVITE as one fork: the name passed in becomes the To tag, the Contact's
    // user and a parameter of the route, so that later requests show which fork they were built
    // for.
    const auto fork_answer = [](const char* fork) {
        return std::string("  <send><![CDATA[\nSIP/2.0 200 OK\n[$rvia]\n[$rfrom]\n[$rto];tag=") + fork +
               "\n[last_Call-ID:]\n[$rcseq]\nContact: <sip:" + fork +
               "@[local_ip]:[local_port]>\nRecord-Route: <sip:[local_ip]:[local_port];lr;fork=" + fork +
               ">\n" + kSdpBody + "]]></send>\n";
    };
    // check_it ends SIPp's call as failed when the pattern is missing, so a request sent to the
    // wrong fork shows up in expect_clean_end().
    const auto check = [](const std::string& var, const std::string& regexp) {
        return "<ereg regexp=\"" + regexp + "\" search_in=\"msg\" check_it=\"true\" assign_to=\"" + var +
               "\" />";
    };
    // Checks the three things a dialog puts into a request: its target, the remote tag and the
    // route. For "ackb" and "fb", these are the request line with sip:fb@, a To with tag=fb and a
    // Route with fork=fb, kept in ackburi, ackbtag and ackbroute.
    const auto dialog_of = [&](const std::string& var, const char* fork) {
        return check(var + "uri", std::string(" sip:") + fork + "@") +
               check(var + "tag", std::string("To: [^[:cntrl:]]*tag=") + fork) +
               check(var + "route", std::string("Route: [^[:cntrl:]]*fork=") + fork);
    };
    // The order of the steps is the point. Fork fa rings and gets its PRACK, then fb answers and
    // its ACK must not carry anything of fa. The answer of fc has to bring an ACK and at once a
    // BYE, both for fc. The last BYE belongs to fb and comes when the test hangs up.
    ASSERT_TRUE(start(zavrel::test::peers::sippScenario(
        "  <recv request=\"INVITE\">" + kSaveRequest + "</recv>\n" +
        "  <send><![CDATA[\nSIP/2.0 180 Ringing\n[last_Via:]\n[last_From:]\n[last_To:];tag=fa\n"
        "[last_Call-ID:]\n[last_CSeq:]\nContact: <sip:fa@[local_ip]:[local_port]>\n"
        "Record-Route: <sip:[local_ip]:[local_port];lr;fork=fa>\nRequire: 100rel\nRSeq: 1\n"
        "Content-Length: 0\n\n]]></send>\n"
        "  <recv request=\"PRACK\" />\n" +
        reply_in_dialog("SIP/2.0 200 OK") + fork_answer("fb") + "  <recv request=\"ACK\"><action>" +
        dialog_of("ackb", "fb") + "</action></recv>\n" + fork_answer("fc") +
        "  <recv request=\"ACK\"><action>" + dialog_of("ackc", "fc") + "</action></recv>\n" +
        "  <recv request=\"BYE\"><action>" + dialog_of("byec", "fc") + "</action></recv>\n" +
        reply_in_dialog("SIP/2.0 200 OK") + "  <recv request=\"BYE\"><action>" + dialog_of("byeb", "fb") +
        "</action></recv>\n" + reply_in_dialog("SIP/2.0 200 OK"))));
    auto c = call();
    ASSERT_TRUE(c);
    ASSERT_EQ(901, ua.log.wait_for(tsip_event_dialog, 901).code) << sipp_report(sipp.get());
    // The call stays up while the third fork is ended.
    EXPECT_EQ(-1, ua.log.wait_for(tsip_event_dialog, 903, 2000).code) << sipp_report(sipp.get());
    // This sends the BYE that the scenario checks against fork fb.
    hang_up_and_end(c.get());
}

TEST_F(CallWithSippPeers, SippRequiringReliableRingingGetsItAndTheAnswerAfterItsPrack) {
    // Set before start(), since SIPp calls as soon as it is running.
    ua.auto_answer = true;
    // The pattern fills two variables: for "RSeq: 5" the whole match goes into rseqline and the
    // number 5 into rseq, which makes "RAck: 5 1 INVITE". Two 200 answers follow in a fixed order,
    // the PRACK's first and then the INVITE's, so an answer to the call sent ahead of the PRACK's
    // would be taken for the wrong one.
    ASSERT_TRUE(start(
        zavrel::test::peers::sippScenario(
            sipp_invite("Require: 100rel\n") + "  <recv response=\"100\" optional=\"true\" />\n" +
            "  <recv response=\"180\" rrs=\"true\"><action><ereg regexp=\"RSeq: ([0-9]+)\" search_in=\"msg\" "
            "check_it=\"true\" assign_to=\"rseqline,rseq\" /></action></recv>\n" +
            sipp_in_dialog("PRACK", 2, "RAck: [$rseq] 1 INVITE\n", " retrans=\"500\"") +
            "  <recv response=\"200\" />\n  <recv response=\"200\" rrs=\"true\" />\n" +
            sipp_in_dialog("ACK", 1) + sipp_in_dialog("BYE", 3, "", " retrans=\"500\"") +
            "  <recv response=\"200\" />\n"),
        true));
    EXPECT_EQ(901, ua.log.wait_for(tsip_event_dialog, 901).code) << sipp_report(sipp.get());
    // SIPp hangs up in this scenario, so we wait for the end without sending a BYE.
    EXPECT_EQ(903, ua.log.wait_for(tsip_event_dialog, 903).code) << sipp_report(sipp.get());
    expect_clean_end();
}

TEST_F(CallWithSippPeers, SessionTimerAfter422IsRefreshedByUpdate) {
    // With this clock the stack's timers stand still until the test moves them, which goes for
    // retransmissions as well as for the session timer.
    auto clock = std::make_shared<manual_timers>();
    ua.clock = clock;
    // The timer has to be on the session when the INVITE is sent, so it is set through this hook
    // and not after call() has returned.
    ua.configure = [](tsip_ssession_t* ss) {
        tsip_ssession_set(ss, TSIP_SSESSION_SET_SESSION_TIMER(90, "uac"), TSIP_SSESSION_SET_NULL());
    };
    // The first INVITE is refused because 90 s is under the Min-SE of 120; the next one must ask
    // for 120. The 200 confirms 120 s with us as the refresher and lists UPDATE in Allow, so the
    // refresh is expected as an UPDATE without SDP rather than as a re-INVITE.
    ASSERT_TRUE(start(zavrel::test::peers::sippScenario(
        "  <recv request=\"INVITE\" />\n" + reply("SIP/2.0 422 Session Interval Too Small", "Min-SE: 120\n") +
        "  <recv request=\"ACK\" />\n"
        "  <recv request=\"INVITE\"><action><ereg regexp=\"Session-Expires: 120\" search_in=\"msg\" "
        "check_it=\"true\" assign_to=\"se\" /></action></recv>\n" +
        answer_sdp("Session-Expires: 120;refresher=uac\nRequire: timer\nAllow: INVITE, ACK, BYE, UPDATE\n") +
        "  <recv request=\"ACK\" />\n"
        "  <recv request=\"UPDATE\"><action><ereg regexp=\"Session-Expires: 120;refresher=uac\" "
        "search_in=\"msg\" check_it=\"true\" assign_to=\"refresh\" /></action></recv>\n" +
        reply_in_dialog("SIP/2.0 200 OK", "Session-Expires: 120;refresher=uac\nRequire: timer\n") +
        kEndWithBye)));
    auto c = call();
    ASSERT_TRUE(c);
    // The clock is ours: move it while waiting, so that a request sent before SIPp listened goes again.
    for (int i = 0; i < 20 && ua.log.wait_for(tsip_event_dialog, 901, 300).code != 901; ++i)
        clock->advance(500);
    // With a timeout of 0 this just looks at the log, to tell a connected call from a loop that
    // used up its 20 rounds.
    ASSERT_EQ(901, ua.log.wait_for(tsip_event_dialog, 901, 0).code) << sipp_report(sipp.get());
    // Half of the agreed 120 s. The 90 s first set no longer count; they would have given 45 s.
    clock->advance(60000);
    EXPECT_NE(-1, ua.log
                      .wait_for([](const recorded_event& e) {
                          // Other requests may report the same subtype and code, so the CSeq
                          // method decides that it was the UPDATE. The message is checked for null
                          // before it is read.
                          return e.type == tsip_event_invite && e.subtype == tsip_m_media_control &&
                                 e.code == 954 && e.message &&
                                 tsip_message_get_cseq_method(e.message.get()) == "UPDATE";
                      })
                      .code)
        << sipp_report(sipp.get());
    hang_up_and_end(c.get());
}

// The caller's ACK is held back on purpose, and the 200 has to be sent again until it comes.
TEST_F(CallWithSippPeers, OurAnswerIsRetransmittedUntilSippAcknowledgesIt) {
    // Over TCP too: a proxy may carry the answer on over UDP, and only we resend it.
    for (const bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "tcp" : "udp");
        ua.auto_answer = true;
        // SIPp lets our 200 wait (as if its ACK were lost) and acknowledges late. Over UDP it takes the
        // retransmissions by itself; over TCP it must be told to wait for them.
        const std::string wait = tcp ? "  <recv response=\"200\" timeout=\"3000\" />\n"
                                       "  <recv response=\"200\" timeout=\"3000\" />\n"
                                     : "  <pause milliseconds=\"1700\" />\n";
        // With the default T1 of 500 ms, the 200 goes out at 0, 500 and 1500 ms, so three copies
        // fit into the pause of 1700 ms over UDP. Over TCP the two further receives take the
        // second and third copy before the ACK is sent. SIPp then hangs up itself with CSeq 2.
        ASSERT_TRUE(
            start(zavrel::test::peers::sippScenario(
                      sipp_invite("") + "  <recv response=\"100\" optional=\"true\" />\n" +
                      "  <recv response=\"180\" optional=\"true\" />\n  <recv response=\"200\" "
                      "rrs=\"true\" />\n" +
                      wait + sipp_in_dialog("ACK", 1) + sipp_in_dialog("BYE", 2, "", " retrans=\"500\"") +
                      "  <recv response=\"200\" />\n"),
                  true, kTrace, tcp));
        EXPECT_EQ(901, ua.log.wait_for(tsip_event_dialog, 901).code) << sipp_report(sipp.get());
        EXPECT_EQ(903, ua.log.wait_for(tsip_event_dialog, 903).code) << sipp_report(sipp.get());
        expect_clean_end();
        // Sent at once, then after T1 and 2*T1 while no ACK came.
        EXPECT_GE(traced("SIP/2.0 200 OK"), 3u);
        // The second round uses the same agent, so it is stopped and its log emptied; a 901 or 903
        // left from UDP would otherwise satisfy the waits of the TCP round.
        ua.stop();
        ua.log.clear();
    }
}

// Two transactions cross here: SIPp's BYE arrives while our re-INVITE is still open. The 487 to
// that re-INVITE must still get its ACK, which is the scenario's last step, although the call is
// already over.
TEST_F(CallWithSippPeers, AByeRacingOurReInviteEndsTheCall) {
    // SIPp answers our hold with a BYE, then refuses the re-INVITE with 487 (from its saved headers, since
    // the BYE's answer came in between).
    ASSERT_TRUE(start(zavrel::test::peers::sippScenario(
        "  <recv request=\"INVITE\" />\n" + answer_sdp("") + "  <recv request=\"ACK\" />\n" +
        "  <recv request=\"INVITE\" rrs=\"true\">" + kSaveRequest + "</recv>\n" +
        "  <send><![CDATA[\nBYE [next_url] SIP/2.0\nVia: SIP/2.0/[transport] "
        "[local_ip]:[local_port];branch=[branch]\n"
        "From: [$rto]\nTo: [$rfrom]\nCall-ID: [call_id]\nCSeq: 1 BYE\nMax-Forwards: 70\nContent-Length: 0\n\n"
        "]]></send>\n  <recv response=\"200\" />\n"
        "  <send><![CDATA[\nSIP/2.0 487 Request "
        "Terminated\n[$rvia]\n[$rfrom]\n[$rto]\n[last_Call-ID:]\n[$rcseq]\n"
        "Content-Length: 0\n\n]]></send>\n  <recv request=\"ACK\" />\n")));
    auto c = call();
    ASSERT_TRUE(c);
    ASSERT_EQ(901, ua.log.wait_for(tsip_event_dialog, 901).code) << sipp_report(sipp.get());
    // This sends the re-INVITE that SIPp leaves open while it hangs up.
    ASSERT_EQ(0, tsip_api_invite_send_hold(c.get(), tsip_media_audio, TSIP_ACTION_SET_NULL()));
    // No BYE is sent by the test, so this end comes from SIPp's. The check after it also makes
    // sure that the open re-INVITE leaves no dialog behind.
    EXPECT_EQ(903, ua.log.wait_for(tsip_event_dialog, 903).code) << sipp_report(sipp.get());
    expect_clean_end();
}

} // namespace

namespace {

// A re-INVITE that a proxy gave up on (its 408) while the peer, frozen, had not answered: the call ends
// here with a BYE, since the peer's side lives on; and when the peer wakes and answers the re-INVITE
// after all, that late 200 gets its ACK, and a BYE of its own once the call here is gone altogether.
TEST_F(CallWithSippPeers, AReInviteTimedOutAtTheProxyEndsTheCallWithAByeAndItsLateAnswerToo) {
    // Built from the saved re-INVITE, because SIPp has received an ACK and a BYE since. The saved
    // To already has the dialog's tag, so none is added.
    const std::string late200 = replyToSaved(
        "r", "SIP/2.0 200 OK", std::string("Contact: <sip:sipp@[local_ip]:[local_port]>\n") + kSdpBody);
    // A prefix of its own keeps the BYE's headers from overwriting those of the re-INVITE; both
    // requests are answered later, in an order that differs by case.
    const std::string saveBye = saveRequest("b");
    struct Case {
        const char* what;
        std::string afterBye; // SIPp's steps once our BYE came (the re-INVITE and the BYE kept)
    };
    // In the first case the 200 arrives while our dialog still waits for the BYE's answer, and an
    // ACK is enough. In the second the BYE is answered first and 300 ms pass, so the 200 meets no
    // dialog of ours. Its ACK must still have the re-INVITE's number, 2 after the first INVITE's
    // 1, and a further BYE has to follow.
    const Case cases[] = {
        {"the late 200 while our BYE waits for its answer",
         late200 + "  <recv request=\"ACK\" />\n" +
             replyToSaved("b", "SIP/2.0 200 OK", "Content-Length: 0\n\n")},
        {"the late 200 after the call ended here",
         replyToSaved("b", "SIP/2.0 200 OK", "Content-Length: 0\n\n") + "  <pause milliseconds=\"300\" />\n" +
             late200 +
             "  <recv request=\"ACK\"><action><ereg regexp=\"CSeq: 2 ACK\" search_in=\"msg\" "
             "check_it=\"true\" assign_to=\"ackcseq\" /></action></recv>\n" +
             kEndWithBye},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The steps common to both cases: the call is set up, the re-INVITE is saved and refused
        // with 408, and our BYE is saved without an answer. What SIPp does from there on is the
        // case's afterBye.
        ASSERT_TRUE(start(zavrel::test::peers::sippScenario(
            "  <recv request=\"INVITE\" />\n" + answer_sdp("") + "  <recv request=\"ACK\" />\n" +
            "  <recv request=\"INVITE\">" + kSaveRequest + "</recv>\n" +
            reply_in_dialog("SIP/2.0 408 Request Timeout") + "  <recv request=\"ACK\" />\n" +
            "  <recv request=\"BYE\">" + saveBye + "</recv>\n" + c.afterBye)));
        auto call_session = call();
        ASSERT_TRUE(call_session);
        ASSERT_EQ(901, ua.log.wait_for(tsip_event_dialog, 901).code) << sipp_report(sipp.get());
        // The hold sends the re-INVITE that gets the 408; the test itself sends no BYE, so the one
        // SIPp waits for has to come from the stack.
        ASSERT_EQ(0, tsip_api_invite_send_hold(call_session.get(), tsip_media_audio, TSIP_ACTION_SET_NULL()));
        EXPECT_EQ(903, ua.log.wait_for(tsip_event_dialog, 903).code) << sipp_report(sipp.get());
        // In the second case SIPp is not finished when the 903 comes: it still sends the late 200
        // and waits for the ACK and the BYE, so its exit code covers what happens after the call's
        // end.
        expect_clean_end();
        // Leaves the agent stopped and the log empty for the next case, whose waits look for the
        // same codes.
        ua.stop();
        ua.log.clear();
    }
}

} // namespace

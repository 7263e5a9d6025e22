// The extensions of calls: session timers (RFC 4028), reliable provisional responses with PRACK (RFC 3262)
// and UPDATE (RFC 3311); the header rules alone, then calls between two stacks and against a raw peer,
// each stack on a clock the test moves so that no timer is waited for.
#include <gtest/gtest.h>

#include <thread>

#include "kit/media/tmedia_session.h"
#include "kit/sip/tsip.h"
#include "kit/sip/tsip_invite_ext.h"
#include "kit/sip/tsip_parser.h"
#include "tests/kit/media/media_test_plugins.h"
#include "tests/kit/sip/call_test_util.h"
#include "tests/kit/sip/manual_timers.h"
#include "tests/support/peer_process.h"

using namespace sip_test;

namespace tsip_call_ext_test {

// Null when the text does not parse; the parser's error text is dropped.
tsip_ref<tsip_message_t> parse(const std::string& text) {
    return tsip_message_parse(text.data(), text.size(), true).message;
}

// A request inside a dialog, with tags on both sides. Each header passed in must end in "\r\n"; an
// empty string adds none.
std::string request_with(const std::string& headers) {
    return "UPDATE sip:bob@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK1\r\n"
           "From: <sip:a@127.0.0.1>;tag=1\r\nTo: <sip:bob@127.0.0.1>;tag=2\r\nCall-ID: c1\r\nCSeq: 2 "
           "UPDATE\r\n" +
           headers + "Content-Length: 0\r\n\r\n";
}

TEST(SessionTimerRules, TheAnswerersChoice) {
    // A row gives the request's headers, our own wish (0 and "" for none) and the timer that must
    // result. "uac" is the sender of the request, "uas" the side that answers it.
    struct row {
        const char* name;
        std::string headers;
        int64_t local_expires;
        const char* local_refresher;
        int64_t expires;
        const char* refresher;
    } rows[] = {
        {"asked, refresher given", "Session-Expires: 1800;refresher=uas\r\nSupported: timer\r\n", 0, "", 1800,
         "uas"},
        {"asked, sender supports: it refreshes", "Session-Expires: 1800\r\nSupported: timer\r\n", 0, "", 1800,
         "uac"},
        {"asked, our refresher", "Session-Expires: 1800\r\nk: timer\r\n", 0, "uas", 1800, "uas"},
        {"lowered to our wish", "x: 1800\r\nSupported: timer\r\n", 600, "", 600, "uac"},
        {"never below the Min-SE", "Session-Expires: 1800\r\nMin-SE: 900\r\nSupported: timer\r\n", 120, "",
         900, "uac"},
        {"not asked, we wish", "Supported: 100rel, timer\r\n", 300, "", 300, "uac"},
        {"sender without timers cannot refresh", "Session-Expires: 1800;refresher=uac\r\n", 0, "uac", 1800,
         "uas"},
        {"not asked, wish below 90", "", 30, "", 90, "uas"},
        {"nobody asks", "Supported: timer\r\n", 0, "", 0, ""},
    };
    for (const auto& r : rows) {
        // "x" and "k" in the rows are the compact names of Session-Expires and Supported, and must
        // be read alike.
        auto m = parse(request_with(r.headers));
        ASSERT_TRUE(m) << r.name;
        tsip_session_timer_t local;
        local.expires = r.local_expires;
        local.refresher = r.local_refresher;
        // The smaller interval wins, but not below the floor: asked 1800, wish 120, Min-SE 900
        // gives 900. With no Min-SE the floor is 90, so a wish of 30 becomes 90. A sender that
        // does not list "timer" is not made the refresher even if it asks to be, so "uac" turns
        // into "uas".
        const tsip_session_timer_t t = tsip_session_timer_answer(m.get(), local);
        EXPECT_EQ(r.expires, t.expires) << r.name;
        EXPECT_EQ(r.refresher, t.refresher) << r.name;
    }
}

TEST(SessionTimerRules, TooSmallRAckAndRSeq) {
    // 90 is the smallest interval allowed: 89 is too small, 90 is not, and a request with no
    // Session-Expires has nothing to refuse.
    EXPECT_TRUE(tsip_session_timer_too_small(parse(request_with("Session-Expires: 89\r\n")).get()));
    EXPECT_FALSE(tsip_session_timer_too_small(parse(request_with("Session-Expires: 90\r\n")).get()));
    EXPECT_FALSE(tsip_session_timer_too_small(parse(request_with("")).get()));
    // The non-refresher gives up a third (at most 32 s) before the end.
    EXPECT_EQ(60000u, tsip_session_timer_expiry_ms(90));
    // A third of 1800 is 600 s, above the cap, so 32 s come off: 1768 s. For 90 the third is 30 s,
    // which leaves 60.
    EXPECT_EQ(1768000u, tsip_session_timer_expiry_ms(1800));

    uint32_t rseq = 0, cseq = 0;
    std::string method;
    EXPECT_TRUE(tsip_message_read_rack(parse(request_with("RAck: 776656 1 INVITE\r\n")).get(), &rseq, &cseq,
                                       &method));
    EXPECT_EQ(776656u, rseq);
    EXPECT_EQ(1u, cseq);
    EXPECT_EQ("INVITE", method);
    // In order: a missing number, a first field that is no number, an RSeq of zero, and no header
    // at all.
    for (const char* bad : {"RAck: 1 INVITE\r\n", "RAck: x 1 INVITE\r\n", "RAck: 0 1 INVITE\r\n", ""})
        EXPECT_FALSE(tsip_message_read_rack(parse(request_with(bad)).get(), &rseq, &cseq, &method)) << bad;
    // The value is 2^31 - 1, so it has to survive the reading without turning negative or being
    // cut.
    EXPECT_TRUE(tsip_message_read_rseq(parse(request_with("RSeq: 2147483647\r\n")).get(), &rseq));
    EXPECT_EQ(2147483647u, rseq);
    EXPECT_FALSE(tsip_message_read_rseq(parse(request_with("RSeq: 0\r\n")).get(), &rseq));

    // Both Require headers are read together, and "Timer" matches "timer" regardless of case,
    // which leaves only "foo".
    auto unknown = tsip_message_unknown_requires(
        parse(request_with("Require: 100rel, foo\r\nRequire: Timer\r\n")).get(), {"100rel", "timer"});
    EXPECT_EQ(std::vector<std::string>{"foo"}, unknown);
}

// Waits (bounded) until the log holds at least n matching events.
bool wait_count(event_log& log, const std::function<bool(const recorded_event&)>& match, size_t n) {
    // 200 rounds of 50 ms, about 10 s of real time. The manual clocks do not affect this wait,
    // which is for the stacks' own threads and the loopback traffic.
    for (int i = 0; i < 200; ++i) {
        if (log.count(match) >= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Every call of the stack has left its dialog table (the 903 event goes out just before).
bool wait_no_dialogs(tsip_stack_t* stack) {
    for (int i = 0; i < 200 && dialog_count(stack) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Counted afresh, so the result is right whether the loop ended early or ran out.
    return dialog_count(stack) == 0;
}

// True for the event that reports an answer as processed, when that answer belongs to the given
// method. The method comes from the answer's CSeq, so a refresh by UPDATE can be told from one by
// INVITE. The message is checked first because an event may have none.
bool is_answer_processed(const recorded_event& e, const char* method) {
    return e.type == tsip_event_invite && e.subtype == tsip_m_media_control && e.code == 954 && e.message &&
           tsip_message_get_cseq_method(e.message.get()) == method;
}

// Two stacks, each on its own manual clock, each the other's outbound proxy.
class CallExtensions : public ::testing::Test {
protected:
    // Codecs and sessions are registered and the clocks handed over before any stack starts, so a
    // test sees no call without media and no timer on real time.
    void SetUp() override {
        media_test::register_codecs({media_test::pcmu, media_test::pcma, media_test::dtmf});
        media_test::register_sessions();
        a.clock = clock_a;
        b.clock = clock_b;
    }
    // The stacks stop first, since calls still running use the codecs and sessions that the
    // registries are then cleared of.
    void TearDown() override {
        a.stop();
        b.stop();
        media_test::clear_session_registry();
        media_test::clear_codec_registry();
    }
    bool start() { return start_pair(a, b); }
    // A call from a to b, answered and acknowledged on both sides; null otherwise.
    tsip_ref<tsip_ssession_t> connected_call() {
        return start() ? sip_test::connected_call(a, b) : tsip_ref<tsip_ssession_t>();
    }
    // Makes this stack announce UPDATE in its Allow header. The other side then refreshes by
    // UPDATE instead of a re-INVITE. Call it after the start, as it needs ua.stack.
    void allow_update(call_agent& ua) {
        tsip_stack_set(ua.stack.get(),
                       TSIP_STACK_SET_HEADER("Allow", "INVITE, ACK, CANCEL, BYE, PRACK, UPDATE, INFO"),
                       TSIP_STACK_SET_NULL());
    }
    // Shared between the test, which moves the clock, and the agent whose stack takes its timers
    // from it.
    std::shared_ptr<manual_timers> clock_a = std::make_shared<manual_timers>();
    std::shared_ptr<manual_timers> clock_b = std::make_shared<manual_timers>();
    call_agent a, b;
};

TEST_F(CallExtensions, TheRefresherRefreshesAtHalfTheIntervalAndTheOtherSideEndsAnUnrefreshedCall) {
    // The Allow flags matter on the side that receives the refresh: the callee's when the caller
    // refreshes, the caller's when the callee does.
    struct row {
        const char* name;
        const char* caller_refresher; // what the caller asks (null: the callee chooses)
        const char* callee_refresher; // the callee's own wish
        bool callee_allows_update, caller_allows_update;
        bool caller_refreshes;
        const char* method; // what the refresh is
    } rows[] = {
        {"caller refreshes by UPDATE", "uac", nullptr, true, false, true, "UPDATE"},
        {"caller refreshes by re-INVITE", "uac", nullptr, false, false, true, "INVITE"},
        {"callee chooses to refresh", nullptr, "uas", false, true, false, "UPDATE"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // These hide the fixture's agents and clocks of the same names, so each row begins with
        // new stacks at time zero. TearDown does not know them; the row stops them itself.
        call_agent a, b;
        auto clock_a = std::make_shared<manual_timers>();
        auto clock_b = std::make_shared<manual_timers>();
        a.clock = clock_a;
        b.clock = clock_b;
        ASSERT_TRUE(start_pair(a, b));
        if (r.callee_allows_update) allow_update(b);
        if (r.caller_allows_update) allow_update(a);
        // Set before the call is made, so that the first INVITE already carries the timer.
        a.configure = [&](tsip_ssession_t* ss) {
            tsip_ssession_set(ss, TSIP_SSESSION_SET_SESSION_TIMER(90, r.caller_refresher),
                              TSIP_SSESSION_SET_NULL());
        };
        b.configure = [&](tsip_ssession_t* ss) {
            tsip_ssession_set(ss, TSIP_SSESSION_SET_SESSION_TIMER(90, r.callee_refresher),
                              TSIP_SSESSION_SET_NULL());
        };
        b.auto_answer = true;
        auto call = a.call("sip:bob@127.0.0.1");
        ASSERT_TRUE(call);
        auto connected = a.log.wait_for(tsip_event_dialog, 901);
        ASSERT_EQ(901, connected.code);
        ASSERT_EQ(901, b.log.wait_for(tsip_event_dialog, 901).code);
        // The 2xx carries the agreed interval and refresher.
        ASSERT_TRUE(connected.message);
        // For the first row this is "90;refresher=uac": both sides wished for 90, and the caller
        // named itself.
        EXPECT_EQ(std::string("90;refresher=") + (r.caller_refreshes ? "uac" : "uas"),
                  header_value(connected.message.get(), "Session-Expires"));
        EXPECT_EQ("timer", header_value(connected.message.get(), "Require"));

        // The roles are settled once here, so the steps below read the same whichever side
        // refreshes.
        call_agent& refresher = r.caller_refreshes ? a : b;
        call_agent& other = r.caller_refreshes ? b : a;
        manual_timers& refresher_clock = r.caller_refreshes ? *clock_a : *clock_b;
        manual_timers& other_clock = r.caller_refreshes ? *clock_b : *clock_a;
        auto refreshes = [&] {
            return refresher.log.count(
                [&](const recorded_event& e) { return is_answer_processed(e, r.method); });
        };
        // Taken first because the answer to the call's own INVITE can match too when the refresh
        // is a re-INVITE. Only the increase counts.
        const size_t before = refreshes();
        // Half of 90 s is 45000 ms: one millisecond short of it nothing is due, and the next one
        // brings the refresh.
        refresher_clock.advance(44999);
        EXPECT_EQ(before, refreshes());
        refresher_clock.advance(1);
        EXPECT_TRUE(wait_count(
            refresher.log, [&](const recorded_event& e) { return is_answer_processed(e, r.method); },
            before + 1));
        // No media change was reported for a refresh without SDP.
        if (std::string(r.method) == "UPDATE") {
            // An UPDATE here has no SDP, so the receiver must not announce a change of media. A
            // re-INVITE is left out of this check.
            EXPECT_EQ(0u, other.log.count([](const recorded_event& e) {
                return e.type == tsip_event_invite && e.subtype == tsip_m_updating;
            }));
        }
        // The refresher goes quiet: the other side ends the call 60 s after the last refresh.
        other_clock.advance(59999);
        // The other side gives up after 90 - 30 = 60 s. Its clock has not moved before, so the
        // refresh was received at its time 0 and 59999 ms is still too early.
        EXPECT_EQ(0u, other.log.count([](const recorded_event& e) {
            return e.type == tsip_event_dialog && e.code == 903;
        }));
        other_clock.advance(1);
        // Both sides hear the end: the one whose timer ran out and the refresher it hangs up on.
        EXPECT_EQ(903, other.log.wait_for(tsip_event_dialog, 903).code);
        EXPECT_EQ(903, refresher.log.wait_for(tsip_event_dialog, 903).code);
        EXPECT_TRUE(wait_no_dialogs(a.stack.get()));
        EXPECT_TRUE(wait_no_dialogs(b.stack.get()));
        a.stop();
        b.stop();
    }
}

// Whoever hears that the call is up finds its session timer set: with every timer of the caller's
// stack set late, a clock moved on at once by half the interval still brings the refresh.
TEST_F(CallExtensions, TheCallIsAnnouncedOnlyOnceItsSessionTimerIsSet) {
    // Makes setting a timer slow, which widens the gap between the call being up and its timer
    // existing. Announced too early, the call would be seen here before there was a timer to
    // advance.
    clock_a->schedule_delay_ms = 100;
    ASSERT_TRUE(start());
    allow_update(b);
    a.configure = [](tsip_ssession_t* ss) {
        tsip_ssession_set(ss, TSIP_SSESSION_SET_SESSION_TIMER(90, "uac"), TSIP_SSESSION_SET_NULL());
    };
    // Qualified because the fixture's own connected_call() would start the two stacks a second
    // time.
    auto call = sip_test::connected_call(a, b);
    ASSERT_TRUE(call);
    clock_a->schedule_delay_ms = 0;
    // Moved with no pause after the call is up. A timer set only later would miss this step, and
    // the wait below would run out without a refresh.
    clock_a->advance(45000);
    EXPECT_TRUE(wait_count(
        a.log, [](const recorded_event& e) { return is_answer_processed(e, "UPDATE"); }, 1));
    tsip_api_invite_send_bye(call.get(), TSIP_ACTION_SET_NULL());
    EXPECT_EQ(903, b.log.wait_for(tsip_event_dialog, 903).code);
}

TEST_F(CallExtensions, RingingGoesReliablyWhenBothSidesSupportIt) {
    for (bool caller_100rel : {true, false}) {
        SCOPED_TRACE(caller_100rel ? "100rel" : "plain");
        // New agents for each round, hiding the fixture's, so that nothing of the reliable round
        // is left in the plain one.
        call_agent a, b;
        auto clock_b = std::make_shared<manual_timers>();
        a.clock = std::make_shared<manual_timers>();
        b.clock = clock_b;
        ASSERT_TRUE(start_pair(a, b));
        a.configure = [&](tsip_ssession_t* ss) {
            tsip_ssession_set(ss, TSIP_SSESSION_SET_100REL(caller_100rel), TSIP_SSESSION_SET_NULL());
        };
        auto call = a.call("sip:bob@127.0.0.1");
        ASSERT_TRUE(call);
        auto ringing = a.log.wait_for(tsip_event_invite, 180);
        ASSERT_TRUE(ringing.message);
        // Require and RSeq go together: a reliable 180 has both, a plain one neither.
        EXPECT_EQ(caller_100rel ? "100rel" : "<none>", header_value(ringing.message.get(), "Require"));
        EXPECT_EQ(caller_100rel, header_value(ringing.message.get(), "RSeq") != "<none>");
        auto callee = b.incoming();
        ASSERT_TRUE(callee);
        // The answer goes at once (plain) or after the PRACK (reliable): connected either way.
        ASSERT_EQ(0, tsip_api_common_accept(callee.get(), TSIP_ACTION_SET_NULL()));
        // The wait needs no clock step: the PRACK and its answer pass between the stacks on their
        // own.
        EXPECT_EQ(901, a.log.wait_for(tsip_event_dialog, 901).code);
        EXPECT_EQ(901, b.log.wait_for(tsip_event_dialog, 901).code);
        // With the PRACK in, the 180 is not sent again, and no 504 comes however long we wait.
        clock_b->advance(64 * 500);
        // The clock has just passed 64 times T1 (500 ms), 32 s in all, the point at which a 180
        // without its PRACK gets the call refused. An ordinary BYE ending the call on both sides
        // shows it was still up.
        tsip_api_invite_send_bye(call.get(), TSIP_ACTION_SET_NULL());
        EXPECT_EQ(903, b.log.wait_for(tsip_event_dialog, 903).code);
        EXPECT_EQ(903, a.log.wait_for(tsip_event_dialog, 903).code);
        EXPECT_TRUE(wait_no_dialogs(b.stack.get()));
        a.stop();
        b.stop();
    }
}

// Payload type 0 is PCMU, one of the codecs the fixture registers, so the callee can accept the
// offer.
const char kOffer[] = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                      "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";

// Puts the line in front of Max-Forwards, which the message must therefore contain. The line comes
// without its final "\r\n"; several headers can be passed at once with "\r\n" between them.
std::string with_header(std::string msg, const std::string& line) {
    msg.insert(msg.find("Max-Forwards"), line + "\r\n");
    return msg;
}

// A request inside the dialog that the raw caller opened (the callee's tag taken from its 180).
std::string in_dialog(const std::string& method, int cseq, const std::string& invite,
                      const std::string& ringing, int from_port, const std::string& extra,
                      const std::string& body = "") {
    // The counter and the process id make each branch unique, so a request is never mistaken for a
    // repeat of an earlier one.
    static int n = 0;
    // From and Call-ID are those of the INVITE and To is that of the 180, whose tag names the
    // callee's side of the dialog. The caller must raise cseq with each request.
    return method + " sip:bob@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(from_port) +
           ";branch=z9hG4bKind" + std::to_string(++n) + "x" + std::to_string(getpid()) +
           "\r\nFrom: " + header_line(invite, "From") + "\r\nTo: " + header_line(ringing, "To") +
           "\r\nCall-ID: " + header_line(invite, "Call-ID") + "\r\nCSeq: " + std::to_string(cseq) + " " +
           method + "\r\nMax-Forwards: 70\r\n" + extra +
           (body.empty() ? "" : "Content-Type: application/sdp\r\n") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The next datagram that starts with `start`, skipping others (bounded).
std::string next_starting(raw_udp_peer& peer, const std::string& start, int timeout_ms = 3000) {
    // The timeout applies to each datagram and not to the whole search, so at most 20 are read.
    // Those skipped are gone; a later call cannot find them.
    for (int i = 0; i < 20; ++i) {
        std::string d = peer.next(timeout_ms);
        if (d.empty()) return d;
        if (d.rfind(start, 0) == 0) return d;
    }
    return "";
}

TEST_F(CallExtensions, ReliableRingingIsSentAgainUntilItsPrack) {
    ASSERT_TRUE(start());
    raw_udp_peer caller;
    // Require obliges the callee to ring reliably, where Supported would only allow it.
    const std::string invite = with_header(raw_invite("127.0.0.1", b.port, caller.port(), kOffer),
                                           "Require: 100rel\r\nSupported: timer");
    caller.send(invite, b.port);
    const std::string ringing = next_starting(caller, "SIP/2.0 180");
    ASSERT_FALSE(ringing.empty());
    EXPECT_EQ("100rel", header_line(ringing, "Require"));
    // Kept to tell a repeat from a new provisional answer: a repeat has the same RSeq. The PRACK
    // has to quote it as well.
    const std::string rseq = header_line(ringing, "RSeq");
    ASSERT_FALSE(rseq.empty());
    // T1, then doubling.
    clock_b->advance(499);
    // At 499 ms nothing may have been sent yet; the next millisecond completes T1.
    EXPECT_EQ("", caller.next(100));
    clock_b->advance(1);
    EXPECT_EQ(rseq, header_line(next_starting(caller, "SIP/2.0 180"), "RSeq"));
    // The second wait is twice the first, so this repeat falls at 1.5 s.
    clock_b->advance(1000);
    EXPECT_EQ(rseq, header_line(next_starting(caller, "SIP/2.0 180"), "RSeq"));
    // An UPDATE with an offer before the INVITE's offer was answered: 500 and a time to retry.
    caller.send(in_dialog("UPDATE", 2, invite, ringing, caller.port(), "", kOffer), b.port);
    // The callee has rung but sent no SDP answer yet, so a second offer cannot be handled now. The
    // answer asks for a later try and leaves the dialog as it was.
    const std::string update_answer = next_starting(caller, "SIP/2.0 500");
    EXPECT_FALSE(header_line(update_answer, "Retry-After").empty()) << update_answer;
    // A PRACK for another RSeq finds nothing; the right one stops the retransmissions.
    caller.send(in_dialog("PRACK", 3, invite, ringing, caller.port(), "RAck: 1 1 INVITE\r\n"), b.port);
    EXPECT_FALSE(next_starting(caller, "SIP/2.0 481").empty());
    // The RAck repeats the RSeq, then the CSeq number and method of the INVITE that was answered.
    // That CSeq is still 1, although this PRACK has CSeq 4.
    caller.send(in_dialog("PRACK", 4, invite, ringing, caller.port(), "RAck: " + rseq + " 1 INVITE\r\n"),
                b.port);
    const std::string prack_ok = next_starting(caller, "SIP/2.0 200");
    // The INVITE could be answered with 200 as well; the PRACK in the CSeq line tells which
    // request this one belongs to.
    EXPECT_NE(std::string::npos, prack_ok.find("PRACK")) << prack_ok;
    clock_b->advance(64 * 500);
    // 32 s on, neither another 180 nor a refusal has come, and the dialog is still there.
    EXPECT_EQ("", caller.next(200));
    EXPECT_EQ(1u, dialog_count(b.stack.get()));
    // Stopped here with the call still ringing, while the caller's socket is open. TearDown would
    // run only after that socket is gone.
    b.stop();
}

TEST_F(CallExtensions, WithoutPrackTheCallIsRefusedAfter64T1) {
    ASSERT_TRUE(start());
    b.auto_answer = true; // held back until the PRACK, which never comes
    raw_udp_peer caller;
    // Supported alone is enough for the stack to ring reliably, as the repeats below show.
    caller.send(with_header(raw_invite("127.0.0.1", b.port, caller.port(), kOffer), "Supported: 100rel"),
                b.port);
    ASSERT_FALSE(next_starting(caller, "SIP/2.0 180").empty());
    int resent = 0;
    std::string final_answer;
    // The steps double like the waits between repeats, so each of the first six steps brings one
    // 180: the time reaches 0.5, 1.5, 3.5, 7.5, 15.5 and 31.5 s. The seventh step passes 32 s and
    // brings the refusal.
    for (uint64_t step = 500; step <= 32000 && final_answer.empty(); step *= 2) {
        clock_b->advance(step);
        // The first read allows the stack's thread a second to react; further ones need only 100
        // ms to see that nothing follows.
        for (std::string d = caller.next(1000); !d.empty(); d = caller.next(100)) {
            if (d.rfind("SIP/2.0 180", 0) == 0) ++resent;
            if (d.rfind("SIP/2.0 5", 0) == 0) final_answer = d;
        }
    }
    EXPECT_EQ(6, resent); // at 0.5, 1.5, 3.5, 7.5, 15.5 and 31.5 s
    EXPECT_EQ(0u, final_answer.rfind("SIP/2.0 504", 0)) << final_answer;
    // The automatic answer was held back for the PRACK, so the callee never reported the call as
    // connected.
    EXPECT_EQ(0u, b.log.count(
                      [](const recorded_event& e) { return e.type == tsip_event_dialog && e.code == 901; }));
    EXPECT_EQ(903, b.log.wait_for(tsip_event_dialog, 903).code);
    EXPECT_TRUE(wait_no_dialogs(b.stack.get()));
}

// SIPp answers each repeated ACK by sending its 200 once more, so this one is played by hand: a callee
// whose 200 comes again after our ACK gets the ACK again, and the call is connected once.
TEST_F(CallExtensions, ARepeatedAnswerGetsItsAckAgain) {
    raw_udp_peer callee;
    const int port = zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Udp);
    // Only the caller is a real stack. The callee's port is also its proxy, so all it sends
    // arrives at the raw socket.
    ASSERT_TRUE(a.start("alice", port, "127.0.0.1", callee.port()));
    auto call = a.call("sip:bob@127.0.0.1:" + std::to_string(callee.port()));
    ASSERT_TRUE(call);
    const std::string invite = next_starting(callee, "INVITE");
    ASSERT_FALSE(invite.empty());
    // The headers copied from the INVITE tie the 200 to it. The tag added to To creates the
    // dialog, and the Contact names the raw socket as the target of the ACK and the BYE.
    std::string ok =
        "SIP/2.0 200 OK\r\nVia: " + header_line(invite, "Via") + "\r\nFrom: " + header_line(invite, "From") +
        "\r\nTo: " + header_line(invite, "To") +
        ";tag=callee1\r\nCall-ID: " + header_line(invite, "Call-ID") +
        "\r\nCSeq: " + header_line(invite, "CSeq") +
        "\r\nContact: <sip:bob@127.0.0.1:" + std::to_string(callee.port()) +
        ">\r\nContent-Type: application/sdp\r\nContent-Length: " + std::to_string(strlen(kOffer)) +
        "\r\n\r\n" + kOffer;
    // The same bytes are sent twice. Each round waits for its own ACK, so the second cannot be
    // satisfied by the first.
    for (int round = 0; round < 2; ++round) {
        callee.send(ok, port);
        const std::string ack = next_starting(callee, "ACK");
        ASSERT_FALSE(ack.empty()) << "round " << round;
        // An ACK keeps the number of the INVITE it confirms and changes only the method.
        EXPECT_EQ("1 ACK", header_line(ack, "CSeq"));
    }
    EXPECT_EQ(901, a.log.wait_for(tsip_event_dialog, 901).code);
    // Counted after both rounds, so a second announcement caused by the repeated 200 would be
    // seen.
    EXPECT_EQ(1u, a.log.count(
                      [](const recorded_event& e) { return e.type == tsip_event_dialog && e.code == 901; }));
    ASSERT_EQ(0, tsip_api_invite_send_bye(call.get(), TSIP_ACTION_SET_NULL()));
    const std::string bye = next_starting(callee, "BYE");
    ASSERT_FALSE(bye.empty());
    // The BYE has to be answered by hand for the dialog to end. Its To already carries the tag, so
    // the header is copied as it is.
    callee.send("SIP/2.0 200 OK\r\nVia: " + header_line(bye, "Via") +
                    "\r\nFrom: " + header_line(bye, "From") + "\r\nTo: " + header_line(bye, "To") +
                    "\r\nCall-ID: " + header_line(bye, "Call-ID") + "\r\nCSeq: " + header_line(bye, "CSeq") +
                    "\r\nContent-Length: 0\r\n\r\n",
                port);
    EXPECT_EQ(903, a.log.wait_for(tsip_event_dialog, 903).code);
    EXPECT_TRUE(wait_no_dialogs(a.stack.get()));
}

TEST_F(CallExtensions, UnknownRequiredExtensionsAndTooSmallIntervalsAreRefused) {
    ASSERT_TRUE(start());
    struct row {
        const char* header;
        const char* status;
        const char* answer_header;
        const char* value;
    } rows[] = {
        {"Require: 100rel, foo", "SIP/2.0 420", "Unsupported", "foo"},
        {"Session-Expires: 30\r\nSupported: timer", "SIP/2.0 422", "Min-SE", "90"},
    };
    for (const auto& r : rows) {
        // A new peer and a new INVITE for each row, so an answer cannot be mistaken for the other
        // row's.
        raw_udp_peer caller;
        caller.send(with_header(raw_invite("127.0.0.1", b.port, caller.port(), kOffer), r.header), b.port);
        const std::string answer = next_starting(caller, r.status);
        ASSERT_FALSE(answer.empty()) << r.header;
        EXPECT_EQ(r.value, header_line(answer, r.answer_header)) << r.header;
    }
    // Both refusals come before the application hears of a call.
    EXPECT_EQ(0u, b.log.count([](const recorded_event& e) {
        return e.type == tsip_event_invite && e.subtype == tsip_i_newcall;
    }));
}

TEST_F(CallExtensions, AMediaTransportErrorIsReportedAsMediaControl702) {
    auto call = connected_call();
    ASSERT_TRUE(call);
    // The audio session reports that its transport failed.
    tmedia_session_mgr_t* mgr = tsip_session_get_mediamgr(call.get());
    ASSERT_TRUE(mgr);
    tmedia_session_t* audio = tmedia_session_mgr_find_session(mgr, tmedia_audio);
    ASSERT_TRUE(audio);
    // Stands in for a real socket failure by making the report the audio session would make. The
    // stack has to turn it into an event for the application.
    tmedia_session_response(audio, "transport_error", "socket closed", -1);
    // The manager and the session were each handed out with a reference, and both are given back
    // here, before the call is ended.
    tsk_object_unref(TSK_OBJECT(audio));
    tsk_object_unref(TSK_OBJECT(mgr));
    // An event that matches has code 702, so -1 can only mean that the wait ended without one.
    EXPECT_NE(-1, a.log
                      .wait_for([](const recorded_event& e) {
                          return e.type == tsip_event_invite && e.subtype == tsip_m_media_control &&
                                 e.code == 702;
                      })
                      .code);
    // The error was only reported: the call is still up and ends by an ordinary BYE.
    tsip_api_invite_send_bye(call.get(), TSIP_ACTION_SET_NULL());
    EXPECT_EQ(903, b.log.wait_for(tsip_event_dialog, 903).code);
}

TEST_F(CallExtensions, ReInviteCarriesTheTcpMediaParameters) {
    auto call = connected_call();
    ASSERT_TRUE(call);
    // On, then off: the second round would fail if the session kept the value of the first.
    for (int tcp : {1, 0}) {
        // Counted before sending, because the first round's event is still in the log when the
        // second starts.
        const size_t updated = a.log.count([](const recorded_event& e) {
            return e.type == tsip_event_invite && e.subtype == tsip_m_updated;
        });
        ASSERT_EQ(0, tsip_api_invite_send_invite(
                         call.get(), 0xFF, TSIP_ACTION_SET_MEDIA_INT(tsip_media_video, "tcp", tcp),
                         TSIP_ACTION_SET_MEDIA_INT(tsip_media_audio, "tcp", tcp), TSIP_ACTION_SET_NULL()));
        // The wait ends when the re-INVITE is complete; until then the session may not have
        // received its parameter.
        EXPECT_TRUE(wait_count(
            a.log,
            [](const recorded_event& e) {
                return e.type == tsip_event_invite && e.subtype == tsip_m_updated;
            },
            updated + 1));
        tmedia_session_mgr_t* mgr = tsip_session_get_mediamgr(call.get());
        ASSERT_TRUE(mgr);
        tmedia_session_t* audio = tmedia_session_mgr_find_session(mgr, tmedia_audio);
        ASSERT_TRUE(audio);
        ASSERT_TRUE(media_test::session_log(audio));
        // The last "tcp" value the session was given is this re-INVITE's.
        std::string last_tcp;
        // The log keeps each parameter as "name=value" in the order set, so the last match,
        // "tcp=1" and then "tcp=0", is the one in force.
        for (const auto& p : media_test::session_log(audio)->set_params)
            if (p.rfind("tcp=", 0) == 0) last_tcp = p;
        EXPECT_EQ("tcp=" + std::to_string(tcp), last_tcp);
        // Given back in every round, as every round asks for the manager and the session again.
        tsk_object_unref(TSK_OBJECT(audio));
        tsk_object_unref(TSK_OBJECT(mgr));
    }
    tsip_api_invite_send_bye(call.get(), TSIP_ACTION_SET_NULL());
    EXPECT_EQ(903, b.log.wait_for(tsip_event_dialog, 903).code);
}

} // namespace tsip_call_ext_test

#include <gtest/gtest.h>

#include "kit/sip/tsip_parser.h"
#include "kit/sip/tsip_transac.h"
#include "tests/kit/sip/manual_timers.h"

namespace {

tsip_ref<tsip_message_t> make(const std::string& text) {
    tsip_parse_result_t r = tsip_message_parse(text.data(), text.size(), true);
    EXPECT_TRUE(r.message) << r.error;
    return std::move(r.message);
}

std::string request_text(const char* method, const char* branch = "z9hG4bKabc") {
    return std::string(method) +
           " sip:b@example.com SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.1:5060;branch=" + branch +
           "\r\nFrom: <sip:a@example.com>;tag=f1\r\nTo: <sip:b@example.com>\r\nCall-ID: c1\r\nCSeq: 1 " +
           method + "\r\nContent-Length: 0\r\n\r\n";
}

tsip_ref<tsip_message_t> response_to(const tsip_message_t* request, short code) {
    tsip_ref<tsip_message_t> r(tsip_response_create(request, code, "X"));
    tsip_params_set(&r->To->params, "tag", "t1");
    return r;
}

struct fixture {
    std::shared_ptr<manual_timers> clock = std::make_shared<manual_timers>();
    std::vector<std::pair<uint64_t, std::string>> sent; // (time, first line)
    tnet_fd_t connection = TNET_INVALID_FD;             // the stream the transport says each message goes on
    tsip_transac_layer layer{clock, [this](const tsip_message_t* m, tnet_fd_t* on) {
                                 std::string text;
                                 tsip_message_serialize(m, &text);
                                 sent.emplace_back(clock->now(), text.substr(0, text.find("\r\n")));
                                 if (on) *on = connection;
                                 return 0;
                             }};
    std::vector<short> delivered;
    int timeouts = 0, transport_errors = 0, terminated = 0;
    tsip_transac_user user() {
        return {[this](const tsip_message_t* m) {
                    delivered.push_back(m->type == tsip_response ? m->status_code : -1);
                },
                [this](bool timeout) { (timeout ? timeouts : transport_errors)++; },
                [this] { ++terminated; }};
    }
    std::vector<uint64_t> send_times() const {
        std::vector<uint64_t> t;
        for (auto& s : sent)
            t.push_back(s.first);
        return t;
    }
};

struct client_case {
    const char* name;
    const char* method;
    bool reliable;
    std::vector<uint64_t> expected_sends; // times the request goes out before the timeout
    uint64_t timeout_at;
};

TEST(SipTransac, ClientRetransmitsAndTimesOutOnTheClock) {
    const client_case cases[] = {
        // Timer E doubles up to T2, timer F fires at 64*T1.
        {"NICT over UDP",
         "OPTIONS",
         false,
         {0, 500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500, 31500},
         32000},
        // Timer A doubles without bound, timer B fires at 64*T1.
        {"ICT over UDP", "INVITE", false, {0, 500, 1500, 3500, 7500, 15500, 31500}, 32000},
        {"NICT over TCP", "MESSAGE", true, {0}, 32000},
        {"ICT over TCP", "INVITE", true, {0}, 32000},
    };
    for (const auto& c : cases) {
        fixture f;
        auto req = make(request_text(c.method));
        auto t = f.layer.create_client(req.get(), c.reliable);
        ASSERT_TRUE(t) << c.name;
        t->set_user(f.user());
        ASSERT_EQ(0, t->start());
        f.clock->advance(c.timeout_at - 1);
        EXPECT_EQ(c.expected_sends, f.send_times()) << c.name;
        EXPECT_EQ(0, f.timeouts) << c.name;
        f.clock->advance(1);
        EXPECT_EQ(1, f.timeouts) << c.name;
        EXPECT_EQ(1, f.terminated) << c.name;
        EXPECT_EQ(0u, f.layer.count()) << c.name;
        EXPECT_EQ(0u, f.clock->pending()) << c.name;
    }
}

TEST(SipTransac, NonInviteClientStates) {
    fixture f;
    auto req = make(request_text("REGISTER"));
    auto t = f.layer.create_client(req.get(), false);
    t->set_user(f.user());
    t->start();
    f.clock->advance(600); // one retransmission
    EXPECT_TRUE(f.layer.handle_incoming(response_to(req.get(), 100).get()));
    EXPECT_EQ(tsip_transac_state_proceeding, t->state());
    f.clock->advance(4000); // proceeding: the pending retransmission, then one every T2
    EXPECT_EQ((std::vector<uint64_t>{0, 500, 1500}), f.send_times());
    f.clock->advance(1000);
    EXPECT_EQ((std::vector<uint64_t>{0, 500, 1500, 5500}), f.send_times());
    EXPECT_TRUE(f.layer.handle_incoming(response_to(req.get(), 200).get()));
    EXPECT_EQ(tsip_transac_state_completed, t->state());
    size_t sends = f.sent.size();
    // Retransmitted final responses are absorbed in Completed.
    EXPECT_TRUE(f.layer.handle_incoming(response_to(req.get(), 200).get()));
    EXPECT_EQ((std::vector<short>{100, 200}), f.delivered);
    f.clock->advance(TSIP_TIMER_T4 - 1);
    EXPECT_EQ(0, f.terminated);
    f.clock->advance(1); // timer K
    EXPECT_EQ(1, f.terminated);
    EXPECT_EQ(sends, f.sent.size());
    EXPECT_EQ(0, f.timeouts);
    // Once gone, a response is stray.
    EXPECT_FALSE(f.layer.handle_incoming(response_to(req.get(), 200).get()));
}

TEST(SipTransac, InviteClientAcknowledgesFailures) {
    fixture f;
    auto req = make(request_text("INVITE"));
    auto t = f.layer.create_client(req.get(), false);
    t->set_user(f.user());
    t->start();
    f.layer.handle_incoming(response_to(req.get(), 486).get());
    ASSERT_EQ(2u, f.sent.size());
    EXPECT_EQ("ACK sip:b@example.com SIP/2.0", f.sent[1].second);
    f.layer.handle_incoming(response_to(req.get(), 486).get()); // retransmitted: ACK again
    EXPECT_EQ(3u, f.sent.size());
    EXPECT_EQ((std::vector<short>{486}), f.delivered);
    f.clock->advance(32000); // timer D
    EXPECT_EQ(1, f.terminated);
}

// A call that rings: a provisional answer ends the INVITE's retransmissions and its timer B, so the
// transaction waits for the final answer however long the callee takes to pick up.
TEST(SipTransac, ARingingInviteWaitsForItsAnswerPastTimerB) {
    for (bool reliable : {false, true}) {
        SCOPED_TRACE(reliable ? "TCP" : "UDP");
        fixture f;
        auto req = make(request_text("INVITE"));
        auto t = f.layer.create_client(req.get(), reliable);
        t->set_user(f.user());
        t->start();
        f.clock->advance(600);
        EXPECT_TRUE(f.layer.handle_incoming(response_to(req.get(), 180).get()));
        EXPECT_EQ(tsip_transac_state_proceeding, t->state());
        const size_t sends = f.sent.size();
        f.clock->advance(120000);
        EXPECT_EQ(0, f.timeouts);
        EXPECT_EQ(sends, f.sent.size()) << "no retransmission while ringing";
        EXPECT_EQ(tsip_transac_state_proceeding, t->state());
        EXPECT_TRUE(f.layer.handle_incoming(response_to(req.get(), 200).get()));
        EXPECT_EQ((std::vector<short>{180, 200}), f.delivered);
        EXPECT_EQ(tsip_transac_state_accepted, t->state());
    }
}

// The stream a request went on ends: a client transaction still waiting for its final answer fails at
// once with a transport error, without any timer; the others are left to their timers.
TEST(SipTransac, AClosedConnectionFailsTheClientTransactionsWaitingOnIt) {
    struct closed_case {
        const char* name;
        const char* method;
        tnet_fd_t sent_on; // TNET_INVALID_FD: a datagram
        short answered;    // 0: no answer yet
        tnet_fd_t closed;
        bool fails;
    };
    const closed_case cases[] = {
        {"INVITE calling", "INVITE", 7, 0, 7, true},
        {"INVITE ringing", "INVITE", 7, 180, 7, true},
        {"MESSAGE trying", "MESSAGE", 7, 0, 7, true},
        {"REGISTER proceeding", "REGISTER", 7, 100, 7, true},
        {"another connection closed", "INVITE", 7, 180, 8, false},
        {"INVITE answered", "INVITE", 7, 200, 7, false},
        {"over a datagram", "INVITE", TNET_INVALID_FD, 180, 7, false},
    };
    for (const auto& c : cases) {
        fixture f;
        f.connection = c.sent_on;
        auto req = make(request_text(c.method));
        auto t = f.layer.create_client(req.get(), c.sent_on != TNET_INVALID_FD);
        ASSERT_TRUE(t) << c.name;
        t->set_user(f.user());
        ASSERT_EQ(0, t->start()) << c.name;
        if (c.answered) f.layer.handle_incoming(response_to(req.get(), c.answered).get());
        const auto state = t->state();
        f.layer.fail_connection(c.closed);
        EXPECT_EQ(c.fails ? 1 : 0, f.transport_errors) << c.name;
        EXPECT_EQ(c.fails ? 1 : 0, f.terminated) << c.name;
        EXPECT_EQ(c.fails ? tsip_transac_state_terminated : state, t->state()) << c.name;
        EXPECT_EQ(c.fails ? 0u : 1u, f.layer.count()) << c.name;
        if (c.fails) {
            // The final answer that can no longer come would be stray; no timer reports anything more.
            EXPECT_FALSE(f.layer.handle_incoming(response_to(req.get(), 200).get())) << c.name;
            f.clock->advance(64 * TSIP_TIMER_T1);
            EXPECT_EQ(0, f.timeouts) << c.name;
            EXPECT_EQ(1, f.transport_errors) << c.name;
        }
    }
}

// A stack that hears of a failure may drop its transaction layer at once (a stop winding down): the
// transaction has left the layer before it reports, and touches it no more afterwards.
TEST(SipTransac, TheLayerMayGoAsSoonAsATransactionReports) {
    auto clock = std::make_shared<manual_timers>();
    auto layer =
        std::make_unique<tsip_transac_layer>(clock, [](const tsip_message_t*, tnet_fd_t*) { return 0; });
    auto req = make(request_text("OPTIONS"));
    auto t = layer->create_client(req.get(), true);
    ASSERT_TRUE(t);
    size_t left_when_reported = 99;
    bool terminated = false;
    t->set_user({nullptr,
                 [&](bool timeout) {
                     EXPECT_TRUE(timeout);
                     left_when_reported = layer->count();
                     layer.reset();
                 },
                 [&] { terminated = true; }});
    ASSERT_EQ(0, t->start());
    clock->advance(64 * TSIP_TIMER_T1); // timer F
    EXPECT_EQ(0u, left_when_reported);
    EXPECT_FALSE(layer);
    EXPECT_TRUE(terminated);
    EXPECT_EQ(tsip_transac_state_terminated, t->state());
}

TEST(SipTransac, ServerAbsorbsRetransmissions) {
    fixture f;
    auto req = make(request_text("MESSAGE"));
    EXPECT_FALSE(f.layer.handle_incoming(req.get())); // new: the caller creates the transaction
    auto t = f.layer.create_server(req.get(), false);
    ASSERT_TRUE(t);
    t->set_user(f.user());
    EXPECT_TRUE(f.layer.handle_incoming(req.get())); // retransmission in Trying: nothing sent
    EXPECT_TRUE(f.sent.empty());
    EXPECT_EQ(0, t->respond(response_to(req.get(), 200).get()));
    EXPECT_TRUE(f.layer.handle_incoming(req.get())); // in Completed: the 200 again
    EXPECT_EQ(2u, f.sent.size());
    EXPECT_EQ("SIP/2.0 200 X", f.sent[1].second);
    EXPECT_EQ(-2, t->respond(response_to(req.get(), 500).get()));
    f.clock->advance(64 * TSIP_TIMER_T1); // timer J
    EXPECT_EQ(1, f.terminated);
    EXPECT_EQ(0u, f.layer.count());
}

TEST(SipTransac, InviteServerRetransmitsFailureUntilAck) {
    fixture f;
    auto req = make(request_text("INVITE"));
    auto t = f.layer.create_server(req.get(), false);
    t->set_user(f.user());
    t->respond(response_to(req.get(), 603).get());
    f.clock->advance(1600); // timer G: 500, 1500
    EXPECT_EQ((std::vector<uint64_t>{0, 500, 1500}), f.send_times());
    // The ACK of a failure carries the INVITE's branch and matches the server transaction.
    auto ack = make(request_text("ACK"));
    ack->CSeq.reset(tsip_header_CSeq_create(1, "ACK"));
    EXPECT_TRUE(f.layer.handle_incoming(ack.get()));
    EXPECT_EQ(tsip_transac_state_confirmed, t->state());
    f.clock->advance(TSIP_TIMER_T4);
    EXPECT_EQ(1, f.terminated);
    EXPECT_EQ(3u, f.sent.size());

    fixture g;
    auto req2 = make(request_text("INVITE", "z9hG4bKnoack"));
    auto t2 = g.layer.create_server(req2.get(), false);
    t2->set_user(g.user());
    t2->respond(response_to(req2.get(), 486).get());
    g.clock->advance(64 * TSIP_TIMER_T1); // timer H: no ACK came
    EXPECT_EQ(1, g.timeouts);
    EXPECT_EQ(1, g.terminated);
}

TEST(SipTransac, MatchingByBranchAndRfc2543Fallback) {
    auto a = make(request_text("OPTIONS", "z9hG4bK1"));
    auto b = make(request_text("OPTIONS", "z9hG4bK2"));
    EXPECT_NE(tsip_transac_key(a.get(), true), tsip_transac_key(b.get(), true));
    auto old1 = make(request_text("INVITE", "oldbranch"));
    auto old_ack = make(request_text("ACK", "oldbranch"));
    old_ack->CSeq.reset(tsip_header_CSeq_create(1, "ACK"));
    EXPECT_EQ(tsip_transac_key(old1.get(), true), tsip_transac_key(old_ack.get(), true));
    auto cancel = make(request_text("CANCEL", "z9hG4bK1"));
    EXPECT_NE(tsip_transac_key(a.get(), false), tsip_transac_key(cancel.get(), false));
}

} // namespace

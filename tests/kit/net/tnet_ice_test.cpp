/*
 * Runs ICE contexts against each other over loopback, from candidate text and gathering to
 * nomination, role conflicts, restarts and release. An Agent owns one context and records its
 * events; a test starts the agents, swaps their candidates, ufrags and passwords through exchange,
 * then waits for the success event. Starting has to come first, because a context that has not
 * started has no candidates and refuses remote ones. MediaPath plays the RTP layer: its transport
 * takes over a nominated socket, passes STUN back to the context and records everything else.
 * Events can come from worker threads, so the records are locked and every wait is bounded.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/net/tnet_ice_ctx.h"
#include "kit/net/tnet_stun.h"
#include "kit/net/tnet_transport.h"
#include "kit/net/tnet_utils.h"
#include "tests/kit/net/fake_stun_server.h"
#include "tests/kit/net/net_test_util.h"

using kitnet_test::EventRecorder;

namespace {

// The "candidate" attributes of a context as an SDP would carry them, one per line.
std::string candidatesTextOf(tnet_ice_ctx_t* ctx) {
    // Gives an empty string for a context without candidates, such as one not yet started or
    // already stopped.
    std::string text;
    // The declaration in the condition ends the loop at the first null, so no separate count is
    // needed that could change between calls.
    for (tsk_size_t i = 0; const tnet_ice_candidate_t* c = tnet_ice_ctx_get_local_candidate_at(ctx, i); ++i) {
        text += "a=candidate:";
        text += tnet_ice_candidate_tostring(const_cast<tnet_ice_candidate_t*>(c));
        text += "\r\n";
    }
    return text;
}

// One ICE agent as the media layer drives it: events recorded, candidates offered as attribute text.
class Agent {
public:
    // The form of the host address alone selects IPv6. The context is configured but not started,
    // so a test can still add a STUN server or change the keepalive first.
    explicit Agent(bool use_rtcp = true, const char* host = "127.0.0.1") {
        const tsk_bool_t v6 = tnet_is_ipv6(host);
        // The context keeps this pointer as callback data, so the Agent must stay at the same
        // address for as long as the context can raise events.
        ctx_ = tnet_ice_ctx_create(tsk_false, v6, use_rtcp, tsk_false, &Agent::onEvent, this);
        tnet_ice_ctx_set_host_addresses(ctx_, host);
        tnet_ice_ctx_set_timers(ctx_, 5, 20);
    }
    // Members are destroyed after this body runs, so the context is stopped and released while the
    // mutex and event list used by its callback still exist.
    ~Agent() {
        tnet_ice_ctx_stop(ctx_);
        TSK_OBJECT_SAFE_FREE(ctx_);
    }

    tnet_ice_ctx_t* ctx() { return ctx_; }

    std::string candidatesText() { return candidatesTextOf(ctx_); }

    // Searches the whole history, so an event raised before the call counts too. Nothing is
    // consumed: after one success, a second wait for success returns at once. Tests that need a
    // second success poll count() instead.
    bool waitFor(tnet_ice_event_type_t type, int timeoutMs = 5000) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (auto t : events_) {
                if (t == type) {
                    return true;
                }
            }
            return false;
        });
    }

    int count(tnet_ice_event_type_t type) {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (auto t : events_) {
            n += t == type;
        }
        return n;
    }

private:
    // May run on a context's worker thread while the test thread reads the list, hence the lock
    // around the append. The notification makes waitFor check its predicate again.
    static int onEvent(const tnet_ice_event_t* e) {
        auto* self = static_cast<Agent*>(const_cast<void*>(e->userdata));
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->events_.push_back(e->type);
        self->cv_.notify_all();
        return 0;
    }

    tnet_ice_ctx_t* ctx_ = nullptr;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<tnet_ice_event_type_t> events_;
};

// Delivers the offer to the answerer first and the answer to the offerer second. By default only
// the offerer controls; passing true for both creates a role conflict. Both agents must be started
// already. A failed assertion leaves only this helper, and the calling test carries on.
void exchange(Agent& offerer, Agent& answerer, bool offerer_controls = true, bool answerer_controls = false) {
    ASSERT_EQ(tnet_ice_ctx_set_remote_candidates(
                  answerer.ctx(), offerer.candidatesText().c_str(), tnet_ice_ctx_get_ufrag(offerer.ctx()),
                  tnet_ice_ctx_get_pwd(offerer.ctx()), answerer_controls, tsk_false),
              0);
    ASSERT_EQ(tnet_ice_ctx_set_remote_candidates(
                  offerer.ctx(), answerer.candidatesText().c_str(), tnet_ice_ctx_get_ufrag(answerer.ctx()),
                  tnet_ice_ctx_get_pwd(answerer.ctx()), offerer_controls, tsk_false),
              0);
}

// The media layer's receive path: a transport on the nominated socket, STUN back to the ICE context.
struct MediaPath {
    // Borrows the context without taking a reference. The tests declare the path after its Agent,
    // so it is destroyed first.
    explicit MediaPath(tnet_ice_ctx_t* ctx) : ice(ctx) {}
    tnet_ice_ctx_t* ice;
    EventRecorder data;
    tnet_transport_t* transport = nullptr;
    // Atomic because the transport's callback increments it while the test thread polls.
    std::atomic<int> indications{0};

    // Separates the two protocols that share the socket. STUN goes to the context and is never
    // recorded as data; anything else, including events that carry no data, goes to the recorder.
    static int cb(const tnet_transport_event_t* e) {
        auto* self = static_cast<MediaPath*>(const_cast<void*>(e->callback_data));
        if (e->type == event_data && tnet_stun_is_stun(e->data, e->size)) {
            tnet_stun_pkt_t pkt;
            // Indications are counted because keepalives are sent as Binding indications, which
            // get no reply and would otherwise leave no trace in the test.
            if (tnet_stun_pkt_read(e->data, e->size, &pkt) == 0 && TNET_STUN_PKT_IS_INDICATION(&pkt)) {
                self->indications++;
            }
            tsk_bool_t conflict = tsk_false;
            // The transport did the reading here, so the context needs the descriptor and the
            // source address along with the bytes to tell which pair the message belongs to.
            tnet_ice_ctx_recv_stun_message(self->ice, e->data, e->size, e->local_fd,
                                           reinterpret_cast<const sockaddr*>(&e->remote_addr), &conflict);
            return 0;
        }
        // EventRecorder::callback casts callback_data to an EventRecorder, but this event carries
        // a MediaPath. The event is const, so a copy carries the recorder's address instead. The
        // payload pointer is shared, and the recorder copies the bytes before it returns.
        tnet_transport_event_t copy = *e;
        copy.callback_data = &self->data;
        return EventRecorder::callback(&copy);
    }
    // Discards what it is given. The payloads the tests compare arrive through cb and the
    // transport.
    static int rtp(const void*, const uint8_t*, tsk_size_t, tnet_fd_t, const struct sockaddr_storage*) {
        return 0;
    }

    // The transport is shut down before the recorder and counter that its callback uses are
    // destroyed. It is still null if a test ended before creating it.
    ~MediaPath() {
        if (transport) {
            tnet_transport_shutdown(transport);
            TSK_OBJECT_SAFE_FREE(transport);
        }
    }
};

} // namespace

TEST(IceCandidate, TextRoundTripsAndBadLinesAreRefused) {
    struct Case {
        const char* text;
        bool ok;
        tnet_ice_cand_type_t type;
    };
    // The accepted rows cover the bare form and both prefixes, as well as lower-case "udp". Each
    // refused row breaks one rule: a missing type, component 0, TCP, a priority above 2147483647,
    // a host name in place of an address, a port above 65535, an unknown type, "@" in the
    // foundation, or no text at all.
    const Case cases[] = {
        {"1 1 UDP 2130706431 127.0.0.1 5000 typ host", true, tnet_ice_cand_type_host},
        {"a=candidate:842163049 2 udp 1677729535 203.0.113.5 61665 typ srflx raddr 10.0.0.2 rport 61665 "
         "generation 0",
         true, tnet_ice_cand_type_srflx},
        {"candidate:abc+/ 1 UDP 1 ::1 9 typ prflx", true, tnet_ice_cand_type_prflx},
        {"1 1 UDP 2130706431 127.0.0.1 5000 typ", false, tnet_ice_cand_type_unknown},
        {"1 0 UDP 2130706431 127.0.0.1 5000 typ host", false, tnet_ice_cand_type_unknown},
        {"1 1 TCP 2130706431 127.0.0.1 5000 typ host", false, tnet_ice_cand_type_unknown},
        {"1 1 UDP 4294967295 127.0.0.1 5000 typ host", false, tnet_ice_cand_type_unknown},
        {"1 1 UDP 100 example.com 5000 typ host", false, tnet_ice_cand_type_unknown},
        {"1 1 UDP 100 127.0.0.1 70000 typ host", false, tnet_ice_cand_type_unknown},
        {"1 1 UDP 100 127.0.0.1 5000 typ bogus", false, tnet_ice_cand_type_unknown},
        {"f@o 1 UDP 100 127.0.0.1 5000 typ host", false, tnet_ice_cand_type_unknown},
        {"", false, tnet_ice_cand_type_unknown},
    };
    for (const auto& c : cases) {
        tnet_ice_candidate_t* cand = tnet_ice_candidate_parse(c.text);
        // The row's text is printed on a mismatch, and the test stops there, since the checks
        // below need a candidate exactly when the row expects one.
        ASSERT_EQ(cand != nullptr, c.ok) << c.text;
        if (!cand) {
            continue;
        }
        EXPECT_EQ(cand->type_e, c.type);
        // Writing and reading again gives the same candidate.
        const std::string text = tnet_ice_candidate_tostring(cand);
        // Compares the written text with itself after a second pass, not with the input, because
        // writing normalises: "udp" becomes "UDP" and "generation 0" is dropped.
        tnet_ice_candidate_t* again = tnet_ice_candidate_parse(text.c_str());
        ASSERT_NE(again, nullptr) << text;
        EXPECT_EQ(std::string(tnet_ice_candidate_tostring(again)), text);
        EXPECT_EQ(again->priority, cand->priority);
        EXPECT_EQ(again->port, cand->port);
        TSK_OBJECT_SAFE_FREE(again);
        TSK_OBJECT_SAFE_FREE(cand);
    }
    // Uses the second row by index, so the server-reflexive line has to stay in that position.
    tnet_ice_candidate_t* srflx = tnet_ice_candidate_parse(cases[1].text);
    EXPECT_STREQ(srflx->related_addr, "10.0.0.2");
    EXPECT_EQ(srflx->related_port, 61665);
    EXPECT_STREQ(tnet_ice_candidate_tostring(srflx),
                 "842163049 2 UDP 1677729535 203.0.113.5 61665 typ srflx raddr 10.0.0.2 rport 61665");
    TSK_OBJECT_SAFE_FREE(srflx);
    // RFC 8445 priority: host, local preference 65535, RTP component.
    EXPECT_EQ(tnet_ice_candidate_compute_priority(tnet_ice_cand_type_host, 65535, 1), 2130706431u);
}

TEST(IceContext, TwoAgentsNominateAPairPerComponentAndDataFlows) {
    Agent a, b;
    // Only A gets the short interval, so its keepalives show up quickly while B should send none
    // during the test.
    ASSERT_EQ(tnet_ice_ctx_set_keepalive(a.ctx(), 50), 0);
    ASSERT_EQ(tnet_ice_ctx_start(a.ctx()), 0);
    ASSERT_EQ(tnet_ice_ctx_start(b.ctx()), 0);
    // No wait is needed: gathering is finished, and its event recorded, by the time start returns.
    EXPECT_EQ(a.count(tnet_ice_event_type_gathering_completed), 1);
    EXPECT_TRUE(tnet_ice_ctx_is_active(a.ctx()));
    ASSERT_EQ(tnet_ice_ctx_count_local_candidates(a.ctx()), 2u) << "RTP and RTCP host candidates";
    // ICE requires at least 4 characters in a ufrag and 22 in a password.
    EXPECT_GE(strlen(tnet_ice_ctx_get_ufrag(a.ctx())), 4u);
    EXPECT_GE(strlen(tnet_ice_ctx_get_pwd(a.ctx())), 22u);
    EXPECT_STRNE(tnet_ice_ctx_get_ufrag(a.ctx()), tnet_ice_ctx_get_ufrag(b.ctx()));
    const tnet_ice_candidate_t* first = tnet_ice_ctx_get_local_candidate_at(a.ctx(), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->comp_id, 1u);
    EXPECT_EQ(first->type_e, tnet_ice_cand_type_host);
    // A host candidate advertises the port its socket is really bound to.
    EXPECT_EQ(first->port, first->socket->port);

    exchange(a, b);
    ASSERT_TRUE(a.waitFor(tnet_ice_event_type_conncheck_succeed));
    ASSERT_TRUE(b.waitFor(tnet_ice_event_type_conncheck_succeed));
    EXPECT_TRUE(tnet_ice_ctx_is_connected(a.ctx()));
    EXPECT_TRUE(tnet_ice_ctx_is_controlling(a.ctx()));
    EXPECT_FALSE(tnet_ice_ctx_is_controlling(b.ctx()));

    // Symmetric: what A sends from is what B sends to, per component.
    for (uint32_t comp : {1u, 2u}) {
        // The local candidate of one side must be the remote candidate of the other. If A sends
        // from port 5000, then al->port and br->port are both 5000.
        const tnet_ice_candidate_t *al, *ar, *bl, *br;
        ASSERT_EQ(tnet_ice_ctx_get_nominated_symetric_candidates(a.ctx(), comp, &al, &ar), 0) << comp;
        ASSERT_EQ(tnet_ice_ctx_get_nominated_symetric_candidates(b.ctx(), comp, &bl, &br), 0) << comp;
        EXPECT_EQ(al->comp_id, comp);
        EXPECT_EQ(ar->port, bl->port);
        EXPECT_EQ(br->port, al->port);
        EXPECT_STREQ(ar->connection_addr, bl->connection_addr);
    }
    const tnet_ice_candidate_t* none_l;
    const tnet_ice_candidate_t* none_r;
    // Only components 1 (RTP) and 2 (RTCP) exist, so asking for a third reports that nothing was
    // found.
    EXPECT_EQ(tnet_ice_ctx_get_nominated_symetric_candidates(a.ctx(), 3, &none_l, &none_r),
              TNET_ERROR_NOT_FOUND);

    // Media as the RTP manager carries it: transports on the nominated sockets, RTP both ways.
    MediaPath ma(a.ctx()), mb(b.ctx());
    const tnet_ice_candidate_t *al, *ar, *bl, *br;
    tnet_ice_ctx_get_nominated_symetric_candidates(a.ctx(), 1, &al, &ar);
    tnet_ice_ctx_get_nominated_symetric_candidates(b.ctx(), 1, &bl, &br);
    ASSERT_EQ(tnet_ice_ctx_rtp_callback(a.ctx(), MediaPath::rtp, &ma), 0);
    ASSERT_EQ(tnet_ice_ctx_rtp_callback(b.ctx(), MediaPath::rtp, &mb), 0);
    // The transport is built on the nominated socket itself, so media leave from the address that
    // the connectivity checks proved to work.
    ma.transport = tnet_transport_create_2(al->socket, "RTP/RTCP Manager");
    mb.transport = tnet_transport_create_2(bl->socket, "RTP/RTCP Manager");
    ASSERT_NE(ma.transport, nullptr);
    ASSERT_NE(mb.transport, nullptr);
    // Callbacks are set before the transports start, so no datagram can arrive without a receiver.
    tnet_transport_set_callback(ma.transport, MediaPath::cb, &ma);
    tnet_transport_set_callback(mb.transport, MediaPath::cb, &mb);
    ASSERT_EQ(tnet_transport_start(ma.transport), 0);
    ASSERT_EQ(tnet_transport_start(mb.transport), 0);
    tnet_sockaddr_t to_b, to_a;
    // Each destination is the sender's own nominated remote candidate: ar for A, br for B.
    ASSERT_EQ(tnet_sockaddr_init(ar->connection_addr, ar->port, ar->transport_e, &to_b), 0);
    ASSERT_EQ(tnet_sockaddr_init(br->connection_addr, br->port, br->transport_e, &to_a), 0);
    std::string sent_ab, sent_ba;
    for (int i = 0; i < 50; ++i) {
        // The first byte, 0x80, has the top bits 10 of RTP version 2, while STUN starts with 00.
        // That keeps these messages out of the STUN branch in MediaPath::cb.
        const std::string m = "\x80\x60rtp-" + std::to_string(i) + ";";
        sent_ab += m;
        sent_ba += m;
        ASSERT_EQ(tnet_sockfd_sendto(al->socket->fd, (sockaddr*)&to_b, m.data(), m.size()), (int)m.size());
        ASSERT_EQ(tnet_sockfd_sendto(bl->socket->fd, (sockaddr*)&to_a, m.data(), m.size()), (int)m.size());
    }
    // Compares the joined payloads, so a lost, repeated or reordered datagram, or STUN recorded as
    // data, makes the wait time out.
    EXPECT_TRUE(mb.data.waitFor(
        [&](const auto& ev) { return EventRecorder::dataIn(ev, TNET_INVALID_FD) == sent_ab; }));
    EXPECT_TRUE(ma.data.waitFor(
        [&](const auto& ev) { return EventRecorder::dataIn(ev, TNET_INVALID_FD) == sent_ba; }));
    // A keeps the pair alive with Binding indications, which reach B's media path as STUN.
    for (int i = 0; i < 1000 && mb.indications.load() == 0; ++i) {
        // At most 1000 sleeps of 10 ms, so a missing keepalive fails the test after about ten
        // seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(mb.indications.load(), 0);
    EXPECT_EQ(ma.indications.load(), 0) << "B keeps the default interval";

    // Stopping drops the local candidates, as the null result below shows, so the candidate
    // pointers read earlier are not used past this point.
    EXPECT_EQ(tnet_ice_ctx_stop(a.ctx()), 0);
    EXPECT_FALSE(tnet_ice_ctx_is_active(a.ctx()));
    EXPECT_EQ(tnet_ice_ctx_get_local_candidate_at(a.ctx(), 0), nullptr);
}

TEST(IceContext, RoleConflictIsResolvedByTheTieBreaker) {
    Agent a(false), b(false);
    ASSERT_EQ(tnet_ice_ctx_start(a.ctx()), 0);
    ASSERT_EQ(tnet_ice_ctx_start(b.ctx()), 0);
    exchange(a, b, true, true); // both believe they control
    ASSERT_TRUE(a.waitFor(tnet_ice_event_type_conncheck_succeed));
    ASSERT_TRUE(b.waitFor(tnet_ice_event_type_conncheck_succeed));
    // Either side may win, so the test only requires that the roles differ: exactly one agent
    // still controls.
    EXPECT_NE(tnet_ice_ctx_is_controlling(a.ctx()), tnet_ice_ctx_is_controlling(b.ctx()));
    const tnet_ice_candidate_t *l, *r;
    EXPECT_EQ(tnet_ice_ctx_get_nominated_symetric_candidates(a.ctx(), 1, &l, &r), 0);
    EXPECT_EQ(tnet_ice_ctx_get_nominated_symetric_candidates(a.ctx(), 2, &l, &r), TNET_ERROR_NOT_FOUND)
        << "no RTCP component without use_rtcp";
}

// In a call the answerer knows the offer (and starts checking) well before its answer reaches the
// offerer: those early checks must not make the offerer guess a role and fight over it.
TEST(IceContext, ChecksBeforeTheAnswerKeepTheOffererControlling) {
    // The outcome depends on when the early checks arrive, so the exchange is repeated with fresh
    // agents, and the trace names the round that failed.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        Agent offerer, answerer;
        ASSERT_EQ(tnet_ice_ctx_start(offerer.ctx()), 0);
        ASSERT_EQ(tnet_ice_ctx_start(answerer.ctx()), 0);
        // Only the answerer learns its peer here. The offerer has no remote credentials yet, which
        // is the state the early checks must find it in.
        ASSERT_EQ(tnet_ice_ctx_set_remote_candidates(
                      answerer.ctx(), offerer.candidatesText().c_str(), tnet_ice_ctx_get_ufrag(offerer.ctx()),
                      tnet_ice_ctx_get_pwd(offerer.ctx()), tsk_false, tsk_false),
                  0);
        // The answer's trip: the answerer's first checks reach the offerer meanwhile.
        usleep(60000);
        ASSERT_EQ(tnet_ice_ctx_set_remote_candidates(offerer.ctx(), answerer.candidatesText().c_str(),
                                                     tnet_ice_ctx_get_ufrag(answerer.ctx()),
                                                     tnet_ice_ctx_get_pwd(answerer.ctx()), tsk_true,
                                                     tsk_false),
                  0);
        // Success alone is not enough: a role switch could also end in a connection, so the roles
        // are checked after both sides succeed.
        ASSERT_TRUE(offerer.waitFor(tnet_ice_event_type_conncheck_succeed));
        ASSERT_TRUE(answerer.waitFor(tnet_ice_event_type_conncheck_succeed));
        EXPECT_TRUE(tnet_ice_ctx_is_controlling(offerer.ctx()));
        EXPECT_FALSE(tnet_ice_ctx_is_controlling(answerer.ctx()));
        const tnet_ice_candidate_t *l, *r;
        EXPECT_EQ(tnet_ice_ctx_get_nominated_symetric_candidates(offerer.ctx(), 2, &l, &r), 0);
    }
}

TEST(IceContext, ServerReflexiveCandidatesAreGatheredAndOffered) {
    // The fake server maps to another loopback address, as a NAT would: the srflx candidate is offered,
    // its pair cannot work, and the host pair carries the stream.
    kitnet_test::FakeStunServer server({"127.0.0.2", 3, 0, "", "", "", ""});
    Agent a(false), b(false);
    // The server has to be set before start, because reflexive candidates are gathered during it.
    ASSERT_EQ(tnet_ice_ctx_set_stun(a.ctx(), "127.0.0.1", server.port(), "zavrel", nullptr, nullptr), 0);
    ASSERT_EQ(tnet_ice_ctx_start(a.ctx()), 0);
    ASSERT_EQ(tnet_ice_ctx_start(b.ctx()), 0);
    // One component gives one host candidate and one reflexive candidate, in that order.
    ASSERT_EQ(tnet_ice_ctx_count_local_candidates(a.ctx()), 2u);
    const tnet_ice_candidate_t* host = tnet_ice_ctx_get_local_candidate_at(a.ctx(), 0);
    const tnet_ice_candidate_t* srflx = tnet_ice_ctx_get_local_candidate_at(a.ctx(), 1);
    ASSERT_EQ(host->type_e, tnet_ice_cand_type_host);
    ASSERT_EQ(srflx->type_e, tnet_ice_cand_type_srflx);
    EXPECT_STREQ(srflx->connection_addr, "127.0.0.2");
    // The fake server reports the port raised by 3: a host candidate on 5000 gives a reflexive one
    // on 5003.
    EXPECT_EQ(srflx->port, host->port + 3);
    EXPECT_EQ(srflx->socket, host->socket) << "sent and received on its base";
    EXPECT_NE(a.candidatesText().find("typ srflx raddr 127.0.0.1 rport " + std::to_string(host->port)),
              std::string::npos);
    EXPECT_GT(host->priority, srflx->priority);

    exchange(a, b);
    ASSERT_TRUE(a.waitFor(tnet_ice_event_type_conncheck_succeed));
    ASSERT_TRUE(b.waitFor(tnet_ice_event_type_conncheck_succeed));
    const tnet_ice_candidate_t *l, *r;
    ASSERT_EQ(tnet_ice_ctx_get_nominated_symetric_candidates(b.ctx(), 1, &l, &r), 0);
    EXPECT_STREQ(r->connection_addr, "127.0.0.1");
    EXPECT_EQ(r->port, host->port);
}

TEST(IceContext, WrongPasswordMakesTheChecksFail) {
    Agent a(false), b(false);
    ASSERT_EQ(tnet_ice_ctx_start(a.ctx()), 0);
    ASSERT_EQ(tnet_ice_ctx_start(b.ctx()), 0);
    // The candidates and the ufrag are correct and only the password is wrong, so the checks reach
    // the peer and fail on authentication, not on addressing.
    ASSERT_EQ(tnet_ice_ctx_set_remote_candidates(b.ctx(), a.candidatesText().c_str(),
                                                 tnet_ice_ctx_get_ufrag(a.ctx()), "not-the-password-at-all",
                                                 tsk_false, tsk_false),
              0);
    ASSERT_EQ(tnet_ice_ctx_set_remote_candidates(a.ctx(), b.candidatesText().c_str(),
                                                 tnet_ice_ctx_get_ufrag(b.ctx()), "also-not-the-password!!",
                                                 tsk_true, tsk_false),
              0);
    // Failure is not immediate: it is reported only once the checks have been given up, so the
    // wait below allows ten seconds.
    EXPECT_FALSE(tnet_ice_ctx_is_failed(a.ctx()));
    EXPECT_TRUE(a.waitFor(tnet_ice_event_type_conncheck_failed, 10000));
    EXPECT_EQ(a.count(tnet_ice_event_type_conncheck_succeed), 0);
    EXPECT_FALSE(tnet_ice_ctx_is_connected(a.ctx()));
    EXPECT_TRUE(tnet_ice_ctx_is_failed(a.ctx()));
    // New credentials restart the checks: no longer failed.
    ASSERT_EQ(tnet_ice_ctx_set_remote_candidates(a.ctx(), b.candidatesText().c_str(),
                                                 tnet_ice_ctx_get_ufrag(b.ctx()), "yet-another-password!!!",
                                                 tsk_true, tsk_false),
              0);
    // Read straight after the call, so the failed state must be cleared by setting the
    // credentials, not by a later success.
    EXPECT_FALSE(tnet_ice_ctx_is_failed(a.ctx()));
}

TEST(IceContext, BadStunAndDataBeforeNominationAreHandled) {
    Agent a;
    ASSERT_EQ(tnet_ice_ctx_start(a.ctx()), 0);
    // The RTCP candidate: the first (RTP) one goes to the media transport with the callback below.
    const tnet_ice_candidate_t* host = tnet_ice_ctx_get_local_candidate_at(a.ctx(), 1);
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->comp_id, 2u);

    // Counts payload bytes through the callback's user data. It is atomic because the callback can
    // run on a thread other than the one polling it.
    std::atomic<int> rtp_bytes{0};
    ASSERT_EQ(tnet_ice_ctx_rtp_callback(
                  a.ctx(),
                  [](const void* d, const uint8_t*, tsk_size_t size, tnet_fd_t, const sockaddr_storage*) {
                      *static_cast<std::atomic<int>*>(const_cast<void*>(d)) += (int)size;
                      return 0;
                  },
                  &rtp_bytes),
              0);

    // A plain socket playing a remote host that was never offered as a candidate, so whatever it
    // sends arrives before any nomination.
    tnet_socket_t* peer = tnet_socket_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4);
    ASSERT_NE(peer, nullptr);
    tnet_sockaddr_t to, from;
    tnet_sockaddr_init("127.0.0.1", host->port, tnet_socket_type_udp_ipv4, &to);
    tnet_sockaddr_init("127.0.0.1", peer->port, tnet_socket_type_udp_ipv4, &from);

    // Malformed STUN straight into the context: refused with the kit's code.
    uint8_t junk[40] = {0x00, 0x01, 0x00, 0x10, 0x21, 0x12, 0xA4, 0x42};
    // Starts out true, so the later EXPECT_FALSE shows that the call writes the flag even when it
    // refuses the message.
    tsk_bool_t conflict = tsk_true;
    // The junk has a Binding request type and the magic cookie, so it looks like STUN. Its length
    // field says 16, which with the 20-byte header makes 36 bytes, yet 40 are passed.
    EXPECT_EQ(tnet_ice_ctx_recv_stun_message(a.ctx(), junk, sizeof(junk), host->socket->fd, (sockaddr*)&from,
                                             &conflict),
              TNET_ERROR_MALFORMED);
    EXPECT_FALSE(conflict);

    // A check with a wrong password over the wire gets 401 back.
    tnet_stun_pkt_t req;
    req.type = TNET_STUN_BINDING_REQUEST;
    tnet_stun_transac_id_rand(req.transaction_id);
    // A check's username is the receiver's ufrag, a colon, then the sender's. The first half is
    // right here, so the refusal can only be about the password.
    tnet_stun_pkt_attr_add_string(&req, TNET_STUN_ATTR_USERNAME,
                                  std::string(tnet_ice_ctx_get_ufrag(a.ctx())) + ":x");
    const std::string wrong = "wrong-password";
    std::vector<uint8_t> bytes;
    ASSERT_EQ(tnet_stun_pkt_write(&req, &wrong, tsk_true, &bytes), 0);
    ASSERT_GT(tnet_sockfd_sendto(peer->fd, (sockaddr*)&to, bytes.data(), bytes.size()), 0);
    uint8_t buf[512];
    // Waits up to two seconds, so a missing reply fails the test without blocking it in the
    // receive call.
    ASSERT_EQ(tnet_sockfd_waitUntilReadable(peer->fd, 2000), 0);
    const int n = tnet_sockfd_recvfrom(peer->fd, buf, sizeof(buf), 0, nullptr);
    tnet_stun_pkt_t res;
    ASSERT_EQ(tnet_stun_pkt_read(buf, n, &res), 0);
    EXPECT_TRUE(TNET_STUN_PKT_IS_ERROR(&res));
    EXPECT_EQ(tnet_stun_pkt_get_error_code(&res), 401);

    // Junk on the wire and plain data: the junk is dropped, the data reaches the RTP callback.
    ASSERT_GT(tnet_sockfd_sendto(peer->fd, (sockaddr*)&to, junk, sizeof(junk)), 0);
    // The size is given explicitly because the payload contains a zero byte: two leading bytes and
    // "media" make 7. The 0x80 start marks it as something other than STUN.
    ASSERT_GT(tnet_sockfd_sendto(peer->fd, (sockaddr*)&to, "\x80\x00media", 7), 0);
    for (int i = 0; i < 1000 && rtp_bytes.load() < 7; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Exactly 7: had the 40 junk bytes sent just before also reached the callback, the count would
    // be 47.
    EXPECT_EQ(rtp_bytes.load(), 7);
    TSK_OBJECT_SAFE_FREE(peer);
}

TEST(IceContext, RefusesCallsInTheWrongState) {
    Agent a;
    // The agent was never started, so the call is refused for its state whatever the arguments. A
    // null context is reported as a bad parameter instead.
    EXPECT_EQ(tnet_ice_ctx_set_remote_candidates(a.ctx(), "", "ufrag", "pwdpwdpwdpwdpwdpwdpwdpwd", 1, 0),
              TNET_ERROR_INVALID_STATE);
    EXPECT_EQ(tnet_ice_ctx_set_remote_candidates(nullptr, "", "u", "p", 1, 0), TNET_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(tnet_ice_ctx_get_local_candidate_at(a.ctx(), 0), nullptr);
    EXPECT_FALSE(tnet_ice_ctx_is_active(a.ctx()));
    EXPECT_EQ(tnet_ice_ctx_stop(a.ctx()), 0) << "stopping a context that never started is fine";
}

TEST(IceContext, WorksOverIpv6Loopback) {
    // Binds a throwaway socket to find out whether ::1 can be used, and skips the test where it
    // cannot, so that a missing IPv6 stack is not counted as an ICE failure.
    tnet_socket_t* probe = tnet_socket_create("::1", 0, tnet_socket_type_udp_ipv6);
    if (!probe) {
        GTEST_SKIP() << "no IPv6 loopback in this environment";
    }
    TSK_OBJECT_SAFE_FREE(probe);
    Agent a(true, "::1"), b(true, "::1");
    ASSERT_EQ(tnet_ice_ctx_start(a.ctx()), 0);
    ASSERT_EQ(tnet_ice_ctx_start(b.ctx()), 0);
    EXPECT_TRUE(tnet_ice_ctx_use_ipv6(a.ctx()));
    // The spaces on both sides match the address as a whole field, not as part of a longer one.
    EXPECT_NE(a.candidatesText().find(" ::1 "), std::string::npos);
    exchange(a, b);
    ASSERT_TRUE(a.waitFor(tnet_ice_event_type_conncheck_succeed));
    ASSERT_TRUE(b.waitFor(tnet_ice_event_type_conncheck_succeed));
    const tnet_ice_candidate_t *l, *r;
    // Asks for component 2, so RTCP must have been nominated over IPv6 as well.
    ASSERT_EQ(tnet_ice_ctx_get_nominated_symetric_candidates(a.ctx(), 2, &l, &r), 0);
    EXPECT_TRUE(TNET_SOCKET_TYPE_IS_IPV6(l->socket->type));
    EXPECT_STREQ(r->connection_addr, "::1");
}

TEST(IceContext, NewRemoteCredentialsRestartTheChecks) {
    Agent a(false), b(false), c(false);
    for (Agent* x : {&a, &b, &c}) {
        ASSERT_EQ(tnet_ice_ctx_start(x->ctx()), 0);
    }
    exchange(a, b);
    ASSERT_TRUE(a.waitFor(tnet_ice_event_type_conncheck_succeed));
    // The peer is replaced (new ufrag and pwd): A starts over and ends up with C.
    exchange(a, c);
    // Waits on C because its history is still empty. A's already holds the success with B, so
    // a.waitFor would return at once and prove nothing.
    ASSERT_TRUE(c.waitFor(tnet_ice_event_type_conncheck_succeed));
    // The second success on A may come a little after C's, so the count is polled for up to ten
    // seconds.
    for (int i = 0; i < 1000 && a.count(tnet_ice_event_type_conncheck_succeed) < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(a.count(tnet_ice_event_type_conncheck_succeed), 2);
    const tnet_ice_candidate_t *l, *r;
    ASSERT_EQ(tnet_ice_ctx_get_nominated_symetric_candidates(a.ctx(), 1, &l, &r), 0);
    // The nominated remote must be C's port, which shows that the pair with B was replaced.
    EXPECT_EQ(r->port, tnet_ice_ctx_get_local_candidate_at(c.ctx(), 0)->port);
}

// Media stopped to take a changed SDP give the nominated socket back: the context reads it again, so
// checks on it (a restart here, with a new peer) conclude.
TEST(IceContext, SocketsHandedToTheMediaComeBackWhenTheMediaStop) {
    Agent a(false), b(false), c(false);
    for (Agent* x : {&a, &b, &c}) {
        ASSERT_EQ(tnet_ice_ctx_start(x->ctx()), 0);
    }
    exchange(a, b);
    ASSERT_TRUE(a.waitFor(tnet_ice_event_type_conncheck_succeed));
    {
        // Lives only inside this block, so its destructor shuts the transport down before the
        // restart below needs the socket.
        MediaPath media(a.ctx());
        const tnet_ice_candidate_t *l, *r;
        ASSERT_EQ(tnet_ice_ctx_get_nominated_symetric_candidates(a.ctx(), 1, &l, &r), 0);
        // Registers the media callback with a pointer to the local media object, which is why it
        // has to be cleared once the block ends.
        ASSERT_EQ(tnet_ice_ctx_rtp_callback(a.ctx(), MediaPath::rtp, &media), 0);
        media.transport = tnet_transport_create_2(l->socket, "RTP/RTCP Manager");
        ASSERT_NE(media.transport, nullptr);
        tnet_transport_set_callback(media.transport, MediaPath::cb, &media);
        ASSERT_EQ(tnet_transport_start(media.transport), 0);
    } // the media transport is shut down here
    // Clears the callback, whose user data pointed at the MediaPath that has just been destroyed.
    ASSERT_EQ(tnet_ice_ctx_rtp_callback(a.ctx(), nullptr, nullptr), 0);
    ASSERT_EQ(tnet_ice_ctx_count_local_candidates(a.ctx()), 1u) << "one socket, the one handed over";
    // A has a single socket, so C can be reached only if the context is reading that socket again.
    exchange(a, c);
    EXPECT_TRUE(c.waitFor(tnet_ice_event_type_conncheck_succeed));
    for (int i = 0; i < 1000 && a.count(tnet_ice_event_type_conncheck_succeed) < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(a.count(tnet_ice_event_type_conncheck_succeed), 2);
}

// The media layer may drop its ICE context from the context's own event. The worker that raised the event
// must not touch the released context once the callback returns.
TEST(IceContext, EventCallbackMayStopAndReleaseItsContext) {
    // Replaces Agent here because the callback itself must drop the reference, while an Agent
    // keeps its context until its destructor.
    struct Owner {
        tnet_ice_ctx_t* ctx = nullptr;
        std::mutex mutex;
        std::condition_variable cv;
        bool released = false;

        static int onEvent(const tnet_ice_event_t* e) {
            auto* self = static_cast<Owner*>(const_cast<void*>(e->userdata));
            // Gathering raises an event too, during start. Releasing on that one would take the
            // context away before the checks begin.
            if (e->type != tnet_ice_event_type_conncheck_succeed) {
                return 0;
            }
            // Stops through the event's own context pointer and before taking the mutex, so the
            // lock is not held during the stop.
            tnet_ice_ctx_stop(e->ctx);
            std::lock_guard<std::mutex> lock(self->mutex);
            // Drops the owner's reference under the mutex, together with the flag, so the test
            // thread sees both changes or neither.
            TSK_OBJECT_SAFE_FREE(self->ctx);
            self->released = true;
            self->cv.notify_all();
            return 0;
        }
    } owner;
    owner.ctx = tnet_ice_ctx_create(tsk_false, tsk_false, tsk_false, tsk_false, &Owner::onEvent, &owner);
    ASSERT_NE(owner.ctx, nullptr);
    tnet_ice_ctx_set_host_addresses(owner.ctx, "127.0.0.1");
    tnet_ice_ctx_set_timers(owner.ctx, 5, 20);
    Agent peer(false);
    ASSERT_EQ(tnet_ice_ctx_start(owner.ctx), 0);
    ASSERT_EQ(tnet_ice_ctx_start(peer.ctx()), 0);
    // The peer gets the owner's candidates first, while owner.ctx is still certain to be valid,
    // since the owner has no remote side yet.
    ASSERT_EQ(tnet_ice_ctx_set_remote_candidates(peer.ctx(), candidatesTextOf(owner.ctx).c_str(),
                                                 tnet_ice_ctx_get_ufrag(owner.ctx),
                                                 tnet_ice_ctx_get_pwd(owner.ctx), tsk_false, tsk_false),
              0);
    // From this call on, the callback may release the context at any moment, so owner.ctx is not
    // read again until the wait has returned with the mutex held.
    ASSERT_EQ(tnet_ice_ctx_set_remote_candidates(owner.ctx, peer.candidatesText().c_str(),
                                                 tnet_ice_ctx_get_ufrag(peer.ctx()),
                                                 tnet_ice_ctx_get_pwd(peer.ctx()), tsk_true, tsk_false),
              0);
    std::unique_lock<std::mutex> lock(owner.mutex);
    ASSERT_TRUE(owner.cv.wait_for(lock, std::chrono::seconds(10), [&] { return owner.released; }));
    EXPECT_EQ(owner.ctx, nullptr);
    lock.unlock();
    // Lets the released worker leave before the sanitizers look; it has nothing left to wait for.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// A STUN server that never answers holds a start in gathering for its retransmissions: meanwhile the
// context still answers other calls, and a stop ends the start.
TEST(IceContext, GatheringLeavesTheContextUsable) {
    kitnet_test::FakeStunServer silent({"", 0, 1000000, "", "", "", ""});
    Agent a(true);
    ASSERT_EQ(tnet_ice_ctx_set_stun(a.ctx(), "127.0.0.1", silent.port(), "zavrel", nullptr, nullptr), 0);
    std::atomic<bool> returned{false};
    // Starts at a positive value, so a negative result can only have come from tnet_ice_ctx_start.
    std::atomic<int> result{1};
    // Start blocks while it gathers, so it runs on its own thread and leaves this one free to make
    // the other calls.
    std::thread start([&] {
        result = tnet_ice_ctx_start(a.ctx());
        returned = true;
    });
    // The first request at the server proves that gathering is under way. Without this wait, the
    // calls below could run before start had done anything.
    for (int i = 0; i < 500 && silent.requests() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(silent.requests(), 0);
    // Both take the context's lock; the start is still waiting for its first server.
    EXPECT_EQ(tnet_ice_ctx_set_keepalive(a.ctx(), 20000), 0);
    // A context that is still gathering does not count as started yet.
    EXPECT_FALSE(tnet_ice_ctx_is_started(a.ctx()));
    EXPECT_FALSE(returned.load()) << "the lock was held through gathering";
    // Stop has to come before the join, since it is what makes the blocked start return early. The
    // start then reports a negative result and leaves the context not started.
    EXPECT_EQ(tnet_ice_ctx_stop(a.ctx()), 0);
    start.join();
    EXPECT_LT(result.load(), 0);
    EXPECT_FALSE(tnet_ice_ctx_is_started(a.ctx()));
    // A later start gathers again (host candidates only: the server stays silent).
    EXPECT_EQ(tnet_ice_ctx_start(a.ctx()), 0);
    EXPECT_TRUE(tnet_ice_ctx_is_started(a.ctx()));
}

/*
 * Finds a working network path to a peer with ICE and hands its sockets to the media code.
 * tnet_ice_ctx_start gathers candidates, then starts a receive thread over their sockets and a
 * worker that calls tick. tnet_ice_ctx_set_remote_candidates builds the pair list; tick paces
 * checks, resends, nominates and concludes, while tnet_ice_ctx_recv_stun_message applies the
 * peer's requests and answers. These threads share one IceState under its mutex, and user
 * callbacks run with that mutex released so they may call back in. Remote candidates are accepted
 * only after a start, and tnet_ice_ctx_stop clears the session so that another start can follow.
 */
#include "kit/net/tnet_ice_ctx.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_thread.h"
#include "kit/base/tsk_token.h"
#include "kit/net/tnet_nat.h"
#include "kit/net/tnet_private.h"
#include "kit/net/tnet_stun.h"
#include "kit/net/tnet_transport.h"
#include "kit/net/tnet_utils.h"

namespace {

// Ta is the least time between two new ordinary checks. The RTO values time the resends of one
// check; both defaults can be changed with tnet_ice_ctx_set_timers.
constexpr int kDefaultTaMs = 20;
constexpr int kDefaultRtoMs = 100;
constexpr int kMaxRtoMs = 1600;
// Counts the first send too: a check goes out at most 7 times before its pair fails.
constexpr int kMaxTries = 7;
// How long the controlling agent waits for better pairs once one works before it nominates.
constexpr uint64_t kNominationDelayMs = 200;
// Used for the STUN server query while gathering; tnet_ice_ctx_set_timers does not alter these
// two.
constexpr int kGatheringRtoMs = 100;
constexpr int kGatheringRc = 3;
// RFC 8445 section 6.1.2.5: a check list is bounded; peer-reflexive candidates count too, so a flood of
// checks from new addresses cannot grow it without end.
constexpr size_t kMaxPairs = 100;
// Bounds signalled and peer-reflexive candidates together, since both land in remote_cands.
constexpr size_t kMaxRemoteCandidates = 100;
// Binding indications on the nominated pairs keep NAT bindings open (RFC 8445 section 11).
constexpr int kKeepaliveMs = 15000;

// State of the latest check on a pair. start_check moves a pair to InProgress, and an answer or a
// time-out settles it. A Succeeded pair goes back to InProgress when it is nominated, and a Failed
// one returns to Waiting when the peer checks it, so lasting success is kept in Pair::valid
// instead.
enum class PairState { Waiting, InProgress, Succeeded, Failed };

// One local and one remote candidate of the same component and address family, with the check
// running between them. It owns a reference to both candidates, so they outlive their removal from
// the candidate lists.
struct Pair {
    tnet_ice_candidate_t* local = nullptr; // a host candidate: its socket carries the pair
    tnet_ice_candidate_t* remote = nullptr;
    // Binary form of the remote candidate's address: the destination of checks, and what the
    // source of an answer is compared with.
    tnet_sockaddr_t remote_addr{};
    uint64_t priority = 0;
    PairState state = PairState::Waiting;
    // Set by the first good answer and kept while a later nomination check is in flight or fails.
    bool valid = false;
    bool nominated = false;
    bool nominate_on_success = false; // controlled: the peer asked with USE-CANDIDATE
    bool nomination_check = false;    // the transaction in flight carries USE-CANDIDATE
    // Kept for every resend of one check, so an answer to any of the copies matches; start_check
    // draws a new one.
    uint8_t tid[TNET_STUN_TRANSACID_SIZE] = {0};
    int tries = 0;
    int rto = kDefaultRtoMs;
    // When the check in flight is resent or, with its tries used up, given up; on the clock of
    // tnet_private::now_ms.
    uint64_t next_tx = 0;

    // Gives back the references that add_pair took.
    ~Pair() {
        tsk_object_unref(local);
        tsk_object_unref(remote);
    }
};

// A peer's check that arrived before its candidates did. It was answered at once; this keeps what
// handle_incoming_check needs later, with the address copied because the receive event is gone by
// then.
struct PendingCheck {
    tnet_fd_t fd;
    tnet_sockaddr_t from;
    bool use_candidate;
    uint32_t priority;
};

// Picks one of 62 letters and digits per random byte by remainder: byte 63 gives index 1, 'b'. The
// - 1 leaves out the string's terminating zero.
std::string random_ice_chars(size_t n) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::vector<uint8_t> r(n);
    tsk_random_bytes(r.data(), n);
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kChars[r[i] % (sizeof(kChars) - 1)];
    }
    return s;
}

// Maps a key to a decimal number of at most nine digits. Equal keys give equal text within a run
// of the program, so the RTP and RTCP candidates of one address share a foundation.
std::string foundation_of(const std::string& key) {
    return std::to_string(std::hash<std::string>{}(key) % 1000000000ul);
}

// The pair priority of RFC 8445, where g belongs to the controlling side and d to the controlled
// one, so both agents rank a pair alike. For g = 3 and d = 2 it is 2 * 2^32 + 6 + 1 = 8589934599.
// The cast before the shift is needed: a 32-bit value cannot be shifted by 32.
uint64_t pair_priority(uint32_t g, uint32_t d) {
    return ((uint64_t)TSK_MIN(g, d) << 32) + 2 * (uint64_t)TSK_MAX(g, d) + (g > d ? 1 : 0);
}

// Takes the local preference back out of a candidate priority, where it fills bits 8 to 23. A host
// priority of 2130706431 (type 126, preference 65535, component 1) gives 65535.
uint16_t local_pref_of(const tnet_ice_candidate_t* c) {
    return (uint16_t)((c->priority >> 8) & 0xFFFF);
}

} // namespace

// All state of one ICE context, shared by the worker, the receive thread and the callers. Its
// methods take no lock themselves: whoever calls them must hold `mutex`.
struct IceState {
    std::mutex mutex; // guards everything below
    // Ends the worker's timed wait early when it must stop or when new candidates, checks or
    // answers give it something to do.
    std::condition_variable cv;
    // Plain pointer handed out in events, not a reference; raise checks the run before it uses it.
    tnet_ice_ctx_t* owner = nullptr;
    bool is_ice_jingle = false, use_ipv6 = false, use_rtcp = false, is_video = false;
    tnet_ice_callback_f callback = nullptr;
    const void* userdata = nullptr;
    tnet_ice_rtp_callback_f rtp_cb = nullptr;
    const void* rtp_cb_data = nullptr;
    // Our own pair verifies incoming requests and signs our responses; the remote pair signs
    // outgoing requests and verifies the answers to them.
    std::string ufrag, pwd, remote_ufrag, remote_pwd;
    std::string stun_server, stun_username, stun_password, software;
    tnet_port_t stun_port = 3478;
    // Empty means that gathering asks the system for its interface addresses.
    std::vector<std::string> host_addresses;
    int ta_ms = kDefaultTaMs, rto_ms = kDefaultRtoMs;
    // remote_set opens the checks; concluded and failed both end them until a restart or a stop.
    bool started = false, remote_set = false, controlling = false, concluded = false, failed = false;
    bool handed_over = false, stopping = false;
    // The nominated sockets the media transport reads while it runs; it gives them back when it stops.
    std::vector<std::pair<tnet_fd_t, tnet_socket_type_t>> handed;
    // Calls of rtp_cb under way (made without the lock): a new callback waits for them to end, so that
    // the media transport's owner may free what the old one used once it is replaced.
    int rtp_calls = 0;
    // Notified when rtp_calls falls to 0.
    std::condition_variable rtp_idle;
    // Taken before `mutex`, never by a callback: orders the moves of those sockets between our
    // transport and the media's, so a socket is never read by both or by neither.
    std::mutex handoff;
    bool gathering = false, gathering_cancelled = false; // a start gathers without the lock
    uint64_t run = 0; // which start the worker belongs to; a worker of an earlier run leaves
    // Drawn once in the constructor, so a role conflict keeps its outcome however often checks are
    // repeated.
    uint64_t tiebreaker = 0;
    // Both lists own one reference per entry. The local one is sorted by component and then by
    // falling priority.
    std::vector<tnet_ice_candidate_t*> local_cands;
    std::vector<tnet_ice_candidate_t*> remote_cands;
    // Sorted by falling priority, which tick relies on. Held through unique_ptr so that a Pair*
    // stays good when the vector grows or is sorted.
    std::vector<std::unique_ptr<Pair>> pairs;
    // Borrowed pointers into `pairs`, so both must be cleared under the same lock. A pair may be
    // queued twice; tick skips an entry that is no longer Waiting.
    std::deque<Pair*> triggered;
    std::vector<PendingCheck> pending;
    // Per component, when its first pair became valid; the nomination delay counts from there.
    std::map<uint32_t, uint64_t> first_valid_ms;
    // Moved by new ordinary checks, not by resends or nomination checks.
    uint64_t last_check_ms = 0;
    uint64_t last_keepalive_ms = 0;
    int keepalive_ms = kKeepaliveMs;
    // Reads the candidate sockets. A stop takes it out under the lock, so code that uses it
    // unlocked must first take its own reference.
    tnet_transport_t* transport = nullptr;
    std::thread worker;

    // Components that both sides offer. With local {1, 2} and remote {1} the result is {1}, so a
    // peer without RTCP candidates does not hold up the conclusion. It is empty until a matching
    // remote candidate is known.
    std::set<uint32_t> required_components() const {
        std::set<uint32_t> local, both;
        for (auto* c : local_cands) {
            local.insert(c->comp_id);
        }
        for (auto* c : remote_cands) {
            if (local.count(c->comp_id)) {
                both.insert(c->comp_id);
            }
        }
        return both;
    }

    Pair* find_pair(const tnet_ice_candidate_t* local, const tnet_ice_candidate_t* remote) {
        for (auto& p : pairs) {
            if (p->local == local && p->remote == remote) {
                return p.get();
            }
        }
        return nullptr;
    }

    // The role decides whose priority counts as g, so this must run after a role change as well as
    // after an insertion. The order is highest first, and tick takes the first match in it as the
    // best.
    void recompute_priorities() {
        for (auto& p : pairs) {
            p->priority = controlling ? pair_priority(p->local->priority, p->remote->priority)
                                      : pair_priority(p->remote->priority, p->local->priority);
        }
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const auto& a, const auto& b) { return a->priority > b->priority; });
    }

    // Returns the pair for two candidates, making it if needed, or null when they cannot be paired
    // or the list is full. Server-reflexive local candidates are left out: they send from the
    // socket of their host candidate, so they would only repeat its pairs.
    Pair* add_pair(tnet_ice_candidate_t* local, tnet_ice_candidate_t* remote) {
        if (local->comp_id != remote->comp_id || local->type_e != tnet_ice_cand_type_host ||
            TNET_SOCKET_TYPE_IS_IPV6(local->transport_e) != TNET_SOCKET_TYPE_IS_IPV6(remote->transport_e)) {
            return nullptr;
        }
        // Handing back the known pair lets callers repeat a combination without disturbing a check
        // in flight. It comes before the size test, so a full list still finds its own pairs.
        if (Pair* existing = find_pair(local, remote)) {
            return existing;
        }
        if (pairs.size() >= kMaxPairs) {
            TSK_DEBUG_WARN("ICE: check list full (%u pairs)", (unsigned)pairs.size());
            return nullptr;
        }
        // Filled in before it joins the list: an address that cannot be converted leaves the list
        // as it was.
        auto p = std::make_unique<Pair>();
        if (tnet_sockaddr_init(remote->connection_addr, remote->port, remote->transport_e, &p->remote_addr) !=
            0) {
            return nullptr;
        }
        p->local = static_cast<tnet_ice_candidate_t*>(tsk_object_ref(local));
        p->remote = static_cast<tnet_ice_candidate_t*>(tsk_object_ref(remote));
        p->rto = rto_ms;
        // Taken before the move. The sort that follows reorders the unique_ptrs, not the Pair
        // objects, so it stays valid.
        Pair* raw = p.get();
        pairs.push_back(std::move(p));
        recompute_priorities();
        return raw;
    }

    // The sockets the media transport builds on (see trtp_manager): each component's nominated pair, and
    // without one for RTP (a peer that answered without ICE, checks still running) the first candidate's.
    std::vector<const tnet_socket_t*> media_sockets() const {
        // Gives RTP's socket first, then RTCP's if that component has a nominated pair. The
        // pointers are borrowed from the candidates and hold good just while the lock is held.
        std::vector<const tnet_socket_t*> sockets;
        for (uint32_t comp : {TNET_ICE_CANDIDATE_COMPID_RTP, TNET_ICE_CANDIDATE_COMPID_RTCP}) {
            const tnet_socket_t* socket = nullptr;
            for (auto& p : pairs) {
                if (!socket && p->nominated && p->local->comp_id == comp) {
                    socket = p->local->socket;
                }
            }
            // The sort in tnet_ice_ctx_start puts the lowest component with the highest priority
            // in front, which is why this entry serves as RTP's default.
            if (!socket && comp == TNET_ICE_CANDIDATE_COMPID_RTP && !local_cands.empty()) {
                socket = local_cands.front()->socket;
            }
            if (socket) {
                sockets.push_back(socket);
            }
        }
        return sockets;
    }

    // Marks the media sockets handed over (lock held); returns their descriptors.
    std::vector<tnet_fd_t> hand_over_media_sockets() {
        // Only records the move; the caller must take the descriptors out of our transport after
        // releasing the lock. The type is stored too, because adding a socket back needs it.
        // `handed` is appended to, so this may run only while handed_over is false.
        std::vector<tnet_fd_t> fds;
        for (const tnet_socket_t* socket : media_sockets()) {
            fds.push_back(socket->fd);
            handed.emplace_back(socket->fd, socket->type);
        }
        handed_over = true;
        return fds;
    }

    bool is_handed(tnet_fd_t fd) const {
        for (const auto& h : handed) {
            if (h.first == fd) {
                return true;
            }
        }
        return false;
    }

    // Pair priorities depend on the role, so the list has to be ranked again with it.
    void switch_role() {
        controlling = !controlling;
        TSK_DEBUG_INFO("ICE role conflict: now %s", controlling ? "controlling" : "controlled");
        recompute_priorities();
    }

    // Sends (or re-sends) the pair's Binding request.
    void send_check(Pair* p) {
        // Used for the first send and for resends: the transaction id comes from the pair, so
        // start_check must have set it.
        tnet_stun_pkt_t req;
        req.type = TNET_STUN_BINDING_REQUEST;
        memcpy(req.transaction_id, p->tid, sizeof(p->tid));
        // The receiver's ufrag comes first: with ours "abc" and the peer's "xyz" it reads
        // "xyz:abc". Our own receiving side tests for the same order.
        tnet_stun_pkt_attr_add_string(&req, TNET_STUN_ATTR_USERNAME, remote_ufrag + ":" + ufrag);
        // The priority the peer should give a peer-reflexive candidate it learns from this check,
        // hence the prflx type rather than the local candidate's own priority.
        tnet_stun_pkt_attr_add_uint32(&req, TNET_STUN_ATTR_PRIORITY,
                                      tnet_ice_candidate_compute_priority(tnet_ice_cand_type_prflx,
                                                                          local_pref_of(p->local),
                                                                          p->local->comp_id));
        tnet_stun_pkt_attr_add_uint64(
            &req, controlling ? TNET_STUN_ATTR_ICE_CONTROLLING : TNET_STUN_ATTR_ICE_CONTROLLED, tiebreaker);
        if (p->nomination_check) {
            tnet_stun_pkt_attr_add(&req, TNET_STUN_ATTR_USE_CANDIDATE, nullptr, 0);
        }
        std::vector<uint8_t> bytes;
        // Signed with the peer's password, which is what the peer verifies with. The result of the
        // send is not looked at: a packet that did not leave is covered by the next resend, like
        // one lost on the way.
        if (tnet_stun_pkt_write(&req, &remote_pwd, tsk_true, &bytes) == 0 && p->local->socket) {
            tnet_sockfd_sendto(p->local->socket->fd,
                               reinterpret_cast<const struct sockaddr*>(&p->remote_addr), bytes.data(),
                               bytes.size());
        }
    }

    // Runs from tick once the checks have concluded, also while the media transport reads the
    // sockets, since sending needs just the descriptor.
    void send_keepalives(uint64_t now) {
        if (now - last_keepalive_ms < (uint64_t)keepalive_ms) {
            return;
        }
        last_keepalive_ms = now;
        for (auto& p : pairs) {
            if (!p->nominated || !p->local->socket) {
                continue;
            }
            // An indication gets no answer, so its transaction id is not kept. It is written
            // without a password; the receiving code here drops indications before it looks at
            // integrity.
            tnet_stun_pkt_t ind;
            ind.type = TNET_STUN_BINDING_INDICATION;
            tnet_stun_transac_id_rand(ind.transaction_id);
            std::vector<uint8_t> bytes;
            if (tnet_stun_pkt_write(&ind, nullptr, tsk_true, &bytes) == 0) {
                tnet_sockfd_sendto(p->local->socket->fd,
                                   reinterpret_cast<const struct sockaddr*>(&p->remote_addr), bytes.data(),
                                   bytes.size());
            }
        }
    }

    // Begins a new transaction on the pair. The fresh id keeps a late answer to an earlier check
    // from being taken for this one, and the RTO starts again from its configured value.
    void start_check(Pair* p, uint64_t now, bool nomination) {
        tnet_stun_transac_id_rand(p->tid);
        p->state = PairState::InProgress;
        p->nomination_check = nomination;
        p->tries = 1;
        p->rto = rto_ms;
        p->next_tx = now + (uint64_t)p->rto;
        send_check(p);
    }

    // Handles a request that has already been verified and answered: finds or learns the remote
    // candidate, makes the pair, notes a nomination and queues a check back to the peer.
    void handle_incoming_check(tnet_fd_t fd, const tnet_sockaddr_t& from, bool use_candidate,
                               uint32_t priority) {
        tnet_ice_candidate_t* local = nullptr;
        // The receiving socket tells which local candidate was addressed. The type test matters
        // because a server-reflexive candidate shares its host candidate's socket.
        for (auto* c : local_cands) {
            if (c->type_e == tnet_ice_cand_type_host && c->socket && c->socket->fd == fd) {
                local = c;
                break;
            }
        }
        if (!local) {
            TSK_DEBUG_WARN("ICE check on an unknown socket %d", fd);
            return;
        }
        tnet_ip_t ip;
        tnet_port_t port = 0;
        if (tnet_get_sockip_n_port(reinterpret_cast<const struct sockaddr*>(&from), &ip, &port) != 0) {
            return;
        }
        tnet_ice_candidate_t* remote = nullptr;
        for (auto* c : remote_cands) {
            if (c->comp_id == local->comp_id && c->port == port && c->connection_addr &&
                strcmp(c->connection_addr, ip) == 0) {
                remote = c;
                break;
            }
        }
        if (!remote && remote_cands.size() >= kMaxRemoteCandidates) {
            TSK_DEBUG_WARN("ICE: too many remote candidates, check from %s:%u ignored", ip, (unsigned)port);
            return;
        }
        if (!remote) {
            // A peer-reflexive candidate: learned from where the check came from.
            std::ostringstream text;
            // Goes through the text parser so that a learned candidate is built like a signalled
            // one. A check without PRIORITY arrives here as 0 and is entered as 1.
            text << foundation_of(std::string("prflx") + ip) << ' ' << local->comp_id << " UDP "
                 << (priority ? priority : 1) << ' ' << ip << ' ' << port << " typ prflx";
            remote = tnet_ice_candidate_parse(text.str().c_str());
            if (!remote) {
                return;
            }
            // The list takes over the reference that the parser returned.
            remote_cands.push_back(remote);
            TSK_DEBUG_INFO("ICE peer-reflexive remote candidate %s:%u", ip, (unsigned)port);
        }
        Pair* p = add_pair(local, remote);
        if (!p) {
            return;
        }
        // The controlled side follows the peer's choice. If our own check of this pair has already
        // succeeded it is nominated now; otherwise the wish is kept until the answer arrives.
        if (use_candidate && !controlling) {
            if (p->valid) {
                p->nominated = true;
            } else {
                p->nominate_on_success = true;
            }
        }
        // A check from the peer gives a failed pair another chance and moves a waiting one ahead
        // of the ordinary order. Pairs in progress or succeeded need no further check.
        if (p->state == PairState::Waiting || p->state == PairState::Failed) {
            p->state = PairState::Waiting;
            triggered.push_back(p);
        }
    }

    // Answers a request; error_code 0 means success. The request's transaction id is echoed so
    // that the sender can match the answer.
    void respond(tnet_fd_t fd, const struct sockaddr* to, const tnet_stun_pkt_t& req, int error_code,
                 const char* reason) {
        tnet_stun_pkt_t res;
        res.type = error_code ? TNET_STUN_BINDING_ERROR : TNET_STUN_BINDING_SUCCESS;
        memcpy(res.transaction_id, req.transaction_id, TNET_STUN_TRANSACID_SIZE);
        if (error_code) {
            tnet_stun_pkt_attr_add_error_code(&res, error_code, reason);
        } else {
            // Tells the peer the address its request came from, as seen on this side.
            tnet_stun_pkt_attr_add_address(&res, TNET_STUN_ATTR_XOR_MAPPED_ADDRESS, to);
        }
        std::vector<uint8_t> bytes;
        // 400 and 401 cannot be signed: the request's credentials are what failed.
        const bool sign = error_code != 400 && error_code != 401;
        // Signed with our own password, the one the peer holds as remote and verifies our answers
        // with.
        if (tnet_stun_pkt_write(&res, sign ? &pwd : nullptr, tsk_true, &bytes) == 0) {
            tnet_sockfd_sendto(fd, to, bytes.data(), bytes.size());
        }
    }
};

// The object users hold. `st` is a shortcut to what `holder` keeps alive; both are set in ice_ctor
// and cleared in ice_dtor.
struct tnet_ice_ctx_s {
    TSK_DECLARE_OBJECT;
    IceState* st;
    // Shared with the worker: a callback that stops or releases the context runs on that worker, which
    // must still find its state when the callback returns.
    std::shared_ptr<IceState>* holder;
};

namespace {

// Drops the list's reference to each candidate. Pairs hold their own, so a candidate still in a
// pair stays alive.
void release_candidates(std::vector<tnet_ice_candidate_t*>& v) {
    for (auto*& c : v) {
        TSK_OBJECT_SAFE_FREE(c);
    }
    v.clear();
}

// Collected under the lock and raised after it is released. The phrase must be a string that
// outlives the event; the literals used here do.
struct IceEvent {
    tnet_ice_event_type_t type;
    const char* phrase;
};

// Raised only while the run that produced the event goes on: after a stop the context may be gone.
void raise(IceState* st, const IceEvent& ev, uint64_t run) {
    tnet_ice_callback_f cb;
    const void* userdata;
    {
        std::lock_guard<std::mutex> lock(st->mutex);
        if (st->stopping || st->run != run) {
            return;
        }
        cb = st->callback;
        userdata = st->userdata;
    }
    // Called with the lock released: the callback may stop or query the context, and those calls
    // lock the same non-recursive mutex.
    if (cb) {
        tnet_ice_event_t e = {ev.type, ev.phrase, st->owner, userdata};
        cb(&e);
    }
}

// One step of the checks; returns the events to raise.
void tick(IceState* st, uint64_t now, std::vector<IceEvent>& events, std::vector<tnet_fd_t>& hand_over) {
    // Nothing can be checked before the peer's candidates are known. A failure holds until a
    // restart or a stop clears it.
    if (!st->remote_set || st->failed) {
        return;
    }
    // Pairs added after the conclusion are listed but no longer checked.
    if (st->concluded) {
        st->send_keepalives(now);
        return;
    }
    // Retransmissions and time-outs of the checks in flight.
    for (auto& p : st->pairs) {
        if (p->state != PairState::InProgress || now < p->next_tx) {
            continue;
        }
        // With the default RTO of 100 ms the sends fall at 0, 100, 300, 700, 1500, 3100 and 4700
        // ms, the wait doubling up to 1600. At 6300 ms the seventh try has gone unanswered and the
        // pair fails.
        if (p->tries >= kMaxTries) {
            p->state = PairState::Failed;
            p->nomination_check = false;
            continue;
        }
        ++p->tries;
        p->rto = TSK_MIN(p->rto * 2, kMaxRtoMs);
        p->next_tx = now + (uint64_t)p->rto;
        st->send_check(p.get());
    }
    // One new check per Ta: triggered first, then the best waiting pair.
    if (now - st->last_check_ms >= (uint64_t)st->ta_ms) {
        Pair* next = nullptr;
        // A queued pair may have been started meanwhile by the ordinary route, so entries that are
        // not Waiting are dropped.
        while (!st->triggered.empty() && !next) {
            Pair* p = st->triggered.front();
            st->triggered.pop_front();
            if (p->state == PairState::Waiting) {
                next = p;
            }
        }
        // The list is sorted by falling priority, so the first waiting pair is the best one.
        for (auto& p : st->pairs) {
            if (!next && p->state == PairState::Waiting) {
                next = p.get();
            }
        }
        // The clock moves only when a check was sent, so after an idle spell the next one goes out
        // without delay.
        if (next) {
            st->start_check(next, now, false);
            st->last_check_ms = now;
        }
    }
    const std::set<uint32_t> comps = st->required_components();
    // Without a common component there is nothing to conclude; an empty set must not count as
    // success.
    bool all_nominated = !comps.empty();
    for (uint32_t comp : comps) {
        Pair* nominated = nullptr;
        Pair* best_valid = nullptr;
        bool nominating = false, pending_better = false, alive = false;
        // This walk depends on the priority order: the first valid pair is the best, and
        // pending_better is raised only by unsettled pairs that rank above it.
        for (auto& p : st->pairs) {
            if (p->local->comp_id != comp) {
                continue;
            }
            nominated = (!nominated && p->nominated) ? p.get() : nominated;
            nominating = nominating || (p->nomination_check && p->state == PairState::InProgress);
            if (p->valid && !best_valid) {
                best_valid = p.get();
            }
            if (!best_valid && (p->state == PairState::Waiting || p->state == PairState::InProgress)) {
                pending_better = true;
            }
            alive = alive || p->valid || p->state == PairState::Waiting || p->state == PairState::InProgress;
        }
        if (!nominated) {
            all_nominated = false;
            // Nominates at once if no better pair is still open, otherwise after the delay. If a
            // pair became valid at 1000 ms while a better one is still being checked, nomination
            // waits until 1200 ms, or until the better one settles if that is sooner. The
            // controlled side never enters here.
            if (st->controlling && best_valid && !nominating &&
                (!pending_better || now - st->first_valid_ms[comp] >= kNominationDelayMs)) {
                st->start_check(best_valid, now, true);
            }
            // One component without any usable pair fails the whole session, even if another
            // works. This includes a component whose candidates could not be paired at all, such
            // as IPv4 on one side and IPv6 on the other.
            if (!alive && st->triggered.empty()) {
                st->failed = true;
                TSK_DEBUG_ERROR("ICE: no working pair for component %u", comp);
                events.push_back({tnet_ice_event_type_conncheck_failed, "ICE connectivity checks failed"});
                return;
            }
        }
    }
    if (all_nominated) {
        st->concluded = true;
        // Starts the keepalive clock, so the first indication follows one full interval after the
        // conclusion.
        st->last_keepalive_ms = now;
        for (uint32_t comp : comps) {
            for (auto& p : st->pairs) {
                if (p->local->comp_id == comp && p->nominated) {
                    TSK_DEBUG_INFO("ICE nominated for component %u: %s:%u -> %s:%u", comp,
                                   p->local->connection_addr, (unsigned)p->local->port,
                                   p->remote->connection_addr, (unsigned)p->remote->port);
                    break;
                }
            }
        }
        // Without a media callback the sockets stay with our transport, and
        // tnet_ice_ctx_rtp_callback moves them when one is set.
        if (st->rtp_cb && !st->handed_over) {
            hand_over = st->hand_over_media_sockets();
        }
        events.push_back({tnet_ice_event_type_conncheck_succeed, "ICE connectivity checks succeeded"});
    }
}

// Calls tick until the run ends, then moves sockets and raises events without the state's lock.
// `keep` is taken by value: it holds the state even if a callback releases the context.
void worker_loop(std::shared_ptr<IceState> keep, uint64_t run) {
    tsk_thread_set_name("ice-checks");
    IceState* st = keep.get();
    std::vector<IceEvent> events;
    std::vector<tnet_fd_t> hand_over;
    for (;;) {
        tnet_transport_t* transport = nullptr;
        {
            std::unique_lock<std::mutex> lock(st->mutex);
            if (st->stopping || st->run != run) {
                break;
            }
            // Half of Ta, kept between 1 and 10 ms: Ta 20 gives 10, Ta 1 gives 1. The run is
            // tested again afterwards because a stop may come during the wait.
            st->cv.wait_for(lock, std::chrono::milliseconds(TSK_MAX(1, TSK_MIN(st->ta_ms / 2, 10))));
            if (st->stopping || st->run != run) {
                break;
            }
            tick(st, tnet_private::now_ms(), events, hand_over);
            // A reference taken under the lock, so that a stop on another thread cannot free the
            // transport while it is used below.
            transport = static_cast<tnet_transport_t*>(tsk_object_ref(st->transport));
        }
        if (!hand_over.empty()) {
            // `handoff` is locked before `mutex`, in the same order as in
            // tnet_ice_ctx_rtp_callback; the reverse order could deadlock. If the media side gave
            // the sockets back since the tick, they must stay in our transport.
            std::lock_guard<std::mutex> moving(st->handoff);
            bool still;
            {
                std::lock_guard<std::mutex> lock(st->mutex);
                still = st->handed_over && st->run == run; // not taken back meanwhile
            }
            for (tnet_fd_t fd : hand_over) {
                if (still) {
                    tnet_transport_remove_socket(transport, &fd);
                }
            }
        }
        hand_over.clear();
        TSK_OBJECT_SAFE_FREE(transport);
        // Comes after the sockets have moved, so a handler of the success event finds our
        // transport no longer reading them. If the first handler stops the context, raise discards
        // the rest.
        for (const auto& e : events) {
            raise(st, e, run);
        }
        events.clear();
    }
}

thread_local bool in_rtp_callback = false; // this thread runs an rtp_cb call

// Runs for what our transport receives. STUN goes to the ICE code, anything else to the media
// callback, if one is set.
int ice_transport_cb(const tnet_transport_event_t* e) {
    auto* ctx = static_cast<tnet_ice_ctx_t*>(const_cast<void*>(e->callback_data));
    if (!ctx || e->type != event_data) {
        return 0;
    }
    if (tnet_stun_is_stun(e->data, e->size)) {
        tsk_bool_t role_conflict = tsk_false;
        return tnet_ice_ctx_recv_stun_message(ctx, e->data, e->size, e->local_fd,
                                              reinterpret_cast<const struct sockaddr*>(&e->remote_addr),
                                              &role_conflict);
    }
    IceState* st = ctx->st;
    tnet_ice_rtp_callback_f cb;
    const void* cb_data;
    {
        std::lock_guard<std::mutex> lock(st->mutex);
        cb = st->rtp_cb;
        cb_data = st->rtp_cb_data;
        // Read before the socket was handed over: the media transport reads it now, and the callback
        // must not run on two threads for one socket.
        if (!cb || st->is_handed(e->local_fd)) {
            return 0;
        }
        // Counted under the same lock that read the callback: tnet_ice_ctx_rtp_callback either
        // sees this call and waits for it, or had already replaced the callback before it was
        // read.
        ++st->rtp_calls;
    }
    in_rtp_callback = true;
    const int ret = cb(cb_data, static_cast<const uint8_t*>(e->data), e->size, e->local_fd, &e->remote_addr);
    in_rtp_callback = false;
    std::lock_guard<std::mutex> lock(st->mutex);
    if (--st->rtp_calls == 0) {
        st->rtp_idle.notify_all();
    }
    return ret;
}

// Reads its arguments in the order tnet_ice_ctx_create passes them. The two must be changed
// together, as the compiler does not check variadic arguments.
void* ice_ctor(void* self, va_list* app) {
    auto* ctx = static_cast<tnet_ice_ctx_t*>(self);
    ctx->holder = new std::shared_ptr<IceState>(std::make_shared<IceState>());
    ctx->st = ctx->holder->get();
    ctx->st->owner = ctx;
    ctx->st->is_ice_jingle = va_arg(*app, tsk_bool_t);
    ctx->st->use_ipv6 = va_arg(*app, tsk_bool_t);
    ctx->st->use_rtcp = va_arg(*app, tsk_bool_t);
    ctx->st->is_video = va_arg(*app, tsk_bool_t);
    ctx->st->callback = va_arg(*app, tnet_ice_callback_f);
    ctx->st->userdata = va_arg(*app, const void*);
    // ICE asks for at least 4 characters of ufrag and 22 of password. They are set here once and
    // kept through stop and start, so the getters can return pointers to them without locking.
    ctx->st->ufrag = random_ice_chars(8);
    ctx->st->pwd = random_ice_chars(24);
    tsk_random_bytes(&ctx->st->tiebreaker, sizeof(ctx->st->tiebreaker));
    return self;
}

// The stop must come first: it ends the receive thread's use of this object, which was given to
// the transport as a plain pointer.
void* ice_dtor(void* self) {
    auto* ctx = static_cast<tnet_ice_ctx_t*>(self);
    tnet_ice_ctx_stop(ctx);
    delete ctx->holder; // a worker released from its own callback still holds the state
    ctx->holder = nullptr;
    ctx->st = nullptr;
    return self;
}

const tsk_object_def_t ice_def = {sizeof(tnet_ice_ctx_t), ice_ctor, ice_dtor, nullptr};

// Splits at commas and spaces and drops empty parts: "a, b" gives "a" and "b". Null text gives an
// empty list.
void split_addresses(const char* text, std::vector<std::string>* out) {
    out->clear();
    std::string cur;
    for (const char* p = text; p && *p; ++p) {
        if (*p == ',' || *p == ' ') {
            if (!cur.empty()) {
                out->push_back(cur);
            }
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) {
        out->push_back(cur);
    }
}

} // namespace

const tsk_object_def_t* tnet_ice_ctx_def_t = &ice_def;

// Makes the context and its credentials; no socket is opened before the start. The callback runs
// on the worker thread, and for the end of gathering on the thread that called the start.
tnet_ice_ctx_t* tnet_ice_ctx_create(tsk_bool_t is_ice_jingle, tsk_bool_t use_ipv6, tsk_bool_t use_rtcp,
                                    tsk_bool_t is_video, tnet_ice_callback_f callback, const void* userdata) {
    return static_cast<tnet_ice_ctx_t*>(
        tsk_object_new(tnet_ice_ctx_def_t, is_ice_jingle, use_ipv6, use_rtcp, is_video, callback, userdata));
}

// Takes effect at the next start, which copies these settings before gathering. Null software,
// username or password is stored as empty.
int tnet_ice_ctx_set_stun(tnet_ice_ctx_t* self, const char* server_addr, tnet_port_t server_port,
                          const char* software, const char* username, const char* password) {
    if (!self || !server_addr || !server_port) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(self->st->mutex);
    self->st->stun_server = server_addr;
    self->st->stun_port = server_port;
    self->st->software = software ? software : "";
    self->st->stun_username = username ? username : "";
    self->st->stun_password = password ? password : "";
    return 0;
}

// Applies at the next start. Null or empty text clears the list, so that the interface addresses
// are used again.
int tnet_ice_ctx_set_host_addresses(tnet_ice_ctx_t* self, const char* addresses) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(self->st->mutex);
    split_addresses(addresses, &self->st->host_addresses);
    return 0;
}

// Can be changed while checks run: the new Ta counts from the next tick, the new RTO from the next
// check started. Checks in flight keep their own timing.
int tnet_ice_ctx_set_timers(tnet_ice_ctx_t* self, int ta_ms, int rto_ms) {
    if (!self || ta_ms <= 0 || rto_ms <= 0) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(self->st->mutex);
    self->st->ta_ms = ta_ms;
    self->st->rto_ms = rto_ms;
    return 0;
}

// Read at each tick, so a running session follows the new interval too.
int tnet_ice_ctx_set_keepalive(tnet_ice_ctx_t* self, int interval_ms) {
    if (!self || interval_ms <= 0) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(self->st->mutex);
    self->st->keepalive_ms = interval_ms;
    return 0;
}

namespace {

// What gathering needs, copied out of the context so that it runs without the context's lock.
struct GatherSettings {
    std::vector<std::string> addresses;
    bool is_ice_jingle = false, use_ipv6 = false, is_video = false;
    // 1 for RTP alone, 2 with RTCP; gathering counts component ids from 1 up to this.
    int comps = 1;
    std::string ufrag, pwd, stun_server, stun_username, stun_password;
    tnet_port_t stun_port = 3478;
};

// Host candidates on every address, then server-reflexive ones from the STUN server. New references.
std::vector<tnet_ice_candidate_t*> gather_candidates(const GatherSettings& g) {
    std::vector<tnet_ice_candidate_t*> cands;
    std::vector<std::string> addresses = g.addresses;
    // Configured addresses win and replace the interface ones. Loopback is the last resort, so a
    // machine without a usable interface can still produce a candidate.
    if (addresses.empty()) {
        addresses = tnet_get_local_addresses(AF_INET, tsk_false);
        if (g.use_ipv6) {
            for (const auto& a : tnet_get_local_addresses(AF_INET6, tsk_false)) {
                addresses.push_back(a);
            }
        }
        if (addresses.empty()) {
            addresses.push_back(g.use_ipv6 ? "::1" : "127.0.0.1");
        }
    }
    // Earlier addresses rank higher: 65535, 65279, 65023 and so on, and 1 once the value has
    // fallen to 256 or less, which keeps it from wrapping. The components of one address share the
    // value.
    uint16_t local_pref = 65535;
    for (const auto& addr : addresses) {
        const bool v6 = tnet_is_ipv6(addr.c_str());
        const tnet_socket_type_t type = v6 ? tnet_socket_type_udp_ipv6 : tnet_socket_type_udp_ipv4;
        for (int comp = 1; comp <= g.comps; ++comp) {
            // Port 0 lets the system choose a free one, and each component gets its own socket. An
            // address that cannot be bound is skipped, and the others still count.
            tnet_socket_t* sock = tnet_socket_create(addr.c_str(), 0, type);
            if (!sock) {
                TSK_DEBUG_WARN("ICE: cannot bind a socket on %s", addr.c_str());
                continue;
            }
            tnet_ice_candidate_t* host = tnet_ice_candidate_create(
                tnet_ice_cand_type_host, sock, g.is_ice_jingle, comp == 1, g.is_video, g.ufrag.c_str(),
                g.pwd.c_str(), foundation_of("host" + addr).c_str());
            // The candidate took its own reference, so ours is dropped whether or not the creation
            // worked.
            TSK_OBJECT_SAFE_FREE(sock);
            if (!host) {
                continue;
            }
            host->priority =
                tnet_ice_candidate_compute_priority(tnet_ice_cand_type_host, local_pref, host->comp_id);
            cands.push_back(host);
        }
        local_pref = (uint16_t)(local_pref > 256 ? local_pref - 256 : 1);
    }
    // Server-reflexive candidates; one equal to its base is redundant (RFC 8445 section 5.1.3).
    if (!g.stun_server.empty()) {
        // Fixed before the loop because server-reflexive candidates are appended to the same
        // vector; they must not be queried in turn.
        const size_t hosts = cands.size();
        for (size_t i = 0; i < hosts; ++i) {
            tnet_ice_candidate_t* host = cands[i];
            tnet_sockaddr_t server, mapped;
            // Asked from the candidate's own socket, because a NAT mapping belongs to the socket
            // that opened it. The receive thread is not running yet, so it cannot take the answer
            // away. A failure costs just this candidate.
            if (tnet_sockaddr_init(g.stun_server.c_str(), g.stun_port, host->transport_e, &server) != 0 ||
                tnet_stun_binding_transact(host->socket->fd, reinterpret_cast<struct sockaddr*>(&server),
                                           g.stun_username.c_str(), g.stun_password.c_str(), kGatheringRtoMs,
                                           kGatheringRc, &mapped) != 0) {
                TSK_DEBUG_WARN("ICE: no server-reflexive address for %s:%u", host->connection_addr,
                               (unsigned)host->port);
                continue;
            }
            tnet_ip_t ip;
            tnet_port_t port = 0;
            tnet_get_sockip_n_port(reinterpret_cast<struct sockaddr*>(&mapped), &ip, &port);
            if (port == host->port && strcmp(ip, host->connection_addr) == 0) {
                TSK_DEBUG_INFO("ICE: server-reflexive %s:%u equals its base", ip, (unsigned)port);
                continue;
            }
            // Shares the host candidate's socket, so nothing more has to be added to the transport
            // for it.
            tnet_ice_candidate_t* srflx = tnet_ice_candidate_create(
                tnet_ice_cand_type_srflx, host->socket, g.is_ice_jingle, host->is_rtp, g.is_video,
                g.ufrag.c_str(), g.pwd.c_str(),
                foundation_of("srflx" + std::string(host->connection_addr) + g.stun_server).c_str());
            if (!srflx) {
                continue;
            }
            // The public address replaces the socket's own, which becomes the related address, the
            // base.
            tnet_ice_candidate_set_address(srflx, ip, port);
            tnet_ice_candidate_set_related(srflx, host->connection_addr, host->port);
            // Keeps the host candidate's local preference, so the addresses rank in the same order
            // within both types.
            srflx->priority = tnet_ice_candidate_compute_priority(tnet_ice_cand_type_srflx,
                                                                  local_pref_of(host), host->comp_id);
            cands.push_back(srflx);
        }
    }
    return cands;
}

} // namespace

// Gathers on the calling thread, which may block on the STUN server, then starts the transport and
// the worker. Returns 0 also when already started or while another start is still gathering, so 0
// alone does not mean that candidates are ready. A stop during gathering gives
// TNET_ERROR_INVALID_STATE.
int tnet_ice_ctx_start(tnet_ice_ctx_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    IceState* st = self->st;
    GatherSettings settings;
    {
        std::lock_guard<std::mutex> lock(st->mutex);
        if (st->started || st->gathering) {
            return 0;
        }
        st->gathering = true;
        st->gathering_cancelled = false;
        settings.addresses = st->host_addresses;
        settings.is_ice_jingle = st->is_ice_jingle;
        settings.use_ipv6 = st->use_ipv6;
        settings.is_video = st->is_video;
        settings.comps = st->use_rtcp ? 2 : 1;
        settings.ufrag = st->ufrag;
        settings.pwd = st->pwd;
        settings.stun_server = st->stun_server;
        settings.stun_port = st->stun_port;
        settings.stun_username = st->stun_username;
        settings.stun_password = st->stun_password;
    }
    // Each STUN binding may take 0.7 s: the context stays usable (and stoppable) meanwhile.
    std::vector<tnet_ice_candidate_t*> gathered = gather_candidates(settings);

    std::unique_lock<std::mutex> lock(st->mutex);
    st->gathering = false;
    // Set by a stop that came while the lock was free; the new candidates are released here, as
    // nothing else knows them yet.
    if (st->gathering_cancelled) {
        TSK_DEBUG_INFO("ICE: stopped while gathering");
        release_candidates(gathered);
        return TNET_ERROR_INVALID_STATE;
    }
    if (gathered.empty()) {
        TSK_DEBUG_ERROR("ICE: no host candidate could be gathered");
        return TNET_ERROR_SYSTEM;
    }
    release_candidates(st->local_cands);
    st->local_cands = std::move(gathered);
    // Component first, then falling priority: with two addresses the order is both of component 1,
    // then both of component 2. media_sockets and the transport take the front entry as RTP's
    // best.
    std::stable_sort(st->local_cands.begin(), st->local_cands.end(), [](auto* a, auto* b) {
        return a->comp_id != b->comp_id ? a->comp_id < b->comp_id : a->priority > b->priority;
    });
    // One receive thread over every candidate socket.
    st->transport = tnet_transport_create_2(st->local_cands.front()->socket, "ICE");
    if (!st->transport) {
        release_candidates(st->local_cands);
        return TNET_ERROR_SYSTEM;
    }
    // The front socket came in when the transport was created, and server-reflexive candidates
    // share a host's socket, so each socket is added once.
    for (auto* c : st->local_cands) {
        if (c->type_e == tnet_ice_cand_type_host && c->socket != st->local_cands.front()->socket) {
            tnet_transport_add_socket(st->transport, c->socket->fd, c->socket->type, tsk_false, tsk_true);
        }
    }
    tnet_transport_set_callback(st->transport, ice_transport_cb, self);
    if (tnet_transport_start(st->transport) != 0) {
        TSK_OBJECT_SAFE_FREE(st->transport);
        release_candidates(st->local_cands);
        return TNET_ERROR_SYSTEM;
    }
    st->started = true;
    // `stopping` becomes false again here, so a worker detached by an earlier stop could think it
    // may go on; the new run number is what makes it leave.
    st->stopping = false;
    const uint64_t run = ++st->run;
    // The worker gets its own shared reference to the state. It blocks on the mutex held here, so
    // it sees the start complete.
    st->worker = std::thread(worker_loop, *self->holder, run);
    TSK_DEBUG_INFO("ICE: %u local candidates gathered", (unsigned)st->local_cands.size());
    // raise locks the same mutex, so it has to be free by now. The event runs on this thread,
    // before the start returns.
    lock.unlock();
    raise(st, {tnet_ice_event_type_gathering_completed, "ICE gathering completed"}, run);
    return 0;
}

// Ends the threads first and clears what they use afterwards. The credentials, the settings and
// the media callback stay for a later start.
int tnet_ice_ctx_stop(tnet_ice_ctx_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    IceState* st = self->st;
    std::thread worker;
    tnet_transport_t* transport;
    {
        std::lock_guard<std::mutex> lock(st->mutex);
        if (!st->started) {
            st->gathering_cancelled = st->gathering; // the start in progress gives up
            return 0;
        }
        st->stopping = true;
        st->cv.notify_all();
        // Moved out under the lock so that the thread can be joined without it; the worker needs
        // the mutex to notice the stop, and joining while holding it would deadlock.
        worker = std::move(st->worker);
        transport = st->transport;
        st->transport = nullptr;
    }
    if (worker.joinable()) {
        if (worker.get_id() == std::this_thread::get_id()) {
            // A thread cannot join itself. It leaves its loop when the callback returns and holds
            // the state until then.
            worker.detach(); // stopped from our own event callback
        } else {
            worker.join();
        }
    }
    // Shut down before the candidates are released, because it reads their sockets.
    if (transport) {
        tnet_transport_shutdown(transport);
        TSK_OBJECT_SAFE_FREE(transport);
    }
    std::lock_guard<std::mutex> lock(st->mutex);
    st->pairs.clear();
    st->triggered.clear();
    st->pending.clear();
    st->first_valid_ms.clear();
    release_candidates(st->local_cands);
    release_candidates(st->remote_cands);
    st->started = st->remote_set = st->concluded = st->failed = st->handed_over = false;
    st->handed.clear();
    st->remote_ufrag.clear();
    st->remote_pwd.clear();
    TSK_DEBUG_INFO("ICE context stopped");
    return 0;
}

// Takes one candidate per line and may be called again with more. A call with the same credentials
// adds to the list; changed ones restart the checks.
int tnet_ice_ctx_set_remote_candidates(tnet_ice_ctx_t* self, const char* candidates, const char* ufrag,
                                       const char* pwd, tsk_bool_t is_controlling, tsk_bool_t is_ice_jingle) {
    if (!self || !candidates || !ufrag || !*ufrag || !pwd || !*pwd) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    IceState* st = self->st;
    std::lock_guard<std::mutex> lock(st->mutex);
    // Pairs need local candidates, and those exist only after a start.
    if (!st->started) {
        TSK_DEBUG_ERROR("ICE context not started");
        return TNET_ERROR_INVALID_STATE;
    }
    // The role is taken at the first candidates and at a restart; later additions keep the one that a
    // role conflict may have settled meanwhile.
    const bool restart = st->remote_set && (st->remote_ufrag != ufrag || st->remote_pwd != pwd);
    if (!st->remote_set || restart) {
        st->controlling = is_controlling;
    }
    if (restart) {
        // New credentials from the peer: an ICE restart, the checks start over.
        TSK_DEBUG_INFO("ICE restart: remote credentials changed");
        // The queue and the pairs go together, as the queue points into them. `handed` is left
        // alone: sockets that the media transport reads stay with it through the restart.
        st->triggered.clear();
        st->pairs.clear();
        st->pending.clear();
        st->first_valid_ms.clear();
        release_candidates(st->remote_cands);
        st->concluded = st->failed = false;
    }
    st->remote_ufrag = ufrag;
    st->remote_pwd = pwd;
    (void)is_ice_jingle;
    std::istringstream lines(candidates);
    for (std::string line; std::getline(lines, line);) {
        // Skips blank lines, including the lone carriage return left by CRLF text.
        if (line.find_first_not_of(" \r\t") == std::string::npos) {
            continue;
        }
        tnet_ice_candidate_t* c = tnet_ice_candidate_parse(line.c_str());
        if (!c) {
            continue; // logged; the others still count
        }
        bool duplicate = false;
        // Compares component, address and port but not the type, so a candidate already learned
        // from a check is not listed again when it is signalled.
        for (auto* r : st->remote_cands) {
            duplicate = duplicate || (r->comp_id == c->comp_id && r->port == c->port &&
                                      strcmp(r->connection_addr, c->connection_addr) == 0);
        }
        if (duplicate || st->remote_cands.size() >= kMaxRemoteCandidates) {
            tsk_object_unref(c);
            continue;
        }
        st->remote_cands.push_back(c);
    }
    // Goes over every combination again; add_pair returns known pairs untouched, so checks in
    // progress go on.
    for (auto* r : st->remote_cands) {
        for (auto* l : st->local_cands) {
            st->add_pair(l, r);
        }
    }
    st->recompute_priorities();
    st->remote_set = true;
    TSK_DEBUG_INFO("ICE: %u remote candidates, %u pairs, %s", (unsigned)st->remote_cands.size(),
                   (unsigned)st->pairs.size(), st->controlling ? "controlling" : "controlled");
    // Checks that came before we knew the peer get their triggered checks now.
    for (const auto& pc : st->pending) {
        // These requests were answered when they arrived; what remains is the pairing, the
        // nomination and our check in return.
        st->handle_incoming_check(pc.fd, pc.from, pc.use_candidate, pc.priority);
    }
    st->pending.clear();
    st->cv.notify_all();
    return 0;
}

// Handles one STUN message received on local_fd, which must be the socket it came in on, as it
// selects the local candidate. A request is verified, answered and followed by a check back; a
// response settles the check with its transaction id. role_conflict may be null, otherwise it
// reports whether both sides claimed the same role.
int tnet_ice_ctx_recv_stun_message(tnet_ice_ctx_t* self, const void* data, tsk_size_t size,
                                   tnet_fd_t local_fd, const struct sockaddr* remote_addr,
                                   tsk_bool_t* role_conflict) {
    if (!self || !data || !remote_addr || local_fd < 0) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    if (role_conflict) {
        *role_conflict = tsk_false;
    }
    tnet_stun_pkt_t pkt;
    if (!tnet_stun_is_stun(data, size) || tnet_stun_pkt_read(data, size, &pkt) != 0) {
        TSK_DEBUG_ERROR("ICE: dropping a malformed STUN message (%u bytes)", (unsigned)size);
        return TNET_ERROR_MALFORMED;
    }
    if (TNET_STUN_PKT_METHOD(&pkt) != TNET_STUN_METHOD_BINDING || TNET_STUN_PKT_IS_INDICATION(&pkt)) {
        return 0; // keep-alive indications and other methods need nothing
    }
    IceState* st = self->st;
    std::lock_guard<std::mutex> lock(st->mutex);
    if (!st->started) {
        return TNET_ERROR_INVALID_STATE;
    }
    tnet_sockaddr_t from;
    memset(&from, 0, sizeof(from));
    // Copies no more than the address really has; the rest stays zero from the memset.
    memcpy(&from, remote_addr, TSK_MIN((size_t)tnet_get_sockaddr_size(remote_addr), sizeof(from)));
    if (TNET_STUN_PKT_IS_REQUEST(&pkt)) {
        const std::string username = tnet_stun_pkt_get_string(&pkt, TNET_STUN_ATTR_USERNAME);
        if (username.empty() || !tnet_stun_pkt_attr_find(&pkt, TNET_STUN_ATTR_MESSAGE_INTEGRITY)) {
            st->respond(local_fd, remote_addr, pkt, 400, "Bad Request");
            TSK_DEBUG_ERROR("ICE: check without USERNAME or MESSAGE-INTEGRITY");
            return TNET_ERROR_MALFORMED;
        }
        // The name must start with our ufrag and a colon. The part after it is the peer's own and
        // may not be known here yet. The password test follows over the whole message.
        if (username.rfind(st->ufrag + ":", 0) != 0 ||
            tnet_stun_pkt_check_integrity(data, size, st->pwd) != 0) {
            st->respond(local_fd, remote_addr, pkt, 401, "Unauthorized");
            TSK_DEBUG_ERROR("ICE: check with wrong credentials (%s)", username.c_str());
            return TNET_ERROR_AUTH;
        }
        // Stays 0 if the attribute is missing; handle_incoming_check then enters 1.
        uint32_t prio = 0;
        tnet_stun_pkt_get_uint32(&pkt, TNET_STUN_ATTR_PRIORITY, &prio);
        const bool use_candidate = tnet_stun_pkt_attr_find(&pkt, TNET_STUN_ATTR_USE_CANDIDATE) != nullptr;
        if (!st->remote_set) {
            // The answerer checks before its answer reaches us: our role comes with the remote candidates,
            // so there is no conflict to resolve yet (resolving one against a guessed role made both sides
            // controlling).
            st->respond(local_fd, remote_addr, pkt, 0, nullptr);
            // Past 64 a check is still answered, but no longer remembered.
            if (st->pending.size() < 64) {
                st->pending.push_back({local_fd, from, use_candidate, prio});
            }
            return 0;
        }
        uint64_t their_tb = 0;
        const bool they_control =
            tnet_stun_pkt_get_uint64(&pkt, TNET_STUN_ATTR_ICE_CONTROLLING, &their_tb) == 0;
        const bool they_are_controlled =
            !they_control && tnet_stun_pkt_get_uint64(&pkt, TNET_STUN_ATTR_ICE_CONTROLLED, &their_tb) == 0;
        if ((they_control && st->controlling) || (they_are_controlled && !st->controlling)) {
            if (role_conflict) {
                *role_conflict = tsk_true;
            }
            // RFC 8445 section 7.3.1.1: the larger tie-breaker keeps controlling.
            const bool keep = st->controlling ? st->tiebreaker >= their_tb : st->tiebreaker < their_tb;
            // The larger value ends up controlling in either case. Both controlling with ours 9
            // and theirs 5: we keep the role and 487 makes the peer switch. Both controlled with
            // the same numbers: keep is false and we become controlling.
            if (keep) {
                st->respond(local_fd, remote_addr, pkt, 487, "Role Conflict");
                return 0;
            }
            st->switch_role();
        }
        // Answered after the conflict is settled, so a success response is sent only when the
        // roles agree.
        st->respond(local_fd, remote_addr, pkt, 0, nullptr);
        st->handle_incoming_check(local_fd, from, use_candidate, prio);
        st->cv.notify_all();
        return 0;
    }
    // A response: find its check.
    Pair* p = nullptr;
    for (auto& q : st->pairs) {
        if (q->state == PairState::InProgress &&
            memcmp(q->tid, pkt.transaction_id, TNET_STUN_TRANSACID_SIZE) == 0) {
            p = q.get();
            break;
        }
    }
    if (!p) {
        return TNET_ERROR_NOT_FOUND; // late retransmission or not ours
    }
    // Tested before the pair changes. A dropped answer leaves the check in progress, so its
    // resends go on and a good answer can still arrive.
    if (tnet_stun_pkt_check_integrity(data, size, st->remote_pwd) != 0) {
        TSK_DEBUG_ERROR("ICE: response with wrong MESSAGE-INTEGRITY dropped");
        return TNET_ERROR_AUTH;
    }
    if (TNET_STUN_PKT_IS_ERROR(&pkt)) {
        const int code = tnet_stun_pkt_get_error_code(&pkt);
        // The peer kept its role, so ours changes and the pair is checked again at the head of the
        // order. The nomination flag is cleared because the repeat starts as an ordinary check.
        if (code == 487) {
            if (role_conflict) {
                *role_conflict = tsk_true;
            }
            st->switch_role();
            p->state = PairState::Waiting;
            p->nomination_check = false;
            st->triggered.push_back(p);
        } else {
            TSK_DEBUG_WARN("ICE check refused with %d", code);
            p->state = PairState::Failed;
        }
        return 0;
    }
    // Checks are symmetric: the answer must come from where we sent, to the socket we sent from.
    if (!tnet_sockaddr_equals(reinterpret_cast<const struct sockaddr*>(&from),
                              reinterpret_cast<const struct sockaddr*>(&p->remote_addr)) ||
        !p->local->socket || p->local->socket->fd != local_fd) {
        TSK_DEBUG_WARN("ICE: non-symmetric response, pair failed");
        p->state = PairState::Failed;
        return 0;
    }
    p->state = PairState::Succeeded;
    if (!p->valid) {
        p->valid = true;
        // Only the first valid pair of a component sets the time, so later ones do not put off the
        // nomination.
        if (!st->first_valid_ms.count(p->local->comp_id)) {
            st->first_valid_ms[p->local->comp_id] = tnet_private::now_ms();
        }
    }
    // For the controlling side this confirms its own USE-CANDIDATE check; for the controlled side
    // it completes a nomination asked for before the pair was known to work.
    if (p->nomination_check || p->nominate_on_success) {
        p->nominated = true;
    }
    p->nomination_check = false;
    // Lets the worker act on the result now instead of at the end of its wait.
    st->cv.notify_all();
    return 0;
}

tsk_bool_t tnet_ice_ctx_is_started(const tnet_ice_ctx_t* self) {
    if (!self) {
        return tsk_false;
    }
    std::lock_guard<std::mutex> lock(self->st->mutex);
    return self->st->started;
}

tsk_bool_t tnet_ice_ctx_is_active(const tnet_ice_ctx_t* self) {
    return tnet_ice_ctx_is_started(self);
}

// True from the conclusion until a restart with new credentials or a stop.
tsk_bool_t tnet_ice_ctx_is_connected(const tnet_ice_ctx_t* self) {
    if (!self) {
        return tsk_false;
    }
    std::lock_guard<std::mutex> lock(self->st->mutex);
    return self->st->concluded;
}

tsk_bool_t tnet_ice_ctx_is_failed(const tnet_ice_ctx_t* self) {
    if (!self) {
        return tsk_false;
    }
    std::lock_guard<std::mutex> lock(self->st->mutex);
    return self->st->failed;
}

// Follows the role given with the first remote candidates, but a role conflict can turn it round
// during the checks.
tsk_bool_t tnet_ice_ctx_is_controlling(const tnet_ice_ctx_t* self) {
    if (!self) {
        return tsk_false;
    }
    std::lock_guard<std::mutex> lock(self->st->mutex);
    return self->st->controlling;
}

// Read without the lock: set in the constructor and not changed afterwards. The same goes for
// use_rtcp below.
tsk_bool_t tnet_ice_ctx_use_ipv6(const tnet_ice_ctx_t* self) {
    return self && self->st->use_ipv6;
}

tsk_bool_t tnet_ice_ctx_use_rtcp(const tnet_ice_ctx_t* self) {
    return self && self->st->use_rtcp;
}

tsk_size_t tnet_ice_ctx_count_local_candidates(const tnet_ice_ctx_t* self) {
    if (!self) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(self->st->mutex);
    return self->st->local_cands.size();
}

// The pointer is borrowed: a stop releases the list's reference, so a caller that keeps the
// candidate longer needs its own. An index past the end gives null.
const tnet_ice_candidate_t* tnet_ice_ctx_get_local_candidate_at(const tnet_ice_ctx_t* self,
                                                                tsk_size_t index) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(self->st->mutex);
    return index < self->st->local_cands.size() ? self->st->local_cands[index] : nullptr;
}

// Points into the context's own string, so it must not be used after the context is released.
const char* tnet_ice_ctx_get_ufrag(const tnet_ice_ctx_t* self) {
    return self ? self->st->ufrag.c_str() : nullptr;
}

const char* tnet_ice_ctx_get_pwd(const tnet_ice_ctx_t* self) {
    return self ? self->st->pwd.c_str() : nullptr;
}

// Gives the nominated pair of highest priority for the component. The candidates are borrowed, and
// a restart or a stop drops the pair's references. Without a nominated pair both outputs are left
// as they were.
int tnet_ice_ctx_get_nominated_symetric_candidates(const tnet_ice_ctx_t* self, uint32_t comp_id,
                                                   const tnet_ice_candidate_t** candidate_local,
                                                   const tnet_ice_candidate_t** candidate_remote) {
    if (!self || !candidate_local || !candidate_remote) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(self->st->mutex);
    for (auto& p : self->st->pairs) {
        if (p->nominated && p->local->comp_id == comp_id) {
            *candidate_local = p->local;
            *candidate_remote = p->remote;
            return 0;
        }
    }
    return TNET_ERROR_NOT_FOUND;
}

// Sets the media callback and moves the media sockets to its owner; null takes them back. It waits
// until running callback calls have ended, so the caller must not hold a lock that the old
// callback needs.
int tnet_ice_ctx_rtp_callback(tnet_ice_ctx_t* self, tnet_ice_rtp_callback_f callback,
                              const void* callback_data) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    IceState* st = self->st;
    // Held to the end, so that the worker cannot remove sockets that are being given back here, or
    // the other way round.
    std::lock_guard<std::mutex> moving(st->handoff);
    std::vector<tnet_fd_t> hand_over;
    std::vector<std::pair<tnet_fd_t, tnet_socket_type_t>> taken_back;
    tnet_transport_t* transport = nullptr;
    {
        std::unique_lock<std::mutex> lock(st->mutex);
        st->rtp_cb = callback;
        st->rtp_cb_data = callback_data;
        // The media transport reads its sockets from now on, nominated or not: concluded or not, we
        // would otherwise read them too and both threads would hand it what they read.
        if (callback && st->started && !st->handed_over) {
            hand_over = st->hand_over_media_sockets();
        } else if (!callback && st->handed_over) {
            // The media transport stopped: the checks and the keepalives read these sockets again.
            taken_back = std::move(st->handed);
            // A moved-from vector has no guaranteed content, so it is emptied explicitly.
            st->handed.clear();
            st->handed_over = false;
        }
        if (!hand_over.empty() || !taken_back.empty()) {
            transport = static_cast<tnet_transport_t*>(tsk_object_ref(st->transport));
        }
    }
    for (tnet_fd_t fd : hand_over) {
        // A stop on another thread may already have taken the transport away; there is then
        // nothing to move.
        if (transport) {
            tnet_transport_remove_socket(transport, &fd);
        }
    }
    for (const auto& [fd, type] : taken_back) {
        if (transport) {
            tnet_transport_add_socket(transport, fd, type, tsk_false, tsk_true);
        }
    }
    // Calls to the callback replaced, or made with what the handed sockets gave before they went, end
    // first (not when replaced from one of them).
    if (!in_rtp_callback) {
        // The mutex is taken again just for the wait, which releases it while sleeping, so the
        // receive thread can lower the count.
        std::unique_lock<std::mutex> lock(st->mutex);
        st->rtp_idle.wait(lock, [st] { return st->rtp_calls == 0; });
    }
    TSK_OBJECT_SAFE_FREE(transport);
    return 0;
}

/*
 * Runs the RTCP side of an RTP session: it counts outgoing and incoming RTP, follows the remote
 * sources and sends compound reports on a randomised schedule from a timer thread. The RTP and
 * RTCP handlers update the state under one mutex, the timer thread builds reports from it, and
 * feedback requests go out at once through the same builder. Start and stop are serialised by a
 * second mutex, taken before the first. Received compounds reach the callback after the mutex is
 * released. The latest fraction lost also goes to a process-wide value with its own lock.
 */
#include "kit/rtp/trtp_rtcp_session.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_thread.h"
#include "kit/rtp/trtp_rtcp_app.h"
#include "kit/rtp/trtp_rtcp_bye.h"
#include "kit/rtp/trtp_rtcp_fb.h"
#include "kit/rtp/trtp_rtcp_report.h"
#include "kit/rtp/trtp_rtcp_sdes.h"
#include "kit/rtp/trtp_rtcp_source.h"
#include "kit/rtp/trtp_srtp.h"

namespace {

constexpr double kCompensation = 2.71828 - 1.5; // e - 3/2, RFC 3550 A.7
constexpr double kSenderBwFraction = 0.25;
constexpr double kRtcpBwFraction = 0.05;
constexpr uint32_t kDefaultBandwidthBps = 64000;
constexpr uint32_t kDefaultMinIntervalMs = 5000;
constexpr tsk_size_t kUdpIpOverhead = 28;           // report sizes count the lower-layer headers
constexpr uint64_t kNtpEpochOffset = 2208988800ull; // 1900 -> 1970 in seconds
// Sources kept at most: a peer sending random SSRCs must not grow the table without bound.
constexpr size_t kMaxSources = 256;

// Steady clock, so a change of the wall clock does not disturb the schedule or the timeouts. Only
// differences between two values mean anything.
uint64_t monotonic_us() {
    return (uint64_t)std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// NTP time of the wall clock: seconds since 1900 and the 32-bit fraction.
void ntp_now(uint32_t* msw, uint32_t* lsw) {
    // The part below one second fits in 20 bits, so shifting it by 32 stays within 64 bits; half a
    // second gives 0x80000000.
    const uint64_t us = (uint64_t)std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    *msw = (uint32_t)(us / 1000000u + kNtpEpochOffset);
    *lsw = (uint32_t)(((us % 1000000u) << 32) / 1000000u);
}

uint32_t static_clock_rate(uint8_t payload_type) {
    // RFC 3551 static payload types: video ones run at 90 kHz, audio ones at 8 kHz (G.722 included).
    switch (payload_type) {
    case 25:
    case 26:
    case 28:
    case 31:
    case 32:
    case 33:
    case 34:
        return 90000;
    case 10:
    case 11:
        return 44100;
    case 6:
        return 16000;
    case 16:
        return 11025;
    case 17:
        return 22050;
    default:
        // Dynamic types such as 96 also end here and get 90000, unless a clock rate was set for
        // the session.
        return payload_type < 24 ? 8000 : 90000;
    }
}

// 0 marks a family that cannot be sent to. send_compound refuses it, which also covers a remote
// address that was never set.
socklen_t sockaddr_length(const sockaddr_storage& addr) {
    switch (addr.ss_family) {
    case AF_INET:
        return sizeof(sockaddr_in);
    case AF_INET6:
        return sizeof(sockaddr_in6);
    default:
        return 0;
    }
}

// The process-wide fraction-lost value and its lock.
std::atomic<tsk_mutex_handle_t*> g_loss_lock{nullptr};
int32_t g_loss_value = 0; // guarded by g_loss_lock

// Without a lock the value is dropped, so nothing is recorded until trtp_rtcp_loss_lock_create has
// run. build_report calls this once per block, so the value left behind is that of the last source
// it looked at.
void loss_store(uint8_t fraction) {
    tsk_mutex_handle_t* lock = g_loss_lock.load(std::memory_order_acquire);
    if (!lock) return;
    tsk_mutex_lock(lock);
    g_loss_value = fraction;
    tsk_mutex_unlock(lock);
}

} // namespace

struct trtp_rtcp_session_impl {
    std::mutex mutex; // guards everything below but the thread handle
    std::condition_variable wake;

    uint32_t ssrc = 0;
    std::string cname;
    // -1 means no socket. The descriptor is borrowed: the session does not close it.
    int local_fd = -1;
    sockaddr_storage remote_addr{};
    trtp_rtcp_cb_f callback = nullptr;
    const void* callback_data = nullptr;
    trtp_srtp_ctx_t* srtp = nullptr; // outbound SRTCP context (one reference), or none

    uint32_t bandwidth_bps = kDefaultBandwidthBps;
    uint32_t min_interval_ms = kDefaultMinIntervalMs;
    // 0 means the rate follows from the payload type.
    uint32_t clock_rate = 0;

    // Our sending side.
    uint32_t packets_sent = 0;
    // Payload only, without headers; wraps at 32 bits like the field in the sender report.
    uint32_t octets_sent = 0;
    uint32_t last_rtp_timestamp = 0;
    uint8_t last_payload_type = 0;
    uint64_t last_rtp_sent_us = 0;
    // Cleared at each scheduled report, while we_sent lasts one interval longer. we_sent decides
    // between SR and RR and which share of the bandwidth applies.
    bool sent_since_report = false;
    bool we_sent = false;

    std::map<uint32_t, trtp_rtcp_source> sources;

    // Report schedule (RFC 3550 A.7), times on monotonic_us.
    uint64_t tp_us = 0;
    // Time of the next expiry; tp_us is that of the last one. Code that moves it earlier has to
    // notify wake, as the timer sleeps towards the old value.
    uint64_t tn_us = 0;
    // Member count when the schedule was last computed; a BYE compares against it to shorten the
    // wait.
    tsk_size_t pmembers = 1;
    // Running mean in bytes, lower-layer headers included; 0 until there is a first value.
    double avg_rtcp_size = 0;
    bool initial = true;
    // Seeded per session, so that participants do not all draw the same delays.
    std::mt19937 random{std::random_device{}()};

    tsk_size_t reports_sent = 0;
    // -1 until a report block from a peer allows a measurement.
    int32_t rtt_ms = -1;
    uint8_t fir_seq = 0;

    bool started = false;
    bool stopping = false;
    std::thread timer; // joined by stop; touched only by start/stop under control_mutex
    // Taken before mutex by start and stop. stop holds it across the join, so a start at the same
    // time cannot replace the thread handle while the old thread is still finishing.
    std::mutex control_mutex;

    // The receive handlers keep our own SSRC out of sources, so one is added for ourselves.
    tsk_size_t members() const { return sources.size() + 1; }
    tsk_size_t senders() const {
        tsk_size_t n = we_sent ? 1 : 0;
        for (const auto& it : sources)
            n += it.second.sent_since_report ? 1 : 0;
        return n;
    }
    // The state of ssrc, created when there is room; null when the table is full.
    trtp_rtcp_source* source_for(uint32_t ssrc, uint64_t now_us) {
        auto it = sources.find(ssrc);
        if (it == sources.end()) {
            // Only new SSRCs are refused at the limit; known ones go on being updated.
            if (sources.size() >= kMaxSources) {
                TSK_DEBUG_WARN("RTCP session already follows %zu sources; SSRC %u ignored", sources.size(),
                               ssrc);
                return nullptr;
            }
            it = sources.emplace(ssrc, trtp_rtcp_source(ssrc)).first;
        }
        // Hearing from a source postpones its timeout in on_expire.
        it->second.last_heard_us = now_us;
        return &it->second;
    }
    uint32_t rate_for(uint8_t payload_type) const {
        return clock_rate ? clock_rate : static_clock_rate(payload_type);
    }
    // Draws a new random factor on each call, so two calls with the same state give different
    // results. The bandwidth is turned into bytes first: 64000 bit/s gives 64000 / 8 * 0.05 = 400
    // bytes per second for RTCP.
    double interval_ms() {
        std::uniform_real_distribution<double> draw(0.0, 1.0);
        return trtp_rtcp_interval_ms(members(), senders(), bandwidth_bps / 8.0 * kRtcpBwFraction,
                                     we_sent ? tsk_true : tsk_false, avg_rtcp_size,
                                     initial ? tsk_true : tsk_false, min_interval_ms, draw(random));
    }

    ~trtp_rtcp_session_impl() { TSK_OBJECT_SAFE_FREE(srtp); }

    // The compound belongs to the caller; null on failure. With with_blocks false the sources are
    // not visited, so feedback and BYE leave the loss value and the reception statistics alone.
    trtp_rtcp_compound_t* build_report(bool with_blocks);
    int send_compound(trtp_rtcp_compound_t* compound);
    void on_expire(uint64_t now_us);
    void run();
};

struct trtp_rtcp_session_s {
    TSK_DECLARE_OBJECT;
    trtp_rtcp_session_impl* impl;
};

// ---- report building and sending (mutex held) ----

trtp_rtcp_compound_t* trtp_rtcp_session_impl::build_report(bool with_blocks) {
    trtp_rtcp_compound_t* compound = trtp_rtcp_compound_create();
    if (!compound) return nullptr;
    const uint64_t now = monotonic_us();
    trtp_rtcp_packet_t* report = nullptr;
    if (we_sent) {
        trtp_rtcp_report_sr_t* sr = trtp_rtcp_report_sr_create(ssrc);
        if (sr) {
            ntp_now(&sr->sender_info.ntp_msw, &sr->sender_info.ntp_lsw);
            // The SR pairs the wall clock with the RTP clock, so the last timestamp sent is
            // carried forward to now: 500 ms after a packet at 8000 Hz adds 4000.
            const uint64_t elapsed_us = now - last_rtp_sent_us;
            sr->sender_info.rtp_timestamp =
                last_rtp_timestamp + (uint32_t)(elapsed_us * rate_for(last_payload_type) / 1000000u);
            sr->sender_info.sender_pcount = packets_sent;
            sr->sender_info.sender_ocount = octets_sent;
        }
        report = TRTP_RTCP_PACKET(sr);
    } else {
        report = TRTP_RTCP_PACKET(trtp_rtcp_report_rr_create(ssrc));
    }
    if (report && with_blocks) {
        for (auto& it : sources) {
            trtp_rtcp_source& source = it.second;
            // Known members that sent no RTP since the last report get no block.
            if (!source.sent_since_report || !source.have_seq) continue;
            trtp_rtcp_rblock_t block;
            source.make_block(&block, now);
            loss_store(block.fraction);
            const int rc =
                report->header.type == trtp_rtcp_packet_type_sr
                    ? trtp_rtcp_report_sr_add_block(reinterpret_cast<trtp_rtcp_report_sr_t*>(report), &block)
                    : trtp_rtcp_report_rr_add_block(reinterpret_cast<trtp_rtcp_report_rr_t*>(report), &block);
            if (rc != 0) break; // 31 blocks: the rest wait for the next report
        }
    }
    // The CNAME follows the SR or RR in each compound, the order RFC 3550 asks for. If either part
    // is missing the whole compound is dropped.
    trtp_rtcp_report_sdes_t* sdes = trtp_rtcp_report_sdes_create();
    if (!report || !sdes ||
        trtp_rtcp_report_sdes_add_item(sdes, ssrc, trtp_rtcp_sdes_item_type_cname, cname.data(),
                                       cname.size()) != 0) {
        TSK_OBJECT_SAFE_FREE(report);
        TSK_OBJECT_SAFE_FREE(sdes);
        TSK_OBJECT_SAFE_FREE(compound);
        return nullptr;
    }
    trtp_rtcp_compound_add_packet(compound, report);
    trtp_rtcp_compound_add_packet(compound, TRTP_RTCP_PACKET(sdes));
    // The compound holds its own references, so the local ones are released here.
    TSK_OBJECT_SAFE_FREE(report);
    TSK_OBJECT_SAFE_FREE(sdes);
    return compound;
}

// Runs with the mutex held, so the descriptor, the address and the SRTP context cannot change
// during the send. The compound stays with the caller.
int trtp_rtcp_session_impl::send_compound(trtp_rtcp_compound_t* compound) {
    const socklen_t addr_len = sockaddr_length(remote_addr);
    if (local_fd < 0 || !addr_len) {
        TSK_DEBUG_ERROR("RTCP session has no descriptor or remote address");
        return -1;
    }
    const tsk_size_t size = trtp_rtcp_compound_guess_serialbuff_size(compound);
    // SRTCP protection works in place and makes the packet longer, so room for its trailer is
    // reserved up front.
    std::vector<uint8_t> bytes(size + (srtp ? TRTP_SRTP_MAX_TRAILER_SIZE : 0));
    // A length other than the one predicted counts as a failure, so a partly written buffer is not
    // sent.
    if (!size || trtp_rtcp_compound_serialize_to(compound, bytes.data(), bytes.size()) != size) {
        TSK_DEBUG_ERROR("Failed to serialize RTCP packet");
        return -1;
    }
    tsk_size_t wire_size = size;
    // A failed protection ends the send; the plain bytes do not go out in its place.
    if (srtp && trtp_srtp_protect_rtcp(srtp, bytes.data(), &wire_size, bytes.size()) != 0) return -1;
    const ssize_t sent = sendto(local_fd, bytes.data(), wire_size, MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&remote_addr), addr_len);
    if (sent != (ssize_t)wire_size) {
        TSK_DEBUG_ERROR("Failed to send RTCP packet (%s)", strerror(errno));
        return -1;
    }
    // Each packet weighs 1/16, counted by its size before protection. An average of 100 and a
    // packet of 232 bytes, 260 with headers, give 16.25 + 93.75 = 110.
    avg_rtcp_size = avg_rtcp_size > 0 ? (size + kUdpIpOverhead) / 16.0 + avg_rtcp_size * 15.0 / 16.0
                                      : (double)(size + kUdpIpOverhead);
    return 0;
}

// Called by run with the mutex held once tn_us has passed. Both branches set a new tn_us, without
// which run would call it again at once.
void trtp_rtcp_session_impl::on_expire(uint64_t now_us) {
    // Timer reconsideration: the interval is computed again with what is known now.
    const double t = interval_ms();
    const uint64_t due = tp_us + (uint64_t)(t * 1000.0);
    // With tp_us at 10 s and a timer set for 15 s, new members may have raised t to 8 s; due is
    // then 18 s, and only tn_us moves.
    if (due <= now_us) {
        // Without a descriptor (no RTCP socket and no multiplexing) the statistics still move on.
        trtp_rtcp_compound_t* compound = build_report(true);
        // Counts scheduled reports only; feedback and BYE are sent elsewhere and left out.
        if (compound && local_fd >= 0 && send_compound(compound) == 0) ++reports_sent;
        TSK_OBJECT_SAFE_FREE(compound);
        // A sender stays one until it has been silent for a whole interval.
        we_sent = sent_since_report;
        sent_since_report = false;
        // These flags chose the blocks of the report just built, so they are cleared only after
        // it.
        for (auto& it : sources)
            it.second.sent_since_report = false;
        // Members not heard for five intervals are dropped (RFC 3550 section 6.3.5).
        const uint64_t timeout_us = (uint64_t)(5 * interval_ms() * 1000.0);
        // erase returns the following element; the erased iterator must not be advanced.
        for (auto it = sources.begin(); it != sources.end();) {
            it = (now_us - it->second.last_heard_us > timeout_us) ? sources.erase(it) : std::next(it);
        }
        tp_us = now_us;
        initial = false;
        // Computed last, because the sender flags, the member table and initial all feed the
        // interval.
        tn_us = now_us + (uint64_t)(interval_ms() * 1000.0);
    } else {
        tn_us = due;
    }
    pmembers = members();
}

// Body of the timer thread. The mutex is held except while waiting, which is when the other calls
// get their turn. After each wake-up stopping and tn_us are checked afresh, so a spurious wake-up
// or a changed schedule needs no special handling.
void trtp_rtcp_session_impl::run() {
    tsk_thread_set_name("rtcp-timer");
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        const uint64_t now = monotonic_us();
        if (now >= tn_us) {
            on_expire(now);
            continue;
        }
        wake.wait_for(lock, std::chrono::microseconds(tn_us - now));
    }
}

// ---- object ----

static void* trtp_rtcp_session_ctor(void* self, va_list* app) {
    auto* session = static_cast<trtp_rtcp_session_t*>(self);
    session->impl = new (std::nothrow) trtp_rtcp_session_impl();
    if (!session->impl) return nullptr;
    // The types and order read here have to match the arguments trtp_rtcp_session_create passes to
    // tsk_object_new.
    session->impl->ssrc = va_arg(*app, uint32_t);
    const char* cname = va_arg(*app, const char*);
    // Cut at 255 bytes because an SDES item holds no more; with a longer name build_report would
    // fail each time. A null name is replaced by one made from the SSRC.
    session->impl->cname =
        cname ? std::string(cname, strnlen(cname, 255)) : std::to_string(session->impl->ssrc) + "@zavrel";
    return self;
}

// The timer thread works on impl, so it is stopped and joined before the delete. impl is null when
// the constructor could not allocate it.
static void* trtp_rtcp_session_dtor(void* self) {
    auto* session = static_cast<trtp_rtcp_session_t*>(self);
    if (session->impl) {
        trtp_rtcp_session_stop(session);
        delete session->impl;
        session->impl = nullptr;
    }
    return self;
}

static const tsk_object_def_t trtp_rtcp_session_def_s = {sizeof(trtp_rtcp_session_t), trtp_rtcp_session_ctor,
                                                         trtp_rtcp_session_dtor, nullptr};
const tsk_object_def_t* trtp_rtcp_session_def_t = &trtp_rtcp_session_def_s;

trtp_rtcp_session_t* trtp_rtcp_session_create(uint32_t ssrc, const char* cname) {
    auto* session = static_cast<trtp_rtcp_session_t*>(tsk_object_new(trtp_rtcp_session_def_t, ssrc, cname));
    if (!session) TSK_DEBUG_ERROR("Failed to create RTCP session");
    return session;
}

// Returns from the enclosing function with the given failure value, so it has to stand before the
// first use of impl.
#define TRTP_RTCP_SESSION_CHECK(self, failure)                                                               \
    do {                                                                                                     \
        if (!(self) || !(self)->impl) {                                                                      \
            TSK_DEBUG_ERROR("Invalid parameter");                                                            \
            return failure;                                                                                  \
        }                                                                                                    \
    } while (0)

// Function and data change together under the lock; a null callback turns delivery off.
// trtp_rtcp_session_process_rtcp_in may still be using the old pair when this returns, so the old
// data must outlive that call.
int trtp_rtcp_session_set_callback(trtp_rtcp_session_t* self, trtp_rtcp_cb_f callback,
                                   const void* callback_data) {
    TRTP_RTCP_SESSION_CHECK(self, -1);
    std::lock_guard<std::mutex> lock(self->impl->mutex);
    self->impl->callback = callback;
    self->impl->callback_data = callback_data;
    return 0;
}

// Drops the previous context and takes a reference of its own to the new one. Null makes the
// following packets go out as plain RTCP.
int trtp_rtcp_session_set_srtp(trtp_rtcp_session_t* self, trtp_srtp_ctx_t* outbound) {
    TRTP_RTCP_SESSION_CHECK(self, -1);
    std::lock_guard<std::mutex> lock(self->impl->mutex);
    TSK_OBJECT_SAFE_FREE(self->impl->srtp);
    if (outbound) self->impl->srtp = static_cast<trtp_srtp_ctx_t*>(tsk_object_ref(outbound));
    return 0;
}

// Takes effect when the interval is next computed; an expiry already set is not moved.
int trtp_rtcp_session_set_bandwidth(trtp_rtcp_session_t* self, uint32_t bandwidth_bps) {
    TRTP_RTCP_SESSION_CHECK(self, -1);
    if (!bandwidth_bps) return -1;
    std::lock_guard<std::mutex> lock(self->impl->mutex);
    self->impl->bandwidth_bps = bandwidth_bps;
    return 0;
}

// The minimum applies before the random spread, and half of it is used until the first scheduled
// report.
int trtp_rtcp_session_set_min_interval(trtp_rtcp_session_t* self, uint32_t min_interval_ms) {
    TRTP_RTCP_SESSION_CHECK(self, -1);
    if (!min_interval_ms) return -1;
    std::lock_guard<std::mutex> lock(self->impl->mutex);
    self->impl->min_interval_ms = min_interval_ms;
    return 0;
}

// Overrides the payload type table for every type; 0 goes back to the table.
int trtp_rtcp_session_set_clock_rate(trtp_rtcp_session_t* self, uint32_t clock_rate) {
    TRTP_RTCP_SESSION_CHECK(self, -1);
    std::lock_guard<std::mutex> lock(self->impl->mutex);
    self->impl->clock_rate = clock_rate;
    return 0;
}

// On a running session only the descriptor and the remote address are replaced, and the schedule
// carries on. After a stop it can be called again: the schedule begins anew, while counters and
// sources are kept.
int trtp_rtcp_session_start(trtp_rtcp_session_t* self, int local_fd,
                            const struct sockaddr_storage* remote_addr) {
    TRTP_RTCP_SESSION_CHECK(self, -1);
    if (!remote_addr) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    trtp_rtcp_session_impl* impl = self->impl;
    std::lock_guard<std::mutex> control(impl->control_mutex);
    std::lock_guard<std::mutex> lock(impl->mutex);
    impl->local_fd = local_fd;
    impl->remote_addr = *remote_addr;
    if (impl->started) return 0;
    impl->started = true;
    impl->stopping = false;
    impl->initial = true;
    impl->tp_us = monotonic_us();
    impl->pmembers = impl->members();
    if (impl->avg_rtcp_size <= 0) {
        // A first guess: an RR with one block and our SDES.
        impl->avg_rtcp_size = (double)(8 + TRTP_RTCP_RBLOCK_SIZE + 12 + impl->cname.size() + kUdpIpOverhead);
    }
    // When alone and only receiving, with default settings and a 10-byte CNAME, the size guess is
    // 82 and the bandwidth alone would allow 273 ms. Half of the 5000 ms minimum is larger, so the
    // first report comes after 1026 to 3078 ms.
    impl->tn_us = impl->tp_us + (uint64_t)(impl->interval_ms() * 1000.0);
    // Started last; the new thread waits for the mutex until this function returns and then finds
    // a complete schedule.
    impl->timer = std::thread([impl] { impl->run(); });
    return 0;
}

// Sends a final report with a BYE if there is a descriptor, then ends the timer thread. A failed
// send does not keep the session running, and a session that is not started is left alone.
int trtp_rtcp_session_stop(trtp_rtcp_session_t* self) {
    TRTP_RTCP_SESSION_CHECK(self, -1);
    trtp_rtcp_session_impl* impl = self->impl;
    std::lock_guard<std::mutex> control(impl->control_mutex);
    {
        // This scope must close before the join: the timer thread needs the mutex to see stopping,
        // and joining with it held would deadlock.
        std::lock_guard<std::mutex> lock(impl->mutex);
        if (!impl->started) return 0;
        if (impl->local_fd >= 0) {
            trtp_rtcp_compound_t* compound = impl->build_report(false);
            trtp_rtcp_report_bye_t* bye = trtp_rtcp_report_bye_create(impl->ssrc, nullptr);
            if (compound && bye && trtp_rtcp_compound_add_packet(compound, TRTP_RTCP_PACKET(bye)) == 0) {
                impl->send_compound(compound);
            }
            TSK_OBJECT_SAFE_FREE(bye);
            TSK_OBJECT_SAFE_FREE(compound);
        }
        impl->stopping = true;
        impl->started = false;
    }
    impl->wake.notify_all();
    if (impl->timer.joinable()) impl->timer.join();
    return 0;
}

// size only has to be nonzero; the octet count comes from the payload. The RTP timestamp and the
// send time are stored together because build_report extrapolates from the pair.
int trtp_rtcp_session_process_rtp_out(trtp_rtcp_session_t* self, const trtp_rtp_packet_t* packet,
                                      tsk_size_t size) {
    TRTP_RTCP_SESSION_CHECK(self, -1);
    if (!packet || !packet->header || !size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    trtp_rtcp_session_impl* impl = self->impl;
    std::lock_guard<std::mutex> lock(impl->mutex);
    impl->packets_sent++;
    impl->octets_sent += (uint32_t)packet->payload.size;
    impl->last_rtp_timestamp = packet->header->timestamp;
    impl->last_payload_type = packet->header->payload_type;
    impl->last_rtp_sent_us = monotonic_us();
    impl->sent_since_report = true;
    impl->we_sent = true;
    return 0;
}

int trtp_rtcp_session_process_rtp_in(trtp_rtcp_session_t* self, const trtp_rtp_packet_t* packet,
                                     tsk_size_t size) {
    TRTP_RTCP_SESSION_CHECK(self, -1);
    if (!packet || !packet->header || !size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    trtp_rtcp_session_impl* impl = self->impl;
    const trtp_rtp_header_t* header = packet->header;
    const uint64_t now = monotonic_us();
    std::lock_guard<std::mutex> lock(impl->mutex);
    if (header->ssrc == impl->ssrc) {
        TSK_DEBUG_WARN("RTP packet with our own SSRC %u (loop or collision) ignored", header->ssrc);
        return 0;
    }
    trtp_rtcp_source* source = impl->source_for(header->ssrc, now);
    // A full source table is no error for the caller; the packet just goes uncounted.
    if (!source) return 0;
    // The first packet sets the starting sequence number and then passes through update_seq like
    // the others.
    if (!source->have_seq) source->start(header->seq_num);
    // Only a packet that update_seq accepts makes the source a sender, which earns it a report
    // block and counts it in senders().
    if (source->update_seq(header->seq_num)) source->sent_since_report = true;
    // Arrival time in timestamp units: 2 s at 8000 Hz is 16000. It is cut to 32 bits to match the
    // RTP timestamp.
    const uint32_t arrival = (uint32_t)(now * impl->rate_for(header->payload_type) / 1000000u);
    source->update_jitter(header->timestamp, arrival);
    return 0;
}

// Parses the whole compound before touching any state, so a malformed one returns -2 and changes
// nothing; -1 stands for invalid arguments.
int trtp_rtcp_session_process_rtcp_in(trtp_rtcp_session_t* self, const void* data, tsk_size_t size) {
    TRTP_RTCP_SESSION_CHECK(self, -1);
    if (!data || !size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    trtp_rtcp_compound_t* compound = trtp_rtcp_compound_deserialize(data, size);
    if (!compound) {
        TSK_DEBUG_ERROR("Malformed RTCP packet of %zu bytes rejected", (size_t)size);
        return -2;
    }
    trtp_rtcp_session_impl* impl = self->impl;
    trtp_rtcp_cb_f callback = nullptr;
    const void* callback_data = nullptr;
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        const uint64_t now = monotonic_us();
        impl->avg_rtcp_size = (size + kUdpIpOverhead) / 16.0 + impl->avg_rtcp_size * 15.0 / 16.0;
        for (tsk_size_t i = 0; i < compound->count; ++i) {
            const trtp_rtcp_packet_t* packet = compound->packets[i];
            const trtp_rtcp_rblock_t* ours = nullptr;
            switch (packet->header.type) {
            case trtp_rtcp_packet_type_sr: {
                const auto* sr = reinterpret_cast<const trtp_rtcp_report_sr_t*>(packet);
                // Our own report coming back must not enter us as a remote source.
                if (sr->ssrc == impl->ssrc) break;
                if (trtp_rtcp_source* source = impl->source_for(sr->ssrc, now)) {
                    // The middle 32 bits of the NTP time, the form LSR takes: seconds 0x12345678
                    // and fraction 0x9ABCDEF0 give 0x56789ABC.
                    source->last_sr_ntp_middle =
                        (sr->sender_info.ntp_msw << 16) | (sr->sender_info.ntp_lsw >> 16);
                    source->last_sr_arrival_us = now;
                }
                ours = trtp_rtcp_report_find_block(packet, impl->ssrc);
                break;
            }
            case trtp_rtcp_packet_type_rr: {
                const auto* rr = reinterpret_cast<const trtp_rtcp_report_rr_t*>(packet);
                if (rr->ssrc == impl->ssrc) break;
                // The sender of an RR counts as a member even without sending media. Only this
                // side effect is wanted, so the result is not used.
                impl->source_for(rr->ssrc, now);
                ours = trtp_rtcp_report_find_block(packet, impl->ssrc);
                break;
            }
            case trtp_rtcp_packet_type_sdes: {
                const auto* sdes = reinterpret_cast<const trtp_rtcp_report_sdes_t*>(packet);
                for (tsk_size_t c = 0; c < sdes->chunk_count; ++c) {
                    // A description alone does not create a source; names for unknown SSRCs are
                    // skipped.
                    auto found = impl->sources.find(sdes->chunks[c].ssrc);
                    const trtp_rtcp_sdes_item_t* cname = trtp_rtcp_report_sdes_find_item(
                        sdes, sdes->chunks[c].ssrc, trtp_rtcp_sdes_item_type_cname);
                    if (found != impl->sources.end() && cname)
                        found->second.cname.assign(cname->data, cname->size);
                }
                break;
            }
            case trtp_rtcp_packet_type_bye: {
                const auto* bye = reinterpret_cast<const trtp_rtcp_report_bye_t*>(packet);
                for (uint8_t b = 0; b < bye->ssrc_count; ++b)
                    impl->sources.erase(bye->ssrcs[b]);
                // Reverse reconsideration (RFC 3550 section 6.3.4): fewer members, earlier report.
                const tsk_size_t members = impl->members();
                if (members < impl->pmembers && impl->started) {
                    // With 4 members left of 8, a report due in 4 s is moved to 2 s from now, and
                    // a last one 2 s ago counts as 1 s ago.
                    const double ratio = (double)members / (double)impl->pmembers;
                    if (impl->tn_us > now) impl->tn_us = now + (uint64_t)((impl->tn_us - now) * ratio);
                    if (impl->tp_us < now) impl->tp_us = now - (uint64_t)((now - impl->tp_us) * ratio);
                    impl->pmembers = members;
                    // The timer is asleep towards the old tn_us and has to work out its wait
                    // again.
                    impl->wake.notify_all();
                }
                break;
            }
            default:
                break;
            }
            // An LSR of 0 means the peer has not received an SR from us, so there is nothing to
            // measure.
            if (ours && ours->lsr) {
                // Round trip: arrival (NTP middle 32 bits) - LSR - DLSR, in 1/65536 s.
                uint32_t msw, lsw;
                ntp_now(&msw, &lsw);
                const uint32_t arrival = (msw << 16) | (lsw >> 16);
                // Arrival 0x00050000, LSR 0x00020000 and DLSR 0x0002C000 leave 0x4000, a quarter
                // of a second, stored as 250 ms.
                const uint32_t rtt = arrival - ours->lsr - ours->dlsr;
                // A difference of 0x80000000 or more stands for a negative time, for instance
                // after a step of the wall clock; the previous value is then kept.
                if (rtt < 0x80000000u) impl->rtt_ms = (int32_t)(((uint64_t)rtt * 1000u) >> 16);
            }
        }
        // Copied so that the callback runs without the mutex and may call back into the session.
        // The compound is released as soon as it returns.
        callback = impl->callback;
        callback_data = impl->callback_data;
    }
    if (callback) callback(callback_data, compound);
    TSK_OBJECT_SAFE_FREE(compound);
    return 0;
}

// Sends our report (without blocks) followed by one feedback packet.
static int trtp_rtcp_session_send_feedback(trtp_rtcp_session_impl* impl, trtp_rtcp_packet_t* feedback) {
    // The feedback packet is consumed whether or not the send succeeds; null, from a failed create
    // call, is refused. The caller must hold the mutex.
    if (!feedback) return -1;
    trtp_rtcp_compound_t* compound = impl->build_report(false);
    int rc = (compound && trtp_rtcp_compound_add_packet(compound, feedback) == 0)
                 ? impl->send_compound(compound)
                 : -1;
    TSK_OBJECT_SAFE_FREE(compound);
    TSK_OBJECT_SAFE_FREE(feedback);
    return rc;
}

// Goes out at once, outside the report schedule: neither tn_us nor reports_sent changes.
int trtp_rtcp_session_signal_frame_corrupted(trtp_rtcp_session_t* self, uint32_t ssrc_media) {
    TRTP_RTCP_SESSION_CHECK(self, -1);
    std::lock_guard<std::mutex> lock(self->impl->mutex);
    return trtp_rtcp_session_send_feedback(
        self->impl, TRTP_RTCP_PACKET(trtp_rtcp_report_psfb_create_pli(self->impl->ssrc, ssrc_media)));
}

int trtp_rtcp_session_signal_fir(trtp_rtcp_session_t* self, uint32_t ssrc_media) {
    TRTP_RTCP_SESSION_CHECK(self, -1);
    std::lock_guard<std::mutex> lock(self->impl->mutex);
    // Advances even when the send fails and wraps from 255 to 0, so consecutive requests differ in
    // number.
    const uint8_t seq = self->impl->fir_seq++;
    return trtp_rtcp_session_send_feedback(
        self->impl, TRTP_RTCP_PACKET(trtp_rtcp_report_psfb_create_fir(self->impl->ssrc, ssrc_media, seq)));
}

int trtp_rtcp_session_signal_pkt_loss(trtp_rtcp_session_t* self, uint32_t ssrc_media,
                                      const uint16_t* seq_nums, tsk_size_t count) {
    TRTP_RTCP_SESSION_CHECK(self, -1);
    // A NACK has to name at least one packet, so an empty list is refused.
    if (!seq_nums || !count) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    std::lock_guard<std::mutex> lock(self->impl->mutex);
    return trtp_rtcp_session_send_feedback(self->impl, TRTP_RTCP_PACKET(trtp_rtcp_report_rtpfb_create_nack(
                                                           self->impl->ssrc, ssrc_media, seq_nums, count)));
}

// -1 stands for an invalid handle as well as for a session without a descriptor.
int trtp_rtcp_session_get_local_fd(const trtp_rtcp_session_t* self) {
    TRTP_RTCP_SESSION_CHECK(self, -1);
    std::lock_guard<std::mutex> lock(self->impl->mutex);
    return self->impl->local_fd;
}

// A negative descriptor silences the session: the timer still builds reports so that the
// statistics advance, but nothing is sent and feedback calls return -1.
int trtp_rtcp_session_set_local_fd(trtp_rtcp_session_t* self, int local_fd) {
    TRTP_RTCP_SESSION_CHECK(self, -1);
    std::lock_guard<std::mutex> lock(self->impl->mutex);
    self->impl->local_fd = local_fd;
    return 0;
}

int trtp_rtcp_session_set_remote_addr(trtp_rtcp_session_t* self, const struct sockaddr_storage* remote_addr) {
    TRTP_RTCP_SESSION_CHECK(self, -1);
    if (!remote_addr) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    std::lock_guard<std::mutex> lock(self->impl->mutex);
    self->impl->remote_addr = *remote_addr;
    return 0;
}

// Copies the figures of one source under a single lock, so they belong to the same moment. An
// unknown SSRC returns -1 and leaves stats untouched.
int trtp_rtcp_session_get_source_stats(const trtp_rtcp_session_t* self, uint32_t ssrc,
                                       trtp_rtcp_source_stats_t* stats) {
    TRTP_RTCP_SESSION_CHECK(self, -1);
    if (!stats) return -1;
    std::lock_guard<std::mutex> lock(self->impl->mutex);
    auto it = self->impl->sources.find(ssrc);
    if (it == self->impl->sources.end()) return -1;
    const trtp_rtcp_source& source = it->second;
    stats->ssrc = ssrc;
    stats->received = source.received;
    stats->expected = source.expected();
    stats->cumulative_lost = source.cumulative_lost();
    stats->ext_highest_seq = source.extended_max();
    stats->jitter = source.jitter();
    // Covers the time since the last scheduled report, so it falls back to false at each one until
    // more RTP arrives.
    stats->is_sender = source.sent_since_report ? tsk_true : tsk_false;
    return 0;
}

// Includes ourselves, so a session without sources gives 1; 0 means an invalid handle.
tsk_size_t trtp_rtcp_session_get_member_count(const trtp_rtcp_session_t* self) {
    TRTP_RTCP_SESSION_CHECK(self, 0);
    std::lock_guard<std::mutex> lock(self->impl->mutex);
    return self->impl->members();
}

tsk_size_t trtp_rtcp_session_get_reports_sent(const trtp_rtcp_session_t* self) {
    TRTP_RTCP_SESSION_CHECK(self, 0);
    std::lock_guard<std::mutex> lock(self->impl->mutex);
    return self->impl->reports_sent;
}

// -1 means no measurement yet, or an invalid handle.
int32_t trtp_rtcp_session_get_rtt_ms(const trtp_rtcp_session_t* self) {
    TRTP_RTCP_SESSION_CHECK(self, -1);
    std::lock_guard<std::mutex> lock(self->impl->mutex);
    return self->impl->rtt_ms;
}

// Depends on its arguments alone, so the caller supplies the random number, in [0, 1). Sizes are
// in bytes, rtcp_bw is in bytes per second and the result is in milliseconds.
double trtp_rtcp_interval_ms(tsk_size_t members, tsk_size_t senders, double rtcp_bw, tsk_bool_t we_sent,
                             double avg_rtcp_size, tsk_bool_t initial, double min_interval_ms,
                             double random01) {
    double min_ms = initial ? min_interval_ms / 2 : min_interval_ms;
    double n = (double)members;
    // Senders share a quarter of the RTCP bandwidth while they are at most a quarter of the members.
    if (senders <= members * kSenderBwFraction) {
        // With 400 bytes/s, 4 members, 1 sender and 100-byte packets, the sender has 100 bytes/s
        // to itself and the 3 receivers share 300, so each side arrives at 1000 ms. With more
        // senders than a quarter, all members share the full rate.
        if (we_sent) {
            rtcp_bw *= kSenderBwFraction;
            n = (double)senders;
        } else {
            rtcp_bw *= 1 - kSenderBwFraction;
            n -= (double)senders;
        }
    }
    // Without bandwidth the minimum applies, which also avoids a division by zero.
    double t = rtcp_bw > 0 ? avg_rtcp_size * n / rtcp_bw * 1000.0 : min_ms;
    // The floor comes before the random spread, so the result may lie below it: 5000 ms turns into
    // 2052 to 6156 ms.
    if (t < min_ms) t = min_ms;
    // Spread over [0.5, 1.5) to avoid synchronised senders, then compensate for reconsideration.
    return t * (random01 + 0.5) / kCompensation;
}

// Creates the lock once for the whole process; later calls return 0 without effect. -1 only when
// the mutex cannot be created.
int trtp_rtcp_loss_lock_create() {
    if (g_loss_lock.load(std::memory_order_acquire)) return 0;
    tsk_mutex_handle_t* lock = tsk_mutex_create();
    if (!lock) return -1;
    // Two threads can get this far together. The exchange accepts only the first pointer, the
    // other thread destroys its own mutex, and both report success.
    tsk_mutex_handle_t* expected = nullptr;
    if (!g_loss_lock.compare_exchange_strong(expected, lock, std::memory_order_acq_rel))
        tsk_mutex_destroy(&lock);
    return 0;
}

// Null before the lock is created. build_report takes this lock while it holds a session mutex, so
// code holding it must not call into a session, or the two orders can deadlock.
tsk_mutex_handle_t* trtp_rtcp_loss_lock_get() {
    return g_loss_lock.load(std::memory_order_acquire);
}

// Fraction lost from the last report block built by any session in the process, in 1/256: 64 means
// 25 percent. 0 also covers the time before the lock exists.
int32_t trtp_rtcp_loss_get() {
    tsk_mutex_handle_t* lock = g_loss_lock.load(std::memory_order_acquire);
    if (!lock) return 0;
    tsk_mutex_lock(lock);
    const int32_t value = g_loss_value;
    tsk_mutex_unlock(lock);
    return value;
}

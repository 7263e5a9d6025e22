// The RTCP session of one RTP session: receive statistics (RFC 3550 appendix A), sender and receiver
// reports on the RFC 3550 section 6.3 schedule, source descriptions, BYE on stop, feedback on request
// (PLI, FIR, generic NACK) and delivery of every received compound packet to a callback.
//
// Reports go from a descriptor the RTP manager owns (the session never closes it) to the peer's RTCP
// address. A thread per started session runs the report timer.
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "kit/base/tsk_mutex.h"
#include "kit/base/tsk_object.h"
#include "kit/rtp/trtp_rtcp_compound.h"
#include "kit/rtp/trtp_rtp_packet.h"
#include "kit/rtp/trtp_srtp.h"

typedef struct trtp_rtcp_session_s trtp_rtcp_session_t;

// Called with each received compound packet (lent for the call), on the thread that handed the bytes
// to trtp_rtcp_session_process_rtcp_in. No session lock is held, so the callback may call the session.
typedef int (*trtp_rtcp_cb_f)(const void* callback_data, const trtp_rtcp_compound_t* packet);

// What the session knows about one remote source.
typedef struct trtp_rtcp_source_stats_s {
    uint32_t ssrc;
    uint32_t received;        // valid RTP packets received
    uint32_t expected;        // packets expected from the sequence numbers
    int32_t cumulative_lost;  // expected - received, 24-bit signed range
    uint32_t ext_highest_seq; // extended highest sequence number
    uint32_t jitter;          // interarrival jitter in timestamp units
    tsk_bool_t is_sender;     // RTP heard since our last report
} trtp_rtcp_source_stats_t;

extern const tsk_object_def_t* trtp_rtcp_session_def_t;

// A session sending as ssrc; cname null: one is made up ("<ssrc>@zavrel").
trtp_rtcp_session_t* trtp_rtcp_session_create(uint32_t ssrc, const char* cname);
int trtp_rtcp_session_set_callback(trtp_rtcp_session_t* self, trtp_rtcp_cb_f callback,
                                   const void* callback_data);
// Protects every compound the session sends with this outbound context (a new reference; null: plain
// RTCP again). Received SRTCP is unprotected by whoever hands the bytes to process_rtcp_in.
int trtp_rtcp_session_set_srtp(trtp_rtcp_session_t* self, trtp_srtp_ctx_t* outbound);
// Session bandwidth in bits per second (RTCP takes 5 % of it). Default 64000.
int trtp_rtcp_session_set_bandwidth(trtp_rtcp_session_t* self, uint32_t bandwidth_bps);
// Minimum report interval in milliseconds (RFC 3550: 5000; the first report waits half of it).
int trtp_rtcp_session_set_min_interval(trtp_rtcp_session_t* self, uint32_t min_interval_ms);
// RTP clock rate of the media, for jitter and the SR's RTP timestamp. 0 (default): by the static
// payload type (8000 for audio types, 90000 for video ones), else 90000.
int trtp_rtcp_session_set_clock_rate(trtp_rtcp_session_t* self, uint32_t clock_rate);

// Starts the report timer; reports go from local_fd to remote_addr (copied). 0, or -1 for a missing
// session or address. Starting a started session only updates the descriptor and address.
int trtp_rtcp_session_start(trtp_rtcp_session_t* self, int local_fd,
                            const struct sockaddr_storage* remote_addr);
// Sends a BYE (when a descriptor is set) and stops the timer. 0 (also when not started), -1 without session.
int trtp_rtcp_session_stop(trtp_rtcp_session_t* self);

// Accounts an RTP packet we sent (size: its bytes on the wire). 0 or -1.
int trtp_rtcp_session_process_rtp_out(trtp_rtcp_session_t* self, const trtp_rtp_packet_t* packet,
                                      tsk_size_t size);
// Accounts an RTP packet we received (sequence, loss and jitter statistics of its source). 0 or -1.
int trtp_rtcp_session_process_rtp_in(trtp_rtcp_session_t* self, const trtp_rtp_packet_t* packet,
                                     tsk_size_t size);
// Parses a received RTCP datagram, updates the members, then calls the callback with it. Malformed
// bytes: an error line and -2, nothing else happens. -1 without session or data.
int trtp_rtcp_session_process_rtcp_in(trtp_rtcp_session_t* self, const void* data, tsk_size_t size);

// Sends picture-loss feedback (a receiver report, our CNAME and a PLI) about ssrc_media at once.
// 0, or -1 without session, descriptor or remote address, or when sending failed.
int trtp_rtcp_session_signal_frame_corrupted(trtp_rtcp_session_t* self, uint32_t ssrc_media);
// Sends a full intra request to ssrc_media (RFC 5104), with a command number that grows per request.
int trtp_rtcp_session_signal_fir(trtp_rtcp_session_t* self, uint32_t ssrc_media);
// Sends a generic NACK for the given lost sequence numbers of ssrc_media.
int trtp_rtcp_session_signal_pkt_loss(trtp_rtcp_session_t* self, uint32_t ssrc_media,
                                      const uint16_t* seq_nums, tsk_size_t count);

// The descriptor reports go out from; -1 without session.
int trtp_rtcp_session_get_local_fd(const trtp_rtcp_session_t* self);
// Replaces it (after the RTP manager re-created a broken socket). 0, -1 without session.
int trtp_rtcp_session_set_local_fd(trtp_rtcp_session_t* self, int local_fd);

// Where reports go from now on (the peer's RTCP came from a new address). 0 or -1.
int trtp_rtcp_session_set_remote_addr(trtp_rtcp_session_t* self, const struct sockaddr_storage* remote_addr);

// Statistics of a remote source; 0, or -1 when the source is unknown.
int trtp_rtcp_session_get_source_stats(const trtp_rtcp_session_t* self, uint32_t ssrc,
                                       trtp_rtcp_source_stats_t* stats);
// Members (ourselves included), compound reports sent, and the latest round-trip time in ms (-1: none).
tsk_size_t trtp_rtcp_session_get_member_count(const trtp_rtcp_session_t* self);
tsk_size_t trtp_rtcp_session_get_reports_sent(const trtp_rtcp_session_t* self);
int32_t trtp_rtcp_session_get_rtt_ms(const trtp_rtcp_session_t* self);

// RFC 3550 appendix A.7 report interval in milliseconds. rtcp_bw in bytes per second, avg_rtcp_size in
// bytes, random01 the random draw in [0, 1) that spreads the interval over [0.5, 1.5) of its value
// (then divided by e - 3/2).
double trtp_rtcp_interval_ms(tsk_size_t members, tsk_size_t senders, double rtcp_bw, tsk_bool_t we_sent,
                             double avg_rtcp_size, tsk_bool_t initial, double min_interval_ms,
                             double random01);

// The fraction-lost hook: the fraction-lost byte (0..255) of the latest report block the RTCP sessions
// of this process built for an incoming stream. It is stored under the loss lock, and only once the
// lock exists (the Opus encoder creates it, and reads the value for its expected loss).
int trtp_rtcp_loss_lock_create();
tsk_mutex_handle_t* trtp_rtcp_loss_lock_get();
// The value, read under the lock when it exists; 0 before any report.
int32_t trtp_rtcp_loss_get();

// The RTP manager of one media session: binds the local RTP (and RTCP) sockets, sends RTP with the
// session's SSRC, sequence number and timestamp, receives datagrams and sorts them into RTP, RTCP and
// STUN, runs the RTCP session, takes part in ICE, follows the peer's source address and re-creates
// sockets after a broken pipe. A second mode carries RTP over one TCP connection to the operator's media
// proxy (trtp_manager_prepare_2 / trtp_manager_start_2), framed as "RTP_TCP".
//
// Every function given no manager logs "Invalid parameter" and fails: -1, 0 for the send operations, null
// for creation. The manager is a reference-counted object (release with tsk_object_unref).
#pragma once

#include <cstdint>

#include "kit/base/tsk_object.h"
#include "kit/net/tnet_types.h"
#include "kit/rtp/trtp_rtcp_session.h"
#include "kit/rtp/trtp_rtp_packet.h"
#include "kit/rtp/trtp_srtp.h"

struct tnet_ice_ctx_s;
struct tnet_nat_context_s;

typedef struct trtp_manager_s trtp_manager_t;

// Each received RTP packet, on the transport's receive thread; the packet is lent for the call.
typedef int (*trtp_rtp_cb_f)(const void* callback_data, const trtp_rtp_packet_t* packet);

extern const tsk_object_def_t* trtp_manager_def_t;

// Largest RTP_TCP frame body a receiver accepts; a longer announced length is a framing error.
#define TRTP_TCP_FRAME_MAX 1400
// Room of the media proxy's set-up message: 4 length bytes and at most 995 characters of text.
#define TRTP_PROXY_SETUP_BUFFER_SIZE 1000
#define TRTP_PROXY_SETUP_TEXT_MAX 995

// ---- creation and settings -------------------------------------------------------------------------------
// A manager for UDP (or TCP after prepare_2) on local_ip (null: any address). Null on failure.
trtp_manager_t* trtp_manager_create(tsk_bool_t use_rtcp, const char* local_ip, tsk_bool_t use_ipv6);
// A manager whose transport comes from the ICE context (a new reference is kept). Null without context.
trtp_manager_t* trtp_manager_create_2(struct tnet_ice_ctx_s* ice_ctx);

int trtp_manager_set_ice_ctx(trtp_manager_t* self, struct tnet_ice_ctx_s* ice_ctx);
// Binds the transport to the NAT context and reads back the public RTP and RTCP addresses. 0 or the kit's
// error.
int trtp_manager_set_natt_ctx(trtp_manager_t* self, struct tnet_nat_context_s* natt_ctx);
int trtp_manager_set_rtp_callback(trtp_manager_t* self, trtp_rtp_cb_f callback, const void* callback_data);
// Told (reason "transport_error") when the media proxy's connection closes or fails: the manager stops
// using it at once. Called on the transport's thread, without the manager's lock held.
typedef void (*trtp_manager_error_cb_f)(const void* callback_data, const char* reason);
int trtp_manager_set_error_callback(trtp_manager_t* self, trtp_manager_error_cb_f callback,
                                    const void* callback_data);
// Also handed to an existing RTCP session.
int trtp_manager_set_rtcp_callback(trtp_manager_t* self, trtp_rtcp_cb_f callback, const void* callback_data);
int trtp_manager_set_payload_type(trtp_manager_t* self, uint8_t payload_type);
// Peer's RTP address (copied) and port.
int trtp_manager_set_rtp_remote(trtp_manager_t* self, const char* remote_ip, tnet_port_t remote_port);
int trtp_manager_set_port_range(trtp_manager_t* self, uint16_t start, uint16_t stop);
int trtp_manager_set_use_rtcp(trtp_manager_t* self, tsk_bool_t use_rtcp);
int trtp_manager_set_use_rtcpmux(trtp_manager_t* self, tsk_bool_t use_rtcpmux);
// SO_RCVBUF / SO_SNDBUF of the media-proxy connection (the session passes the media default, 131070).
int trtp_manager_set_proxy_buffer_size(trtp_manager_t* self, int32_t size);
// Secure RTP (SDES keys): outbound protects every RTP and RTCP packet sent, inbound checks every one
// received (rejected packets are dropped with a log line). New references; null clears. Set before start.
int trtp_manager_set_srtp_ctx(trtp_manager_t* self, trtp_srtp_ctx_t* outbound, trtp_srtp_ctx_t* inbound);
// Caps RTP packets accepted per second (0: no cap, the default is 2000); excess is dropped and logged
// once per second.
int trtp_manager_set_rtp_rate_limit(trtp_manager_t* self, uint32_t packets_per_second);

// ---- life cycle ------------------------------------------------------------------------------------------
// Binds an even UDP port in the range (RTCP on the next odd one); 0, -1, -2 already prepared.
int trtp_manager_prepare(trtp_manager_t* self);
// Binds an even TCP port for the media proxy; 0, -1, -2 already prepared, -3 no transport.
int trtp_manager_prepare_2(trtp_manager_t* self);
// Starts the transport, sends the opening datagrams and starts the RTCP session. 0 or an error.
int trtp_manager_start(trtp_manager_t* self);
// Connects to the media proxy (the remote RTP address) and sends the set-up message naming the call.
// Bytes of set-up sent (> 0); 0 already started, datagram transport or remote port 0; -1, -2, -3 (proxy
// unreachable) or a kit error.
int trtp_manager_start_2(trtp_manager_t* self, const char* call_id, const char* from, const char* to,
                         tsk_bool_t is_audio);
// Stops ICE and the RTCP session (kept) and releases the transport; it may be prepared and started again.
int trtp_manager_stop(trtp_manager_t* self);

// ---- sending ---------------------------------------------------------------------------------------------
// One RTP packet of payload (referenced, not copied) with the next sequence number and the current
// timestamp; when is_last, the timestamp then advances by duration. Bytes sent, 0 when not started.
int trtp_manager_send_rtp(trtp_manager_t* self, const void* payload, tsk_size_t size, uint32_t duration,
                          tsk_bool_t marker, tsk_bool_t is_last);
// Sends the packet as it is (sequence number and timestamp untouched). bypass_encrypt: send plain RTP
// even when an outbound SRTP context is set. Bytes sent or 0.
int trtp_manager_send_rtp_packet(trtp_manager_t* self, const trtp_rtp_packet_t* packet,
                                 tsk_bool_t bypass_encrypt);
// Gives the packet the stream's next sequence number and sends it, both under the manager lock, so that
// packets built elsewhere (telephone events) go out in the order of their numbers. Bytes sent or 0.
int trtp_manager_send_rtp_packet_in_sequence(trtp_manager_t* self, trtp_rtp_packet_t* packet);
// Picture-loss feedback about media_ssrc through the RTCP session; -1 without RTCP session.
int trtp_manager_signal_frame_corrupted(trtp_manager_t* self, uint32_t media_ssrc);

// ---- state read by the sessions --------------------------------------------------------------------------
tsk_bool_t trtp_manager_is_started(const trtp_manager_t* self);
// A transport exists (prepared, UDP or TCP, or made from ICE).
tsk_bool_t trtp_manager_has_transport(const trtp_manager_t* self);
tsk_bool_t trtp_manager_is_stream(const trtp_manager_t* self);
uint32_t trtp_manager_get_ssrc(const trtp_manager_t* self);
// The next sequence number, taken and advanced under the manager lock (telephone events continue the
// voice stream's numbering).
uint16_t trtp_manager_take_seq_num(trtp_manager_t* self);
uint16_t trtp_manager_get_seq_num(const trtp_manager_t* self);
uint32_t trtp_manager_get_timestamp(const trtp_manager_t* self);
uint8_t trtp_manager_get_payload_type(const trtp_manager_t* self);
// Local RTP address and port announced in SDP (the public ones behind NAT); ip is borrowed, may be null.
const char* trtp_manager_get_public_ip(const trtp_manager_t* self);
tnet_port_t trtp_manager_get_public_port(const trtp_manager_t* self);
tnet_port_t trtp_manager_get_rtcp_public_port(const trtp_manager_t* self);
// The RTCP session, or null (borrowed).
trtp_rtcp_session_t* trtp_manager_get_rtcp_session(const trtp_manager_t* self);
// Counters of what the receive path refused (bad RTP, unauthenticated SRTP, over the rate cap, framing
// errors of the proxy connection), for logs and tests.
typedef struct trtp_manager_rx_stats_s {
    uint64_t rtp_packets;
    uint64_t rtcp_packets;
    uint64_t malformed;
    uint64_t openings;       // one-byte opening (NAT) datagrams, dropped without a word
    uint64_t srtp_rejected;  // RTP that failed authentication
    uint64_t srtcp_rejected; // RTCP that failed authentication
    uint64_t rate_limited;
    uint64_t rtcp_strangers;
    uint64_t tcp_framing_errors;
} trtp_manager_rx_stats_t;
int trtp_manager_get_rx_stats(const trtp_manager_t* self, trtp_manager_rx_stats_t* stats);

// The media proxy's set-up message for a call into buffer (room TRTP_PROXY_SETUP_BUFFER_SIZE): 4 bytes of
// little-endian text length, then the text. Returns the bytes to send, or -1 when an argument is missing
// or the text would not fit (never truncated).
int trtp_manager_build_proxy_setup(const char* call_id, const char* from, const char* to, tsk_bool_t is_audio,
                                   uint8_t buffer[TRTP_PROXY_SETUP_BUFFER_SIZE]);

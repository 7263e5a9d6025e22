// Base of the audio and video sessions: one RTP manager with its transport (UDP, or TCP to the media
// proxy), one producer and one consumer, the RTP/RTCP options, NAT and ICE contexts, local and remote
// addresses, SDES-keyed SRTP when the "srtp-mode" asks for it, and the read-only statistics behind the
// session keys "tcp", "last_receive_seq", "last_receive_time_duration", "cumulative_no_lost", "fraction",
// "send_bps" and "send_buffer_watermark".
//
// The concrete session struct begins with TDAV_DECLARE_SESSION_AV and calls these operations from its
// plugin operations. Every operation given no session (or a missing argument) logs "Invalid parameter" and
// fails: -1, null, or 0 for set and get.
#pragma once

#include <cstdint>

#include "kit/base/tsk_mutex.h"
#include "kit/media/tmedia_consumer.h"
#include "kit/media/tmedia_producer.h"
#include "kit/media/tmedia_session.h"
#include "kit/rtp/trtp_manager.h"
#include "kit/rtp/trtp_srtp.h"

struct tsdp_header_M_s;
struct tnet_ice_ctx_s;
struct tnet_nat_context_s;

typedef struct tdav_session_av_s {
    TMEDIA_DECLARE_SESSION;

    tsk_bool_t use_ipv6;
    tsk_bool_t use_rtcp;
    tsk_bool_t use_rtcpmux;
    tmedia_type_t media_type; // tmedia_audio or tmedia_video
    tsk_bool_t use_avpf;
    tsk_bool_t
        use_srtp; // SRTP negotiated: both sides gave a=crypto keys (RTP/SAVP, or RTP/AVP when optional)

    struct tnet_nat_context_s* natt_ctx;
    struct tnet_ice_ctx_s* ice_ctx;

    char* local_ip;
    char* remote_ip;
    uint16_t remote_port;

    trtp_manager_t* rtp_manager;
    tmedia_consumer_t* consumer;
    tmedia_producer_t* producer;

    char* capneg_profile;
    int32_t capneg_tcap;
    int32_t capneg_pcfg;

    // Statistics: single words written by the receive thread and read without lock.
    int32_t fraction;
    int32_t cumulative_no_lost;
    int32_t send_bps;
    int32_t send_buffer_watermark;
    uint16_t last_receive_seq;
    uint64_t last_receive_time;

    // SDES: "srtp-mode" (none, optional, mandatory), our key for what we send and the peer's.
    struct {
        trtp_srtp_mode_t mode;
        int32_t tag;                         // tag of the accepted remote crypto line (ours answers it)
        trtp_srtp_crypto_type_t crypto_type; // suite of our line
        uint8_t local_key[TRTP_SRTP_KEY_SALT_SIZE]; // generated once per session
        tsk_bool_t remote_set;
        trtp_srtp_crypto_type_t remote_type;
        uint8_t remote_key[TRTP_SRTP_KEY_SALT_SIZE];
    } srtp;

    tsk_mutex_handle_t* lock; // serialises codec use against codec closing
} tdav_session_av_t;

#define TDAV_DECLARE_SESSION_AV tdav_session_av_t __session_av__
#define TDAV_SESSION_AV(self) ((tdav_session_av_t*)(self))

// media_type: tmedia_audio or tmedia_video. 0.
int tdav_session_av_init(tdav_session_av_t* self, tmedia_type_t media_type);
int tdav_session_av_deinit(tdav_session_av_t* self);
// 1 when the base handled the parameter, 0 otherwise (the concrete session then tries its own keys).
int tdav_session_av_set(tdav_session_av_t* self, const tmedia_param_t* param);
int tdav_session_av_get(tdav_session_av_t* self, tmedia_param_t* param);
// Creates and prepares the RTP manager (UDP, or TCP when use_tcp). 0 or the manager's error.
int tdav_session_av_prepare(tdav_session_av_t* self);
int tdav_session_av_unprepare(tdav_session_av_t* self);
// Starts the transport with best_codec's payload type, then the producer and the consumer. The result of
// the last component call; -3 without RTP manager.
int tdav_session_av_start(tdav_session_av_t* self, const tmedia_codec_t* best_codec);
int tdav_session_av_stop(tdav_session_av_t* self);
int tdav_session_av_pause(tdav_session_av_t* self);
// The local m= line (owned by the session), or null; *updated tells whether it was (re)built.
const struct tsdp_header_M_s* tdav_session_av_get_lo(tdav_session_av_t* self, tsk_bool_t* updated);
// 0, -1 (no common codec), -4 (secure profile the session cannot take); *updated tells whether the
// negotiated codecs were renewed.
int tdav_session_av_set_ro(tdav_session_av_t* self, const struct tsdp_header_M_s* m, tsk_bool_t* updated);
// Lookups in the negotiated list (borrowed): the first codec with encode and decode that is neither
// telephone-event, "red" nor "ulpfec"; the "red" and "ulpfec" codecs.
const tmedia_codec_t* tdav_session_av_get_best_neg_codec(const tdav_session_av_t* self);
const tmedia_codec_t* tdav_session_av_get_red_codec(const tdav_session_av_t* self);
const tmedia_codec_t* tdav_session_av_get_ulpfec_codec(const tdav_session_av_t* self);
// Statistics update from one received RTCP packet (sender/receiver report blocks about our SSRC, and the
// application-defined report with count 1). 0.
int tdav_session_av_rtcp_cb(tdav_session_av_t* self, const trtp_rtcp_compound_t* packet);
// Records one received RTP packet for "last_receive_seq" and "last_receive_time_duration".
void tdav_session_av_note_rtp_received(tdav_session_av_t* self, uint16_t seq_num);

// The video session: the session plugin for the media "video". Producer frames are converted for the
// codec, encoded and sent (the codec cuts its own RTP payloads); received RTP goes through the video
// jitter buffer to the decoder, the converter and the consumer. RTCP feedback drives the encoder's
// bandwidth step, key frames and resends; decoder trouble asks the peer for a key frame.
#pragma once

#include <atomic>
#include <cstdint>

#include "kit/base/tsk_list.h"
#include "kit/base/tsk_mutex.h"
#include "kit/dav/tdav_session_av.h"
#include "kit/dav/video/tdav_video_jb.h"
#include "kit/media/tmedia_converter_video.h"

typedef struct tdav_session_video_s {
    TDAV_DECLARE_SESSION_AV;

    tsk_bool_t started;
    tdav_video_jb_t* jb;
    tsk_mutex_handle_t* jb_lock; // creation, stop and release of the jitter buffer

    struct {
        void* buffer;
        tsk_size_t buffer_size;
        int32_t rotation; // producer rotation last given to the encoder (degrees)
        tsk_bool_t scale_rotated_frames;
        void* conv_buffer;
        tsk_size_t conv_buffer_size;
        tmedia_codec_t* codec;
        tsk_mutex_handle_t* lock; // the codec's encode and set
        int32_t producer_width;
        int32_t producer_height;
        tsk_size_t frame_size;
        tmedia_converter_video_t* converter;
    } encoder;

    // Loss adaptation, written by the RTCP receive thread.
    std::atomic<int32_t> pkt_loss_level; // 0, 1 or 2
    std::atomic<int32_t> bw_level;       // 0 (best) .. 8
    int32_t bw_up_countdown;
    int32_t bw_down_countdown;
    std::atomic<bool> force_idr; // reported once to the hardware encoder path

    struct {
        void* buffer;
        tsk_size_t buffer_size;
        void* conv_buffer;
        tsk_size_t conv_buffer_size;
        uint8_t payload_type;
        tmedia_codec_t* codec;
        tmedia_converter_video_t* converter;
    } decoder;
    int32_t no_convert;
    std::atomic<uint32_t> remote_ssrc; // of the last received RTP packet, for picture-loss requests
    std::atomic<uint64_t> last_media_control_time;
    // The decoder asked for a key frame while decoding (under the session's lock); the request goes out
    // once the lock is given up, as it takes the SIP dialog's lock. Decoding thread only.
    int decoder_wants_idr; // 0 none, 1 asked, 2 asked with force

    struct {
        uint8_t payload_type;
        tmedia_codec_t* codec;
        uint16_t seq_num;
        uint32_t timestamp;
    } ulpfec;
    struct {
        uint8_t payload_type;
        tmedia_codec_t* codec;
    } red;

    struct {
        tsk_list_t* packets; // sent packets kept for retransmission, oldest first
        int32_t count;
        int32_t max; // 20..160
        std::atomic<uint64_t> last_idr_time;
        std::atomic<uint64_t> last_pli_time;
    } avpf;
} tdav_session_video_t;

#define TDAV_SESSION_VIDEO(self) ((tdav_session_video_t*)(self))

extern const tmedia_session_plugin_def_t* tdav_session_video_plugin_def_t;

// The I-frame request sent to the peer in a SIP INFO ("application/media_control+xml").
extern const char tdav_session_video_media_control_body[];

// Callbacks the session installs (exposed for the feedback loop and its tests).
int tdav_session_video_rtp_cb(const void* callback_data, const trtp_rtp_packet_t* packet);
int tdav_session_video_rtcp_cb(const void* callback_data, const trtp_rtcp_compound_t* packet);
int tdav_session_video_decode_cb(const tmedia_video_decode_result_xt* result);
int tdav_session_video_raw_cb(const tmedia_video_encode_result_xt* result);

// Hands a decoded picture of the decoder's buffer to the consumer (under the session's lock, while
// decoding).
int tdav_session_video_consume_decoded(tdav_session_video_t* self, tsk_size_t size,
                                       const tsk_object_t* proto_hdr);
// Asks the encoder for an I-frame (at most one request per 500 ms).
void tdav_session_video_request_idr(tdav_session_video_t* self);
// Asks the peer for an I-frame: the media control body through the session's info hook, and a
// picture-loss indication over RTCP. Unless forced, at most once per 500 ms.
void tdav_session_video_request_peer_idr(tdav_session_video_t* self, tsk_bool_t forced);
// Marks the calling thread as decoding for the session (under the session's lock): a decoder's request
// for a key frame made meanwhile is kept in decoder_wants_idr, for after the lock.
void tdav_session_video_set_decoding(tdav_session_video_t* self, tsk_bool_t decoding);

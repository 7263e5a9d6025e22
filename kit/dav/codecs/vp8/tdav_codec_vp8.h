// VP8 over libvpx: real-time constant-bitrate encoding, decoding, and the RTP payload with the VP8
// payload descriptor of RFC 7741 (extension, non-reference, start-of-partition, partition index and a
// 15-bit picture ID).
#pragma once

#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include "kit/media/tmedia_codec.h"

#define TDAV_VP8_PAY_DESC_SIZE 4
#define TDAV_VP8_RTP_PAYLOAD_MAX_SIZE 1050
#define TDAV_VP8_MAX_FRAME_SIZE 777600

typedef struct tdav_codec_vp8_s {
    TMEDIA_DECLARE_CODEC_VIDEO;

    struct {
        vpx_codec_enc_cfg_t cfg;
        vpx_codec_ctx_t context;
        tsk_bool_t initialized;
        uint64_t frame_count;
        uint16_t pic_id;
        tsk_bool_t force_idr;
        int rotation; // degrees
    } encoder;

    void* rtp_buffer;
    tsk_size_t rtp_buffer_size;

    struct {
        vpx_codec_dec_cfg_t cfg;
        vpx_codec_ctx_t context;
        tsk_bool_t initialized;
        void* accumulator;
        tsk_size_t accumulator_pos;
        tsk_size_t accumulator_size;
        uint16_t last_seq;
        tsk_bool_t has_last_seq; // 0 is a sequence number like any other
        // After a loss or a failed decode, frames are dropped until a key frame: decoded on a broken
        // reference they would only be broken pictures. frames_dropped counts them for new requests.
        tsk_bool_t waiting_key_frame;
        unsigned frames_dropped;
    } decoder;
} tdav_codec_vp8_t;

// Builds one payload (descriptor + data) and hands it to the outgoing callback.
void tdav_codec_vp8_rtp_callback(tdav_codec_vp8_t* self, const void* data, tsk_size_t size, int part_id,
                                 tsk_bool_t start, tsk_bool_t non_ref, tsk_bool_t last);
// Sends one encoded frame: the first partition (part_size bytes) then the rest, each cut into payloads.
void tdav_codec_vp8_send_frame(tdav_codec_vp8_t* self, const uint8_t* data, tsk_size_t size,
                               tsk_size_t part_size, tsk_bool_t non_ref);

extern const tmedia_codec_plugin_def_t* tdav_codec_vp8_plugin_def_t;

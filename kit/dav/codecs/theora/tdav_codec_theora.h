// Theora over libavcodec (libtheora encoder, libavcodec decoder) with the Xiph RTP payload (RFC 5215's
// framing). The decoder cannot start without the stream's headers: the SDP fmtp carries them
// ("configuration", packed headers in base64), and the sender also repeats them in-band as a packed
// configuration during the first seconds; the receiver opens its decoder on the first it gets, and again
// when they change.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "kit/dav/codecs/common/tdav_codec_avcodec.h"
#include "kit/media/tmedia_codec.h"

#define TDAV_THEORA_RTP_PAYLOAD_SIZE 900
// Largest configuration gathered from in-band fragments (libtheora's headers take a few kilobytes).
#define TDAV_THEORA_CONF_MAX (64u * 1024u)

typedef enum tdav_codec_theora_type_e {
    tdav_codec_theora_type_raw = 0,
    tdav_codec_theora_type_config = 1,
} tdav_codec_theora_type_t;

typedef struct tdav_codec_theora_s {
    TMEDIA_DECLARE_CODEC_VIDEO;
    uint8_t* rtp_buffer;
    tsk_size_t rtp_buffer_size;
    struct {
        const AVCodec* codec;
        AVCodecContext* context;
        AVFrame* picture;
        uint8_t* buffer;
        tsk_size_t buffer_size;
        uint64_t conf_last; // ms
        int conf_count;
        tsk_bool_t force_idr;
        int quant; // 1..31
    } encoder;
    struct {
        const AVCodec* codec;
        AVCodecContext* context;
        AVFrame* picture;
        tsk_bool_t opened;
        uint8_t* conf_pkt; // in-band configuration fragments gathered, at most TDAV_THEORA_CONF_MAX
        tsk_size_t conf_pkt_size;
        uint8_t* headers; // the extradata the decoder was opened with
        tsk_size_t headers_size;
        uint8_t* sdp_headers; // packed headers of the peer's SDP, for the next opening
        tsk_size_t sdp_headers_size;
        tdav_avcodec_accumulator_t accumulator;
        uint8_t* last_picture; // the last picture handed on, shown again for a frame the encoder dropped
        tsk_size_t last_picture_size;
    } decoder;
} tdav_codec_theora_t;

// Cuts one encoded packet or configuration into payloads of at most 900 bytes and hands them on.
void tdav_codec_theora_send(tdav_codec_theora_t* self, const uint8_t* data, tsk_size_t size,
                            tdav_codec_theora_type_t type);

extern const tmedia_codec_plugin_def_t* tdav_codec_theora_plugin_def_t;

// Theora over libavcodec (libtheora encoder, libavcodec decoder) with the Xiph-style RTP payload header.
// The decoder cannot start without the stream's setup headers, so the sender repeats a packed
// configuration in-band during the first seconds and the receiver opens its decoder on the first one.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "kit/dav/codecs/common/tdav_codec_avcodec.h"
#include "kit/media/tmedia_codec.h"

#define TDAV_THEORA_RTP_PAYLOAD_SIZE 900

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
        uint8_t* conf_pkt;
        tsk_size_t conf_pkt_size;
        tdav_avcodec_accumulator_t accumulator;
    } decoder;
} tdav_codec_theora_t;

// Cuts one encoded packet or configuration into payloads of at most 900 bytes and hands them on.
void tdav_codec_theora_send(tdav_codec_theora_t* self, const uint8_t* data, tsk_size_t size,
                            tdav_codec_theora_type_t type);

extern const tmedia_codec_plugin_def_t* tdav_codec_theora_plugin_def_t;

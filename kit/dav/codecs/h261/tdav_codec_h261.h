// H.261 over libavcodec with the RTP payload of RFC 4587 (4-byte header, SBIT/EBIT for bytes shared
// between payloads).
#pragma once

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "kit/dav/codecs/common/tdav_codec_avcodec.h"
#include "kit/dav/codecs/h261/tdav_codec_h261_cuts.h"
#include "kit/media/tmedia_codec.h"

#define TDAV_H261_RTP_PAYLOAD_SIZE 700

typedef struct tdav_codec_h261_s {
    TMEDIA_DECLARE_CODEC_VIDEO;
    uint8_t* rtp_buffer; // RFC 4587 header + piece
    tsk_size_t rtp_buffer_size;
    struct {
        const AVCodec* codec;
        AVCodecContext* context;
        AVFrame* picture;
        uint8_t* buffer;
        tsk_size_t buffer_size;
    } encoder;
    struct {
        const AVCodec* codec;
        AVCodecContext* context;
        AVFrame* picture;
        tdav_avcodec_accumulator_t accumulator;
        uint8_t ebit;
    } decoder;
} tdav_codec_h261_t;

// Cuts an encoded frame into payloads of at most 700 bytes of stream (701 when they share their first
// byte with the previous one), each behind an RFC 4587 header, at group-of-blocks starts and, within a
// larger group, between macroblocks.
void tdav_codec_h261_send_frame(tdav_codec_h261_t* self, const uint8_t* data, tsk_size_t size);

extern const tmedia_codec_plugin_def_t* tdav_codec_h261_plugin_def_t;

// MPEG-4 Part 2 video ("MP4V-ES") over libavcodec with the RTP payload of RFC 6416: the elementary
// stream cut at start codes and, where a piece is larger than a payload, further, no payload header.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "kit/dav/codecs/common/tdav_codec_avcodec.h"
#include "kit/media/tmedia_codec.h"

#define TDAV_MP4V_RTP_PAYLOAD_SIZE 900

typedef struct tdav_codec_mp4ves_s {
    TMEDIA_DECLARE_CODEC_VIDEO;
    int profile_level_id;
    struct {
        const AVCodec* codec;
        AVCodecContext* context;
        AVFrame* picture;
        uint8_t* buffer;
        tsk_size_t buffer_size;
        tsk_bool_t force_idr;
        int quality;  // 1..31
        int rotation; // degrees
    } encoder;
    struct {
        const AVCodec* codec;
        AVCodecContext* context;
        AVFrame* picture;
        tdav_avcodec_accumulator_t accumulator;
    } decoder;
} tdav_codec_mp4ves_t;

// Checks the frame's first start code and cuts it into payloads of at most TDAV_MP4V_RTP_PAYLOAD_SIZE
// bytes, at VOS, GOV and VOP start codes first; the last payload of the frame carries the marker.
void tdav_codec_mp4ves_encap(tdav_codec_mp4ves_t* self, const uint8_t* data, tsk_size_t size);

extern const tmedia_codec_plugin_def_t* tdav_codec_mp4ves_plugin_def_t;

// The H.264 codec object, shared by the codec and its RTP payload code (and white-box tests).
#pragma once

#include <cstdint>

#include "kit/dav/codecs/h264/tdav_codec_h264.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

typedef struct tdav_codec_h264_s {
    TMEDIA_DECLARE_CODEC_VIDEO;
    int profile; // profile_idc: 66 or 77
    int level;   // level_idc
    int pack_mode;
    uint8_t* rtp_buffer; // FU-A scratch
    tsk_size_t rtp_buffer_size;
    struct {
        const AVCodec* codec;
        AVCodecContext* context;
        AVFrame* picture;
        AVPacket* packet;
        int64_t frame_count;
        int64_t last_idr_frame;
        int64_t change_frame;
        unsigned open_width, open_height, open_fps;
        int open_bitrate;
        tsk_bool_t force_idr;
        int quant; // 1..31
    } encoder;
    struct {
        const AVCodec* codec;
        AVCodecContext* context;
        AVFrame* picture;
        AVPacket* packet;
        uint8_t* accumulator;
        tsk_size_t accumulator_pos;
        tsk_size_t accumulator_size;
        uint16_t last_seq;
        uint32_t last_timestamp;
        tsk_bool_t idr_requested;
        tsk_bool_t in_sync;
        int rotation; // quarter turns
        // Parameter sets of the peer's sprop-parameter-sets (Annex B), put before the first access unit
        // the decoder sees after opening: a sender may give them only in the SDP.
        uint8_t* sprop;
        tsk_size_t sprop_size;
        tsk_bool_t sprop_given;
    } decoder;
} tdav_codec_h264_t;

// Largest access unit the decoder gathers before it gives the frame up: a frame that never ends must
// not grow memory without bound.
#define TDAV_H264_ACCUMULATOR_MAX (8u * 1024u * 1024u)
// Largest picture the decoder accepts (4096 x 2304).
#define TDAV_H264_MAX_PIXELS (4096 * 2304)

// H.263 (1996, RTP payload of RFC 2190 mode A) and H.263+ ("H263-1998" and "H263-2000", RTP payload of
// RFC 4629) over libavcodec.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "kit/dav/codecs/common/tdav_codec_avcodec.h"
#include "kit/media/tmedia_codec.h"

typedef enum tdav_codec_h263_type_e {
    tdav_codec_h263_type_1996 = 0,
    tdav_codec_h263_type_1998 = 1,
    tdav_codec_h263_type_2000 = 2,
} tdav_codec_h263_type_t;

typedef struct tdav_codec_h263_s {
    TMEDIA_DECLARE_CODEC_VIDEO;
    tdav_codec_h263_type_t type;
    uint8_t* rtp_buffer; // RFC 2190 header + piece
    tsk_size_t rtp_buffer_size;
    uint8_t rfc2190_header[4]; // the header of the last piece that began with a picture start code
    struct {
        const AVCodec* codec;
        AVCodecContext* context;
        AVFrame* picture;
        uint8_t* buffer;
        tsk_size_t buffer_size;
        tsk_bool_t force_idr;
        int quality; // 1..31
    } encoder;
    struct {
        const AVCodec* codec;
        AVCodecContext* context;
        AVFrame* picture;
        tdav_avcodec_accumulator_t accumulator;
        uint8_t ebit;
    } decoder;
} tdav_codec_h263_t;

// Cuts an encoded frame at picture and GOB start codes and hands the pieces out (in place for H.263+,
// behind an RFC 2190 header for H.263).
void tdav_codec_h263_send_frame(tdav_codec_h263_t* self, uint8_t* data, tsk_size_t size);

extern const tmedia_codec_plugin_def_t* tdav_codec_h263_plugin_def_t;
extern const tmedia_codec_plugin_def_t* tdav_codec_h263p_plugin_def_t;
extern const tmedia_codec_plugin_def_t* tdav_codec_h263pp_plugin_def_t;

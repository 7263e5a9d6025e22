// The software H.264 codec plugin: x264 through libavcodec for encoding, the libavcodec decoder,
// profile-level-id and packetization-mode in SDP, and the rotation SEI that carries the sender's camera
// rotation. Registered twice: Base Profile ("104") and Main Profile ("105").
#pragma once

#include <cstdint>

#include "kit/media/tmedia_codec.h"

extern const tmedia_codec_plugin_def_t* tdav_codec_h264_base_plugin_def_t;
extern const tmedia_codec_plugin_def_t* tdav_codec_h264_main_plugin_def_t;

// The rotation SEI as the encoder sends it, start code included (26 bytes); byte 24 holds the
// rotation in quarter turns.
#define TDAV_H264_ROTATION_SEI_SIZE 26
extern const uint8_t tdav_codec_h264_rotation_sei[TDAV_H264_ROTATION_SEI_SIZE];
#define TDAV_H264_ROTATION_SEI_VALUE_INDEX 24

// Copies a decoded picture (three planes with their line sizes) into out as contiguous YUV 4:2:0 planes,
// turned clockwise by rotation quarter turns (0..3); out holds w x h x 3 / 2 bytes.
void tdav_codec_h264_copy_rotated(int rotation, const uint8_t* const planes[3], const int linesizes[3], int w,
                                  int h, uint8_t* out);

// External decoder hooks (the video session's consumer key "decoder" hands over the address of one
// record); each operation may be missing.
typedef struct tdav_codec_h264_ext_decoder_s {
    void* context;
    int (*open)(void* context, unsigned width, unsigned height);
    void (*push)(void* context, const void* frame, tsk_size_t size);
    int (*ready)(void* context);
    void (*get_size)(void* context, unsigned* width, unsigned* height);
    int (*copy)(void* context, void* out, tsk_size_t size);
} tdav_codec_h264_ext_decoder_t;

// Speex narrow-band (8 kHz), wide-band (16 kHz) and ultra-wide-band (32 kHz): one 20 ms frame per encode,
// every frame of a payload per decode.
#pragma once

#include "kit/media/tmedia_codec.h"

typedef enum tdav_codec_speex_type_e {
    tdav_codec_speex_type_nb = 0,
    tdav_codec_speex_type_wb = 1,
    tdav_codec_speex_type_uwb = 2,
} tdav_codec_speex_type_t;

extern const tmedia_codec_plugin_def_t* tdav_codec_speex_nb_plugin_def_t;
extern const tmedia_codec_plugin_def_t* tdav_codec_speex_wb_plugin_def_t;
extern const tmedia_codec_plugin_def_t* tdav_codec_speex_uwb_plugin_def_t;

// Sets the mode a constructor chose. 0, or -1 for a missing codec.
int tdav_codec_speex_init(tmedia_codec_t* self, tdav_codec_speex_type_t type);
int tdav_codec_speex_deinit(tmedia_codec_t* self);

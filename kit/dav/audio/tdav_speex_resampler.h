// The resampler plugin over SpeexDSP: converts fixed-size frames between two sample rates.
#pragma once

#include "kit/media/tmedia_resampler.h"

struct SpeexResamplerState_;

typedef struct tdav_speex_resampler_s {
    TMEDIA_DECLARE_RESAMPLER;
    uint32_t in_size;  // samples per frame at the input rate
    uint32_t out_size; // samples per frame at the output rate
    uint32_t channels;
    struct SpeexResamplerState_* state; // owned
} tdav_speex_resampler_t;

extern const tmedia_resampler_plugin_def_t* tdav_speex_resampler_plugin_def_t;

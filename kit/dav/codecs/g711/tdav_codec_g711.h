// G.711 mu-law (PCMU, payload type 0) and A-law (PCMA, 8): 16-bit PCM to one byte per sample.
#pragma once

#include <cstdint>

#include "kit/media/tmedia_codec.h"

extern const tmedia_codec_plugin_def_t* tdav_codec_pcmu_plugin_def_t;
extern const tmedia_codec_plugin_def_t* tdav_codec_pcma_plugin_def_t;

// The companding laws on one sample.
uint8_t tdav_codec_g711_linear2ulaw(int16_t pcm);
int16_t tdav_codec_g711_ulaw2linear(uint8_t code);
uint8_t tdav_codec_g711_linear2alaw(int16_t pcm);
int16_t tdav_codec_g711_alaw2linear(uint8_t code);

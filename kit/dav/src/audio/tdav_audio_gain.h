// The "gain" and "volume" keys shared by the audio consumer and producer bases.
#pragma once

#include <cstdint>

#include "kit/media/tmedia_params.h"

// Largest gain a "gain" parameter may set (a power-of-two shift of the samples).
#define TDAV_AUDIO_GAIN_MAX 14

// Initial gain from a media default: values above the maximum start at 15, as the defaults allow.
uint8_t tdav_audio_gain_initial(int32_t media_default);
// Applies "gain" and "volume" when param is an int32 addressed to `addressee`. 0, or -2 for a refused gain.
int tdav_audio_gain_volume_set(const tmedia_param_t* param, tmedia_param_plugin_type_t addressee,
                               const char* who, uint8_t* gain, int32_t* volume);

// Opus at 48 kHz (payload type 120, decoded to 32 kHz) and at 16 kHz (payload type 124), with the RFC
// 7587 fmtp rates, concealment of sequence gaps and the encoder's expected loss from the RTCP reports.
#pragma once

#include "kit/media/tmedia_codec.h"

extern const tmedia_codec_plugin_def_t* tdav_codec_opus_plugin_def_t;
extern const tmedia_codec_plugin_def_t* tdav_codec_opus16_plugin_def_t;

// The expected loss (per cent) the encoder was given for its last frame; -1 for a codec of another plugin.
int tdav_codec_opus_expected_loss(const tmedia_codec_t* self);
// The rate its decoder hands PCM out at; 0 for a codec of another plugin or before open.
uint32_t tdav_codec_opus_decoded_rate(const tmedia_codec_t* self);

// G.729 Annex A with Annex B (voice activity detection, discontinuous transmission, comfort noise)
// over bcg729: 10-byte speech frames and 2-byte SID frames of 10 ms at 8 kHz. bcg729 keeps its state per
// channel, so several streams may run at once.
#pragma once

#include "kit/media/tmedia_codec.h"

extern const tmedia_codec_plugin_def_t* tdav_codec_g729ab_plugin_def_t;

// The Annex B (VAD) flag the encoder runs with; -1 for a codec that is not of this plugin.
int tdav_codec_g729ab_vad(const tmedia_codec_t* self);

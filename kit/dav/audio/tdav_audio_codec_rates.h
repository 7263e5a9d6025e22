// The two rates of an audio codec that its plugin row does not always say: the clock its RTP timestamps
// count in, and the rate its decoder hands PCM out at.
#pragma once

#include <cstdint>

#include "kit/media/tmedia_codec.h"

// As the rtpmap line says: Opus always counts at 48 kHz whatever rate it runs at, G.722 at 8 kHz
// although it samples at 16 kHz.
uint32_t tdav_audio_rtp_clock_rate(const tmedia_codec_t* codec);
// The rate of the PCM the plugin's decode writes (Opus decodes the 48 kHz row at 32 kHz).
uint32_t tdav_audio_decoded_rate(const tmedia_codec_t* codec);

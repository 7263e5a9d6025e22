// Framework start-up: one call registers every content type, session, codec, converter, device,
// denoiser, resampler and jitter buffer the program offers, in a fixed order. A process-wide codec
// table decides the codec priority order and which codecs are enabled.
#pragma once

#include "kit/media/tmedia_codec.h"

#include <cstdint>

#define TDAV_CODEC_TABLE_SIZE 19

// Readies the media framework: 0, or the audio session's negative error (then nothing is registered).
int tdav_init();
// Moves the codec to row min(priority, 18) by swapping rows: 0, -1 negative priority, -2 unknown id,
// or the registry's result when the codec is registered (it is re-registered at that index).
int tdav_codec_set_priority(tmedia_codec_id_t codec_id, int priority);
// Enables exactly the codecs whose id bit is in the mask, registered first and in table order.
int tdav_set_codecs(tmedia_codec_id_t mask);
// 0 none, 1 Speex; 2 and 4 are known but unavailable here.
void tdav_set_denoiser(int choice);
// 0 none, 1 SpeakUp, 8 NetEQ; 2 and 4 fall back to NetEQ.
void tdav_set_jitterbuffer(int choice);
void tdav_set_prefer_speex_denoiser(int value);
void tdav_set_video_jitterbuffer(int value);
void tdav_set_adaptive_aec(int value);

// The audio session's interruption listener: state 1 begins an interruption, 0 ends it.
void interruptionListenerCallback(void* client_data, uint32_t state);

// The codec table row at `row` (its id bit and plugin; the plugin is null for a codec this build
// lacks), for the settings screens and tests. False beyond the table.
bool tdav_codec_table_row(int row, tmedia_codec_id_t* id, const tmedia_codec_plugin_def_t** plugin);
int tdav_get_denoiser();
int tdav_get_jitterbuffer();
int tdav_get_prefer_speex_denoiser();
int tdav_get_video_jitterbuffer();
int tdav_get_adaptive_aec();

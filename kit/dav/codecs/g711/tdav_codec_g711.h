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

// The plugin operations (codec encode/decode signature of the codec model).
tsk_size_t tdav_codec_g711u_encode(tmedia_codec_t* codec, const void* in_data, tsk_size_t in_size,
                                   void** out_data, tsk_size_t* out_max_size);
tsk_size_t tdav_codec_g711u_decode(tmedia_codec_t* codec, const void* in_data, tsk_size_t in_size,
                                   void** out_data, tsk_size_t* out_max_size, const tsk_object_t* proto_hdr);
tsk_size_t tdav_codec_g711a_encode(tmedia_codec_t* codec, const void* in_data, tsk_size_t in_size,
                                   void** out_data, tsk_size_t* out_max_size);
tsk_size_t tdav_codec_g711a_decode(tmedia_codec_t* codec, const void* in_data, tsk_size_t in_size,
                                   void** out_data, tsk_size_t* out_max_size, const tsk_object_t* proto_hdr);
tsk_bool_t tdav_codec_g711u_sdp_att_match(const tmedia_codec_t* codec, const char* name, const char* value);
tsk_bool_t tdav_codec_g711a_sdp_att_match(const tmedia_codec_t* codec, const char* name, const char* value);

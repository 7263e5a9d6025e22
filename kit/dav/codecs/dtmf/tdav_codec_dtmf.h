// "telephone-event" (RFC 4733, payload type 101): makes the audio session offer and accept telephone
// events; the session builds and reads the event payloads itself.
#pragma once

#include "kit/media/tmedia_codec.h"

extern const tmedia_codec_plugin_def_t* tdav_codec_dtmf_plugin_def_t;

// Nothing to encode or decode: 0 bytes.
tsk_size_t tdav_codec_dtmf_encode(tmedia_codec_t* codec, const void* in_data, tsk_size_t in_size,
                                  void** out_data, tsk_size_t* out_max_size);
tsk_size_t tdav_codec_dtmf_decode(tmedia_codec_t* codec, const void* in_data, tsk_size_t in_size,
                                  void** out_data, tsk_size_t* out_max_size, const tsk_object_t* proto_hdr);
tsk_bool_t tdav_codec_dtmf_sdp_att_match(const tmedia_codec_t* codec, const char* att_name,
                                         const char* att_value);
// "0-16" for "fmtp" (new text), null otherwise.
char* tdav_codec_dtmf_sdp_att_get(const tmedia_codec_t* codec, const char* att_name);

// The codec entry of MSRP sessions: format "*", nothing to encode or decode.
#pragma once

#include "kit/media/tmedia_codec.h"

extern const tmedia_codec_plugin_def_t* tdav_codec_msrp_plugin_def_t;

// Any attribute is accepted.
tsk_bool_t tdav_codec_msrp_sdp_att_match(const tmedia_codec_t* codec, const char* att_name,
                                         const char* att_value);

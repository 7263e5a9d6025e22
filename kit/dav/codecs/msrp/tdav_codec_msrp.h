// The codec entry of MSRP sessions: format "*", nothing to encode or decode.
#pragma once

#include "kit/media/tmedia_codec.h"

extern const tmedia_codec_plugin_def_t* tdav_codec_msrp_plugin_def_t;

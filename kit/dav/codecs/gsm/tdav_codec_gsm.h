// GSM 06.10 full rate over libgsm: 33-byte frames of 20 ms at 8 kHz.
#pragma once

#include "kit/media/tmedia_codec.h"

extern const tmedia_codec_plugin_def_t* tdav_codec_gsm_plugin_def_t;

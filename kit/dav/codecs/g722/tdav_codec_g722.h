// G.722 at 64 kbit/s over spandsp: 16 kHz audio, one byte per two samples, RTP clock 8000.
#pragma once

#include "kit/media/tmedia_codec.h"

extern const tmedia_codec_plugin_def_t* tdav_codec_g722_plugin_def_t;

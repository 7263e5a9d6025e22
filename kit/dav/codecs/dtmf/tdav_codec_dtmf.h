// "telephone-event" (RFC 4733, payload type 101): makes the audio session offer and accept telephone
// events; the session builds and reads the event payloads itself.
#pragma once

#include "kit/media/tmedia_codec.h"

extern const tmedia_codec_plugin_def_t* tdav_codec_dtmf_plugin_def_t;

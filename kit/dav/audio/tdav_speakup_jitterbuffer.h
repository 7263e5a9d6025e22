// The alternative audio jitter buffer over the SpeakUp core: decodes each received payload with the
// codec of its payload type, at the consumer's rate, and keeps the sound in 10 ms pieces placed by the
// codec's RTP clock.
#pragma once

#include <cstdint>
#include <functional>

#include "kit/dav/audio/tdav_jb_speakup.h"
#include "kit/media/tmedia_jitterbuffer.h"

extern const tmedia_jitterbuffer_plugin_def_t* tdav_speakup_jitterbuffer_plugin_def_t;

// The core buffer (borrowed; null before open), for statistics and tests.
const jb_buffer* tdav_speakup_jitterbuffer_core(const tmedia_jitterbuffer_t* self);
// Replaces the kit's clock (milliseconds) for replayed traces. 0 or -1.
int tdav_speakup_jitterbuffer_set_clock(tmedia_jitterbuffer_t* self, std::function<uint64_t()> now_ms);

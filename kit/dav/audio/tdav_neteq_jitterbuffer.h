// The audio jitter buffer every call uses: received payloads go into the decoding jitter-buffer
// engine, which decodes, conceals and time-stretches; each pull returns two 10 ms frames.
#pragma once

#include <cstdint>
#include <functional>

#include "kit/dav/neteq/acm_neteq.h"
#include "kit/media/tmedia_jitterbuffer.h"

extern const tmedia_jitterbuffer_plugin_def_t* tdav_neteq_jitterbuffer_plugin_def_t;

// The payload types this buffer decodes (the codec plugins' own formats) and their database rows.
// -1 for a payload type it does not take.
int tdav_neteq_jitterbuffer_db_row(uint8_t payload_type);

// For statistics and tests; self must be a buffer of this plugin. 0 or -1 (not open).
int tdav_neteq_jitterbuffer_get_statistics(const tmedia_jitterbuffer_t* self, webrtc::NetEqStatistics* stats);
// Arrival clock of the engine (milliseconds) for replayed traces; applies from the next open. 0 or -1.
int tdav_neteq_jitterbuffer_set_clock(tmedia_jitterbuffer_t* self, std::function<int64_t()> now_ms);

// A synthetic camera: a video producer plugin that produces a moving test pattern as YUV 4:2:0
// frames at the codec's size and frame rate, from its own thread. It stands in for a camera in tests
// and benchmarks.
#pragma once

#include <cstdint>

#include "kit/media/tmedia_producer.h"

extern const tmedia_producer_plugin_def_t* tdav_producer_video_pattern_plugin_def_t;

// Draws frame number `index` of the pattern into out (width x height x 3 / 2 bytes, I420): colour bars
// that slide by 4 pixels a frame, a bright square that bounces across them and a fine checker band
// that changes every frame.
void tdav_producer_video_pattern_draw(uint64_t index, unsigned width, unsigned height, uint8_t* out);

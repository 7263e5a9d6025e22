// Base of every audio producer (capture device, WAV file, memory): the capture format, gain and volume.
// The send-side processing is the audio session's. The device plugin's struct begins with
// TDAV_DECLARE_PRODUCER_AUDIO.
#pragma once

#include "kit/media/tmedia_producer.h"

typedef struct tdav_producer_audio_s {
    TMEDIA_DECLARE_PRODUCER;
} tdav_producer_audio_t;

#define TDAV_DECLARE_PRODUCER_AUDIO tdav_producer_audio_t __producer_audio__
#define TDAV_PRODUCER_AUDIO(self) ((tdav_producer_audio_t*)(self))

// Initial audio values (16 bits, 1 channel, 8000 Hz, 20 ms, default gain and volume). 0 or -1.
int tdav_producer_audio_init(tdav_producer_audio_t* self);
// "gain" (0..14, else -2) and "volume" (clamped to 0..100) addressed to the producer; others 0.
int tdav_producer_audio_set(tdav_producer_audio_t* self, const tmedia_param_t* param);
int tdav_producer_audio_deinit(tdav_producer_audio_t* self);

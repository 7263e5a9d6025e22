// Base of every audio consumer (playback device, WAV file, memory): received payloads go into the
// attached audio jitter buffer, and the device pulls decoded PCM frames back out of it through the
// attached denoiser's playback stage. The device plugin's struct begins with TDAV_DECLARE_CONSUMER_AUDIO.
#pragma once

#include "kit/base/tsk_mutex.h"
#include "kit/media/tmedia_consumer.h"
#include "kit/media/tmedia_denoise.h"
#include "kit/media/tmedia_jitterbuffer.h"

typedef struct tdav_consumer_audio_s {
    TMEDIA_DECLARE_CONSUMER;
    tmedia_denoise_t* denoise;           // attached by the audio session, or null
    tmedia_jitterbuffer_t* jitterbuffer; // attached by the audio session, or null
    tsk_mutex_handle_t* lock;            // guards opening, put, get and the replacement of both
} tdav_consumer_audio_t;

#define TDAV_DECLARE_CONSUMER_AUDIO tdav_consumer_audio_t __consumer_audio__
#define TDAV_CONSUMER_AUDIO(self) ((tdav_consumer_audio_t*)(self))

// Initial audio values (16 bits, 20 ms, 2 channels, 8000 Hz, default gain and volume). 0 or -1.
int tdav_consumer_audio_init(tdav_consumer_audio_t* self);
// "gain" (0..14, else -2) and "volume" (clamped to 0..100) addressed to the consumer; others 0.
int tdav_consumer_audio_set(tdav_consumer_audio_t* self, const tmedia_param_t* param);
// Replace the attached object with a new reference (null detaches). 0.
int tdav_consumer_audio_attach_denoiser(tdav_consumer_audio_t* self, tmedia_denoise_t* denoise);
int tdav_consumer_audio_attach_jitterbuffer(tdav_consumer_audio_t* self, tmedia_jitterbuffer_t* jitterbuffer);
// One received payload into the jitter buffer, opened on first use with (ptime, rate). The jitter buffer's
// put result, its open error, or -1.
int tdav_consumer_audio_put(tdav_consumer_audio_t* self, const void* data, tsk_size_t data_size,
                            const tsk_object_t* proto_hdr);
// One frame of decoded PCM (size bytes asked); bytes written, 0 on error.
tsk_size_t tdav_consumer_audio_get(tdav_consumer_audio_t* self, void* out_data, tsk_size_t out_size);
// After every pull. The jitter buffer's tick result; 0 without one.
int tdav_consumer_audio_tick(tdav_consumer_audio_t* self);
int tdav_consumer_audio_reset(tdav_consumer_audio_t* self);
int tdav_consumer_audio_deinit(tdav_consumer_audio_t* self);

// The denoiser (noise suppression, echo cancelling, gain control, voice detection): one registered
// plugin at a time.
#pragma once

#include "kit/base/tsk_buffer.h"
#include "kit/base/tsk_object.h"
#include "kit/media/tmedia_params.h"

// Cleans speech frames on the recording and playback sides through the registered plugin. An
// object is created, configured with set, opened for one frame size and sampling rate, fed frame
// by frame, then closed. Played audio is also handed over as the echo reference for the recorded
// side, so both directions share one object.
struct tmedia_denoise_s;

typedef struct tmedia_denoise_plugin_def_s {
    const tsk_object_def_t* objdef;
    const char* desc;
    int (*set)(struct tmedia_denoise_s*, const tmedia_param_t*);
    // The per-frame calls carry no length, so their buffers must match the size given here; 20 ms
    // is 160 samples at 8000 Hz but 320 at 16000 Hz.
    int (*open)(struct tmedia_denoise_s*, uint32_t frame_size, uint32_t sampling_rate);
    int (*echo_playback)(struct tmedia_denoise_s*, const void* echo_frame);
    // The frame is writable and processed in place; the flag is an output that reports a frame
    // without speech.
    int (*process_record)(struct tmedia_denoise_s*, void* audio_frame, tsk_bool_t* silence_or_noise);
    int (*process_playback)(struct tmedia_denoise_s*, void* audio_frame);
    int (*close)(struct tmedia_denoise_s*);
} tmedia_denoise_plugin_def_t;

typedef struct tmedia_denoise_s {
    TSK_DECLARE_OBJECT;
    tsk_bool_t opened;
    // These settings mirror the process-wide defaults taken at creation; later default changes do
    // not reach an existing object.
    int32_t echo_tail;
    int32_t echo_skew;
    tsk_bool_t echo_supp_enabled;
    tsk_bool_t agc_enabled;
    float agc_level;
    tsk_bool_t vad_enabled;
    tsk_bool_t noise_supp_enabled;
    int32_t noise_supp_level;
    tsk_buffer_t* record_frame; // owned
    const tmedia_denoise_plugin_def_t* plugin;
} tmedia_denoise_t;
#define TMEDIA_DECLARE_DENOISE tmedia_denoise_t __denoise__
#define TMEDIA_DENOISE(self) ((tmedia_denoise_t*)(self))

int tmedia_denoise_plugin_register(const tmedia_denoise_plugin_def_t* plugin);
int tmedia_denoise_plugin_unregister(const tmedia_denoise_plugin_def_t* plugin);
tmedia_denoise_t* tmedia_denoise_create();

// Base setup for a plugin's own object, paired with tmedia_denoise_deinit at its destruction.
int tmedia_denoise_init(tmedia_denoise_t* self);
int tmedia_denoise_set(tmedia_denoise_t* self, const tmedia_param_t* param);
int tmedia_denoise_open(tmedia_denoise_t* self, uint32_t frame_size, uint32_t sampling_rate);
int tmedia_denoise_echo_playback(tmedia_denoise_t* self, const void* echo_frame);
int tmedia_denoise_process_record(tmedia_denoise_t* self, void* audio_frame, tsk_bool_t* silence_or_noise);
int tmedia_denoise_process_playback(tmedia_denoise_t* self, void* audio_frame);
int tmedia_denoise_close(tmedia_denoise_t* self);
int tmedia_denoise_deinit(tmedia_denoise_t* self);

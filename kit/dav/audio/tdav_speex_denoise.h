// The denoiser plugin over SpeexDSP: echo cancelling, noise suppression, gain control and voice
// detection on captured frames, noise suppression on played frames.
#pragma once

#include "kit/media/tmedia_denoise.h"

struct SpeexPreprocessState_;
struct SpeexEchoState_;

typedef struct tdav_speex_denoise_s {
    TMEDIA_DECLARE_DENOISE;
    struct SpeexPreprocessState_* preprocess_state_record;   // owned
    struct SpeexPreprocessState_* preprocess_state_playback; // owned
    struct SpeexEchoState_* echo_state;                      // owned; only with echo suppression
    int16_t* echo_output_frame; // owned; frame_size samples, only with an echo canceller
    uint32_t frame_size;        // samples
    uint32_t block_size;        // samples the Speex states work on at a time; divides frame_size
} tdav_speex_denoise_t;

// The Speex preprocessor delays its output by one block (its overlap-add), so frames are processed
// in blocks of at most 10 ms: the largest divisor of the frame size within 10 ms at `rate`.
uint32_t tdav_speex_denoise_block_size(uint32_t frame_size, uint32_t rate);

// Echo canceller filter length in samples for a denoiser opened with this frame size: the echo tail
// counted in frames, so the media default of 20 covers 400 ms of echo path with 20 ms frames.
uint32_t tdav_speex_denoise_filter_length(int32_t echo_tail, uint32_t frame_size);

extern const tmedia_denoise_plugin_def_t* tdav_speex_denoise_plugin_def_t;

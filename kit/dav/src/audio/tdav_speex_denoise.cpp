/*
 * Cleans 16-bit audio frames in place with the Speex preprocessor and echo canceller. open builds
 * one preprocessor per direction and, when echo suppression is on, an echo state linked to the
 * recording one. Played audio goes to echo_playback as the reference that process_record subtracts
 * from the microphone signal, while process_playback only runs the playback preprocessor. Frames
 * are handled in blocks, whose size open works out and which the three frame methods share. Before
 * open, or after close, those methods return 0 and leave the audio unchanged.
 */
#include "kit/dav/audio/tdav_speex_denoise.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"

namespace {

tdav_speex_denoise_t* speex_of(tmedia_denoise_t* self) {
    return reinterpret_cast<tdav_speex_denoise_t*>(self);
}

void release_states(tdav_speex_denoise_t* denoise) {
    // The recording preprocessor holds a pointer to the echo state, so it goes first. The states
    // are set to null as they go because both close and the destructor come through here.
    if (denoise->preprocess_state_record) {
        speex_preprocess_state_destroy(denoise->preprocess_state_record);
        denoise->preprocess_state_record = nullptr;
    }
    if (denoise->preprocess_state_playback) {
        speex_preprocess_state_destroy(denoise->preprocess_state_playback);
        denoise->preprocess_state_playback = nullptr;
    }
    if (denoise->echo_state) {
        speex_echo_state_destroy(denoise->echo_state);
        denoise->echo_state = nullptr;
    }
    TSK_FREE(denoise->echo_output_frame);
}

int tdav_speex_denoise_set(tmedia_denoise_t* self, const tmedia_param_t* param) {
    if (!self || !param) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // The key is accepted so that the caller sees success, but its value is dropped: open takes
    // the tail from self->echo_tail.
    if (param->value_type == tmedia_pvt_int32 && tsk_striequals(param->key, "echo-tail")) {
        TSK_DEBUG_INFO("speex_set_echo_tail(%d) ignore", TMEDIA_PARAM_VALUE_INT32(param));
        return 0;
    }
    return -1;
}

int tdav_speex_denoise_open(tmedia_denoise_t* self, uint32_t frame_size, uint32_t sampling_rate) {
    tdav_speex_denoise_t* denoise = speex_of(self);
    if (!denoise) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    const uint32_t block = tdav_speex_denoise_block_size(frame_size, sampling_rate);
    // The echo state is made before the preprocessors because the recording one is linked to it
    // below. It works on blocks, while its filter length is counted from the whole frame.
    if (!denoise->echo_state && self->echo_supp_enabled) {
        const uint32_t filter_length = tdav_speex_denoise_filter_length(self->echo_tail, frame_size);
        TSK_DEBUG_INFO("Init Aec frame_size[%u] filter_length[%u] SampleRate[%u]", frame_size * 2,
                       filter_length, sampling_rate);
        if ((denoise->echo_state = speex_echo_state_init((int)block, (int)filter_length))) {
            spx_int32_t rate = (spx_int32_t)sampling_rate;
            speex_echo_ctl(denoise->echo_state, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
        }
    }
    // With preprocessors already in place their settings are kept; new sizes or options need a
    // close first.
    if (denoise->preprocess_state_record || denoise->preprocess_state_playback) return 0;

    denoise->frame_size = frame_size;
    denoise->block_size = block;
    if (!(denoise->preprocess_state_record = speex_preprocess_state_init((int)block, (int)sampling_rate)) ||
        !(denoise->preprocess_state_playback = speex_preprocess_state_init((int)block, (int)sampling_rate))) {
        TSK_DEBUG_ERROR("Failed to create Speex preprocessor state");
        return -2;
    }

    if (denoise->echo_state) {
        speex_preprocess_ctl(denoise->preprocess_state_record, SPEEX_PREPROCESS_SET_ECHO_STATE,
                             denoise->echo_state);
        TSK_FREE(denoise->echo_output_frame);
        // Receives one block at a time, and a block is never longer than the frame. If the
        // allocation fails, process_record skips echo cancellation.
        denoise->echo_output_frame = (int16_t*)tsk_calloc(frame_size, sizeof(int16_t));
        spx_int32_t supp = 0, supp_active = 0;
        speex_preprocess_ctl(denoise->preprocess_state_record, SPEEX_PREPROCESS_GET_ECHO_SUPPRESS, &supp);
        speex_preprocess_ctl(denoise->preprocess_state_record, SPEEX_PREPROCESS_GET_ECHO_SUPPRESS_ACTIVE,
                             &supp_active);
        TSK_DEBUG_INFO("AEC echo_supp level [%d] echo_supp_active level[%d] ", supp, supp_active);
        // Attenuation limits in dB for the residual echo. Using -60 for both suppresses it as
        // strongly while the near end is talking as when it is quiet.
        supp = supp_active = -60;
        speex_preprocess_ctl(denoise->preprocess_state_record, SPEEX_PREPROCESS_SET_ECHO_SUPPRESS, &supp);
        speex_preprocess_ctl(denoise->preprocess_state_record, SPEEX_PREPROCESS_SET_ECHO_SUPPRESS_ACTIVE,
                             &supp_active);
        speex_preprocess_ctl(denoise->preprocess_state_record, SPEEX_PREPROCESS_GET_ECHO_SUPPRESS, &supp);
        speex_preprocess_ctl(denoise->preprocess_state_record, SPEEX_PREPROCESS_GET_ECHO_SUPPRESS_ACTIVE,
                             &supp_active);
        TSK_DEBUG_INFO("New aec echo_supp level [%d] echo_supp_active level[%d] ", supp, supp_active);
    }

    spx_int32_t on = 1, off = 0;
    if (self->noise_supp_enabled) {
        TSK_DEBUG_INFO("SpeexDSP: Noise supp enabled");
        // The Speex control call reads its value through an untyped pointer, so the variable's
        // type must fit the request: a 32-bit integer here, a float for the gain level below.
        spx_int32_t level = self->noise_supp_level;
        for (SpeexPreprocessState* state :
             {denoise->preprocess_state_record, denoise->preprocess_state_playback}) {
            speex_preprocess_ctl(state, SPEEX_PREPROCESS_SET_DENOISE, &on);
            speex_preprocess_ctl(state, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &level);
        }
    } else {
        speex_preprocess_ctl(denoise->preprocess_state_record, SPEEX_PREPROCESS_SET_DENOISE, &off);
        speex_preprocess_ctl(denoise->preprocess_state_playback, SPEEX_PREPROCESS_SET_DENOISE, &off);
    }

    if (self->agc_enabled) {
        TSK_DEBUG_INFO("SpeexDSP: AGC enabled");
        float level = self->agc_level;
        speex_preprocess_ctl(denoise->preprocess_state_record, SPEEX_PREPROCESS_SET_AGC, &on);
        speex_preprocess_ctl(denoise->preprocess_state_record, SPEEX_PREPROCESS_SET_AGC_LEVEL, &level);
    } else {
        float level = 8000.0f;
        speex_preprocess_ctl(denoise->preprocess_state_record, SPEEX_PREPROCESS_SET_AGC, &off);
        speex_preprocess_ctl(denoise->preprocess_state_record, SPEEX_PREPROCESS_SET_AGC_LEVEL, &level);
    }

    // Voice detection is set for recording only; process_record is where its result is used.
    spx_int32_t vad = self->vad_enabled ? 1 : 0;
    speex_preprocess_ctl(denoise->preprocess_state_record, SPEEX_PREPROCESS_SET_VAD, &vad);
    return 0;
}

// The blocks of one frame, as (first sample, count) pairs.
template <typename F> void for_each_block(const tdav_speex_denoise_t* denoise, F&& f) {
    // The callback gets just the first sample's offset. A frame of 160 samples in blocks of 80
    // gives 0 and 80; a size of 0 gives no call, where the loop would otherwise never advance.
    const uint32_t block = denoise->block_size ? denoise->block_size : denoise->frame_size;
    for (uint32_t pos = 0; block && pos + block <= denoise->frame_size; pos += block)
        f(pos);
}

int tdav_speex_denoise_echo_playback(tmedia_denoise_t* self, const void* echo_frame) {
    tdav_speex_denoise_t* denoise = speex_of(self);
    if (!denoise || !denoise->echo_state || !echo_frame) return 0;
    for_each_block(denoise, [&](uint32_t pos) {
        // The echo state queues this block until speex_echo_capture takes it as the reference for
        // a recorded one.
        speex_echo_playback(denoise->echo_state, (const spx_int16_t*)echo_frame + pos);
    });
    return 0;
}

// The flag is only ever set to true, so the caller must clear it before each frame.
int tdav_speex_denoise_process_record(tmedia_denoise_t* self, void* audio_frame,
                                      tsk_bool_t* silence_or_noise) {
    tdav_speex_denoise_t* denoise = speex_of(self);
    if (!denoise || !denoise->preprocess_state_record || !audio_frame) return 0;
    spx_int16_t* frame = (spx_int16_t*)audio_frame;
    bool speech = false;
    for_each_block(denoise, [&](uint32_t pos) {
        if (denoise->echo_state && denoise->echo_output_frame) {
            // Cancellation comes before the preprocessor, which then works on what echo remains.
            // The output goes through a separate buffer and is copied back over the input block.
            speex_echo_capture(denoise->echo_state, frame + pos, denoise->echo_output_frame);
            std::memcpy(frame + pos, denoise->echo_output_frame, denoise->block_size * sizeof(int16_t));
        }
        // The compound assignment runs the preprocessor on every block; a short-circuiting form
        // would leave the blocks after the first speech unprocessed.
        speech |= speex_preprocess_run(denoise->preprocess_state_record, frame + pos) != 0;
    });
    // A frame is silence only when none of its blocks held speech.
    if (!speech && self->vad_enabled && silence_or_noise) *silence_or_noise = tsk_true;
    return 0;
}

int tdav_speex_denoise_process_playback(tmedia_denoise_t* self, void* audio_frame) {
    tdav_speex_denoise_t* denoise = speex_of(self);
    if (!denoise || !denoise->preprocess_state_playback || !audio_frame) return 0;
    for_each_block(denoise, [&](uint32_t pos) {
        speex_preprocess_run(denoise->preprocess_state_playback, (spx_int16_t*)audio_frame + pos);
    });
    return 0;
}

int tdav_speex_denoise_close(tmedia_denoise_t* self) {
    if (tdav_speex_denoise_t* denoise = speex_of(self)) release_states(denoise);
    return 0;
}

void* tdav_speex_denoise_ctor(void* self, va_list*) {
    // The Speex pointers are not set here, and open tests them for null, so the object's memory
    // must arrive zeroed.
    if (self) tmedia_denoise_init(TMEDIA_DENOISE(self));
    return self;
}

void* tdav_speex_denoise_dtor(void* self) {
    if (self) {
        tmedia_denoise_deinit(TMEDIA_DENOISE(self));
        release_states(static_cast<tdav_speex_denoise_t*>(self));
    }
    return self;
}

const tsk_object_def_t tdav_speex_denoise_def_s = {sizeof(tdav_speex_denoise_t), tdav_speex_denoise_ctor,
                                                   tdav_speex_denoise_dtor, nullptr};

const tmedia_denoise_plugin_def_t tdav_speex_denoise_plugin_def_s = {
    &tdav_speex_denoise_def_s,
    "Audio Denoiser based on Speex",
    tdav_speex_denoise_set,
    tdav_speex_denoise_open,
    tdav_speex_denoise_echo_playback,
    tdav_speex_denoise_process_record,
    tdav_speex_denoise_process_playback,
    tdav_speex_denoise_close,
};

} // namespace

uint32_t tdav_speex_denoise_block_size(uint32_t frame_size, uint32_t rate) {
    // The lower bound of 1 keeps the loop from ever dividing by zero, even at very low rates.
    const uint32_t limit = rate / 100, shortest = std::max<uint32_t>(rate / 400, 1); // 10 and 2.5 ms
    if (!frame_size || frame_size <= limit) return frame_size;
    // Takes the largest divisor, so that blocks fill the frame exactly. At 8000 Hz the search runs
    // from 80 to 20: 160 samples give 80, 100 give 50, and 101, which has no divisor there, stays
    // whole.
    for (uint32_t block = limit; block >= shortest; --block)
        if (frame_size % block == 0) return block;
    return frame_size;
}

uint32_t tdav_speex_denoise_filter_length(int32_t echo_tail, uint32_t frame_size) {
    // The tail is counted in frames: 20 with 160 samples makes 3200, or 400 ms at 8000 Hz. Zero or
    // a negative tail falls back to a single frame.
    return echo_tail > 0 ? (uint32_t)echo_tail * frame_size : frame_size;
}

const tmedia_denoise_plugin_def_t* tdav_speex_denoise_plugin_def_t = &tdav_speex_denoise_plugin_def_s;

/*
 * Adapts the Speex resampler to the tmedia resampler plugin interface for 16-bit samples. Open
 * creates the Speex state and fixes how many samples a frame has at the input and the output rate.
 * Process then takes input of exactly that size and returns the number of samples written, or 0 on
 * failure. Close frees the state, and the destructor closes as well, so an object released without
 * a close still gives it back.
 */
#include "kit/dav/audio/tdav_speex_resampler.h"

#include <speex/speex_resampler.h>

#include <algorithm>

#include "kit/base/tsk_debug.h"

namespace {

tdav_speex_resampler_t* speex_of(tmedia_resampler_t* self) {
    return reinterpret_cast<tdav_speex_resampler_t*>(self);
}

int tdav_speex_resampler_open(tmedia_resampler_t* self, uint32_t in_freq, uint32_t out_freq,
                              uint32_t frame_duration, uint32_t channels, uint32_t quality) {
    tdav_speex_resampler_t* resampler = speex_of(self);
    if (!resampler || !channels) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    int err = 0;
    // Speex takes qualities from 0 to 10, so a larger value is capped: 15 becomes 10.
    if (!(resampler->state =
              speex_resampler_init(channels, in_freq, out_freq, (int)std::min(quality, 10u), &err))) {
        TSK_DEBUG_ERROR("speex_resampler_init() returned %d", err);
        return -2;
    }
    // Samples per frame: 16000 Hz and 20 ms give 16000 * 20 / 1000 = 320. The division truncates,
    // so 11025 Hz gives 220.
    resampler->in_size = in_freq * frame_duration / 1000;
    resampler->out_size = out_freq * frame_duration / 1000;
    resampler->channels = channels;
    return 0;
}

tsk_size_t tdav_speex_resampler_process(tmedia_resampler_t* self, const uint16_t* in_data, tsk_size_t in_size,
                                        uint16_t* out_data, tsk_size_t out_size) {
    tdav_speex_resampler_t* resampler = speex_of(self);
    if (!resampler || !out_data || !resampler->state) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    if (in_size != resampler->in_size) {
        TSK_DEBUG_ERROR("Input data has wrong size: should be %u, received %u", resampler->in_size,
                        (unsigned)in_size);
        return 0;
    }
    if (out_size < resampler->out_size) {
        TSK_DEBUG_ERROR("Output data is too short");
        return 0;
    }
    // Speex uses both lengths in two directions: on entry they are the room available, on return
    // the samples consumed and produced. That is why out_len can be returned below.
    spx_uint32_t in_len = (spx_uint32_t)in_size;
    spx_uint32_t out_len = (spx_uint32_t)out_size;
    int err = speex_resampler_process_int(resampler->state, 0, (const spx_int16_t*)in_data, &in_len,
                                          (spx_int16_t*)out_data, &out_len);
    if (err != RESAMPLER_ERR_SUCCESS) {
        TSK_DEBUG_ERROR("speex_resampler_process_int() failed with error code %d", err);
        return 0;
    }
    return out_len;
}

int tdav_speex_resampler_close(tmedia_resampler_t* self) {
    tdav_speex_resampler_t* resampler = speex_of(self);
    if (resampler && resampler->state) {
        speex_resampler_destroy(resampler->state);
        // A second close finds null and does nothing, which the destructor relies on after an
        // explicit close.
        resampler->state = nullptr;
    }
    return 0;
}

void* tdav_speex_resampler_ctor(void* self, va_list*) {
    if (self) tmedia_resampler_init(TMEDIA_RESAMPLER(self));
    return self;
}

void* tdav_speex_resampler_dtor(void* self) {
    if (self) {
        tmedia_resampler_deinit(TMEDIA_RESAMPLER(self));
        tdav_speex_resampler_close(TMEDIA_RESAMPLER(self));
    }
    return self;
}

const tsk_object_def_t tdav_speex_resampler_def_s = {
    sizeof(tdav_speex_resampler_t), tdav_speex_resampler_ctor, tdav_speex_resampler_dtor, nullptr};

const tmedia_resampler_plugin_def_t tdav_speex_resampler_plugin_def_s = {
    &tdav_speex_resampler_def_s,  "Audio Resampler based on Speex", tdav_speex_resampler_open,
    tdav_speex_resampler_process, tdav_speex_resampler_close,
};

} // namespace

const tmedia_resampler_plugin_def_t* tdav_speex_resampler_plugin_def_t = &tdav_speex_resampler_plugin_def_s;

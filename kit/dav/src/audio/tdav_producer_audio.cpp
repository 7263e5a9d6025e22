/*
 * Sets up, adjusts and tears down the audio part of a producer on top of the generic one. Format,
 * gain and volume live in the base object, where init writes them once the base init has succeeded
 * and set changes gain or volume in place.
 */
#include "kit/dav/audio/tdav_producer_audio.h"

#include "kit/base/tsk_debug.h"
#include "kit/dav/src/audio/tdav_audio_gain.h"
#include "kit/media/tmedia_defaults.h"

int tdav_producer_audio_init(tdav_producer_audio_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tmedia_producer_t* base = TMEDIA_PRODUCER(self);
    int ret = tmedia_producer_init(base);
    if (ret != 0) return ret;
    // Together these make a frame of 8000 * 20 / 1000 = 160 samples, or 320 bytes.
    base->audio.bits_per_sample = 16;
    base->audio.channels = 1;
    base->audio.rate = 8000;
    base->audio.ptime = 20;
    base->audio.gain = tdav_audio_gain_initial(tmedia_defaults_get_audio_producer_gain());
    base->audio.volume = tmedia_defaults_get_volume();
    return 0;
}

int tdav_producer_audio_set(tdav_producer_audio_t* self, const tmedia_param_t* param) {
    if (!self || !param) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tmedia_producer_t* base = TMEDIA_PRODUCER(self);
    return tdav_audio_gain_volume_set(param, tmedia_ppt_producer, "producer", &base->audio.gain,
                                      &base->audio.volume);
}

int tdav_producer_audio_deinit(tdav_producer_audio_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    return tmedia_producer_deinit(TMEDIA_PRODUCER(self));
}

/*
 * Feeds received audio to playback: put stores incoming payloads in the jitter buffer, and get
 * pulls them out for the device, through the denoiser if one is attached and open. One lock guards
 * both attached objects, so they can be swapped while put and get run on other threads. Whichever
 * of put and get comes first opens the jitter buffer. Init creates the lock and has to succeed
 * before the other calls; deinit destroys it and has to come last.
 */
#include "kit/dav/audio/tdav_consumer_audio.h"

#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/dav/src/audio/tdav_audio_gain.h"
#include "kit/media/tmedia_defaults.h"

namespace {
// Opens the jitter buffer on first use; called under the consumer lock.
int open_jitterbuffer_if_needed(tdav_consumer_audio_t* self, uint32_t rate) {
    // The first opener fixes the rate: put passes audio.rate, while get prefers out_rate when that
    // is set.
    if (self->jitterbuffer->opened) return 0;
    int ret = tmedia_jitterbuffer_open(self->jitterbuffer, TMEDIA_CONSUMER(self)->audio.ptime, rate);
    if (ret != 0) TSK_DEBUG_ERROR("Failed to open jitterbuffer (%d)", ret);
    return ret;
}

// The new object gains its reference before the old one loses its own, so attaching the object
// already in the slot cannot destroy it. A null value detaches.
template <typename T> void replace_ref(T** slot, T* value) {
    T* old = *slot;
    *slot = value ? (T*)tsk_object_ref(TSK_OBJECT(value)) : nullptr;
    tsk_object_unref(TSK_OBJECT(old));
}
} // namespace

int tdav_consumer_audio_init(tdav_consumer_audio_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    TSK_DEBUG_INFO("tdav_consumer_audio_init()");
    tmedia_consumer_t* base = TMEDIA_CONSUMER(self);
    int ret = tmedia_consumer_init(base);
    if (ret != 0) return ret;
    base->audio.bits_per_sample = 16;
    base->audio.ptime = 20;
    base->audio.gain = tdav_audio_gain_initial(tmedia_defaults_get_audio_consumer_gain());
    base->audio.channels = 2;
    base->audio.rate = 8000;
    // Zero means that no separate output rate is set, and get then falls back on audio.rate.
    base->audio.out_rate = 0;
    base->audio.volume = tmedia_defaults_get_volume();
    // A lock that already exists is kept, so a repeated init does not leak it.
    if (!self->lock) self->lock = tsk_mutex_create();
    return self->lock ? 0 : -1;
}

int tdav_consumer_audio_set(tdav_consumer_audio_t* self, const tmedia_param_t* param) {
    if (!self || !param) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tmedia_consumer_t* base = TMEDIA_CONSUMER(self);
    return tdav_audio_gain_volume_set(param, tmedia_ppt_consumer, "consumer", &base->audio.gain,
                                      &base->audio.volume);
}

int tdav_consumer_audio_attach_denoiser(tdav_consumer_audio_t* self, tmedia_denoise_t* denoise) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tsk_mutex_lock(self->lock);
    // A pull in progress holds its own reference, so the denoiser replaced here lives until that
    // pull has finished with it.
    replace_ref(&self->denoise, denoise);
    tsk_mutex_unlock(self->lock);
    return 0;
}

int tdav_consumer_audio_attach_jitterbuffer(tdav_consumer_audio_t* self,
                                            tmedia_jitterbuffer_t* jitterbuffer) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tsk_mutex_lock(self->lock);
    replace_ref(&self->jitterbuffer, jitterbuffer);
    tsk_mutex_unlock(self->lock);
    return 0;
}

int tdav_consumer_audio_put(tdav_consumer_audio_t* self, const void* data, tsk_size_t data_size,
                            const tsk_object_t* proto_hdr) {
    if (!self || !data) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // The jitter buffer is looked at under the lock only: another thread may attach or detach it.
    tsk_mutex_lock(self->lock);
    // Stays -1 when no jitter buffer is attached, which tells the caller that the payload was not
    // stored.
    int ret = -1;
    if (self->jitterbuffer) {
        ret = open_jitterbuffer_if_needed(self, TMEDIA_CONSUMER(self)->audio.rate);
        if (ret == 0) ret = tmedia_jitterbuffer_put(self->jitterbuffer, (void*)data, data_size, proto_hdr);
    } else {
        TSK_DEBUG_ERROR("Invalid parameter");
    }
    tsk_mutex_unlock(self->lock);
    return ret;
}

// Returns what the jitter buffer delivered, or 0 when there is none or it cannot be opened. The
// denoiser changes the samples in place and never the count.
tsk_size_t tdav_consumer_audio_get(tdav_consumer_audio_t* self, void* out_data, tsk_size_t out_size) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    const tmedia_consumer_t* base = TMEDIA_CONSUMER(self);
    tsk_size_t n = 0;
    tmedia_denoise_t* denoise = nullptr;
    tsk_mutex_lock(self->lock);
    if (!self->jitterbuffer) {
        tsk_mutex_unlock(self->lock);
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    // With rate 16000 and out_rate 48000 the buffer opens at 48000; with out_rate 0 it opens at
    // 16000.
    if (open_jitterbuffer_if_needed(self, base->audio.out_rate ? base->audio.out_rate : base->audio.rate) ==
        0)
        n = tmedia_jitterbuffer_get(self->jitterbuffer, out_data, out_size);
    // The reference taken under the lock lets the denoising run outside it, so slow processing
    // does not hold up put.
    denoise = (tmedia_denoise_t*)tsk_object_ref(TSK_OBJECT(self->denoise));
    tsk_mutex_unlock(self->lock);

    if (denoise && denoise->opened) {
        // The frame played at the previous pull is the echo reference of this one.
        tsk_buffer_t* last = denoise->record_frame;
        if (last && last->size) tmedia_denoise_echo_playback(denoise, last->data);
        // The denoiser works on frames of its own size (the codec's rate and packet time): a pull of
        // another size (a device at another rate, as Opus on a 32 kHz device) plays unprocessed rather
        // than processed past its end.
        if (n > 0 && last && n == last->size) {
            tmedia_denoise_process_playback(denoise, out_data);
            // Copied after processing, because the echo reference for the next pull has to be the
            // sound as it is really played.
            if (denoise->echo_supp_enabled && last->data) std::memcpy(last->data, out_data, n);
        }
    }
    tsk_object_unref(TSK_OBJECT(denoise));
    return n;
}

int tdav_consumer_audio_tick(tdav_consumer_audio_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    tsk_mutex_lock(self->lock);
    // Unlike in put and get, a missing jitter buffer is no error here or in reset: there is
    // nothing to advance or clear, and the result is 0.
    int ret = self->jitterbuffer ? tmedia_jitterbuffer_tick(self->jitterbuffer) : 0;
    tsk_mutex_unlock(self->lock);
    return ret;
}

int tdav_consumer_audio_reset(tdav_consumer_audio_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tsk_mutex_lock(self->lock);
    int ret = self->jitterbuffer ? tmedia_jitterbuffer_reset(self->jitterbuffer) : 0;
    tsk_mutex_unlock(self->lock);
    return ret;
}

// Works without taking the lock, which it destroys, so no other thread may still be using the
// consumer.
int tdav_consumer_audio_deinit(tdav_consumer_audio_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tmedia_consumer_deinit(TMEDIA_CONSUMER(self));
    TSK_OBJECT_SAFE_FREE(self->denoise);
    TSK_OBJECT_SAFE_FREE(self->jitterbuffer);
    tsk_mutex_destroy(&self->lock);
    return 0;
}

/*
 * Plays a session's received audio through the audio unit it shares with the producer. consume
 * hands the audio to the base consumer on the caller's thread; the unit's render callback pulls it
 * out in whole frames, passes it through a byte ring and copies out the size the device asked for.
 * The calls go prepare, start, then stop, which gives the handle back, so prepare must run again
 * before the next start. The flags are shared between threads through atomics, while the lock
 * covers the ring and the pending count inside the callback.
 */
#include "kit/dav/audio/tdav_consumer_audiounit.h"

#include <cstring>

#include <atomic>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/dav/src/audio/coreaudio/tdav_speex_ring.h"

namespace {

// The flags are read by the unit's processing thread while the session's thread starts, pauses and
// stops, so every access is atomic.
unsigned flags_of(const tdav_consumer_audiounit_t* self) {
    return std::atomic_ref<const unsigned>(self->flags).load();
}
// One atomic step, so bits changed by another thread at the same moment are not lost.
void flags_set(tdav_consumer_audiounit_t* self, unsigned bits) {
    std::atomic_ref<unsigned>(self->flags).fetch_or(bits);
}
void flags_clear(tdav_consumer_audiounit_t* self, unsigned bits) {
    std::atomic_ref<unsigned>(self->flags).fetch_and(~bits);
}

// Holds only while the tmedia_consumer_t part sits at the very start of tdav_consumer_audiounit_t.
tdav_consumer_audiounit_t* unit_consumer(tmedia_consumer_t* self) {
    return reinterpret_cast<tdav_consumer_audiounit_t*>(self);
}

// The render callback, on the unit's processing thread for every device request.
int __handle_output_buffer(void* user_data, void* buffer, uint32_t size) {
    auto* consumer = static_cast<tdav_consumer_audiounit_t*>(user_data);
    if (!consumer || !(flags_of(consumer) & TDAV_CONSUMER_AUDIOUNIT_STARTED) ||
        (flags_of(consumer) & TDAV_CONSUMER_AUDIOUNIT_PAUSED)) {
        return 0;
    }
    if (!buffer) {
        TSK_DEBUG_ERROR("Invalid argument");
        return -1;
    }
    tsk_mutex_lock(consumer->lock);
    // The device asks in its own sizes, the base consumer is read in whole frames, and pending
    // carries the difference. With 640-byte frames and requests of 1024, the first call pulls one
    // frame and leaves 384 owed; the second has 1408, pulls two and leaves 128.
    consumer->pending += size;
    while (consumer->pending >= consumer->frame_size) {
        consumer->pending -= consumer->frame_size;
        const tsk_size_t n = tdav_consumer_audio_get(TDAV_CONSUMER_AUDIO(consumer), consumer->frame_buffer,
                                                     consumer->frame_size);
        // Ticks once for each frame period, also when get returned nothing and the ring receives
        // no bytes.
        tdav_consumer_audio_tick(TDAV_CONSUMER_AUDIO(consumer));
        if (n) speex_buffer_write(consumer->ring, consumer->frame_buffer, (int)n);
    }
    // A request is met in full or with silence, and what the ring holds stays for the next one. In
    // the example above 640 bytes cannot fill 1024, so the first request is silent; the second
    // finds 1920 if each get gave a full frame, and leaves 896.
    if (speex_buffer_get_available(consumer->ring) < (int)size) {
        std::memset(buffer, 0, size);
    } else {
        speex_buffer_read(consumer->ring, buffer, (int)size);
    }
    tsk_mutex_unlock(consumer->lock);
    return 0;
}

// Takes this consumer's render callback off the shared unit and drops its handle: the producer may keep
// the unit running (or a resume may restart it) after this consumer is gone.
void release_handle(tdav_consumer_audiounit_t* consumer) {
    const tdav_audio_driver_def_t* driver = tdav_audio_driver_get();
    if (tdav_audio_unit_t* unit =
            driver ? tdav_audiounit_handle_get_instance(consumer->audioUnitHandle) : nullptr)
        driver->unit_set_render_callback(unit, nullptr, nullptr);
    tdav_audiounit_handle_destroy(&consumer->audioUnitHandle);
}

int tdav_consumer_audiounit_set(tmedia_consumer_t* self, const tmedia_param_t* param) {
    tdav_consumer_audiounit_t* consumer = unit_consumer(self);
    if (!consumer || !param) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (param->plugin_type == tmedia_ppt_consumer && param->value_type == tmedia_pvt_int32 && param->value) {
        const int32_t value = TMEDIA_PARAM_VALUE_INT32(param);
        if (tsk_striequals(param->key, "mute")) {
            // A non-zero value stops the units, but only an odd one marks this consumer paused; 0
            // restarts the units and clears the mark. Pause and resume go through the handles of
            // all sessions, not just this one.
            if (value) {
                if (value & 1) {
                    flags_set(consumer, TDAV_CONSUMER_AUDIOUNIT_PAUSED);
                } else {
                    flags_clear(consumer, TDAV_CONSUMER_AUDIOUNIT_PAUSED);
                }
                tdav_audiounit_pauseAudioUnit();
            } else {
                tdav_audiounit_resumeAudioUnit();
                flags_clear(consumer, TDAV_CONSUMER_AUDIOUNIT_PAUSED);
            }
            return tdav_consumer_audio_set(TDAV_CONSUMER_AUDIO(consumer), param);
        }
        if (tsk_striequals(param->key, "speaker")) {
            // The choice is kept in the flags because the handle may not exist yet: the call below
            // then returns -1, and start applies the flag later.
            const tsk_bool_t on = (value & 1) ? tsk_true : tsk_false;
            if (on) {
                flags_set(consumer, TDAV_CONSUMER_AUDIOUNIT_SPEAKER);
            } else {
                flags_clear(consumer, TDAV_CONSUMER_AUDIOUNIT_SPEAKER);
            }
            TSK_DEBUG_INFO("tdav_consumer_audiounit_set speaker: %d", on ? 1 : 0);
            return tdav_audiounit_handle_speaker(consumer->audioUnitHandle, on);
        }
    }
    return tdav_consumer_audio_set(TDAV_CONSUMER_AUDIO(consumer), param);
}

int tdav_consumer_audiounit_prepare(tmedia_consumer_t* self, const tmedia_codec_t* codec) {
    tdav_consumer_audiounit_t* consumer = unit_consumer(self);
    const tdav_audio_driver_def_t* driver = tdav_audio_driver_get();
    if (!consumer || !codec || !codec->plugin) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // A handle from an earlier prepare is kept, so preparing again does not take a second
    // reference.
    if (!consumer->audioUnitHandle &&
        !(consumer->audioUnitHandle = tdav_audiounit_handle_create(self->session_id))) {
        TSK_DEBUG_ERROR("Failed to get audio unit instance for session with id=%lld",
                        (long long)self->session_id);
        return -3;
    }
    tdav_audio_unit_t* unit = tdav_audiounit_handle_get_instance(consumer->audioUnitHandle);
    // A missing driver becomes -1 and leaves here, so the code below can use driver without a
    // check.
    if (int status = driver ? driver->unit_enable_io(unit, tdav_audio_bus_output, tsk_true) : -1) {
        TSK_DEBUG_ERROR("AudioUnitSetProperty(kAudioOutputUnitProperty_EnableIO) failed with status=%d",
                        status);
        return -4;
    }
    self->audio.ptime = codec->plugin->audio.ptime;
    self->audio.channels = (uint8_t)codec->plugin->audio.channels;
    // Codec rates from 24000 up are played at 32000, so 48000 becomes 32000, while 16000 stays as
    // it is. A non-zero out_rate then takes precedence for the device format.
    self->audio.rate = codec->plugin->rate >= 24000 ? 32000 : codec->plugin->rate;

    tdav_audio_format_t format = {};
    format.rate = self->audio.out_rate ? self->audio.out_rate : self->audio.rate;
    format.channels = self->audio.channels;
    format.bits_per_sample = 16;
    if (int status = driver->unit_set_format(unit, tdav_audio_bus_output, &format)) {
        TSK_DEBUG_ERROR("AudioUnitSetProperty(kAudioUnitProperty_StreamFormat) failed with status=%ld",
                        (long)status);
        return -5;
    }
    if (tdav_audiounit_handle_configure(consumer->audioUnitHandle, tsk_true, self->audio.ptime, &format)) {
        TSK_DEBUG_ERROR("tdav_audiounit_handle_set_rate(%d) failed", (int)format.rate);
        return -4;
    }
    // The buffers change below: the unit (which the producer may keep running) calls nobody meanwhile.
    driver->unit_set_render_callback(unit, nullptr, nullptr);

    const uint32_t bytes_per_frame = (self->audio.bits_per_sample / 8) * format.channels;
    // Bytes in one packet time: 16000 Hz, mono, 16 bits and 20 ms give 16000 * 2 / 50 = 640, and
    // the ring holds ten of these, 6400. A ptime of 0 counts as 20, which avoids dividing by zero.
    consumer->frame_size =
        (tsk_size_t)(format.rate * bytes_per_frame / (1000 / (self->audio.ptime ? self->audio.ptime : 20)));
    consumer->ring_size = consumer->frame_size * 10;
    if (!(consumer->frame_buffer = tsk_realloc(consumer->frame_buffer, consumer->frame_size))) {
        consumer->frame_size = 0;
        TSK_DEBUG_ERROR("Failed to allocate new buffer");
        return -7;
    }
    // Prepared again (the media moved to another transport or codec): a new ring of the new size.
    // SpeexDSP's resize keeps the read and write positions of the old size, which may lie past the
    // new end, and returns the size rather than 0.
    if (consumer->ring) {
        speex_buffer_destroy(consumer->ring);
        consumer->ring = nullptr;
    }
    if (!(consumer->ring = speex_buffer_init((int)consumer->ring_size))) {
        TSK_DEBUG_ERROR("Failed to create a new ring buffer with size = %d", (int)consumer->ring_size);
        return -8;
    }
    if (!consumer->lock && !(consumer->lock = tsk_mutex_create())) {
        TSK_DEBUG_ERROR("Failed to create mutex");
        return -9;
    }
    consumer->pending = 0;
    // Attached last: the callback uses the ring, the frame buffer and the lock without checking
    // that they exist.
    if (int status = driver->unit_set_render_callback(unit, __handle_output_buffer, consumer)) {
        TSK_DEBUG_ERROR("AudioUnitSetProperty(kAudioUnitProperty_SetRenderCallback) failed with status=%ld",
                        (long)status);
        return -6;
    }
    TSK_DEBUG_INFO("AudioUnit consumer prepared");
    // This call initialises the unit only if the producer has signalled too.
    return tdav_audiounit_handle_consumer_prepared(consumer->audioUnitHandle);
}

int tdav_consumer_audiounit_start(tmedia_consumer_t* self) {
    tdav_consumer_audiounit_t* consumer = unit_consumer(self);
    if (!consumer) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // Cleared before the started test, so calling start on a running consumer ends a pause.
    flags_clear(consumer, TDAV_CONSUMER_AUDIOUNIT_PAUSED);
    if (flags_of(consumer) & TDAV_CONSUMER_AUDIOUNIT_STARTED) {
        TSK_DEBUG_WARN("Already started");
        return 0;
    }
    if (int ret = tdav_audiounit_handle_start(consumer->audioUnitHandle)) {
        TSK_DEBUG_ERROR("tdav_audiounit_handle_start failed with error code=%d", ret);
        return ret;
    }
    // Set after the unit runs; render calls that come earlier return without touching the ring.
    flags_set(consumer, TDAV_CONSUMER_AUDIOUNIT_STARTED);
    tdav_audiounit_handle_speaker(consumer->audioUnitHandle,
                                  (flags_of(consumer) & TDAV_CONSUMER_AUDIOUNIT_SPEAKER) ? tsk_true
                                                                                         : tsk_false);
    TSK_DEBUG_INFO("AudioUnit consumer started");
    return 0;
}

int tdav_consumer_audiounit_consume(tmedia_consumer_t* self, const void* buffer, tsk_size_t size,
                                    const tsk_object_t* proto_hdr) {
    tdav_consumer_audiounit_t* consumer = unit_consumer(self);
    if (!consumer || !buffer || !size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // Audio that arrives during a pause is dropped and reported as success, so it does not pile up
    // and play late afterwards.
    if (flags_of(consumer) & TDAV_CONSUMER_AUDIOUNIT_PAUSED) return 0;
    return tdav_consumer_audio_put(TDAV_CONSUMER_AUDIO(consumer), buffer, size, proto_hdr);
}

int tdav_consumer_audiounit_pause(tmedia_consumer_t* self) {
    tdav_consumer_audiounit_t* consumer = unit_consumer(self);
    if (!consumer) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // Only the flag changes and the shared unit keeps running; the callback and consume both turn
    // back when they see it.
    flags_set(consumer, TDAV_CONSUMER_AUDIOUNIT_PAUSED);
    TSK_DEBUG_INFO("AudioUnit consumer paused");
    return 0;
}

int tdav_consumer_audiounit_stop(tmedia_consumer_t* self) {
    tdav_consumer_audiounit_t* consumer = unit_consumer(self);
    if (!consumer) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (!(flags_of(consumer) & TDAV_CONSUMER_AUDIOUNIT_STARTED)) {
        TSK_DEBUG_INFO("tdav_consumer_audiounit_stop Not started");
        return 0;
    }
    // On failure the started flag and the handle stay, so stop can be called again.
    if (int ret = tdav_audiounit_handle_stop(consumer->audioUnitHandle)) {
        TSK_DEBUG_ERROR("tdav_audiounit_handle_stop failed with error code=%d", ret);
        return ret;
    }
    release_handle(consumer);
    flags_clear(consumer, TDAV_CONSUMER_AUDIOUNIT_STARTED);
    TSK_DEBUG_INFO("AudioUnit consumer stoppped");
    return 0;
}

void* tdav_consumer_audiounit_ctor(void* self, va_list*) {
    auto* consumer = static_cast<tdav_consumer_audiounit_t*>(self);
    if (consumer && tdav_consumer_audio_init(TDAV_CONSUMER_AUDIO(consumer))) return nullptr;
    return self;
}

void* tdav_consumer_audiounit_dtor(void* self) {
    auto* consumer = static_cast<tdav_consumer_audiounit_t*>(self);
    if (!consumer) return self;
    if (flags_of(consumer) & TDAV_CONSUMER_AUDIOUNIT_STARTED)
        tdav_consumer_audiounit_stop(TMEDIA_CONSUMER(consumer));
    // Still held after a prepare without a start, or after a failed stop. The callback must be off
    // the unit before the ring, frame buffer and lock it uses are freed below.
    if (consumer->audioUnitHandle) release_handle(consumer);
    TSK_FREE(consumer->frame_buffer);
    if (consumer->ring) speex_buffer_destroy(consumer->ring);
    consumer->ring = nullptr;
    if (consumer->lock) tsk_mutex_destroy(&consumer->lock);
    tdav_consumer_audio_deinit(TDAV_CONSUMER_AUDIO(consumer));
    return self;
}

const tsk_object_def_t tdav_consumer_audiounit_def_s = {
    sizeof(tdav_consumer_audiounit_t), tdav_consumer_audiounit_ctor, tdav_consumer_audiounit_dtor, nullptr};

// Filled by position, so the entries must keep the member order of tmedia_consumer_plugin_def_t.
const tmedia_consumer_plugin_def_t tdav_consumer_audiounit_plugin_def_s = {
    &tdav_consumer_audiounit_def_s,        tmedia_audio,
    "Apple CoreAudio consumer(AudioUnit)", tdav_consumer_audiounit_set,
    tdav_consumer_audiounit_prepare,       tdav_consumer_audiounit_start,
    tdav_consumer_audiounit_consume,       tdav_consumer_audiounit_pause,
    tdav_consumer_audiounit_stop,          nullptr,
};

} // namespace

// The one name defined here that other files can link to; the rest sits in the unnamed namespace.
const tmedia_consumer_plugin_def_t* tdav_consumer_audiounit_plugin_def_t =
    &tdav_consumer_audiounit_plugin_def_s;

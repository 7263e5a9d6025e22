/*
 * Captures audio through an audio unit and hands it to the media session in frames of one packet
 * time. Prepare obtains a handle on the unit, sets the format, sizes the frame buffer and the ring
 * and installs the input callback. Once start has set the STARTED flag, that callback pushes
 * captured bytes into the ring and cuts whole frames out of it for the encoder callback. Stop
 * gives up the handle, so another start needs a new prepare first. The session's thread and the
 * unit's processing thread meet in the flags, the ring and the frame buffer.
 */
#include "kit/dav/audio/tdav_producer_audiounit.h"

#include <atomic>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/dav/src/audio/coreaudio/tdav_speex_ring.h"

namespace {

// The flags are read by the unit's processing thread while the session's thread starts, pauses and
// stops, so every access is atomic.
unsigned flags_of(const tdav_producer_audiounit_t* self) {
    return std::atomic_ref<const unsigned>(self->flags).load();
}
// Touches only the given bits in one atomic step, so changing STARTED cannot lose a concurrent
// change of PAUSED.
void flags_set(tdav_producer_audiounit_t* self, unsigned bits) {
    std::atomic_ref<unsigned>(self->flags).fetch_or(bits);
}
void flags_clear(tdav_producer_audiounit_t* self, unsigned bits) {
    std::atomic_ref<unsigned>(self->flags).fetch_and(~bits);
}

// The cast holds only while the base producer sits at the very start of tdav_producer_audiounit_t.
tdav_producer_audiounit_t* unit_producer(tmedia_producer_t* self) {
    return reinterpret_cast<tdav_producer_audiounit_t*>(self);
}

// The input callback, on the unit's processing thread when captured audio is ready.
int tdav_producer_audiounit_input_cb(void* user_data, const void* buffer, uint32_t size) {
    auto* producer = static_cast<tdav_producer_audiounit_t*>(user_data);
    if (!producer || !buffer || !producer->ring) return 0;
    // The unit's chunks need not match the packet time, so bytes pass through the ring: with
    // frames of 640 bytes, a chunk of 1000 yields one frame and leaves 360 for the next call.
    speex_buffer_write(producer->ring, const_cast<void*>(buffer), (int)size);
    tmedia_producer_t* base = TMEDIA_PRODUCER(producer);
    // The flag is read again before each frame, so no further frame is cut once it has been
    // cleared, even with more data waiting.
    while ((flags_of(producer) & TDAV_PRODUCER_AUDIOUNIT_STARTED) &&
           speex_buffer_get_available(producer->ring) >= (int)producer->frame_size) {
        speex_buffer_read(producer->ring, producer->frame_buffer, (int)producer->frame_size);
        if (base->enc_cb.callback)
            base->enc_cb.callback(base->enc_cb.callback_data, producer->frame_buffer, producer->frame_size);
    }
    return 0;
}

// Takes this producer's input callback off the shared unit and drops its handle: the consumer may keep
// the unit running (or a resume may restart it) after this producer is gone.
void release_handle(tdav_producer_audiounit_t* producer) {
    // The callback carries a pointer to this producer and the unit is reached through the handle,
    // so the callback has to come off before the handle is destroyed. Without a registered driver
    // only the handle goes.
    const tdav_audio_driver_def_t* driver = tdav_audio_driver_get();
    if (tdav_audio_unit_t* unit =
            driver ? tdav_audiounit_handle_get_instance(producer->audioUnitHandle) : nullptr)
        driver->unit_set_input_callback(unit, nullptr, nullptr);
    tdav_audiounit_handle_destroy(&producer->audioUnitHandle);
}

// Keeps "mute" for itself and passes every other parameter on to the shared audio producer base.
int tdav_producer_audiounit_set(tmedia_producer_t* self, const tmedia_param_t* param) {
    tdav_producer_audiounit_t* producer = unit_producer(self);
    if (!producer || !param) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (param->plugin_type == tmedia_ppt_producer && param->value_type == tmedia_pvt_int32 && param->value &&
        tsk_striequals(param->key, "mute")) {
        // Remembered before the unit is touched, because prepare and start read the stored value
        // again.
        producer->mute = TMEDIA_PARAM_VALUE_INT32(param);
        TSK_DEBUG_INFO("tdav_producer_audiounit_set mute: %d", producer->mute);
        // No unit yet (a call muted from its first packet) or none any more: the start applies it.
        if (!producer->audioUnitHandle) return 0;
        return tdav_audiounit_handle_mute(producer->audioUnitHandle, producer->mute ? tsk_true : tsk_false);
    }
    return tdav_producer_audio_set(TDAV_PRODUCER_AUDIO(producer), param);
}

// May be called again on a prepared producer. The result tells which step failed: -1 for bad
// arguments, -3 for the handle, -4 for enabling input or configuring the handle, -5 for the
// format, -7 for the frame buffer, -9 for the ring and -6 for the callback.
int tdav_producer_audiounit_prepare(tmedia_producer_t* self, const tmedia_codec_t* codec) {
    tdav_producer_audiounit_t* producer = unit_producer(self);
    const tdav_audio_driver_def_t* driver = tdav_audio_driver_get();
    if (!producer || !codec || !codec->plugin) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // A handle left from an earlier prepare is reused; otherwise one is created for this session's
    // id.
    if (!producer->audioUnitHandle &&
        !(producer->audioUnitHandle = tdav_audiounit_handle_create(self->session_id))) {
        TSK_DEBUG_ERROR("Failed to get audio unit instance for session with id=%lld",
                        (long long)self->session_id);
        return -3;
    }
    tdav_audio_unit_t* unit = tdav_audiounit_handle_get_instance(producer->audioUnitHandle);
    // A missing driver counts as status -1 and leaves here, which is why the later driver calls
    // need no null check.
    if (int status = driver ? driver->unit_enable_io(unit, tdav_audio_bus_input, tsk_true) : -1) {
        TSK_DEBUG_ERROR("AudioUnitSetProperty(kAudioOutputUnitProperty_EnableIO) failed with status=%ld",
                        (long)status);
        return -4;
    }
    // The unit is asked for the codec's own rate and channel count, so captured bytes go into
    // frames without any conversion here.
    self->audio.channels = (uint8_t)codec->plugin->audio.channels;
    self->audio.rate = codec->plugin->rate;
    self->audio.ptime = codec->plugin->audio.ptime;

    tdav_audio_format_t format = {};
    format.rate = self->audio.rate;
    format.channels = self->audio.channels;
    // The frame size below is computed from self->audio.bits_per_sample, so that field has to
    // agree with this value.
    format.bits_per_sample = 16;
    if (int status = driver->unit_set_format(unit, tdav_audio_bus_input, &format)) {
        TSK_DEBUG_ERROR("AudioUnitSetProperty(kAudioUnitProperty_StreamFormat) failed with status=%ld",
                        (long)status);
        return -5;
    }
    if (tdav_audiounit_handle_configure(producer->audioUnitHandle, tsk_false, self->audio.ptime, &format)) {
        TSK_DEBUG_ERROR("tdav_audiounit_handle_set_rate(%d) failed", (int)format.rate);
        return -4;
    }
    // The buffers change below: the unit (which the consumer may keep running) calls nobody meanwhile.
    driver->unit_set_input_callback(unit, nullptr, nullptr);

    const uint32_t bytes_per_frame = format.channels * (self->audio.bits_per_sample / 8);
    // Bytes in one packet: 16000 Hz mono at 16 bits and 20 ms gives 16000 * 2 / (1000 / 20) = 640.
    // A packet time of zero counts as 20 ms, which also avoids dividing by zero.
    producer->frame_size =
        (tsk_size_t)(format.rate * bytes_per_frame / (1000 / (self->audio.ptime ? self->audio.ptime : 20)));
    if (!(producer->frame_buffer = tsk_realloc(producer->frame_buffer, producer->frame_size))) {
        producer->frame_size = 0;
        TSK_DEBUG_ERROR("Failed to allocate new buffer");
        return -7;
    }
    // Room for ten packets, so 6400 bytes for frames of 640, or 200 ms of audio at 20 ms each.
    producer->ring_size = producer->frame_size * 10;
    // Prepared again (the media moved to another transport or codec): a new ring of the new size.
    // SpeexDSP's resize keeps the read and write positions of the old size, which may lie past the
    // new end, and returns the size rather than 0.
    if (producer->ring) {
        speex_buffer_destroy(producer->ring);
        producer->ring = nullptr;
    }
    if (!(producer->ring = speex_buffer_init((int)producer->ring_size))) {
        TSK_DEBUG_ERROR("Failed to create a new ring buffer with size = %d", (int)producer->ring_size);
        return -9;
    }
    // Installed only when the ring and the frame buffer are in place, since a unit already running
    // for the consumer may call back at once.
    if (int status = driver->unit_set_input_callback(unit, tdav_producer_audiounit_input_cb, producer)) {
        TSK_DEBUG_ERROR(
            "AudioUnitSetProperty(kAudioOutputUnitProperty_SetInputCallback) failed with status=%ld",
            (long)status);
        return -6;
    }
    // The unit is shared with the consumer, whose start may come first and start the capture: a mute
    // given before the call's media must hold before then, or the first frames go out unmuted.
    if (producer->mute) tdav_audiounit_handle_mute(producer->audioUnitHandle, tsk_true);
    TSK_DEBUG_INFO("AudioUnit producer prepared");
    return tdav_audiounit_handle_producer_prepared(producer->audioUnitHandle);
}

// Serves as both start and resume, and a repeated start succeeds with just a warning.
int tdav_producer_audiounit_start(tmedia_producer_t* self) {
    tdav_producer_audiounit_t* producer = unit_producer(self);
    if (!producer) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // Pausing leaves the unit alone, so resuming is a matter of clearing the flag.
    if (flags_of(producer) & TDAV_PRODUCER_AUDIOUNIT_PAUSED) {
        flags_clear(producer, TDAV_PRODUCER_AUDIOUNIT_PAUSED);
        return 0;
    }
    if (flags_of(producer) & TDAV_PRODUCER_AUDIOUNIT_STARTED) {
        TSK_DEBUG_WARN("Already started");
        return 0;
    }
    if (int ret = tdav_audiounit_handle_start(producer->audioUnitHandle)) {
        TSK_DEBUG_ERROR("tdav_audiounit_handle_start failed with error code=%d", ret);
        return ret;
    }
    // Set only after the unit has started: a failed start leaves the producer stopped, and the
    // input callback delivers nothing.
    flags_set(producer, TDAV_PRODUCER_AUDIOUNIT_STARTED);
    // Applied in both directions, so a mute that was lifted since prepare is lifted on the unit as
    // well.
    tdav_audiounit_handle_mute(producer->audioUnitHandle, producer->mute ? tsk_true : tsk_false);
    TSK_DEBUG_INFO("AudioUnit producer started");
    return 0;
}

int tdav_producer_audiounit_pause(tmedia_producer_t* self) {
    tdav_producer_audiounit_t* producer = unit_producer(self);
    if (!producer) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    flags_set(producer, TDAV_PRODUCER_AUDIOUNIT_PAUSED);
    TSK_DEBUG_INFO("AudioUnit producer paused");
    return 0;
}

int tdav_producer_audiounit_stop(tmedia_producer_t* self) {
    tdav_producer_audiounit_t* producer = unit_producer(self);
    if (!producer) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // A producer that was prepared but not started keeps its handle here; the destructor releases
    // it.
    if (!(flags_of(producer) & TDAV_PRODUCER_AUDIOUNIT_STARTED)) {
        TSK_DEBUG_INFO("tdav_producer_audiounit_stop Not started");
        return 0;
    }
    // A failure is only logged. The callback must still come off and the handle must still go, so
    // teardown carries on and the result is 0.
    if (int ret = tdav_audiounit_handle_stop(producer->audioUnitHandle))
        TSK_DEBUG_ERROR("tdav_audiounit_handle_stop failed with error code=%d", ret);
    release_handle(producer);
    flags_clear(producer, TDAV_PRODUCER_AUDIOUNIT_STARTED);
    TSK_DEBUG_INFO("AudioUnit producer stoppped");
    return 0;
}

// Sets up the audio base alone, and returns null if that fails. The handle, the ring and the frame
// buffer come from prepare.
void* tdav_producer_audiounit_ctor(void* self, va_list*) {
    auto* producer = static_cast<tdav_producer_audiounit_t*>(self);
    if (producer && tdav_producer_audio_init(TDAV_PRODUCER_AUDIO(producer))) return nullptr;
    return self;
}

void* tdav_producer_audiounit_dtor(void* self) {
    auto* producer = static_cast<tdav_producer_audiounit_t*>(self);
    if (!producer) return self;
    // Stopping comes before the frees below, because the installed callback uses both the ring and
    // the frame buffer.
    if (flags_of(producer) & TDAV_PRODUCER_AUDIOUNIT_STARTED)
        tdav_producer_audiounit_stop(TMEDIA_PRODUCER(producer));
    // Covers a producer that was prepared but never started: stop returns early in that state, yet
    // the callback is installed and points at this object.
    if (producer->audioUnitHandle) release_handle(producer);
    TSK_FREE(producer->frame_buffer);
    if (producer->ring) speex_buffer_destroy(producer->ring);
    producer->ring = nullptr;
    tdav_producer_audio_deinit(TDAV_PRODUCER_AUDIO(producer));
    return self;
}

const tsk_object_def_t tdav_producer_audiounit_def_s = {
    sizeof(tdav_producer_audiounit_t), tdav_producer_audiounit_ctor, tdav_producer_audiounit_dtor, nullptr};

// The initialisers are positional, so their order must follow the fields of
// tmedia_producer_plugin_def_t.
const tmedia_producer_plugin_def_t tdav_producer_audiounit_plugin_def_s = {
    &tdav_producer_audiounit_def_s,         tmedia_audio,
    "Apple CoreAudio producer (AudioUnit)", tdav_producer_audiounit_set,
    tdav_producer_audiounit_prepare,        tdav_producer_audiounit_start,
    tdav_producer_audiounit_pause,          tdav_producer_audiounit_stop,
};

} // namespace

// Everything above is local to this translation unit, and this pointer is the way in for the media
// layer.
const tmedia_producer_plugin_def_t* tdav_producer_audiounit_plugin_def_t =
    &tdav_producer_audiounit_plugin_def_s;

/*
 * Shares one platform audio unit per session id among its users and drives it through the table
 * from tdav_audio_driver_get. Creating a handle finds or makes the session's entry in g_handles,
 * configure sets up the audio session, and the unit is initialised once both consumer and producer
 * have signalled that they are prepared. Start and stop track a started bit in the handle; pause
 * and resume go through the whole list and leave that bit alone. Where both locks are held, the
 * list's lock is taken first and the handle's second.
 */
#include "kit/dav/audio/tdav_audiounit.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <strings.h>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_thread.h"

namespace {

// The driver found at the first create and kept (the platform's audio component).
std::atomic<const tdav_audio_driver_def_t*> g_component{nullptr};
// Live handles; guarded by the list's own lock.
tsk_list_t* g_handles = nullptr;
std::mutex g_handles_create_mutex; // guards the creation of g_handles
// Flags without a lock of their own, as the pause test reads them before taking the list lock.
std::atomic<bool> g_paused{false};
std::atomic<bool> g_speaker_route{false};

const tdav_audio_driver_def_t* component() {
    return g_component.load();
}

bool route_is_speaker(const char* route) {
    return route && (strcasecmp(route, "SpeakerAndMicrophone") == 0 || strcasecmp(route, "Speaker") == 0);
}

// Runs after the category is set, in configure and in resume. The override follows
// g_speaker_route, the route seen at a pause, so this turns it off until a pause has found the
// speaker in use.
void session_set_voice_chat(const tdav_audio_driver_def_t* c) {
    if (c->session_set_voice_chat) c->session_set_voice_chat();
    if (c->session_set_speaker_override)
        c->session_set_speaker_override(g_speaker_route ? tsk_true : tsk_false);
}

void* handle_ctor(void* self, va_list*) {
    auto* handle = static_cast<tdav_audiounit_handle_t*>(self);
    if (handle && !(handle->lock = tsk_mutex_create())) return nullptr;
    return self;
}

// Runs when the last reference goes. The unit is uninitialised before it is disposed of, under the
// lock, and the lock is released before it is destroyed. The audio session then goes inactive and
// back to the playback category.
void* handle_dtor(void* self) {
    auto* handle = static_cast<tdav_audiounit_handle_t*>(self);
    if (!handle) return self;
    const tdav_audio_driver_def_t* c = component();
    tsk_mutex_lock(handle->lock);
    if (handle->instance && c) {
        c->unit_uninitialize(handle->instance);
        c->unit_dispose(handle->instance);
        handle->instance = nullptr;
    }
    tsk_mutex_unlock(handle->lock);
    tsk_mutex_destroy(&handle->lock);
    if (c) {
        c->session_set_active(tsk_false);
        c->session_set_category(tdav_audio_category_media_playback);
    }
    return self;
}

const tsk_object_def_t tdav_audiounit_handle_def_s = {sizeof(tdav_audiounit_handle_t), handle_ctor,
                                                      handle_dtor, nullptr};

int session_id_pred(const tsk_list_item_t* item, const void* data) {
    const auto* handle = static_cast<const tdav_audiounit_handle_t*>(item->data);
    return (handle && handle->session_id == *static_cast<const uint64_t*>(data)) ? 0 : -1;
}

// Sets or clears a state bit under the handle's lock (resume reads the bits from another thread).
void set_state_bit(tdav_audiounit_handle_t* self, unsigned bit, tsk_bool_t on) {
    tsk_mutex_lock(self->lock);
    self->state = on ? (self->state | bit) : (self->state & ~bit);
    tsk_mutex_unlock(self->lock);
}

// The driver, when the handle has a unit to drive; otherwise logs "Invalid parameter" and returns null.
const tdav_audio_driver_def_t* driver_of(const tdav_audiounit_handle_t* self) {
    const tdav_audio_driver_def_t* c = component();
    if (!self || !self->instance || !c) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    return c;
}

// Copies the state under the lock and lets go of it, so resume can go on to call mute, which locks
// the handle itself.
unsigned state_of(tdav_audiounit_handle_t* self) {
    tsk_mutex_lock(self->lock);
    const unsigned state = self->state;
    tsk_mutex_unlock(self->lock);
    return state;
}

// Collects one bit per side and initialises the unit only when both are in: if the consumer
// signals first, its call just returns 0, and the producer's call then runs unit_initialize. The
// bits stay set, also after a failure, so a later call from either side tries again.
int _tdav_audiounit_handle_signal_xxx_prepared(tdav_audiounit_handle_t* self, unsigned bit) {
    const tdav_audio_driver_def_t* c = driver_of(self);
    if (!c) return -1;
    int ret = 0;
    tsk_mutex_lock(self->lock);
    self->prepared |= bit;
    if ((self->prepared & (TDAV_AUDIOUNIT_PREPARED_CONSUMER | TDAV_AUDIOUNIT_PREPARED_PRODUCER)) ==
        (TDAV_AUDIOUNIT_PREPARED_CONSUMER | TDAV_AUDIOUNIT_PREPARED_PRODUCER)) {
        if (int status = c->unit_initialize(self->instance)) {
            TSK_DEBUG_ERROR("AudioUnitInitialize failed with status =%ld", (long)status);
            ret = -2;
        }
    }
    tsk_mutex_unlock(self->lock);
    return ret;
}

} // namespace

// Returns the session's handle with a reference for the caller, or null. Each successful call
// needs its own tdav_audiounit_handle_destroy.
tdav_audiounit_handle_t* tdav_audiounit_handle_create(uint64_t session_id) {
    if (!component()) {
        const tdav_audio_driver_def_t* found = tdav_audio_driver_get();
        if (!found) {
            TSK_DEBUG_ERROR("Failed to find new audio component");
            return nullptr;
        }
        g_component = found;
    }
    const tdav_audio_driver_def_t* c = component();
    {
        // The list's own lock cannot guard the making of the list, hence the separate mutex.
        std::lock_guard<std::mutex> guard(g_handles_create_mutex);
        if (!g_handles && !(g_handles = tsk_list_create())) {
            TSK_DEBUG_ERROR("Failed to create new list");
            return nullptr;
        }
    }
    tdav_audiounit_handle_t* handle = nullptr;
    // Search and insertion share one hold of the lock; otherwise two callers with the same session
    // id could miss each other's handle and open two units.
    tsk_list_lock(g_handles);
    if (auto* existing =
            (tdav_audiounit_handle_t*)tsk_list_find_object_by_pred(g_handles, session_id_pred, &session_id)) {
        handle = (tdav_audiounit_handle_t*)tsk_object_ref(existing);
    } else if ((handle = (tdav_audiounit_handle_t*)tsk_object_new(&tdav_audiounit_handle_def_s))) {
        if (int status = c->unit_new(&handle->instance)) {
            TSK_DEBUG_ERROR("AudioComponentInstanceNew() failed with status=%ld", (long)status);
            TSK_OBJECT_SAFE_FREE(handle);
        } else {
            handle->session_id = session_id;
            // The list's entry and the first caller's reference are one and the same.
            tsk_list_push_back_data(g_handles, (void**)&handle);
            // The push takes the pointer by address and the list becomes its owner, so the handle
            // is read back from the tail, which is still this one while the list is locked.
            handle = (tdav_audiounit_handle_t*)TSK_LIST_LAST_DATA(g_handles);
        }
    }
    c->session_set_active(tsk_true);
    tsk_list_unlock(g_handles);
    return handle;
}

// The pointer is borrowed: the unit is disposed of with the handle's last reference, so it must
// not be used after the caller's own destroy.
tdav_audio_unit_t* tdav_audiounit_handle_get_instance(tdav_audiounit_handle_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    return self->instance;
}

int tdav_audiounit_handle_configure(tdav_audiounit_handle_t* self, tsk_bool_t, uint32_t ptime,
                                    const tdav_audio_format_t* format) {
    const tdav_audio_driver_def_t* c = component();
    if (!self || !format || !c) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (int status = c->session_set_preferred_io_buffer_duration((float)ptime / 1000.f)) {
        TSK_DEBUG_ERROR(
            "AudioSessionSetProperty(kAudioSessionProperty_PreferredHardwareIOBufferDuration) failed with "
            "status=%ld",
            (long)status);
        return -2;
    }
    float duration = 0;
    // The hardware may settle on another duration than the one asked for, so it is read back and
    // kept in whole milliseconds: 0.0232 s gives 23. A failed read is only logged, and
    // frame_duration keeps its old value.
    if (c->session_get_io_buffer_duration(&duration) == 0) {
        self->frame_duration = (uint32_t)(duration * 1000);
        TSK_DEBUG_INFO("Frame duration=%d", (int)self->frame_duration);
    } else {
        TSK_DEBUG_ERROR(
            "AudioSessionGetProperty(kAudioSessionProperty_CurrentHardwareIOBufferDuration, %f) failed",
            duration);
    }
    if (int status = c->session_set_category(tdav_audio_category_play_and_record)) {
        TSK_DEBUG_ERROR(
            "AudioSessionSetProperty(kAudioSessionProperty_AudioCategory) failed with status code=%ld",
            (long)status);
        return -2;
    }
    session_set_voice_chat(c);
    c->unit_set_input_muted(self->instance,
                            (state_of(self) & TDAV_AUDIOUNIT_STATE_MUTED) ? tsk_true : tsk_false);
    return 0;
}

int tdav_audiounit_handle_consumer_prepared(tdav_audiounit_handle_t* self) {
    return _tdav_audiounit_handle_signal_xxx_prepared(self, TDAV_AUDIOUNIT_PREPARED_CONSUMER);
}

int tdav_audiounit_handle_producer_prepared(tdav_audiounit_handle_t* self) {
    return _tdav_audiounit_handle_signal_xxx_prepared(self, TDAV_AUDIOUNIT_PREPARED_PRODUCER);
}

// The started bit is shared by all users of the handle, so the second one to start gets 0 without
// touching the unit. The bit is set only after unit_start succeeds, so a failed start can be tried
// again.
int tdav_audiounit_handle_start(tdav_audiounit_handle_t* self) {
    const tdav_audio_driver_def_t* c = driver_of(self);
    if (!c) return -1;
    int ret = 0;
    tsk_mutex_lock(self->lock);
    if (!(self->state & TDAV_AUDIOUNIT_STATE_STARTED)) {
        if (int status = c->unit_start(self->instance)) {
            TSK_DEBUG_ERROR("AudioOutputUnitStart failed with status=%ld", (long)status);
            ret = -2;
        } else {
            self->state |= TDAV_AUDIOUNIT_STATE_STARTED;
        }
    }
    tsk_mutex_unlock(self->lock);
    return ret;
}

int tdav_audiounit_handle_stop(tdav_audiounit_handle_t* self) {
    const tdav_audio_driver_def_t* c = component();
    // A missing unit is an error only if the handle counts as started; otherwise there is nothing
    // to stop and the result is 0.
    if (!self || !c || (!self->instance && (self->state & TDAV_AUDIOUNIT_STATE_STARTED))) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    int ret = 0;
    tsk_mutex_lock(self->lock);
    if (self->state & TDAV_AUDIOUNIT_STATE_STARTED) {
        if (int status = c->unit_stop(self->instance)) {
            TSK_DEBUG_ERROR("AudioOutputUnitStop failed with status=%ld", (long)status);
            ret = -2;
        } else {
            self->state &= ~TDAV_AUDIOUNIT_STATE_STARTED;
        }
    }
    tsk_mutex_unlock(self->lock);
    return ret;
}

int tdav_audiounit_handle_mute(tdav_audiounit_handle_t* self, tsk_bool_t on) {
    const tdav_audio_driver_def_t* c = driver_of(self);
    if (!c) return -1;
    // Recorded before the driver is asked, so the wish survives a failing call and is applied
    // again by configure or resume.
    set_state_bit(self, TDAV_AUDIOUNIT_STATE_MUTED, on);
    const int value = on ? 1 : 0;
    const int status = c->unit_set_input_muted(self->instance, on);
    if (status)
        TSK_DEBUG_ERROR("tdav_audiounit_handle_mute(%d) failed with status=%d", value, status);
    else
        TSK_DEBUG_INFO("tdav_audiounit_handle_mute(%d)", value);
    return status ? -2 : 0;
}

int tdav_audiounit_handle_speaker(tdav_audiounit_handle_t* self, tsk_bool_t on) {
    const tdav_audio_driver_def_t* c = driver_of(self);
    if (!c) return -1;
    set_state_bit(self, TDAV_AUDIOUNIT_STATE_SPEAKER, on);
    c->session_set_speaker_override(on);
    return 0;
}

int tdav_audiounit_handle_destroy(tdav_audiounit_handle_t** self) {
    if (!self || !*self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (g_handles) {
        tsk_list_lock(g_handles);
        // A count of 1 is the list's own entry, so removing the item frees the handle. With two
        // users the count is 2: the first destroy lowers it to 1, the second finds 1 and removes
        // the entry. The list lock keeps a create from taking a reference between the test and the
        // removal.
        if (tsk_object_get_refcount(*self) == 1) {
            tsk_list_remove_item_by_data(g_handles, *self);
        } else {
            tsk_object_unref(*self);
        }
        tsk_list_unlock(g_handles);
    } else {
        tsk_object_unref(*self);
    }
    *self = nullptr;
    return 0;
}

void tdav_audiounit_pauseAudioUnit() {
    const tdav_audio_driver_def_t* c = component();
    if (!g_handles || !c || g_paused) return;
    tsk_list_lock(g_handles);
    g_paused = true;
    tsk_list_foreach(item, g_handles) {
        auto* handle = static_cast<tdav_audiounit_handle_t*>(item->data);
        TSK_DEBUG_INFO("tdav_audiounit_pauseAudioUnit");
        // The started bit stays as it is, because resume uses it to tell which units to start
        // again.
        if (handle->instance) c->unit_stop(handle->instance);
    }
    tsk_list_unlock(g_handles);
    // Kept for resume, which passes it on to the speaker override; if the route cannot be read,
    // the earlier value stays.
    char route[512] = {};
    if (c->session_get_route(route, sizeof(route)) == 0) g_speaker_route = route_is_speaker(route);
}

int tdav_audiounit_resumeAudioUnit() {
    TSK_DEBUG_INFO("tdav_audiounit_resumeAudioUnit");
    const tdav_audio_driver_def_t* c = component();
    if (g_paused && c && g_handles && !TSK_LIST_IS_EMPTY(g_handles)) {
        c->session_set_category(tdav_audio_category_play_and_record);
        session_set_voice_chat(c);
        c->session_set_active(tsk_true);
        tsk_list_lock(g_handles);
        tsk_list_foreach(item, g_handles) {
            auto* handle = static_cast<tdav_audiounit_handle_t*>(item->data);
            const unsigned state = state_of(handle);
            if (!(state & TDAV_AUDIOUNIT_STATE_STARTED) || !handle->instance) continue;
            int status = c->unit_start(handle->instance);
            TSK_DEBUG_INFO("tdav_audiounit_resumeAudioUnit :%ld", (long)status);
            // This one status gets a second try after a wait; other failures are left at the first
            // attempt.
            if (status == TDAV_AUDIO_STATUS_UNSPECIFIED) {
                tsk_thread_sleep(1000);
                status = c->unit_start(handle->instance);
                TSK_DEBUG_INFO("tdav_audiounit_resumeAudioUnit :%ld", (long)status);
            }
            tdav_audiounit_handle_mute(handle, (state & TDAV_AUDIOUNIT_STATE_MUTED) ? tsk_true : tsk_false);
            // One unit that runs again is enough to end the pause. If none starts, the flag stays
            // set and another resume can try again.
            if (status == 0) g_paused = false;
        }
        tsk_list_unlock(g_handles);
    } else {
        g_paused = false;
    }
    return 0;
}

tsk_bool_t tdav_audiounit_is_paused() {
    return g_paused ? tsk_true : tsk_false;
}

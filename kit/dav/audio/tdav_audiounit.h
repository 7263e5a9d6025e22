// The shared voice-processing unit of a call: the consumer and the producer of one session get the
// same handle; it is initialised once both directions are prepared, started by the first start and
// stopped by the first stop. Pause and resume act on every unit of the process (interruptions, the
// consumer's "mute").
#pragma once

#include "kit/base/tsk_list.h"
#include "kit/base/tsk_mutex.h"
#include "kit/base/tsk_object.h"
#include "kit/dav/audio/tdav_audio_driver.h"

typedef struct tdav_audiounit_handle_s {
    TSK_DECLARE_OBJECT;
    uint64_t session_id;
    uint32_t frame_duration;     // ms, the I/O buffer duration reported at the last configure; logged only
    tdav_audio_unit_t* instance; // owned
    unsigned prepared;           // 1 consumer prepared, 2 producer prepared
    unsigned state;              // 1 started, 2 microphone muted, 4 loudspeaker on
    tsk_mutex_handle_t* lock;
} tdav_audiounit_handle_t;

#define TDAV_AUDIOUNIT_PREPARED_CONSUMER 0x01
#define TDAV_AUDIOUNIT_PREPARED_PRODUCER 0x02
#define TDAV_AUDIOUNIT_STATE_STARTED 0x01
#define TDAV_AUDIOUNIT_STATE_MUTED 0x02
#define TDAV_AUDIOUNIT_STATE_SPEAKER 0x04

// A reference to the session's handle (new, or shared with the other direction); null when there is
// no sound device or the unit cannot be created. The caller releases it with tdav_audiounit_handle_destroy.
tdav_audiounit_handle_t* tdav_audiounit_handle_create(uint64_t session_id);
// The unit (borrowed), or null.
tdav_audio_unit_t* tdav_audiounit_handle_get_instance(tdav_audiounit_handle_t* self);
// Sets the I/O buffer duration to the packet time and the session to voice chat. 0, -1 (no handle or
// format), -2 (the device refused).
int tdav_audiounit_handle_configure(tdav_audiounit_handle_t* self, tsk_bool_t consumer, uint32_t ptime,
                                    const tdav_audio_format_t* format);
int tdav_audiounit_handle_consumer_prepared(tdav_audiounit_handle_t* self);
int tdav_audiounit_handle_producer_prepared(tdav_audiounit_handle_t* self);
int tdav_audiounit_handle_start(tdav_audiounit_handle_t* self);
int tdav_audiounit_handle_stop(tdav_audiounit_handle_t* self);
int tdav_audiounit_handle_mute(tdav_audiounit_handle_t* self, tsk_bool_t on);
int tdav_audiounit_handle_speaker(tdav_audiounit_handle_t* self, tsk_bool_t on);
// Drops the caller's reference (removing the handle from the process's list with its last one) and
// clears *self. 0, or -1 without handle.
int tdav_audiounit_handle_destroy(tdav_audiounit_handle_t** self);

// Stops every unit of the process (their started bits stay), remembering whether the route was the
// loudspeaker.
void tdav_audiounit_pauseAudioUnit();
// Restarts the units that were started before the pause; 0.
int tdav_audiounit_resumeAudioUnit();
// Whether the units are paused (for tests and diagnostics).
tsk_bool_t tdav_audiounit_is_paused();

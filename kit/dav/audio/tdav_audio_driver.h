// The sound device as the kit sees it: voice-processing duplex units (capture and playback of one
// call, with their own processing thread) and the process's audio session (category, I/O buffer
// duration, loudspeaker route). The platform layer implements these operations and registers them
// at start-up; the kit never names a concrete device. Without a registered driver the kit has no
// sound device and audio units cannot be created.
//
// Every operation returns 0 or a non-zero status (negative errno-style codes, or
// TDAV_AUDIO_STATUS_UNSPECIFIED when the device refused without saying why).
#pragma once

#include "kit/base/tsk_common.h"

typedef struct tdav_audio_unit_s tdav_audio_unit_t; // the driver's unit, opaque to the kit

typedef enum tdav_audio_bus_e {
    tdav_audio_bus_output = 0, // played audio, given by the render callback
    tdav_audio_bus_input = 1,  // captured audio, handed to the input callback
} tdav_audio_bus_t;

typedef enum tdav_audio_category_e {
    tdav_audio_category_play_and_record = 0,
    tdav_audio_category_media_playback = 1,
} tdav_audio_category_t;

// Interleaved signed 16-bit linear PCM.
typedef struct tdav_audio_format_s {
    uint32_t rate;
    uint8_t channels;
    uint8_t bits_per_sample;
} tdav_audio_format_t;

// The device refused without a reason; a start that fails so may succeed a moment later.
#define TDAV_AUDIO_STATUS_UNSPECIFIED 0x77686174 /* 'what' */

// Both callbacks run on the unit's processing thread, never on the device's real-time thread, at
// the pace of the device; `size` bytes in the format of their bus. Render fills the buffer (what it
// does not fill plays as silence); input receives captured audio, which the unit owns.
typedef int (*tdav_audio_render_cb_f)(void* user_data, void* buffer, uint32_t size);
typedef int (*tdav_audio_input_cb_f)(void* user_data, const void* buffer, uint32_t size);

typedef struct tdav_audio_driver_def_s {
    const char* desc;
    // Units. unit_new stores a new unit in *unit; unit_dispose frees it (stopping it first).
    int (*unit_new)(tdav_audio_unit_t** unit);
    int (*unit_dispose)(tdav_audio_unit_t* unit);
    int (*unit_enable_io)(tdav_audio_unit_t* unit, tdav_audio_bus_t bus, tsk_bool_t enable);
    int (*unit_set_format)(tdav_audio_unit_t* unit, tdav_audio_bus_t bus, const tdav_audio_format_t* format);
    int (*unit_set_render_callback)(tdav_audio_unit_t* unit, tdav_audio_render_cb_f callback,
                                    void* user_data);
    int (*unit_set_input_callback)(tdav_audio_unit_t* unit, tdav_audio_input_cb_f callback, void* user_data);
    // Opens the device with the formats and the session's I/O buffer duration.
    int (*unit_initialize)(tdav_audio_unit_t* unit);
    int (*unit_uninitialize)(tdav_audio_unit_t* unit);
    int (*unit_start)(tdav_audio_unit_t* unit);
    int (*unit_stop)(tdav_audio_unit_t* unit);
    // A muted unit hands silence to the input callback.
    int (*unit_set_input_muted)(tdav_audio_unit_t* unit, tsk_bool_t muted);

    // The process's audio session.
    int (*session_set_active)(tsk_bool_t active);
    int (*session_set_category)(tdav_audio_category_t category);
    // Voice chat: voice-chat mode, mixing with and ducking other audio, headset input allowed.
    int (*session_set_voice_chat)(void);
    int (*session_set_preferred_io_buffer_duration)(float seconds);
    int (*session_get_io_buffer_duration)(float* seconds);
    // Forces the output to the loudspeaker, or lets the route follow the devices.
    int (*session_set_speaker_override)(tsk_bool_t speaker);
    // The current route name ("Speaker", "HeadsetInOut", ...), written with its terminating NUL.
    int (*session_get_route)(char* name, tsk_size_t size);
} tdav_audio_driver_def_t;

// Installs the driver (one slot; a new registration replaces the old). 0, or -1 without definition.
int tdav_audio_driver_register(const tdav_audio_driver_def_t* driver);
int tdav_audio_driver_unregister();
// The registered driver (borrowed), or null.
const tdav_audio_driver_def_t* tdav_audio_driver_get();

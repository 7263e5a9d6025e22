// The audio session: the session plugin for the media "audio". Captured PCM frames are encoded and
// sent one RTP packet per packet time; received RTP goes to the consumer's jitter buffer under the
// codec plugin's own payload type; key presses go out as RFC 4733 telephone events.
#pragma once

#include "kit/base/tsk_list.h"
#include "kit/base/tsk_timer.h"
#include "kit/dav/tdav_session_av.h"
#include "kit/media/tmedia_denoise.h"
#include "kit/media/tmedia_jitterbuffer.h"
#include "kit/media/tmedia_resampler.h"

// Received telephone events, on the RTP receive thread: the event code, whether the packet ends the
// event, its duration in clock units and the RTP timestamp that identifies the key press (an event is
// repeated in several packets; the caller reports it once per timestamp if it wishes).
typedef void (*tdav_session_audio_dtmf_in_cb_f)(const void* user_data, uint8_t event, tsk_bool_t is_end,
                                                uint16_t duration, uint32_t timestamp);

typedef struct tdav_session_audio_s {
    TDAV_DECLARE_SESSION_AV;

    tsk_bool_t is_started; // written with release, read with acquire by the capture and receive threads
    // The send path's view of the direction, taken when a description is built or applied (the capture
    // thread must not read the session manager's fields while it writes them).
    tsk_bool_t send_held_locally;
    int32_t send_remote_direction;
    struct {
        tsk_bool_t created; // holds a reference on the global timer manager (handle)
        tsk_bool_t started; // has started it
        tsk_timer_manager_handle_t* handle;
    } timer;
    struct {
        tmedia_codec_t* codec;
        void* buffer;
        tsk_size_t buffer_size;
        struct {
            tmedia_resampler_t* instance;
            void* buffer;
            tsk_size_t buffer_size;
        } resampler;
    } encoder;
    struct {
        int32_t payload_type;
        tmedia_codec_t* codec;
    } decoder;
    tmedia_denoise_t* denoise;
    tmedia_jitterbuffer_t* jitterbuffer;
    tsk_mutex_handle_t* lock; // creation and release of the denoiser and the jitter buffer
    tsk_list_t* dtmf_events;  // scheduled, not yet sent (the list owns them)
    tsk_mutex_handle_t* dtmf_lock;
    uint64_t dtmf_free_at; // when the last key's end packets are out (tsk_time_now), under dtmf_lock
    struct {
        tdav_session_audio_dtmf_in_cb_f func;
        const void* user_data;
    } dtmf_in;
} tdav_session_audio_t;

#define TDAV_SESSION_AUDIO(self) ((tdav_session_audio_t*)(self))

extern const tmedia_session_plugin_def_t* tdav_session_audio_plugin_def_t;

// Installs the receiver of this session's telephone events (null removes it). 0 or -1.
int tdav_session_audio_set_dtmf_in_callback(tdav_session_audio_t* self,
                                            tdav_session_audio_dtmf_in_cb_f callback, const void* user_data);

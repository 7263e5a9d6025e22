// The audio producer over the call's shared voice-processing unit: the unit's input callback collects
// captured audio into whole packet-time frames and hands each to the audio session's callback.
#pragma once

#include "kit/dav/audio/tdav_audiounit.h"
#include "kit/dav/audio/tdav_producer_audio.h"

struct SpeexRingBuffer_;

typedef struct tdav_producer_audiounit_s {
    TDAV_DECLARE_PRODUCER_AUDIO;
    tdav_audiounit_handle_t* audioUnitHandle; // reference
    unsigned flags;                           // 1 started, 2 paused
    int32_t mute;                             // non-zero: microphone muted
    void* frame_buffer;                       // owned; one packet-time frame
    tsk_size_t frame_size;                    // bytes
    struct SpeexRingBuffer_* ring;            // owned
    tsk_size_t ring_size;                     // bytes, 10 frames
} tdav_producer_audiounit_t;

#define TDAV_PRODUCER_AUDIOUNIT_STARTED 0x01
#define TDAV_PRODUCER_AUDIOUNIT_PAUSED 0x02

extern const tmedia_producer_plugin_def_t* tdav_producer_audiounit_plugin_def_t;

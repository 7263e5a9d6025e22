// The audio consumer over the call's shared voice-processing unit: received payloads go to the jitter
// buffer (through the audio consumer base); the unit's render callback pulls whole packet-time frames
// of decoded PCM and cuts them to the sizes the device asks for.
#pragma once

#include "kit/dav/audio/tdav_audiounit.h"
#include "kit/dav/audio/tdav_consumer_audio.h"

struct SpeexRingBuffer_;

typedef struct tdav_consumer_audiounit_s {
    TDAV_DECLARE_CONSUMER_AUDIO;
    tdav_audiounit_handle_t* audioUnitHandle; // reference
    unsigned flags;                           // 1 started, 2 paused, 4 loudspeaker wanted
    void* frame_buffer;                       // owned; one packet-time frame
    tsk_size_t frame_size;                    // bytes
    tsk_size_t pending;            // bytes the device asked for that no pulled frame has covered yet
    struct SpeexRingBuffer_* ring; // owned
    tsk_size_t ring_size;          // bytes, 10 frames
    tsk_mutex_handle_t* lock;      // serialises renders
} tdav_consumer_audiounit_t;

#define TDAV_CONSUMER_AUDIOUNIT_STARTED 0x01
#define TDAV_CONSUMER_AUDIOUNIT_PAUSED 0x02
#define TDAV_CONSUMER_AUDIOUNIT_SPEAKER 0x04

extern const tmedia_consumer_plugin_def_t* tdav_consumer_audiounit_plugin_def_t;

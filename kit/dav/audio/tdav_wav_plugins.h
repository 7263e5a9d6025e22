// An audio producer and an audio consumer without a sound device, for tests and headless machines. They
// keep the device's pace: one frame per packet time on their own thread.
//
// Producer parameters (addressed to the producer): "wav-file" (text: a 16-bit PCM WAV file played from
// the start), "pcm" (object: a tsk_buffer_t of 16-bit samples at the codec's rate; a new reference is
// kept), "loop" (int32: start again at the end, default 0). Without a source, or past its end, it
// produces silence.
//
// Consumer parameters (addressed to the consumer): "wav-file" (text: written at stop with every frame
// the jitter buffer gave), "pcm" (object: a tsk_buffer_t to which those frames are appended; read it
// after the session stopped).
#pragma once

#include "kit/dav/audio/tdav_consumer_audio.h"
#include "kit/dav/audio/tdav_producer_audio.h"

extern const tmedia_producer_plugin_def_t* tdav_producer_wav_plugin_def_t;
extern const tmedia_consumer_plugin_def_t* tdav_consumer_wav_plugin_def_t;

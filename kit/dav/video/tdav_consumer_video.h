// Base of the video consumers (the call layer's proxy video consumer builds on it): 15 fps, a 176 x 144
// display that follows the decoded size, and a jitter buffer when one is registered for video.
#pragma once

#include "kit/base/tsk_mutex.h"
#include "kit/media/tmedia_consumer.h"
#include "kit/media/tmedia_jitterbuffer.h"

typedef struct tdav_consumer_video_s {
    TMEDIA_DECLARE_CONSUMER;
    tmedia_jitterbuffer_t* jitterbuffer; // null when no video jitter buffer is registered
    tsk_mutex_handle_t* mutex;           // put against itself
} tdav_consumer_video_t;

#define TDAV_DECLARE_CONSUMER_VIDEO tdav_consumer_video_t __consumer_video__
#define TDAV_CONSUMER_VIDEO(self) ((tdav_consumer_video_t*)(self))

// 0, or -1 without consumer or when the mutex cannot be made.
int tdav_consumer_video_init(tdav_consumer_video_t* self);
// Hands data with its RTP header to the jitter buffer, opening it on first use (frame duration
// 1000 / fps ms, clock 90000). The put's result; -1 without consumer, data, header or jitter buffer; the
// open's error when it fails.
int tdav_consumer_video_put(tdav_consumer_video_t* self, const void* data, tsk_size_t data_size,
                            const tsk_object_t* proto_hdr);
int tdav_consumer_video_deinit(tdav_consumer_video_t* self);

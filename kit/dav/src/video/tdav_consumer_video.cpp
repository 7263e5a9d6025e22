/*
 * Feeds received video packets into a jitter buffer on behalf of a consumer. Init sets defaults
 * and creates the buffer, the first put opens it, and deinit releases it; the mutex keeps two puts
 * from opening it at once. Init succeeds even if no jitter buffer could be created, and put then
 * refuses packets.
 */
#include "kit/dav/video/tdav_consumer_video.h"

#include "kit/base/tsk_debug.h"

int tdav_consumer_video_init(tdav_consumer_video_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tmedia_consumer_t* base = TMEDIA_CONSUMER(self);
    int ret = tmedia_consumer_init(base);
    if (ret) return ret;
    base->video.fps = 15;
    base->video.display.width = 176;
    base->video.display.height = 144;
    base->video.display.auto_resize = tsk_true;
    if ((self->jitterbuffer = tmedia_jitterbuffer_create(tmedia_video)))
        tmedia_jitterbuffer_init(self->jitterbuffer);
    if (!(self->mutex = tsk_mutex_create())) return -1;
    return 0;
}

int tdav_consumer_video_put(tdav_consumer_video_t* self, const void* data, tsk_size_t data_size,
                            const tsk_object_t* proto_hdr) {
    if (!self || !data || !proto_hdr || !self->jitterbuffer) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tsk_mutex_lock(self->mutex);
    int ret = 0;
    if (!self->jitterbuffer->opened) {
        // Opening waits for the first packet, so an fps set after init still counts. 15 fps gives
        // a frame duration of 66 ms; 0 falls back to 15, which also avoids a division by zero.
        const uint8_t fps = TMEDIA_CONSUMER(self)->video.fps ? TMEDIA_CONSUMER(self)->video.fps : 15;
        if ((ret = tmedia_jitterbuffer_open(self->jitterbuffer, 1000 / fps, 90000)) != 0) {
            TSK_DEBUG_ERROR("Failed to open jitterbuffer (%d)", ret);
            tsk_mutex_unlock(self->mutex);
            return ret;
        }
    }
    ret = tmedia_jitterbuffer_put(self->jitterbuffer, (void*)data, data_size, proto_hdr);
    tsk_mutex_unlock(self->mutex);
    return ret;
}

int tdav_consumer_video_deinit(tdav_consumer_video_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    int ret = tmedia_consumer_deinit(TMEDIA_CONSUMER(self));
    TSK_OBJECT_SAFE_FREE(self->jitterbuffer);
    if (self->mutex) tsk_mutex_destroy(&self->mutex);
    return ret;
}

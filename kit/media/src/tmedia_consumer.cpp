/*
 * Keeps a table of consumer plugins and forwards calls on a consumer object to the plugin behind
 * it. Creation selects by media type and gives the object a session id. Prepare and start run the
 * matching plugin callback and then record success in flags on the object, while stop clears the
 * started flag again. Consume, pause and set pass the plugin's result straight back.
 */
#include "kit/media/tmedia_consumer.h"

#include "kit/base/tsk_debug.h"
#include "kit/media/src/tmedia_plugin_table.h"
#include "kit/media/tmedia_defaults.h"
#include "kit/media/tmedia_session.h"

namespace {
tmedia_plugin_table<tmedia_consumer_plugin_def_t> g_consumers;

} // namespace

int tmedia_consumer_plugin_register(const tmedia_consumer_plugin_def_t* plugin) {
    TMEDIA_PLUGIN_TABLE_REGISTER(g_consumers, plugin);
}

int tmedia_consumer_plugin_unregister_by_type(tmedia_type_t type) {
    return g_consumers.remove_by_type(type);
}

tmedia_consumer_t* tmedia_consumer_create(tmedia_type_t type, uint64_t session_id) {
    tmedia_consumer_t* consumer = g_consumers.create<tmedia_consumer_t>(type);
    // A session_id of 0 means the caller has none, so a unique one is drawn; a nonzero id is kept
    // as given.
    if (consumer) consumer->session_id = session_id ? session_id : tmedia_session_get_unique_id();
    return consumer;
}

int tmedia_consumer_init(tmedia_consumer_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    self->video.in.chroma = tmedia_chroma_yuv420p;
    self->video.display.chroma = tmedia_chroma_yuv420p;
    self->audio.bits_per_sample = 16;
    self->audio.ptime = 20;
    self->audio.volume = tmedia_defaults_get_volume();
    return 0;
}

int tmedia_consumer_set(tmedia_consumer_t* self, const tmedia_param_t* param) {
    if (!param) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    return TMEDIA_PLUGIN_RUN(self, set, param);
}

int tmedia_consumer_prepare(tmedia_consumer_t* self, const tmedia_codec_t* codec) {
    int ret = TMEDIA_PLUGIN_RUN(self, prepare, codec);
    // The flag changes only on a zero result, so a failed prepare leaves it as it was and the
    // caller gets the error code.
    if (ret == 0) self->is_prepared = tsk_true;
    return ret;
}

int tmedia_consumer_start(tmedia_consumer_t* self) {
    int ret = TMEDIA_PLUGIN_RUN(self, start);
    if (ret == 0) self->is_started = tsk_true;
    return ret;
}

int tmedia_consumer_consume(tmedia_consumer_t* self, const void* buffer, tsk_size_t size,
                            const tsk_object_t* proto_hdr) {
    return TMEDIA_PLUGIN_RUN(self, consume, buffer, size, proto_hdr);
}

void* tmedia_consumer_picture_target(tmedia_consumer_t* self, tsk_size_t size) {
    // A null result covers both a plugin without this callback and a zero size. No error is
    // logged, so callers must be ready for null.
    if (!self || !self->plugin || !self->plugin->picture_target || !size) return nullptr;
    return self->plugin->picture_target(self, size);
}

int tmedia_consumer_pause(tmedia_consumer_t* self) {
    return TMEDIA_PLUGIN_RUN(self, pause);
}

int tmedia_consumer_stop(tmedia_consumer_t* self) {
    int ret = TMEDIA_PLUGIN_RUN(self, stop);
    // If the plugin fails to stop, is_started stays set and the object still counts as started.
    if (ret == 0) self->is_started = tsk_false;
    return ret;
}

int tmedia_consumer_deinit(tmedia_consumer_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    return 0;
}

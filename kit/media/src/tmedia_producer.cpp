/*
 * Keeps a registry of media producers and wraps the operations of the plugin behind each producer
 * object. After creation and default settings, the usual path is to install the callbacks, prepare
 * with a codec, start and later stop. The prepared and started flags are updated when the plugin
 * reports success, but these wrappers do not check them, so keeping the order is up to the caller.
 */
#include "kit/media/tmedia_producer.h"

#include "kit/base/tsk_debug.h"
#include "kit/media/src/tmedia_plugin_table.h"
#include "kit/media/tmedia_defaults.h"
#include "kit/media/tmedia_session.h"

namespace {
tmedia_plugin_table<tmedia_producer_plugin_def_t> g_producers;

} // namespace

// Several producers of one type may be registered, and creation takes the earliest that can be
// built. With two video producers, the second is normally used only once the first is
// unregistered.
int tmedia_producer_plugin_register(const tmedia_producer_plugin_def_t* plugin) {
    TMEDIA_PLUGIN_TABLE_REGISTER(g_producers, plugin);
}

int tmedia_producer_plugin_unregister_by_type(tmedia_type_t type) {
    return g_producers.remove_by_type(type);
}

tmedia_producer_t* tmedia_producer_create(tmedia_type_t type, uint64_t session_id) {
    tmedia_producer_t* producer = g_producers.create<tmedia_producer_t>(type);
    // A session id of 0 means the caller has none, and a unique one is generated.
    if (producer) producer->session_id = session_id ? session_id : tmedia_session_get_unique_id();
    return producer;
}

int tmedia_producer_init(tmedia_producer_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // Starting values for the producer: 8000 Hz with 2 channels of 16 bits makes 32000 bytes per
    // second.
    self->video.chroma = tmedia_chroma_yuv420p;
    self->audio.bits_per_sample = 16;
    self->audio.channels = 2;
    self->audio.rate = 8000;
    self->audio.volume = tmedia_defaults_get_volume();
    return 0;
}

int tmedia_producer_set_enc_callback(tmedia_producer_t* self, tmedia_producer_enc_cb_f callback,
                                     const void* callback_data) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // Callback and data pointer are stored as given, so the data must stay valid as long as the
    // callback may run. Passing null removes the callback.
    self->enc_cb.callback = callback;
    self->enc_cb.callback_data = callback_data;
    return 0;
}

int tmedia_producer_set_raw_callback(tmedia_producer_t* self, tmedia_producer_raw_cb_f callback,
                                     const void* callback_data) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    self->raw_cb.callback = callback;
    self->raw_cb.callback_data = callback_data;
    return 0;
}

int tmedia_producer_set(tmedia_producer_t* self, const tmedia_param_t* param) {
    // Checked here because the macro tests only the object, its plugin and the operation.
    if (!param) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    return TMEDIA_PLUGIN_RUN(self, set, param);
}

int tmedia_producer_prepare(tmedia_producer_t* self, const tmedia_codec_t* codec) {
    int ret = TMEDIA_PLUGIN_RUN(self, prepare, codec);
    // A failed prepare leaves the flag as it was.
    if (ret == 0) self->is_prepared = tsk_true;
    return ret;
}

int tmedia_producer_start(tmedia_producer_t* self) {
    int ret = TMEDIA_PLUGIN_RUN(self, start);
    if (ret == 0) self->is_started = tsk_true;
    return ret;
}

int tmedia_producer_pause(tmedia_producer_t* self) {
    // Pausing leaves is_started untouched, so a paused producer still counts as started.
    return TMEDIA_PLUGIN_RUN(self, pause);
}

int tmedia_producer_stop(tmedia_producer_t* self) {
    int ret = TMEDIA_PLUGIN_RUN(self, stop);
    // When the plugin fails to stop, the producer goes on counting as started.
    if (ret == 0) self->is_started = tsk_false;
    return ret;
}

int tmedia_producer_deinit(tmedia_producer_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    return 0;
}

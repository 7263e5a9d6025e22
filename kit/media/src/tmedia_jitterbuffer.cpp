/*
 * Keeps a registry of jitter buffer plugins and forwards calls on a buffer to the plugin it was
 * created from. A buffer is created by media type and then opened; tick, put and get are refused
 * until the plugin's open has succeeded, while set needs no open buffer. The opened flag on the
 * object carries this state, and a close that fails in the plugin leaves it set.
 */
#include "kit/media/tmedia_jitterbuffer.h"

#include "kit/base/tsk_debug.h"
#include "kit/media/src/tmedia_plugin_table.h"

namespace {
tmedia_plugin_table<tmedia_jitterbuffer_plugin_def_t> g_jitterbuffers;

// Callers work out has_op before this function runs, so their expression must itself check self
// and plugin before reading the operation pointer.
bool usable(const tmedia_jitterbuffer_t* self, bool has_op) {
    if (!self || !self->plugin || !has_op) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return false;
    }
    return true;
}
} // namespace

int tmedia_jitterbuffer_plugin_register(const tmedia_jitterbuffer_plugin_def_t* plugin) {
    // One buffer per media type: a new one displaces the first registered of its type.
    for (const tmedia_jitterbuffer_plugin_def_t* slot : g_jitterbuffers.slots) {
        // Slots have no gaps, so the first empty one ends the search. A null plugin also leaves
        // the loop and gets its -1 from the macro below.
        if (!slot || !plugin) break;
        if (slot != plugin && slot->type == plugin->type) {
            // Removal shifts the later slots down under the running loop, hence the break. With an
            // audio and then a video plugin registered, a new audio one drops the first, moves
            // video to slot 0 and lands in slot 1.
            g_jitterbuffers.remove(slot);
            break;
        }
    }
    TMEDIA_PLUGIN_TABLE_REGISTER(g_jitterbuffers, plugin);
}

int tmedia_jitterbuffer_plugin_unregister_by_type(tmedia_type_t type) {
    return g_jitterbuffers.remove_by_type(type);
}

tmedia_jitterbuffer_t* tmedia_jitterbuffer_create(tmedia_type_t type) {
    return g_jitterbuffers.create<tmedia_jitterbuffer_t>(type);
}

int tmedia_jitterbuffer_init(tmedia_jitterbuffer_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    return 0;
}

int tmedia_jitterbuffer_set(tmedia_jitterbuffer_t* self, const tmedia_param_t* param) {
    if (!usable(self, self && self->plugin && self->plugin->set) || !param) return -1;
    return self->plugin->set(self, param);
}

int tmedia_jitterbuffer_open(tmedia_jitterbuffer_t* self, uint32_t frame_duration, uint32_t rate) {
    if (!usable(self, self && self->plugin && self->plugin->open)) return -1;
    TSK_DEBUG_INFO("Opening [%s] jitterbufferr: %u/%u", self->plugin->desc, rate, frame_duration);
    // A second open succeeds without reaching the plugin, so its duration and rate have no effect.
    if (self->opened) {
        TSK_DEBUG_WARN("JitterBuffer already opened");
        return 0;
    }
    int ret = self->plugin->open(self, frame_duration, rate);
    if (ret) {
        TSK_DEBUG_ERROR("Failed to open [%s] jitterbufferr", self->plugin->desc);
        return ret;
    }
    // Set only after the plugin succeeded, so a failed open can be tried again.
    self->opened = tsk_true;
    return 0;
}

int tmedia_jitterbuffer_tick(tmedia_jitterbuffer_t* self) {
    if (!usable(self, self && self->plugin && self->plugin->tick)) return -1;
    if (!self->opened) {
        TSK_DEBUG_ERROR("JitterBuffer not opened");
        return -1;
    }
    return self->plugin->tick(self);
}

int tmedia_jitterbuffer_put(tmedia_jitterbuffer_t* self, void* data, tsk_size_t data_size,
                            const tsk_object_t* proto_hdr) {
    if (!usable(self, self && self->plugin && self->plugin->put)) return -1;
    if (!self->opened) {
        TSK_DEBUG_ERROR("JitterBuffer not opened");
        return -1;
    }
    return self->plugin->put(self, data, data_size, proto_hdr);
}

// Refusals come back as 0, because the result is a size and not an error code.
tsk_size_t tmedia_jitterbuffer_get(tmedia_jitterbuffer_t* self, void* out_data, tsk_size_t out_size) {
    if (!usable(self, self && self->plugin && self->plugin->get)) return 0;
    if (!self->opened) {
        TSK_DEBUG_ERROR("JitterBuffer not opened");
        return 0;
    }
    return self->plugin->get(self, out_data, out_size);
}

int tmedia_jitterbuffer_reset(tmedia_jitterbuffer_t* self) {
    if (!usable(self, self && self->plugin && self->plugin->reset)) return -1;
    // Resetting a buffer that is not open counts as success without a plugin call, where tick and
    // put return -1.
    return self->opened ? self->plugin->reset(self) : 0;
}

int tmedia_jitterbuffer_close(tmedia_jitterbuffer_t* self) {
    TMEDIA_PLUGIN_CLOSE_BODY(self, "Failed to close [%s] jitterbufferr", "JitterBuffer not opened");
}

int tmedia_jitterbuffer_deinit(tmedia_jitterbuffer_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // The check avoids the warning that close logs for a buffer that is not open.
    if (self->opened) tmedia_jitterbuffer_close(self);
    return 0;
}

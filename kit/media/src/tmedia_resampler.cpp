/*
 * Puts a common interface with state checks over one pluggable resampler. Registration stores a
 * plugin in a one-slot table, create makes an object from that table, and open, process and close
 * hand the work to the object's own plugin. The opened flag ties the calls together: process
 * refuses to run before a successful open, and deinit closes what is still open.
 */
#include "kit/media/tmedia_resampler.h"

#include "kit/base/tsk_debug.h"
#include "kit/media/src/tmedia_plugin_table.h"

namespace {
tmedia_plugin_table<tmedia_resampler_plugin_def_t, 1> g_resamplers;
} // namespace

int tmedia_resampler_plugin_register(const tmedia_resampler_plugin_def_t* plugin) {
    if (!plugin) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // The table has a single slot, so a later registration takes the place of the earlier one.
    g_resamplers.replace(plugin);
    TSK_DEBUG_INFO("resampler %s registered", plugin->desc ? plugin->desc : "");
    return 0;
}

int tmedia_resampler_plugin_unregister(const tmedia_resampler_plugin_def_t*) {
    g_resamplers.replace(nullptr);
    return 0;
}

tmedia_resampler_t* tmedia_resampler_create() {
    return g_resamplers.create_first<tmedia_resampler_t>();
}

int tmedia_resampler_init(tmedia_resampler_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    return 0;
}

int tmedia_resampler_open(tmedia_resampler_t* self, uint32_t in_freq, uint32_t out_freq,
                          uint32_t frame_duration, uint32_t channels, uint32_t quality) {
    if (!self || !self->plugin || !self->plugin->open) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // A second open returns 0 without reaching the plugin, so its rates and quality are ignored.
    if (self->opened) {
        TSK_DEBUG_WARN("Resampler already opened");
        return 0;
    }
    TSK_DEBUG_INFO("Open resampler from %u to %u with duration %u", in_freq, out_freq, frame_duration);
    int ret = self->plugin->open(self, in_freq, out_freq, frame_duration, channels, quality);
    if (ret) {
        TSK_DEBUG_ERROR("Failed to open [%s] resamplerr", self->plugin->desc);
        return ret;
    }
    // Set only after the plugin succeeded, so a failed open can be tried again.
    self->opened = tsk_true;
    return 0;
}

// Returns the plugin's own result; 0 also stands for every error caught here.
tsk_size_t tmedia_resampler_process(tmedia_resampler_t* self, const uint16_t* in_data, tsk_size_t in_size,
                                    uint16_t* out_data, tsk_size_t out_size) {
    if (!self || !self->plugin || !self->plugin->process || !in_data || !in_size || !out_data) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    if (!self->opened) {
        TSK_DEBUG_ERROR("Resampler not opened");
        return 0;
    }
    return self->plugin->process(self, in_data, in_size, out_data, out_size);
}

int tmedia_resampler_close(tmedia_resampler_t* self) {
    TMEDIA_PLUGIN_CLOSE_BODY(self, "Failed to close [%s] resamplerr", "Resampler not opened");
}

int tmedia_resampler_deinit(tmedia_resampler_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (self->opened) tmedia_resampler_close(self);
    return 0;
}

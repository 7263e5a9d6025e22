/*
 * Runs audio frames through a single registered denoiser plugin. An object is created from that
 * plugin, filled with the current defaults by init, and must be opened before frames are
 * processed. Open also sizes the record_frame buffer, which the object owns until deinit. Most
 * plugin callbacks are optional, and a missing one counts as success.
 */
#include "kit/media/tmedia_denoise.h"

#include "kit/base/tsk_debug.h"
#include "kit/media/src/tmedia_plugin_table.h"
#include "kit/media/tmedia_defaults.h"

namespace {
// With one slot, at most one denoiser is registered at a time.
tmedia_plugin_table<tmedia_denoise_plugin_def_t, 1> g_denoisers;
} // namespace

int tmedia_denoise_plugin_register(const tmedia_denoise_plugin_def_t* plugin) {
    if (!plugin) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // A new registration takes the place of the previous plugin, so the last one wins.
    g_denoisers.replace(plugin);
    return 0;
}

int tmedia_denoise_plugin_unregister(const tmedia_denoise_plugin_def_t*) {
    // The argument is ignored: the slot is emptied whichever plugin is passed.
    g_denoisers.replace(nullptr);
    return 0;
}

tmedia_denoise_t* tmedia_denoise_create() {
    return g_denoisers.create_first<tmedia_denoise_t>();
}

int tmedia_denoise_init(tmedia_denoise_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    self->echo_tail = tmedia_defaults_get_echo_tail();
    self->echo_skew = tmedia_defaults_get_echo_skew();
    self->echo_supp_enabled = tmedia_defaults_get_echo_supp_enabled();
    self->agc_enabled = tmedia_defaults_get_agc_enabled();
    self->agc_level = tmedia_defaults_get_agc_level();
    self->vad_enabled = tmedia_defaults_get_vad_enabled();
    self->noise_supp_enabled = tmedia_defaults_get_noise_supp_enabled();
    self->noise_supp_level = tmedia_defaults_get_noise_supp_level();
    return 0;
}

int tmedia_denoise_set(tmedia_denoise_t* self, const tmedia_param_t* param) {
    if (!self || !self->plugin || !param) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    return self->plugin->set ? self->plugin->set(self, param) : 0;
}

int tmedia_denoise_open(tmedia_denoise_t* self, uint32_t frame_size, uint32_t sampling_rate) {
    if (!self || !self->plugin) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // A second open succeeds without doing anything, so its frame_size and sampling_rate are
    // ignored. Close first to change them.
    if (self->opened) {
        TSK_DEBUG_WARN("Denoiser already opened");
        return 0;
    }
    if (self->plugin->open) {
        // The buffer is created only if none exists yet. One left by an earlier open is resized
        // and reused.
        if (!self->record_frame && !(self->record_frame = tsk_buffer_create_null())) {
            TSK_DEBUG_ERROR("Failed to realloc the buffer");
            return -2;
        }
        // frame_size counts 16-bit samples, not bytes: 160 samples need 320 bytes.
        int ret = tsk_buffer_realloc(self->record_frame, (tsk_size_t)frame_size * sizeof(int16_t));
        if (ret) {
            TSK_DEBUG_ERROR("Failed to realloc the buffer");
            return ret;
        }
        // On failure opened stays false, so the caller may try again. The buffer is kept for that
        // attempt or released by deinit.
        if ((ret = self->plugin->open(self, frame_size, sampling_rate))) {
            TSK_DEBUG_ERROR("Failed to open [%s] denoiser", self->plugin->desc);
            return ret;
        }
    }
    // A plugin without an open callback also ends up here, because check_open tests this flag and
    // not the callback.
    self->opened = tsk_true;
    return 0;
}

namespace {
// 0 to go on; otherwise the result the caller returns.
int check_open(const tmedia_denoise_t* self) {
    if (!self || !self->plugin) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (!self->opened) {
        TSK_DEBUG_ERROR("Denoiser not opened");
        return -2;
    }
    return 0;
}
} // namespace

int tmedia_denoise_echo_playback(tmedia_denoise_t* self, const void* echo_frame) {
    if (int ret = check_open(self)) return ret;
    return self->plugin->echo_playback ? self->plugin->echo_playback(self, echo_frame) : 0;
}

int tmedia_denoise_process_record(tmedia_denoise_t* self, void* audio_frame, tsk_bool_t* silence_or_noise) {
    // This test comes before check_open, so a null flag pointer returns -1 even when the denoiser
    // is not open.
    if (!silence_or_noise) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (int ret = check_open(self)) return ret;
    // Without a callback the frame is left unchanged, but the output flag must still be written so
    // that the caller does not read an unset value.
    if (!self->plugin->process_record) {
        *silence_or_noise = tsk_false;
        return 0;
    }
    return self->plugin->process_record(self, audio_frame, silence_or_noise);
}

int tmedia_denoise_process_playback(tmedia_denoise_t* self, void* audio_frame) {
    if (int ret = check_open(self)) return ret;
    return self->plugin->process_playback ? self->plugin->process_playback(self, audio_frame) : 0;
}

int tmedia_denoise_close(tmedia_denoise_t* self) {
    TMEDIA_PLUGIN_CLOSE_BODY(self, "Failed to close [%s] denoiser", "Denoiser not opened");
}

int tmedia_denoise_deinit(tmedia_denoise_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // Closing comes before the buffer is released, so the plugin still has record_frame while it
    // shuts down. The result of the close is ignored and the buffer is released regardless.
    if (self->opened) tmedia_denoise_close(self);
    TSK_OBJECT_SAFE_FREE(self->record_frame);
    return 0;
}

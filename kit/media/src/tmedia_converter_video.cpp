/*
 * Builds video converters from a table of plugins and forwards frames to the chosen one. Creation
 * tries the plugins in table order and returns the first converter whose init succeeds, with its
 * sizes and chromas filled in. Processing then goes through the plugin pointer stored at creation.
 */
#include "kit/media/tmedia_converter_video.h"

#include "kit/base/tsk_debug.h"
#include "kit/media/src/tmedia_plugin_table.h"

namespace {
tmedia_plugin_table<tmedia_converter_video_plugin_def_t> g_converters;
} // namespace

int tmedia_converter_video_plugin_register(const tmedia_converter_video_plugin_def_t* plugin) {
    TMEDIA_PLUGIN_TABLE_REGISTER(g_converters, plugin);
}

int tmedia_converter_video_plugin_unregister(const tmedia_converter_video_plugin_def_t* plugin) {
    return g_converters.remove(plugin);
}

tmedia_converter_video_t* tmedia_converter_video_create(tsk_size_t src_width, tsk_size_t src_height,
                                                        tmedia_chroma_t src_chroma, tsk_size_t dst_width,
                                                        tsk_size_t dst_height, tmedia_chroma_t dst_chroma) {
    for (const tmedia_converter_video_plugin_def_t* plugin : g_converters.slots) {
        // The first empty slot ends the search, so a plugin stored behind a gap would not be
        // reached.
        if (!plugin) break;
        if (!plugin->objdef) continue;
        tmedia_converter_video_t* converter = (tmedia_converter_video_t*)tsk_object_new(plugin->objdef);
        if (!converter) continue;
        converter->scale_rotated_frames = tsk_true;
        // The plugin pointer and scale_rotated_frames are set before init runs, so an init
        // callback can already read or change them.
        converter->plugin = plugin;
        if (!plugin->init || plugin->init(converter, src_width, src_height, src_chroma, dst_width, dst_height,
                                          dst_chroma) == 0) {
            // A zero dimension is taken from the other side: source 0x0 with destination 640x480
            // records 640x480 for both. The init callback above has already received the raw
            // values, zeros included.
            converter->srcWidth = src_width ? src_width : dst_width;
            converter->srcHeight = src_height ? src_height : dst_height;
            converter->dstWidth = dst_width ? dst_width : src_width;
            converter->dstHeight = dst_height ? dst_height : src_height;
            converter->srcChroma = src_chroma;
            converter->dstChroma = dst_chroma;
            return converter;
        }
        TSK_DEBUG_ERROR("Failed to initialized the video converter");
        // The rejected object must be released here, because the next pass creates a new one from
        // the next plugin.
        TSK_OBJECT_SAFE_FREE(converter);
    }
    return nullptr;
}

tsk_size_t tmedia_converter_video_process(tmedia_converter_video_t* self, const void* buffer,
                                          tsk_size_t buffer_size, void** output,
                                          tsk_size_t* output_max_size) {
    if (!self || !self->plugin || !self->plugin->process) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    return self->plugin->process(self, buffer, buffer_size, output, output_max_size);
}

// Video converters (scale, rotate, change chroma): 15-slot registry; creation takes the first
// registered converter whose init accepts the formats.
#pragma once

#include "kit/base/tsk_object.h"
#include "kit/media/tmedia_common.h"

// Turns raw pictures of one size and chroma into another through interchangeable plugins. A plugin
// has to be registered before creation, which searches the registry and hands back a converter
// bound to one source and one destination format. Frames then go through the process call, which
// dispatches to the definition kept in the object.
#define TMEDIA_CONVERTER_VIDEO_MAX_PLUGINS 0x0F

struct tmedia_converter_video_s;

typedef struct tmedia_converter_video_plugin_def_s {
    const tsk_object_def_t* objdef;
    // A refusal here moves creation on to the next registered converter, so registration order
    // ranks plugins that accept the same formats.
    int (*init)(struct tmedia_converter_video_s*, tsk_size_t src_width, tsk_size_t src_height,
                tmedia_chroma_t src_chroma, tsk_size_t dst_width, tsk_size_t dst_height,
                tmedia_chroma_t dst_chroma);
    // Buffer and capacity are both passed by address so that one allocation can be grown and
    // reused from frame to frame.
    tsk_size_t (*process)(struct tmedia_converter_video_s*, const void* buffer, tsk_size_t buffer_size,
                          void** output, tsk_size_t* output_max_size);
} tmedia_converter_video_plugin_def_t;

typedef struct tmedia_converter_video_s {
    TSK_DECLARE_OBJECT;
    tsk_size_t srcWidth;
    tsk_size_t srcHeight;
    tsk_size_t dstWidth;
    tsk_size_t dstHeight;
    tmedia_chroma_t srcChroma;
    tmedia_chroma_t dstChroma;
    // Clockwise, in quarter turns, as video codecs count it; at 90 a 640 x 480 picture becomes 480
    // x 640.
    int rotation; // degrees
    tsk_bool_t flip;
    tsk_bool_t scale_rotated_frames;
    const tmedia_converter_video_plugin_def_t* plugin;
} tmedia_converter_video_t;
// Must be the first member of a plugin's struct, because TMEDIA_CONVERTER_VIDEO is an unchecked
// cast.
#define TMEDIA_DECLARE_CONVERTER_VIDEO tmedia_converter_video_t __converter__
#define TMEDIA_CONVERTER_VIDEO(self) ((tmedia_converter_video_t*)(self))

int tmedia_converter_video_plugin_register(const tmedia_converter_video_plugin_def_t* plugin);
int tmedia_converter_video_plugin_unregister(const tmedia_converter_video_plugin_def_t* plugin);
tmedia_converter_video_t* tmedia_converter_video_create(tsk_size_t src_width, tsk_size_t src_height,
                                                        tmedia_chroma_t src_chroma, tsk_size_t dst_width,
                                                        tsk_size_t dst_height, tmedia_chroma_t dst_chroma);
// The plugin's process; 0 bytes when the converter or its operation is missing.
tsk_size_t tmedia_converter_video_process(tmedia_converter_video_t* self, const void* buffer,
                                          tsk_size_t buffer_size, void** output, tsk_size_t* output_max_size);

// The audio resampler: one registered plugin at a time.
#pragma once

#include "kit/base/tsk_object.h"

struct tmedia_resampler_s;

// Has no media type field, unlike the other plugin tables, because a single resampler serves the
// whole process.
typedef struct tmedia_resampler_plugin_def_s {
    const tsk_object_def_t* objdef;
    const char* desc;
    int (*open)(struct tmedia_resampler_s*, uint32_t in_freq, uint32_t out_freq, uint32_t frame_duration,
                uint32_t channels, uint32_t quality);
    // Both buffers hold 16-bit samples. The unsigned result has no room for a negative error code,
    // so callers cannot test it as they test open and close.
    tsk_size_t (*process)(struct tmedia_resampler_s*, const uint16_t* in_data, tsk_size_t in_size,
                          uint16_t* out_data, tsk_size_t out_size);
    int (*close)(struct tmedia_resampler_s*);
} tmedia_resampler_plugin_def_t;

typedef struct tmedia_resampler_s {
    TSK_DECLARE_OBJECT;
    tsk_bool_t opened;
    const tmedia_resampler_plugin_def_t* plugin;
} tmedia_resampler_t;
// Has to come first in a concrete resampler, since TMEDIA_RESAMPLER casts the pointer without
// moving it.
#define TMEDIA_DECLARE_RESAMPLER tmedia_resampler_t __resampler__
#define TMEDIA_RESAMPLER(self) ((tmedia_resampler_t*)(self))

int tmedia_resampler_plugin_register(const tmedia_resampler_plugin_def_t* plugin);
// Takes the definition itself, as there is no type by which the registered plugin could be looked
// up.
int tmedia_resampler_plugin_unregister(const tmedia_resampler_plugin_def_t* plugin);
tmedia_resampler_t* tmedia_resampler_create();

int tmedia_resampler_init(tmedia_resampler_t* self);
int tmedia_resampler_open(tmedia_resampler_t* self, uint32_t in_freq, uint32_t out_freq,
                          uint32_t frame_duration, uint32_t channels, uint32_t quality);
tsk_size_t tmedia_resampler_process(tmedia_resampler_t* self, const uint16_t* in_data, tsk_size_t in_size,
                                    uint16_t* out_data, tsk_size_t out_size);
int tmedia_resampler_close(tmedia_resampler_t* self);
int tmedia_resampler_deinit(tmedia_resampler_t* self);

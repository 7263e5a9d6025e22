// Audio jitter buffers: at most one plugin per media type stays registered (15 slots).
#pragma once

#include "kit/base/tsk_object.h"
#include "kit/media/tmedia_common.h"
#include "kit/media/tmedia_params.h"

// 0x0F is decimal 15, the slot count; raising it lets more media types have a plugin at once.
#define TMEDIA_JITTER_BUFFER_MAX_PLUGINS 0x0F

struct tmedia_jitterbuffer_s;

// The function table through which a concrete buffer is driven. Each function receives the base
// object and casts it back to its own structure, so objdef must describe an object that begins
// with that base.
typedef struct tmedia_jitterbuffer_plugin_def_s {
    const tsk_object_def_t* objdef;
    tmedia_type_t type;
    const char* desc;
    int (*set)(struct tmedia_jitterbuffer_s*, const tmedia_param_t*);
    int (*open)(struct tmedia_jitterbuffer_s*, uint32_t frame_duration, uint32_t rate);
    int (*tick)(struct tmedia_jitterbuffer_s*);
    int (*put)(struct tmedia_jitterbuffer_s*, void* data, tsk_size_t data_size,
               const tsk_object_t* proto_hdr);
    // The result is an unsigned size, so unlike the int functions around it this one cannot report
    // an error as a negative value.
    tsk_size_t (*get)(struct tmedia_jitterbuffer_s*, void* out_data, tsk_size_t out_size);
    int (*reset)(struct tmedia_jitterbuffer_s*);
    int (*close)(struct tmedia_jitterbuffer_s*);
} tmedia_jitterbuffer_plugin_def_t;

typedef struct tmedia_jitterbuffer_s {
    TSK_DECLARE_OBJECT;
    tsk_bool_t opened;
    const tmedia_jitterbuffer_plugin_def_t* plugin;
} tmedia_jitterbuffer_t;
// Goes first in a concrete buffer's structure. TMEDIA_JITTER_BUFFER is a plain cast that adjusts
// no address, so with the base at any other offset it would read the wrong fields.
#define TMEDIA_DECLARE_JITTER_BUFFER tmedia_jitterbuffer_t __jitterbuffer__
#define TMEDIA_JITTER_BUFFER(self) ((tmedia_jitterbuffer_t*)(self))

int tmedia_jitterbuffer_plugin_register(const tmedia_jitterbuffer_plugin_def_t* plugin);
int tmedia_jitterbuffer_plugin_unregister_by_type(tmedia_type_t type);
tmedia_jitterbuffer_t* tmedia_jitterbuffer_create(tmedia_type_t type);

int tmedia_jitterbuffer_init(tmedia_jitterbuffer_t* self);
int tmedia_jitterbuffer_set(tmedia_jitterbuffer_t* self, const tmedia_param_t* param);
int tmedia_jitterbuffer_open(tmedia_jitterbuffer_t* self, uint32_t frame_duration, uint32_t rate);
int tmedia_jitterbuffer_tick(tmedia_jitterbuffer_t* self);
int tmedia_jitterbuffer_put(tmedia_jitterbuffer_t* self, void* data, tsk_size_t data_size,
                            const tsk_object_t* proto_hdr);
tsk_size_t tmedia_jitterbuffer_get(tmedia_jitterbuffer_t* self, void* out_data, tsk_size_t out_size);
int tmedia_jitterbuffer_reset(tmedia_jitterbuffer_t* self);
int tmedia_jitterbuffer_close(tmedia_jitterbuffer_t* self);
int tmedia_jitterbuffer_deinit(tmedia_jitterbuffer_t* self);

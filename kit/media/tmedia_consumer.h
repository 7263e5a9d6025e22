// Consumers: play received media (a sound device, a video view). A base object plus a plugin
// definition registered in a 15-slot registry.
#pragma once

#include "kit/base/tsk_object.h"
#include "kit/media/tmedia_codec.h"
#include "kit/media/tmedia_common.h"
#include "kit/media/tmedia_params.h"

#define TMEDIA_CONSUMER_MAX_PLUGINS 0x0F

struct tmedia_consumer_s;

typedef struct tmedia_consumer_plugin_def_s {
    const tsk_object_def_t* objdef;
    tmedia_type_t type;
    const char* desc;
    int (*set)(struct tmedia_consumer_s*, const tmedia_param_t*);
    int (*prepare)(struct tmedia_consumer_s*, const tmedia_codec_t*);
    int (*start)(struct tmedia_consumer_s*);
    int (*consume)(struct tmedia_consumer_s*, const void* buffer, tsk_size_t size,
                   const tsk_object_t* proto_hdr);
    int (*pause)(struct tmedia_consumer_s*);
    int (*stop)(struct tmedia_consumer_s*);
    // Optional (video): `size` bytes where the next picture, of the display's size and chroma, may be
    // written before consume() is called with that memory, so it is not copied again; null for none.
    void* (*picture_target)(struct tmedia_consumer_s*, tsk_size_t size);
} tmedia_consumer_plugin_def_t;

typedef struct tmedia_consumer_s {
    TSK_DECLARE_OBJECT;
    struct {
        uint8_t fps;
        struct {
            tmedia_chroma_t chroma;
            tsk_size_t width;
            tsk_size_t height;
        } in;
        struct {
            tmedia_chroma_t chroma;
            tsk_size_t width;
            tsk_size_t height;
            tsk_bool_t auto_resize;
        } display;
    } video;
    struct {
        uint8_t bits_per_sample;
        uint8_t ptime;
        uint8_t gain;
        uint8_t channels;
        uint32_t rate;
        uint32_t out_rate; // 0: play at `rate`
        int32_t volume;
    } audio;
    tsk_bool_t is_started;
    tsk_bool_t is_prepared;
    uint64_t session_id;
    const tmedia_consumer_plugin_def_t* plugin;
} tmedia_consumer_t;
#define TMEDIA_DECLARE_CONSUMER tmedia_consumer_t __consumer__
#define TMEDIA_CONSUMER(self) ((tmedia_consumer_t*)(self))

int tmedia_consumer_plugin_register(const tmedia_consumer_plugin_def_t* plugin);
int tmedia_consumer_plugin_unregister_by_type(tmedia_type_t type);
tmedia_consumer_t* tmedia_consumer_create(tmedia_type_t type, uint64_t session_id);

int tmedia_consumer_init(tmedia_consumer_t* self);
int tmedia_consumer_set(tmedia_consumer_t* self, const tmedia_param_t* param);
int tmedia_consumer_prepare(tmedia_consumer_t* self, const tmedia_codec_t* codec);
int tmedia_consumer_start(tmedia_consumer_t* self);
int tmedia_consumer_consume(tmedia_consumer_t* self, const void* buffer, tsk_size_t size,
                            const tsk_object_t* proto_hdr);
// The plugin's picture_target, or null when it has none.
void* tmedia_consumer_picture_target(tmedia_consumer_t* self, tsk_size_t size);
int tmedia_consumer_pause(tmedia_consumer_t* self);
int tmedia_consumer_stop(tmedia_consumer_t* self);
int tmedia_consumer_deinit(tmedia_consumer_t* self);

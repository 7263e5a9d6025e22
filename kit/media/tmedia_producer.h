// Producers: capture media to send (a microphone, a camera, the call layer's proxy producer). A base
// object plus a plugin definition registered in a 15-slot registry.
#pragma once

#include "kit/base/tsk_object.h"
#include "kit/media/tmedia_codec.h"
#include "kit/media/tmedia_common.h"
#include "kit/media/tmedia_params.h"

#define TMEDIA_PRODUCER_MAX_PLUGINS 0x0F

struct tmedia_producer_s;

// Hands produced data to the session: encoded payloads or raw frames.
typedef int (*tmedia_producer_enc_cb_f)(const void* callback_data, const void* buffer, tsk_size_t size);
// Unlike the encoded form, a raw frame also carries its duration and a marker flag, since no
// encoded payload exists yet to hold such timing.
typedef int (*tmedia_producer_raw_cb_f)(const void* callback_data, const void* buffer, tsk_size_t size,
                                        uint32_t duration, tsk_bool_t marker);

// The function table of one concrete producer. objdef describes the object to allocate, type is
// the media it captures, and the functions take the base object, which the implementation casts
// back to its own structure.
typedef struct tmedia_producer_plugin_def_s {
    const tsk_object_def_t* objdef;
    tmedia_type_t type;
    const char* desc;
    int (*set)(struct tmedia_producer_s*, const tmedia_param_t*);
    // The codec is const here: a producer can read the negotiated format from it and copy what it
    // needs into its own video or audio fields.
    int (*prepare)(struct tmedia_producer_s*, const tmedia_codec_t*);
    int (*start)(struct tmedia_producer_s*);
    int (*pause)(struct tmedia_producer_s*);
    int (*stop)(struct tmedia_producer_s*);
} tmedia_producer_plugin_def_t;

// The base part of every producer. It holds the capture format, the plugin that implements it, the
// life-cycle flags and the two ways out for produced data.
typedef struct tmedia_producer_s {
    TSK_DECLARE_OBJECT;
    struct {
        tmedia_chroma_t chroma;
        int fps;
        tsk_size_t width;
        tsk_size_t height;
        int rotation;
        tsk_bool_t mirror;
    } video;
    struct {
        uint8_t bits_per_sample;
        uint8_t channels;
        uint32_t rate;
        // Eight bits wide, so a packet time above 255 does not fit: 300 would be stored as 44.
        uint8_t ptime;
        uint8_t gain;
        int32_t volume;
    } audio;
    const tmedia_producer_plugin_def_t* plugin;
    tsk_bool_t is_prepared;
    tsk_bool_t is_started;
    uint64_t session_id;
    // The callback and its data form a pair: callback_data is handed back as the first argument,
    // so replacing one without the other gives a function the wrong context.
    struct {
        tmedia_producer_enc_cb_f callback;
        const void* callback_data;
    } enc_cb;
    struct {
        tmedia_producer_raw_cb_f callback;
        const void* callback_data;
    } raw_cb;
} tmedia_producer_t;
// Must be the first member of a concrete producer, because TMEDIA_PRODUCER only reinterprets the
// pointer.
#define TMEDIA_DECLARE_PRODUCER tmedia_producer_t __producer__
#define TMEDIA_PRODUCER(self) ((tmedia_producer_t*)(self))

int tmedia_producer_plugin_register(const tmedia_producer_plugin_def_t* plugin);
// Removal goes by media type and not by definition, so the caller needs no pointer to the plugin.
int tmedia_producer_plugin_unregister_by_type(tmedia_type_t type);
tmedia_producer_t* tmedia_producer_create(tmedia_type_t type, uint64_t session_id);

int tmedia_producer_init(tmedia_producer_t* self);
int tmedia_producer_set_enc_callback(tmedia_producer_t* self, tmedia_producer_enc_cb_f callback,
                                     const void* callback_data);
int tmedia_producer_set_raw_callback(tmedia_producer_t* self, tmedia_producer_raw_cb_f callback,
                                     const void* callback_data);
int tmedia_producer_set(tmedia_producer_t* self, const tmedia_param_t* param);
int tmedia_producer_prepare(tmedia_producer_t* self, const tmedia_codec_t* codec);
int tmedia_producer_start(tmedia_producer_t* self);
int tmedia_producer_pause(tmedia_producer_t* self);
int tmedia_producer_stop(tmedia_producer_t* self);
int tmedia_producer_deinit(tmedia_producer_t* self);

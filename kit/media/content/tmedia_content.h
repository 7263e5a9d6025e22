// Message content plugins: a registry from a MIME content type to a plugin that parses a body of that
// type into an object and serialises it back. Pass-through plugin for plain bodies, CPIM (RFC 3862).
#pragma once

#include "kit/base/tsk_buffer.h"
#include "kit/base/tsk_list.h"
#include "kit/base/tsk_object.h"
#include "kit/base/tsk_params.h"

#define TMEDIA_CONTENT_MAX_PLUGINS 0x0F

struct tmedia_content_s;

typedef struct tmedia_content_plugin_def_s {
    const tsk_object_def_t* objdef;
    const char* type;
    int (*parse)(struct tmedia_content_s*, const void* data, tsk_size_t size);
    tsk_buffer_t* (*get_data)(struct tmedia_content_s*); // new reference
} tmedia_content_plugin_def_t;

typedef struct tmedia_content_s {
    TSK_DECLARE_OBJECT;
    char* type;
    const tmedia_content_plugin_def_t* plugin;
} tmedia_content_t;
#define TMEDIA_DECLARE_CONTENT tmedia_content_t __content__
#define TMEDIA_CONTENT(self) ((tmedia_content_t*)(self))

// Pass-through body ("text/html", "text/plain", "application/octet-stream").
typedef struct tmedia_content_dummy_s {
    TMEDIA_DECLARE_CONTENT;
    tsk_buffer_t* data;
} tmedia_content_dummy_t;

// A "Name: value;param=value" header of a content.
typedef struct tmedia_content_header_s {
    TSK_DECLARE_OBJECT;
    char* name;
    char* value;
    tsk_params_L_t* params;
} tmedia_content_header_t;
typedef tsk_list_t tmedia_content_headers_L_t;

extern const tmedia_content_plugin_def_t* tmedia_content_dummy_plugin_def_t;

int tmedia_content_plugin_register(const char* type, const tmedia_content_plugin_def_t* plugin);
int tmedia_content_plugin_unregister(const char* type, const tmedia_content_plugin_def_t* plugin);
// The plugin registered for a type (ignoring case), or null.
const tmedia_content_plugin_def_t* tmedia_content_plugin_find(const char* type);
// A content of that type parsed from data; null when no plugin serves the type or parsing fails.
tmedia_content_t* tmedia_content_parse(const void* data, tsk_size_t size, const char* type);
// The serialised body (new reference), null on failure.
tsk_buffer_t* tmedia_content_get_data(tmedia_content_t* self);
int tmedia_content_deinit(tmedia_content_t* self);

tmedia_content_header_t* tmedia_content_header_create(const char* name, const char* value);
char* tmedia_content_header_tostring(const tmedia_content_header_t* self);
int tmedia_content_header_deinit(tmedia_content_header_t* self);

// Run-time settings that travel through the media framework: one reference-counted parameter per
// setting, usually in a list. Set parameters own a copy of their value; get parameters hold the
// caller's out-pointer.
#pragma once

#include <cstdarg>

#include "kit/base/tsk_list.h"
#include "kit/media/tmedia_common.h"

typedef enum tmedia_param_access_e {
    tmedia_pat_get = 0,
    tmedia_pat_set = 1,
} tmedia_param_access_t;

typedef enum tmedia_param_plugin_type_e {
    tmedia_ppt_consumer = 0,
    tmedia_ppt_producer = 1,
    tmedia_ppt_codec = 2,
    tmedia_ppt_session = 3,
    tmedia_ppt_manager = 4,
} tmedia_param_plugin_type_t;

typedef enum tmedia_param_value_type_e {
    tmedia_pvt_int32 = 0,
    tmedia_pvt_pobject = 1,
    tmedia_pvt_pchar = 2,
    tmedia_pvt_int64 = 3,
} tmedia_param_value_type_t;

typedef struct tmedia_param_s {
    TSK_DECLARE_OBJECT;
    tmedia_param_access_t access;
    tmedia_type_t media_type;
    tmedia_param_plugin_type_t plugin_type;
    tmedia_param_value_type_t value_type;
    char* key;
    void* value;
} tmedia_param_t;
// An ordered list of parameter references.
typedef tsk_list_t tmedia_param_list;
// The list's former name, still used by the bindings.
typedef tmedia_param_list tmedia_params_L_t;

extern const tsk_object_def_t* tmedia_param_def_t;

#define TMEDIA_PARAM(self) ((tmedia_param_t*)(self))
#define TMEDIA_PARAM_VALUE_INT32(p) (*((const int32_t*)(p)->value))
#define TMEDIA_PARAM_VALUE_INT64(p) (*((const int64_t*)(p)->value))

// Argument groups of tmedia_params_create_2 and tmedia_session_mgr_set/get: six words each, then
// TMEDIA_PARAM_NULL. Int32 and int64 values are passed by pointer.
#define TMEDIA_PARAM_MARKER_SET 1
#define TMEDIA_PARAM_MARKER_GET 2
#define TMEDIA_PARAM_NULL ((int)0)
#define TMEDIA_PARAM_SET(MEDIA, PLUGIN, VTYPE, KEY, VALUE)                                                   \
    (int)TMEDIA_PARAM_MARKER_SET, (int)(MEDIA), (int)(PLUGIN), (int)(VTYPE), (const char*)(KEY),             \
        (const void*)(VALUE)
#define TMEDIA_PARAM_GET(MEDIA, PLUGIN, VTYPE, KEY, VALUE)                                                   \
    (int)TMEDIA_PARAM_MARKER_GET, (int)(MEDIA), (int)(PLUGIN), (int)(VTYPE), (const char*)(KEY),             \
        (const void*)(VALUE)
#define TMEDIA_SESSION_SET_INT32(MEDIA, KEY, PVALUE)                                                         \
    TMEDIA_PARAM_SET(MEDIA, tmedia_ppt_session, tmedia_pvt_int32, KEY, PVALUE)
#define TMEDIA_SESSION_SET_STR(MEDIA, KEY, STR)                                                              \
    TMEDIA_PARAM_SET(MEDIA, tmedia_ppt_session, tmedia_pvt_pchar, KEY, STR)
#define TMEDIA_SESSION_SET_OBJECT(MEDIA, KEY, OBJ)                                                           \
    TMEDIA_PARAM_SET(MEDIA, tmedia_ppt_session, tmedia_pvt_pobject, KEY, OBJ)
#define TMEDIA_SESSION_GET_INT32(MEDIA, KEY, POUT)                                                           \
    TMEDIA_PARAM_GET(MEDIA, tmedia_ppt_session, tmedia_pvt_int32, KEY, POUT)

// Null without key, or without value for the int32/int64 kinds.
tmedia_param_t* tmedia_param_create(tmedia_param_access_t access, tmedia_type_t media_type,
                                    tmedia_param_plugin_type_t plugin_type,
                                    tmedia_param_value_type_t value_type, const char* key, void* value);
// A list (possibly empty) from argument groups ended by marker 0; null without argument list.
tmedia_param_list* tmedia_params_create_2(va_list* app);
tmedia_param_list* tmedia_params_create(int first_marker, ...);
// Appends a new parameter, creating the list when *self is null. 0, or -1 without list pointer.
int tmedia_params_add_param(tmedia_param_list** self, tmedia_param_access_t access, tmedia_type_t media_type,
                            tmedia_param_plugin_type_t plugin_type, tmedia_param_value_type_t value_type,
                            const char* key, void* value);

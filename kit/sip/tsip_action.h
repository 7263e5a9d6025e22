// Actions: what the application asks of a session (register, send a MESSAGE, accept...), with the headers,
// body, response line and media parameters that go with it. A configuration action carries only those
// options and is merged into another action or handed to a dialog.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "kit/base/tsk_object.h"

typedef enum tsip_action_type_e {
    tsip_atype_config,
    tsip_atype_register,
    tsip_atype_unregister,
    tsip_atype_accept,
    tsip_atype_reject,
    tsip_atype_hangup,
    tsip_atype_message_send,
    tsip_atype_options_send,
    tsip_atype_info_send,
    tsip_atype_publish,
    tsip_atype_unpublish,
    tsip_atype_subscribe,
    tsip_atype_unsubscribe,
    tsip_atype_notify_send,
    tsip_atype_invite,
    tsip_atype_bye,
    tsip_atype_hold,
    tsip_atype_resume,
    tsip_atype_dtmf,
} tsip_action_type_t;

typedef enum tsip_action_param_type_e {
    tsip_aptype_null = 0,
    tsip_aptype_header,    // const char* name, const char* value
    tsip_aptype_payload,   // const void* data, tsk_size_t size
    tsip_aptype_resp_line, // int code, const char* phrase
    tsip_aptype_media_int, // unsigned media type bits, const char* key, int value
    tsip_aptype_media_str, // unsigned media type bits, const char* key, const char* value
    tsip_aptype_config,    // const tsip_action_t* (merged in)
} tsip_action_param_type_t;

#define TSIP_ACTION_SET_HEADER(NAME, VALUE) tsip_aptype_header, (const char*)(NAME), (const char*)(VALUE)
#define TSIP_ACTION_SET_PAYLOAD(PTR, SIZE) tsip_aptype_payload, (const void*)(PTR), (tsk_size_t)(SIZE)
#define TSIP_ACTION_SET_RESP_LINE(CODE, PHRASE) tsip_aptype_resp_line, (int)(CODE), (const char*)(PHRASE)
#define TSIP_ACTION_SET_MEDIA_INT(MEDIA, KEY, VALUE)                                                         \
    tsip_aptype_media_int, (unsigned)(MEDIA), (const char*)(KEY), (int)(VALUE)
#define TSIP_ACTION_SET_MEDIA_STR(MEDIA, KEY, VALUE)                                                         \
    tsip_aptype_media_str, (unsigned)(MEDIA), (const char*)(KEY), (const char*)(VALUE)
#define TSIP_ACTION_SET_CONFIG(ACTION) tsip_aptype_config, (const tsip_action_t*)(ACTION)
#define TSIP_ACTION_SET_NULL() tsip_aptype_null

// A media session parameter: an int, or a text when has_text.
struct tsip_action_media_int_t {
    unsigned media_type;
    std::string key;
    int value;
    bool has_text = false;
    std::string text;
};

typedef struct tsip_action_s {
    TSK_DECLARE_OBJECT;
    tsip_action_type_t type = tsip_atype_config;
    std::vector<std::pair<std::string, std::string>> headers; // in order
    std::string payload;
    bool has_payload = false;
    short line_code = 0; // 0: the default response line of the action
    std::string line_phrase;
    std::vector<tsip_action_media_int_t> media;
    unsigned media_type = 0; // INVITE, hold and resume: the media bits concerned
    int dtmf = -1;           // DTMF: the event (0-15)
} tsip_action_t;
typedef tsip_action_t tsip_action_handle_t;

// A new action of `type` with the options that follow (ended by TSIP_ACTION_SET_NULL()). Null on a bad
// option list.
tsip_action_t* tsip_action_create(tsip_action_type_t type, ...);
// Adds options. 0, or -1 on an unknown option type.
int tsip_action_set(tsip_action_t* self, ...);
int tsip_action_set_2(tsip_action_t* self, va_list* app);
// Copies another action's options into self (headers appended, payload and line replaced when set).
void tsip_action_merge(tsip_action_t* self, const tsip_action_t* other);

extern const tsk_object_def_t* tsip_action_def_t;

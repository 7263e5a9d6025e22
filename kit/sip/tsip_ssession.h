// SIP sessions: the application's handle on one registration, message, subscription... A session is a
// kit object: the application holds references to the ones it creates, and takes ownership of those
// that the network opened (an incoming MESSAGE, SUBSCRIBE...). Its dialog keeps it alive while it works.
#pragma once

#include <cstdint>

#include "kit/base/tsk_object.h"

struct tsip_stack_s;
typedef struct tsip_ssession_s tsip_ssession_t;
typedef tsip_ssession_t tsip_ssession_handle_t;
typedef uint64_t tsip_ssession_id_t;
#define TSIP_SSESSION_INVALID_ID 0

// Media bits of a session (the same values as the media framework's types).
#define tsip_media_none 0x00
#define tsip_media_audio 0x02
#define tsip_media_video 0x04
#define tsip_media_chat 0x08
#define tsip_media_file 0x10

typedef enum tsip_ssession_param_type_e {
    sstype_null = 0,
    sstype_header,                    // const char* name, const char* value: a header of every request
    sstype_unset_header,              // const char* name
    sstype_caps,                      // const char* name, const char* value (null: bare tag)
    sstype_unset_caps,                // const char* name
    sstype_userdata,                  // const void*
    sstype_to_str,                    // const char* URI
    sstype_from_str,                  // const char* URI
    sstype_expires,                   // unsigned seconds
    sstype_silent_hangup,             // int (bool)
    sstype_sigcomp_compartment,       // const char* id
    sstype_unset_sigcomp_compartment, // nothing
    sstype_media_type,                // unsigned media bits
    sstype_session_timer, // unsigned seconds (0: none), const char* refresher ("uac", "uas", null)
} tsip_ssession_param_type_t;

#define TSIP_SSESSION_SET_HEADER(NAME, VALUE) sstype_header, (const char*)(NAME), (const char*)(VALUE)
#define TSIP_SSESSION_UNSET_HEADER(NAME) sstype_unset_header, (const char*)(NAME)
#define TSIP_SSESSION_SET_CAPS(NAME, VALUE) sstype_caps, (const char*)(NAME), (const char*)(VALUE)
#define TSIP_SSESSION_UNSET_CAPS(NAME) sstype_unset_caps, (const char*)(NAME)
#define TSIP_SSESSION_SET_USERDATA(DATA) sstype_userdata, (const void*)(DATA)
#define TSIP_SSESSION_SET_TO_STR(URI) sstype_to_str, (const char*)(URI)
#define TSIP_SSESSION_SET_FROM_STR(URI) sstype_from_str, (const char*)(URI)
#define TSIP_SSESSION_SET_EXPIRES(SECONDS) sstype_expires, (unsigned)(SECONDS)
#define TSIP_SSESSION_SET_SILENT_HANGUP(ENABLED) sstype_silent_hangup, (int)(ENABLED)
#define TSIP_SSESSION_SET_SIGCOMP_COMPARTMENT(ID) sstype_sigcomp_compartment, (const char*)(ID)
#define TSIP_SSESSION_UNSET_SIGCOMP_COMPARTMENT() sstype_unset_sigcomp_compartment
#define TSIP_SSESSION_SET_MEDIA_TYPE(MEDIA) sstype_media_type, (unsigned)(MEDIA)
#define TSIP_SSESSION_SET_SESSION_TIMER(SECONDS, REFRESHER)                                                  \
    sstype_session_timer, (unsigned)(SECONDS), (const char*)(REFRESHER)
#define TSIP_SSESSION_SET_NULL() sstype_null

// A new session on the stack with the settings that follow (ended by TSIP_SSESSION_SET_NULL()). The caller
// owns the returned reference. Null without stack or on a bad setting.
tsip_ssession_handle_t* tsip_ssession_create(struct tsip_stack_s* stack, ...);
// Changes settings. 0, or -1 (null session, bad setting, a URI that does not parse).
int tsip_ssession_set(tsip_ssession_handle_t* self, ...);
// 0 for null.
tsip_ssession_id_t tsip_ssession_get_id(const tsip_ssession_handle_t* self);
const void* tsip_ssession_get_userdata(const tsip_ssession_handle_t* self);
struct tsip_stack_s* tsip_ssession_get_stack(const tsip_ssession_handle_t* self);
unsigned tsip_ssession_get_mediatype(const tsip_ssession_handle_t* self);
// For a session that the network opened: gives the caller a reference and marks the session owned.
// 0, or -1 when it is already owned (or was created by the application) or null.
int tsip_ssession_take_ownership(tsip_ssession_handle_t* self);
bool tsip_ssession_have_ownership(const tsip_ssession_handle_t* self);

// The media session manager of a call session (a new reference the caller releases), or null before the
// call has media.
struct tmedia_session_mgr_s* tsip_session_get_mediamgr(const tsip_ssession_handle_t* self);

// Events the stack hands to its callback: one stream per stack, delivered in order on the stack's event
// thread. The event and what it points to are valid for the duration of the callback.
#pragma once

#include <string>

#include "kit/sip/tsip_message.h"

struct tsip_ssession_s;
struct tsip_stack_s;

typedef enum tsip_event_type_e {
    tsip_event_invite,
    tsip_event_message,
    tsip_event_info,
    tsip_event_options,
    tsip_event_publish,
    tsip_event_register,
    tsip_event_subscribe,
    tsip_event_dialog,
    tsip_event_stack,
} tsip_event_type_t;

// Codes of dialog and stack events (other events carry the SIP status code of their message).
#define tsip_event_code_dialog_transport_error 702
#define tsip_event_code_dialog_global_error 703
#define tsip_event_code_dialog_message_error 704
#define tsip_event_code_dialog_request_incoming 800
#define tsip_event_code_dialog_request_cancelled 801
#define tsip_event_code_dialog_request_sent 802
#define tsip_event_code_dialog_connecting 900
#define tsip_event_code_dialog_connected 901
#define tsip_event_code_dialog_terminating 902
#define tsip_event_code_dialog_terminated 903
#define tsip_event_code_stack_started 950
#define tsip_event_code_stack_stopped 951
#define tsip_event_code_stack_failed_to_start 952
#define tsip_event_code_stack_failed_to_stop 953

// Subtypes, by event type. "i" an incoming request, "ao" the answer to an outgoing one.
typedef enum tsip_message_event_type_e { tsip_i_message, tsip_ao_message } tsip_message_event_type_t;
typedef enum tsip_info_event_type_e { tsip_i_info, tsip_ao_info } tsip_info_event_type_t;
typedef enum tsip_options_event_type_e { tsip_i_options, tsip_ao_options } tsip_options_event_type_t;
typedef enum tsip_publish_event_type_e {
    tsip_i_publish,
    tsip_ao_publish,
    tsip_i_unpublish,
    tsip_ao_unpublish,
} tsip_publish_event_type_t;
typedef enum tsip_register_event_type_e {
    tsip_i_newreg,
    tsip_i_register,
    tsip_ao_register,
    tsip_i_unregister,
    tsip_ao_unregister,
} tsip_register_event_type_t;
typedef enum tsip_subscribe_event_type_e {
    tsip_i_subscribe,
    tsip_ao_subscribe,
    tsip_i_unsubscribe,
    tsip_ao_unsubscribe,
    tsip_i_notify,
    tsip_ao_notify,
} tsip_subscribe_event_type_t;
typedef enum tsip_invite_event_type_e {
    tsip_i_newcall,    // a new incoming call (the session is the stack's until taken)
    tsip_i_request,    // a request inside the call
    tsip_ao_request,   // the answer to a request sent inside the call (its code)
    tsip_o_ect_trying, // call transfer (not sent by this stack)
    tsip_o_ect_accepted,
    tsip_o_ect_completed,
    tsip_o_ect_failed,
    tsip_o_ect_notify,
    tsip_i_ect_requested,
    tsip_i_ect_newcall,
    tsip_i_ect_completed,
    tsip_i_ect_failed,
    tsip_i_ect_notify,
    tsip_m_early_media, // 13
    tsip_m_updating,
    tsip_m_updated,
    tsip_m_local_hold_ok, // 16
    tsip_m_local_hold_nok,
    tsip_m_local_resume_ok,
    tsip_m_local_resume_nok,
    tsip_m_remote_hold,
    tsip_m_remote_resume, // 21
    tsip_m_media_control, // 22: 702 a media transport error, 954 a 2xx to INVITE or UPDATE processed
} tsip_invite_event_type_t;

#define tsip_event_code_invite_media_transport_error 702
#define tsip_event_code_invite_answer_processed 954

typedef struct tsip_event_s {
    TSK_DECLARE_OBJECT;
    tsip_event_type_t type = tsip_event_stack;
    int subtype = 0;                      // one of the subtype enums above, by type
    struct tsip_ssession_s* ss = nullptr; // a reference; null for stack events
    short code = 0;
    std::string phrase;
    tsip_ref<tsip_message_t> sipmessage;  // may be null
    struct tsip_stack_s* stack = nullptr; // the stack that raised it (not a reference)
    const void* userdata = nullptr;       // stack events: the stack's user data
} tsip_event_t;

typedef int (*tsip_stack_callback_f)(const tsip_event_t* sipevent);

// Borrowed accessors (null-safe).
const char* tsip_event_get_phrase(const tsip_event_t* self);
const tsip_message_t* tsip_event_get_message(const tsip_event_t* self);
struct tsip_ssession_s* tsip_event_get_ssession(const tsip_event_t* self);

extern const tsk_object_def_t* tsip_event_def_t;

// What the application asks of a session. Each call takes action options (TSIP_ACTION_SET_HEADER,
// TSIP_ACTION_SET_PAYLOAD, TSIP_ACTION_SET_RESP_LINE, TSIP_ACTION_SET_CONFIG...) ended by
// TSIP_ACTION_SET_NULL(), and returns 0 when the request was started (the outcome comes as events) or a
// negative code: -1 bad arguments, -2 stack not started, -3 not possible in the session's state.
#pragma once

#include "kit/sip/tsip_action.h"
#include "kit/sip/tsip_ssession.h"
#include "kit/sip/tsip_stack.h"

int tsip_api_common_config(const tsip_ssession_handle_t* ss, ...);
int tsip_api_common_accept(const tsip_ssession_handle_t* ss, ...);
int tsip_api_common_reject(const tsip_ssession_handle_t* ss, ...);
int tsip_api_common_hangup(const tsip_ssession_handle_t* ss, ...);

int tsip_api_register_send_register(const tsip_ssession_handle_t* ss, ...);
int tsip_api_register_send_unregister(const tsip_ssession_handle_t* ss, ...);
// The keep-alive interval of registrations made afterwards (30000 ms unless changed; 0 for none). While
// registered over UDP, CR LF CR LF goes to the outbound proxy at this interval.
void tsip_api_register_set_default_keepalive(int64_t ms);
int64_t tsip_api_register_get_default_keepalive();

int tsip_api_message_send_message(const tsip_ssession_handle_t* ss, ...);
int tsip_api_options_send_options(const tsip_ssession_handle_t* ss, ...);
int tsip_api_info_send_info(const tsip_ssession_handle_t* ss, ...);

int tsip_api_publish_send_publish(const tsip_ssession_handle_t* ss, ...);
int tsip_api_publish_send_unpublish(const tsip_ssession_handle_t* ss, ...);

int tsip_api_subscribe_send_subscribe(const tsip_ssession_handle_t* ss, ...);
int tsip_api_subscribe_send_unsubscribe(const tsip_ssession_handle_t* ss, ...);
int tsip_api_subscribe_send_notify(const tsip_ssession_handle_t* ss, ...);

// Calls. media: the media bits (tsip_media_audio...); in a re-INVITE 0xFF keeps the call's media as they
// are. The outcome comes as invite and dialog events.
int tsip_api_invite_send_invite(const tsip_ssession_handle_t* ss, unsigned media, ...);
int tsip_api_invite_send_bye(const tsip_ssession_handle_t* ss, ...);
int tsip_api_invite_send_info(const tsip_ssession_handle_t* ss, ...);
int tsip_api_invite_send_hold(const tsip_ssession_handle_t* ss, unsigned media, ...);
int tsip_api_invite_send_resume(const tsip_ssession_handle_t* ss, unsigned media, ...);
int tsip_api_invite_send_dtmf(const tsip_ssession_handle_t* ss, int event, ...);

/*
 * Turns each variadic request function into an action and delivers it to the session's dialog. The
 * functions made by the macro at the end differ only in their dialog type and action type, and all
 * run through tsip_stack_internal::perform. That checks the stack, collects the options, finds or
 * creates the dialog, and returns whatever the dialog's on_action returns. The session's dialog
 * pointer is the shared state, and it is read and set here under the session mutex.
 */
#include "kit/sip/tsip_api.h"

#include <cstdarg>

#include "kit/base/tsk_debug.h"
#include "kit/sip/tsip_stack_p.h"

namespace {

// The session's dialog; created of `type` when the session has none yet (tsip_dialog_none: never).
std::shared_ptr<tsip_dialog> dialog_of(tsip_ssession_t* ss, tsip_dialog_type_t type) {
    // The test and the creation share one lock, so two threads making a first request on the
    // session cannot each create a dialog. The shared_ptr returned keeps the dialog alive once the
    // lock is gone.
    std::lock_guard<std::mutex> lock(ss->mutex);
    // An existing dialog is returned whatever its type; perform compares the types afterwards.
    if (ss->dialog || type == tsip_dialog_none) return ss->dialog;
    switch (type) {
    case tsip_dialog_register:
        ss->dialog = tsip_dialog_register_create(ss);
        break;
    case tsip_dialog_publish:
        ss->dialog = tsip_dialog_publish_create(ss);
        break;
    case tsip_dialog_subscribe:
        ss->dialog = tsip_dialog_subscribe_create(ss);
        break;
    case tsip_dialog_invite:
        ss->dialog = tsip_dialog_invite_create(ss);
        break;
    // Types without a factory of their own, such as message, options and info, share the one-shot
    // dialog, which is told the type.
    default:
        ss->dialog = tsip_dialog_oneshot_create(ss, type);
        break;
    }
    return ss->dialog;
}

} // namespace

int tsip_stack_internal::perform(const tsip_ssession_handle_t* handle, tsip_dialog_type_t type,
                                 tsip_action_type_t action_type, va_list* ap,
                                 const std::function<void(tsip_action_t*)>& prepare) {
    // The public handle is const, but a first request has to store a dialog in the session.
    auto* ss = const_cast<tsip_ssession_t*>(handle);
    if (!ss || !ss->stack) return -1;
    if (!ss->stack->started) {
        TSK_DEBUG_ERROR("The SIP stack is not started");
        return -2;
    }
    // The action starts with an empty list because a variadic function cannot take the caller's
    // va_list; the real options are added next. The tsip_ref releases the action on every return
    // path.
    tsip_ref<tsip_action_t> action(tsip_action_create(action_type, TSIP_ACTION_SET_NULL()));
    if (!action || tsip_action_set_2(action.get(), ap) != 0) return -1;
    // Runs after the caller's options, so what it sets wins over them.
    if (prepare) prepare(action.get());
    std::shared_ptr<tsip_dialog> dialog = dialog_of(ss, type);
    // With tsip_dialog_none nothing is created, so a hangup on a session that has no dialog yet
    // ends here.
    if (!dialog) return -3;
    // A register request on a session whose dialog is a publish one gets that publish dialog back,
    // and the mismatch gives -3 instead of a misdirected action.
    if (type != tsip_dialog_none && dialog->type() != type) {
        TSK_DEBUG_ERROR("Session %llu is not a session for this request", (unsigned long long)ss->id);
        return -3;
    }
    // Called after the session mutex was released, with a pointer that perform's own reference
    // keeps valid for the duration of the call.
    return dialog->on_action(action_type, action.get());
}

// Each expansion owns its va_list: perform only reads from it, and va_end follows on every
// outcome.
#define TSIP_API_FUNCTION(NAME, DIALOG, ACTION)                                                              \
    int NAME(const tsip_ssession_handle_t* ss, ...) {                                                        \
        va_list ap;                                                                                          \
        va_start(ap, ss);                                                                                    \
        int ret = tsip_stack_internal::perform(ss, DIALOG, ACTION, &ap);                                     \
        va_end(ap);                                                                                          \
        return ret;                                                                                          \
    }

// These first four act on whatever dialog the session already has and never create one; the others
// name the dialog type they need.
TSIP_API_FUNCTION(tsip_api_common_config, tsip_dialog_none, tsip_atype_config)
TSIP_API_FUNCTION(tsip_api_common_accept, tsip_dialog_none, tsip_atype_accept)
TSIP_API_FUNCTION(tsip_api_common_reject, tsip_dialog_none, tsip_atype_reject)
TSIP_API_FUNCTION(tsip_api_common_hangup, tsip_dialog_none, tsip_atype_hangup)
TSIP_API_FUNCTION(tsip_api_register_send_register, tsip_dialog_register, tsip_atype_register)
TSIP_API_FUNCTION(tsip_api_register_send_unregister, tsip_dialog_register, tsip_atype_unregister)
TSIP_API_FUNCTION(tsip_api_message_send_message, tsip_dialog_message, tsip_atype_message_send)
TSIP_API_FUNCTION(tsip_api_options_send_options, tsip_dialog_options, tsip_atype_options_send)
TSIP_API_FUNCTION(tsip_api_info_send_info, tsip_dialog_info, tsip_atype_info_send)
TSIP_API_FUNCTION(tsip_api_publish_send_publish, tsip_dialog_publish, tsip_atype_publish)
TSIP_API_FUNCTION(tsip_api_publish_send_unpublish, tsip_dialog_publish, tsip_atype_unpublish)
TSIP_API_FUNCTION(tsip_api_subscribe_send_subscribe, tsip_dialog_subscribe, tsip_atype_subscribe)
TSIP_API_FUNCTION(tsip_api_subscribe_send_unsubscribe, tsip_dialog_subscribe, tsip_atype_unsubscribe)
TSIP_API_FUNCTION(tsip_api_subscribe_send_notify, tsip_dialog_subscribe, tsip_atype_notify_send)

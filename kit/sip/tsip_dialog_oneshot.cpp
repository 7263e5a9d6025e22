// Requests that stand alone, outside any dialog: MESSAGE, OPTIONS and INFO sent by the application, and
// the same (plus PUBLISH and unsolicited NOTIFY) received, which the application answers.
#include "kit/base/tsk_debug.h"
#include "kit/sip/tsip_stack_p.h"

namespace {

struct kind_t {
    const char* method;
    tsip_event_type_t event;
    int incoming, outgoing; // event subtypes
    tsip_action_type_t send_action;
};

kind_t kind_of(tsip_dialog_type_t type, tsip_request_type_t request) {
    switch (type) {
    case tsip_dialog_options:
        return {"OPTIONS", tsip_event_options, tsip_i_options, tsip_ao_options, tsip_atype_options_send};
    case tsip_dialog_info:
        return {"INFO", tsip_event_info, tsip_i_info, tsip_ao_info, tsip_atype_info_send};
    case tsip_dialog_publish:
        return {"PUBLISH", tsip_event_publish, tsip_i_publish, tsip_ao_publish, tsip_atype_publish};
    case tsip_dialog_subscribe:
        if (request == tsip_NOTIFY)
            return {"NOTIFY", tsip_event_subscribe, tsip_i_notify, tsip_ao_notify, tsip_atype_notify_send};
        return {"SUBSCRIBE", tsip_event_subscribe, tsip_i_subscribe, tsip_ao_subscribe, tsip_atype_subscribe};
    default:
        return {"MESSAGE", tsip_event_message, tsip_i_message, tsip_ao_message, tsip_atype_message_send};
    }
}

class oneshot_dialog final : public tsip_dialog {
public:
    oneshot_dialog(tsip_ssession_t* ss, tsip_dialog_type_t type)
        : tsip_dialog(ss, type), kind_(kind_of(type, tsip_NONE)) {}

    int on_action(tsip_action_type_t type, const tsip_action_t* action) override {
        auto self = shared_from_this();
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (type == tsip_atype_accept || type == tsip_atype_reject) {
            if (!server_) return -3;
            int ret =
                type == tsip_atype_accept ? respond(200, "OK", action) : respond(603, "Decline", action);
            answered_ = true;
            terminate("Dialog terminated", nullptr);
            return ret;
        }
        if (type == tsip_atype_hangup) {
            if (client_) client_->cancel();
            terminate("Dialog terminated", nullptr);
            return 0;
        }
        if (type != kind_.send_action) return -3;
        if (!stack()->started) return -2;
        if (state_ == state_connecting) return -3; // one request at a time
        auth = {};
        tsip_ref<tsip_message_t> req = build_request(kind_.method, action, type_ == tsip_dialog_options);
        if (!req) return -1;
        hold_ = tsip_ref<tsip_ssession_t>::share(ss_);
        // In the stack's table while it holds its session, so that a stop ends it even when no answer
        // ever comes: else the session would keep this dialog, and the dialog the session and the stack.
        register_key();
        set_state(state_connecting);
        signal_dialog(tsip_event_code_dialog_connecting, "Dialog connecting");
        int ret = send_request(req);
        if (ret != 0) terminate("Failed to send the request", nullptr);
        return ret;
    }

    void on_request(const tsip_message_t* request, std::shared_ptr<tsip_transac> transac) override {
        auto self = shared_from_this();
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        kind_ = kind_of(type_, request->request_type);
        server_ = transac;
        server_request_ = tsip_ref<tsip_message_t>::share(const_cast<tsip_message_t*>(request));
        call_id = request->Call_ID->value;
        local_tag = tsip_random_token(6);
        hold_ = tsip_ref<tsip_ssession_t>::share(ss_);
        // In the stack's table until answered, as a request sent is: a stop then ends a request the
        // application took but never answered, which would else keep its session and the stack.
        register_key();
        set_state(state_connected);
        // Without a taker the stack answers itself once the callback is done.
        std::weak_ptr<tsip_dialog> weak = weak_from_this();
        tsip_stack_internal::signal(stack(), ss_, kind_.event, kind_.incoming,
                                    tsip_event_code_dialog_request_incoming, "Incoming request", request,
                                    [weak] {
                                        auto d = weak.lock();
                                        if (!d) return;
                                        static_cast<oneshot_dialog*>(d.get())->answer_if_untaken();
                                    });
    }

    // A request received and not answered yet is refused before the transport goes, not left to time
    // out at the sender. Nothing to wait for.
    bool on_shutdown() override {
        auto self = shared_from_this();
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (server_ && !answered_) {
            respond(480, "Temporarily Unavailable", nullptr);
            answered_ = true;
            terminate("Stack stopped", nullptr);
        }
        return false;
    }

private:
    void answer_if_untaken() {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (answered_ || !server_ || tsip_ssession_have_ownership(ss_)) return;
        const bool polite = type_ == tsip_dialog_options || kind_.incoming == tsip_i_notify;
        if (polite)
            respond(200, "OK", nullptr);
        else
            respond(480, "Temporarily Unavailable", nullptr);
        answered_ = true;
        terminate("Dialog terminated", nullptr);
    }

    void on_response(const tsip_message_t* response) override {
        if (response->status_code < 200) return;
        signal(kind_.event, kind_.outgoing, response->status_code, response->reason_phrase, response);
        terminate("Dialog terminated", response);
    }

    void on_request_failed(bool timeout) override {
        terminate(timeout ? "Request timed out" : "Transport error", nullptr);
    }

    kind_t kind_;
    bool answered_ = false;
};

} // namespace

std::shared_ptr<tsip_dialog> tsip_dialog_oneshot_create(tsip_ssession_t* ss, tsip_dialog_type_t type) {
    return std::make_shared<oneshot_dialog>(ss, type);
}

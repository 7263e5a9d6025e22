// SUBSCRIBE and NOTIFY (RFC 6665), both sides: a subscriber that refreshes before expiry and reports
// NOTIFYs, and a notifier that the application accepts and feeds with NOTIFYs.
#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/sip/tsip_stack_p.h"
#include "kit/sip/tsip_text_p.h"

namespace {

// Runs either end of a subscription in one class; notifier_, set when a SUBSCRIBE arrives in the
// initial state, decides which. The subscriber sends SUBSCRIBE, takes the dialog's tag, target and
// route from the answer, refreshes on a timer and reports each NOTIFY. The notifier signals the
// incoming SUBSCRIBE, waits for an accept action, then sends NOTIFYs until an end is asked for or
// the lifetime runs out. Its last NOTIFY says terminated, and the answer to that closes the
// dialog.
constexpr int64_t kDefaultExpires = 600;
// Caps what a subscriber can ask of us: 7200 becomes 3600, while a SUBSCRIBE without Expires gets
// 600.
constexpr int64_t kMaxExpires = 3600;

// Returns a copy and frees the converted text. A missing header and one with an empty value both
// give an empty string.
std::string header_value(const tsip_message_t* msg, const char* name) {
    const tsip_header_t* h = tsip_message_get_header_by_name(msg, name);
    if (!h) return std::string();
    char* v = tsip_header_value_tostring(h);
    std::string s = v ? v : "";
    tsk_free((void**)&v);
    return s;
}

class subscribe_dialog final : public tsip_dialog {
public:
    explicit subscribe_dialog(tsip_ssession_t* ss) : tsip_dialog(ss, tsip_dialog_subscribe) {}
    ~subscribe_dialog() override {
        cancel_timer(refresh_timer_);
        cancel_timer(expiry_timer_);
    }

    int on_action(tsip_action_type_t type, const tsip_action_t* action) override {
        // Outlives the lock below because it is declared first, so a terminate inside the action
        // cannot destroy the mutex while it is held.
        auto self = shared_from_this();
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        switch (type) {
        case tsip_atype_subscribe:
            return subscribe(action);
        case tsip_atype_unsubscribe:
        case tsip_atype_hangup:
            // The same action means different messages on each side: a final NOTIFY from the
            // notifier, a SUBSCRIBE with Expires 0 from the subscriber. on_shutdown relies on this
            // too.
            return notifier_ ? end_notifier(action) : unsubscribe(action);
        case tsip_atype_accept:
            return accept(action);
        case tsip_atype_reject: {
            if (!server_) return -3;
            int ret = respond(603, "Decline", action);
            // The dialog ends whether or not the 603 could be sent; the caller still gets the
            // result of sending it.
            terminate("Dialog terminated", nullptr);
            return ret;
        }
        case tsip_atype_notify_send:
            return notify(action, false);
        default:
            return -3;
        }
    }

    bool on_shutdown() override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (state_ != state_connected) return false;
        return on_action(tsip_atype_unsubscribe, nullptr) == 0;
    }

    void on_request(const tsip_message_t* request, std::shared_ptr<tsip_transac> transac) override {
        auto self = shared_from_this();
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Only the subscriber side takes a NOTIFY here. One that reaches a notifier goes to the
        // base class with the other methods.
        if (request->request_type == tsip_NOTIFY && !notifier_) return on_notify(request, transac);
        if (request->request_type != tsip_SUBSCRIBE) return tsip_dialog::on_request(request, transac);
        // Kept because the answer may come later, from an accept or reject action.
        server_ = transac;
        server_request_ = tsip_ref<tsip_message_t>::share(const_cast<tsip_message_t*>(request));
        const int64_t asked = request->Expires ? request->Expires->value : kDefaultExpires;
        if (state_ == state_initial) {
            // A new subscription to us.
            notifier_ = true;
            call_id = request->Call_ID->value;
            // The roles turn round: the sender's From becomes our remote side and its To our local
            // side, since the NOTIFYs travel the other way. The request carries no tag of ours
            // yet, so one is made.
            remote_tag = tsip_message_get_from_tag(request);
            local_tag = tsip_random_token(6);
            remote_uri.reset(tsip_uri_clone(request->From->uri.get()));
            local_uri.reset(tsip_uri_clone(request->To->uri.get()));
            if (request->Contact && request->Contact->uri)
                remote_target.reset(tsip_uri_clone(request->Contact->uri.get()));
            // Kept in the order received, as the side that is called must do; on_response builds
            // the caller's route set in reverse.
            for (const auto& h : request->headers)
                if (h->type == tsip_htype_Record_Route) route_set.push_back(h);
            if (request->CSeq) remote_cseq_ = request->CSeq->seq;
            event_ = header_value(request, "Event");
            expires_ = std::min<int64_t>(asked, kMaxExpires);
            hold_ = tsip_ref<tsip_ssession_t>::share(ss_);
            register_key();
            set_state(state_connecting);
            // The callback holds only a weak pointer, so it does not keep the dialog alive and
            // does nothing if the dialog has gone by the time it runs.
            std::weak_ptr<tsip_dialog> weak = weak_from_this();
            tsip_stack_internal::signal(stack(), ss_, tsip_event_subscribe, tsip_i_subscribe,
                                        tsip_event_code_dialog_request_incoming, "Incoming request", request,
                                        [weak] {
                                            auto d = weak.lock();
                                            if (d)
                                                static_cast<subscribe_dialog*>(d.get())->refuse_if_untaken();
                                        });
            return;
        }
        // A refresh or the end of the subscription.
        expires_ = std::min<int64_t>(asked, kMaxExpires);
        // Later SUBSCRIBEs are accepted without waiting for the application, which is only told of
        // them. Zero is reported as an unsubscribe, and accept then answers 200 and sends the
        // final NOTIFY.
        if (expires_ == 0) {
            signal(tsip_event_subscribe, tsip_i_unsubscribe, tsip_event_code_dialog_request_incoming,
                   "Incoming request", request);
            accept(nullptr);
            return;
        }
        signal(tsip_event_subscribe, tsip_i_subscribe, tsip_event_code_dialog_request_incoming,
               "Incoming request", request);
        accept(nullptr);
    }

private:
    // --- subscriber ---
    int subscribe(const tsip_action_t* action) {
        if (notifier_) return -3;
        if (!stack()->started) return -2;
        if (state_ == state_connecting || state_ == state_terminating) return -3;
        // On a connected dialog this is a refresh: the state stays connected, so the 2xx brings no
        // second connected signal.
        if (state_ != state_connected) {
            auth = {};
            hold_ = tsip_ref<tsip_ssession_t>::share(ss_);
            register_key();
            set_state(state_connecting);
            signal_dialog(tsip_event_code_dialog_connecting, "Dialog connecting");
        }
        unsubscribing_ = false;
        int ret = send_subscribe(action);
        if (ret != 0) terminate("Failed to send the SUBSCRIBE", nullptr);
        return ret;
    }

    int unsubscribe(const tsip_action_t* action) {
        // Also allowed while the first SUBSCRIBE is unanswered. With unsubscribing_ set, the next
        // final answer ends the dialog, whatever its code.
        if (state_ != state_connected && state_ != state_connecting) return -3;
        if (!stack()->started) return -2;
        cancel_timer(refresh_timer_);
        unsubscribing_ = true;
        set_state(state_terminating);
        signal_dialog(tsip_event_code_dialog_terminating, "Dialog terminating");
        int ret = send_subscribe(action);
        if (ret != 0) terminate("Failed to send the SUBSCRIBE", nullptr);
        return ret;
    }

    int send_subscribe(const tsip_action_t* action) {
        tsip_ref<tsip_message_t> req = build_request("SUBSCRIBE", action, true);
        if (!req) return -1;
        int64_t expires;
        {
            std::lock_guard<std::mutex> lock(ss_->mutex);
            expires = ss_->expires >= 0 ? ss_->expires : kDefaultExpires;
        }
        req->Expires.reset(tsip_header_Int_create(tsip_htype_Expires, unsubscribing_ ? 0 : expires));
        // Holds the lifetime asked for, not the 0 sent when unsubscribing; on_response uses it
        // when a 2xx has no Expires.
        expires_ = expires;
        return send_request(req);
    }

    void on_response(const tsip_message_t* response) override {
        const short code = response->status_code;
        if (code < 200) return;
        // A notifier sends no requests but NOTIFYs. A refusal of any of them ends the
        // subscription, and so does any final answer once ending_ is set.
        if (notifier_) {
            // The answer to one of our NOTIFYs.
            signal(tsip_event_subscribe, tsip_ao_notify, code, response->reason_phrase, response);
            if (code >= 300 || ending_)
                terminate(code >= 300 ? response->reason_phrase : "Dialog terminated", response);
            return;
        }
        const int subtype = unsubscribing_ ? tsip_ao_unsubscribe : tsip_ao_subscribe;
        if (code >= 300 || unsubscribing_) {
            signal(tsip_event_subscribe, subtype, code, response->reason_phrase, response);
            terminate(code >= 300 ? response->reason_phrase : "Dialog terminated", response);
            return;
        }
        // An early NOTIFY may already have supplied the tag, in which case it is kept.
        if (remote_tag.empty()) remote_tag = tsip_message_get_to_tag(response);
        if (response->Contact && response->Contact->uri)
            remote_target.reset(tsip_uri_clone(response->Contact->uri.get()));
        // Filled once, so answers to refreshes do not add the routes again. Inserting at the front
        // reverses them: Record-Route A, B gives the route set B, A.
        if (route_set.empty()) {
            for (const auto& h : response->headers)
                if (h->type == tsip_htype_Record_Route) route_set.insert(route_set.begin(), h);
        }
        int64_t granted = response->Expires ? response->Expires->value : expires_;
        arm_refresh(granted);
        // Judged by the state rather than by a flag, because a NOTIFY that came before this 2xx
        // has already connected the dialog and signalled it.
        const bool first = state_ != state_connected;
        set_state(state_connected);
        // Announced once the dialog and its refresh are in place.
        signal(tsip_event_subscribe, subtype, code, response->reason_phrase, response);
        if (first) signal_dialog(tsip_event_code_dialog_connected, "Dialog connected", response);
    }

    // Replaces any earlier timer. A grant of 600 refreshes after 568 s and one of 40 after 20 s;
    // zero or less leaves no refresh armed.
    void arm_refresh(int64_t granted) {
        cancel_timer(refresh_timer_);
        if (granted <= 0) return;
        refresh_timer_ = schedule(granted > 64 ? (granted - 32) * 1000 : granted * 500, [](tsip_dialog* d) {
            auto* self = static_cast<subscribe_dialog*>(d);
            self->refresh_timer_ = 0;
            if (self->state_ == state_connected && self->send_subscribe(nullptr) != 0)
                self->terminate("Failed to refresh the subscription", nullptr);
        });
    }

    void on_notify(const tsip_message_t* request, std::shared_ptr<tsip_transac> transac) {
        server_ = transac;
        server_request_ = tsip_ref<tsip_message_t>::share(const_cast<tsip_message_t*>(request));
        if (remote_tag.empty()) remote_tag = tsip_message_get_from_tag(request);
        // Answered before the application hears of it, so its handling does not delay the 200.
        respond(200, "OK", nullptr);
        signal(tsip_event_subscribe, tsip_i_notify, tsip_event_code_dialog_request_incoming,
               "Incoming request", request);
        const std::string state = header_value(request, "Subscription-State");
        // Compares the first 10 characters only, so parameters may follow, as in
        // "terminated;reason=timeout". A missing header gives an empty string and counts as a
        // subscription that goes on.
        if (state.compare(0, 10, "terminated") == 0) {
            cancel_timer(refresh_timer_);
            terminate("Dialog terminated", request);
        } else if (state_ == state_connecting && !unsubscribing_) {
            // A NOTIFY may overtake the 2xx: the subscription stands.
            set_state(state_connected);
            signal_dialog(tsip_event_code_dialog_connected, "Dialog connected", request);
        }
    }

    // --- notifier ---
    void refuse_if_untaken() {
        // Runs from the callback given to signal, not from on_action, so it takes the lock itself.
        // If the application has taken ownership of the session, the request is left for it to
        // answer; otherwise the sender gets a 480 instead of silence.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!server_ || tsip_ssession_have_ownership(ss_)) return;
        respond(480, "Temporarily Unavailable", nullptr);
        terminate("Dialog terminated", nullptr);
    }

    int accept(const tsip_action_t* action) {
        if (!server_ || !notifier_) return -3;
        // Builds on the application's settings and adds the Expires header, so the subscriber
        // learns the capped lifetime and not the one it asked for.
        tsip_ref<tsip_action_t> a(tsip_action_create(
            tsip_atype_accept, TSIP_ACTION_SET_CONFIG(action),
            TSIP_ACTION_SET_HEADER("Expires", std::to_string(expires_).c_str()), TSIP_ACTION_SET_NULL()));
        std::string contact;
        {
            tsip_stack_t* st = stack();
            // An address with a colon is IPv6 and needs brackets to keep it apart from the port:
            // user bob at ::1, port 5060, over UDP gives <sip:bob@[::1]:5060>. Stream transports
            // are named explicitly.
            contact = "<sip:" + (st->impu ? st->impu->user_name + "@" : std::string()) +
                      (strchr(st->contact_ip.c_str(), ':') ? "[" + st->contact_ip + "]" : st->contact_ip) +
                      ":" + std::to_string(st->contact_port) +
                      (TNET_SOCKET_TYPE_IS_DGRAM(st->transport->type())
                           ? ""
                           : ";transport=" + lower(tsip_transport_name(st->transport->type()))) +
                      ">";
        }
        tsip_action_set(a.get(), TSIP_ACTION_SET_HEADER("Contact", contact.c_str()), TSIP_ACTION_SET_NULL());
        // Comes before end_notifier below, so the 200 is handed over ahead of the final NOTIFY.
        int ret = respond(200, "OK", a.get());
        cancel_timer(expiry_timer_);
        // Reached by an unsubscribe and also by a first SUBSCRIBE with Expires 0, which gets its
        // 200 and a single NOTIFY.
        if (expires_ == 0) {
            end_notifier(nullptr);
            return ret;
        }
        if (state_ != state_connected) {
            set_state(state_connected);
            signal_dialog(tsip_event_code_dialog_connected, "Dialog connected");
        }
        // Each accepted refresh starts the full lifetime again. If none comes in time, the
        // subscription ends with a final NOTIFY.
        expiry_timer_ = schedule((uint64_t)expires_ * 1000, [](tsip_dialog* d) {
            auto* self = static_cast<subscribe_dialog*>(d);
            self->expiry_timer_ = 0;
            if (self->state_ == state_connected) self->end_notifier(nullptr);
        });
        expires_at_ = std::chrono::steady_clock::now() + std::chrono::seconds(expires_);
        return ret;
    }

    static std::string lower(const char* s) {
        std::string out = s;
        // tolower is undefined for negative values other than EOF, hence the cast to unsigned
        // char.
        for (auto& c : out)
            c = (char)tolower((unsigned char)c);
        return out;
    }

    // Ends the subscription with a final NOTIFY.
    int end_notifier(const tsip_action_t* action) {
        // Lets only one ending start, so an expiry and a hangup do not both send a final NOTIFY.
        if (state_ == state_terminated || state_ == state_terminating) return -3;
        cancel_timer(expiry_timer_);
        set_state(state_terminating);
        signal_dialog(tsip_event_code_dialog_terminating, "Dialog terminating");
        return notify(action, true);
    }

    int notify(const tsip_action_t* action, bool final) {
        // The final NOTIFY is exempt from the connected check because end_notifier has already
        // moved the state to terminating.
        if (!notifier_ || (state_ != state_connected && !final)) return -3;
        if (!stack()->started) return -2;
        ending_ = final;
        tsip_ref<tsip_message_t> req = build_request("NOTIFY", action, true);
        if (!req) return -1;
        // Repeats the Event of the SUBSCRIBE unless the action brought its own.
        if (!tsip_message_get_header(req.get(), tsip_htype_Event) && !event_.empty())
            tsip_message_add_header_2(req.get(), "Event", event_.c_str());
        if (final) {
            // Whatever state the application put in the action is dropped, since the last NOTIFY
            // must say terminated.
            tsip_message_remove_headers(req.get(), "Subscription-State");
            tsip_message_add_header_2(req.get(), "Subscription-State", "terminated;reason=timeout");
        } else if (!tsip_message_get_header(req.get(), tsip_htype_Subscription_State)) {
            // Time left until the deadline set by accept, in whole seconds: 250.7 s left gives
            // "active;expires=250". A deadline already past gives 0, not a negative number.
            auto left = std::chrono::duration_cast<std::chrono::seconds>(expires_at_ -
                                                                         std::chrono::steady_clock::now())
                            .count();
            tsip_message_add_header_2(
                req.get(), "Subscription-State",
                ("active;expires=" + std::to_string(std::max<int64_t>(left, 0))).c_str());
        }
        int ret = send_request(req);
        // When an ordinary NOTIFY cannot be sent, only the caller is told and the subscription
        // stands.
        if (ret != 0 && final) terminate("Failed to send the NOTIFY", nullptr);
        return ret;
    }

    void on_request_failed(bool timeout) override {
        terminate(timeout ? "Request timed out" : "Transport error", nullptr);
    }

    bool notifier_ = false, unsubscribing_ = false, ending_ = false;
    std::string event_;
    int64_t expires_ = kDefaultExpires;
    uint32_t remote_cseq_ = 0;
    // refresh_timer_ serves the subscriber and expiry_timer_ the notifier. Each callback sets its
    // own back to 0 when it fires.
    uint64_t refresh_timer_ = 0, expiry_timer_ = 0;
    // On the steady clock, so a change of the system time does not alter the remaining seconds
    // reported.
    std::chrono::steady_clock::time_point expires_at_{};
};

} // namespace

std::shared_ptr<tsip_dialog> tsip_dialog_subscribe_create(tsip_ssession_t* ss) {
    // Shared ownership is required: on_action and on_request call shared_from_this.
    return std::make_shared<subscribe_dialog>(ss);
}

// REGISTER: registration, refresh before expiry, unregistration, challenges, 423 and redirections.
#include <algorithm>
#include <atomic>

#include "kit/base/tsk_debug.h"
#include "kit/sip/tsip_api.h"
#include "kit/sip/tsip_stack_p.h"
#include "kit/sip/tsip_text_p.h"

namespace {

constexpr int64_t kDefaultExpires = 3600;
std::atomic<int64_t> g_default_keepalive_ms{30000};
// Transport errors of the registration are reported at most once per back-off window, which doubles from
// 1 s to 60 s while they go on, so that an application that registers again on each report does not loop
// on a server that refuses connections. A 2xx ends the back-off.
constexpr uint64_t kFirstBackoffMs = 1000, kLastBackoffMs = 60000;

class register_dialog final : public tsip_dialog {
public:
    explicit register_dialog(tsip_ssession_t* ss)
        : tsip_dialog(ss, tsip_dialog_register), keepalive_ms_(g_default_keepalive_ms.load()) {}
    ~register_dialog() override {
        cancel_timer(refresh_timer_);
        cancel_timer(keepalive_timer_);
        cancel_timer(error_timer_);
        cancel_timer(lost_timer_);
    }

    int on_action(tsip_action_type_t type, const tsip_action_t* action) override {
        auto self = shared_from_this();
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        switch (type) {
        case tsip_atype_register:
            return do_register(action);
        case tsip_atype_unregister:
        case tsip_atype_hangup:
            return do_unregister(action);
        case tsip_atype_config:
            return configure(action);
        default:
            return -3;
        }
    }

    bool on_shutdown() override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (state_ != state_connected && state_ != state_connecting) return false;
        return on_action(tsip_atype_unregister, nullptr) == 0;
    }

    void on_transport_error() override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Reported on the registration; its own state is left as it is and the application decides.
        if (!in_backoff_) {
            in_backoff_ = true;
            backoff_ms_ = kFirstBackoffMs;
            signal_dialog(tsip_event_code_dialog_transport_error, "Transport error.");
            error_timer_ = schedule(backoff_ms_,
                                    [](tsip_dialog* d) { static_cast<register_dialog*>(d)->window_ended(); });
            return;
        }
        error_pending_ = true; // one report at the end of the window
    }

    void on_stream_send_failed() override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Only a registration that stands is reported: the application registers again on the report, and
        // a first REGISTER that cannot go out already ends in its own failure.
        if (registered_ && !unregistering_ && state_ != state_terminated) on_transport_error();
    }

    void on_connection_lost() override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // A registration over a stream lives as long as its connection: the registrar can reach us only
        // through it. Reported, and registered again at once over a new connection; losses that follow
        // each other register again at most once per back-off window (1 s doubling to 60 s), so that a
        // registrar that drops every connection is not flooded.
        if (!registered_ || unregistering_ || state_ != state_connected) return;
        TSK_DEBUG_INFO("The connection of the registration was lost: registering again");
        // The new REGISTER is on its way before the report goes out.
        if (lost_timer_) {
            lost_pending_ = true;
        } else {
            arm_lost_window();
            register_again_soon();
        }
        on_transport_error();
    }

private:
    void arm_lost_window() {
        lost_timer_ = schedule(lost_backoff_ms_, [](tsip_dialog* d) {
            auto* self = static_cast<register_dialog*>(d);
            self->lost_timer_ = 0;
            if (!self->lost_pending_) {
                self->lost_backoff_ms_ = kFirstBackoffMs;
                return;
            }
            self->lost_pending_ = false;
            self->lost_backoff_ms_ = std::min(self->lost_backoff_ms_ * 2, kLastBackoffMs);
            self->arm_lost_window();
            self->register_again_soon();
        });
    }

    // From the stack's timer thread, as a refresh: the loss is heard on the transport's receive thread,
    // which must not wait for a new connection.
    void register_again_soon() {
        schedule(0, [](tsip_dialog* d) {
            auto* self = static_cast<register_dialog*>(d);
            if (self->state_ == state_connected && !self->unregistering_) self->do_register(nullptr);
        });
    }

    void window_ended() {
        error_timer_ = 0;
        if (state_ == state_terminated) { // nothing left to report on
            in_backoff_ = error_pending_ = false;
            return;
        }
        if (!error_pending_) {
            in_backoff_ = false;
            return;
        }
        error_pending_ = false;
        signal_dialog(tsip_event_code_dialog_transport_error, "Transport error.");
        backoff_ms_ = std::min(backoff_ms_ * 2, kLastBackoffMs);
        error_timer_ =
            schedule(backoff_ms_, [](tsip_dialog* d) { static_cast<register_dialog*>(d)->window_ended(); });
    }

    void arm_keepalive() {
        cancel_timer(keepalive_timer_);
        if (keepalive_ms_ > 0)
            keepalive_timer_ = schedule((uint64_t)keepalive_ms_, [](tsip_dialog* d) {
                static_cast<register_dialog*>(d)->keepalive_timeout();
            });
    }

    void keepalive_timeout() {
        keepalive_timer_ = 0;
        if (state_ != state_connected) return;
        tsip_stack_t* st = stack();
        if (!st->transport || st->transport->reliable()) return; // streams keep their own connection
        TSK_DEBUG_INFO("tsip_dialog_register_Connected_2_Connected_X_oKeepAlives(UDP)");
        st->transport->send_raw(st->proxy, "\r\n\r\n", 4);
        arm_keepalive();
    }

    int64_t requested_expires() {
        std::lock_guard<std::mutex> lock(ss_->mutex);
        return ss_->expires >= 0 ? ss_->expires : kDefaultExpires;
    }

    int send_register(const tsip_action_t* action) {
        if (action)
            last_action_.reset(
                (tsip_action_t*)tsk_object_ref(TSK_OBJECT(const_cast<tsip_action_t*>(action))));
        tsip_ref<tsip_message_t> req = build_request("REGISTER", last_action_.get(), true);
        if (!req) return -1;
        const int64_t expires = unregistering_ ? 0 : expires_;
        tsip_params_set(&req->Contact->params, "expires", std::to_string(expires).c_str());
        req->Expires.reset(tsip_header_Int_create(tsip_htype_Expires, expires));
        return send_request(req);
    }

    int do_register(const tsip_action_t* action) {
        if (!stack()->started) return -2;
        if (state_ == state_terminating) return 0;
        if (state_ == state_connecting) {
            // One is on its way, built before whatever asked for this one (a new header, say): send
            // again once it is answered.
            pending_register_ = true;
            return 0;
        }
        if (state_ == state_connected) {
            // A refresh now.
            cancel_timer(refresh_timer_);
            cancel_timer(keepalive_timer_);
            set_state(state_connecting);
            return send_register(action);
        }
        expires_ = requested_expires();
        unregistering_ = false;
        registered_ = false;
        auth = {};
        hold_ = tsip_ref<tsip_ssession_t>::share(ss_);
        register_key();
        set_state(state_connecting);
        signal_dialog(tsip_event_code_dialog_connecting, "Dialog connecting");
        int ret = send_register(action);
        if (ret != 0) terminate("Failed to send the REGISTER", nullptr);
        return ret;
    }

    int do_unregister(const tsip_action_t* action) {
        if (state_ != state_connected && state_ != state_connecting) return -3;
        if (!stack()->started) return -2;
        cancel_timer(refresh_timer_);
        cancel_timer(keepalive_timer_);
        unregistering_ = true;
        pending_register_ = false;
        set_state(state_terminating);
        signal_dialog(tsip_event_code_dialog_terminating, "Dialog terminating");
        int ret = send_register(action);
        if (ret != 0) terminate("Failed to send the REGISTER", nullptr);
        return ret;
    }

    int configure(const tsip_action_t* action) {
        if (!action) return -1;
        for (const auto& h : action->headers) {
            int64_t seconds = atoll(h.second.c_str());
            if (tsip_iequals(h.first, "KeepAlivesInterval")) {
                cancel_timer(keepalive_timer_);
                keepalive_ms_ = seconds * 1000;
                if (keepalive_ms_ && state_ == state_connected) arm_keepalive();
            } else if (tsip_iequals(h.first, "registerimmediately")) {
                int32_t ms = (int32_t)(seconds * 1000);
                if (ms) {
                    keepalive_ms_ = ms;
                    if (state_ == state_connected) arm_keepalive();
                }
                do_register(nullptr);
            }
        }
        return 0;
    }

    // The expiry the registrar granted for our contact.
    int64_t granted_expires(const tsip_message_t* response) {
        tsip_stack_t* st = stack();
        auto matches = [&](const tsip_header_NameAddr_t* c) {
            return c && c->uri && tsip_iequals(c->uri->host, st->contact_ip) &&
                   c->uri->port == st->contact_port;
        };
        std::vector<const tsip_header_NameAddr_t*> contacts;
        if (response->Contact) contacts.push_back(response->Contact.get());
        for (const auto& h : response->headers)
            if (h->type == tsip_htype_Contact)
                contacts.push_back(static_cast<const tsip_header_NameAddr_t*>(h.get()));
        for (auto* c : contacts) {
            if (!matches(c)) continue;
            if (const std::string* e = tsip_params_get(c->params, "expires")) return atoll(e->c_str());
        }
        if (response->Expires) return response->Expires->value;
        return expires_;
    }

    void on_response(const tsip_message_t* response) override {
        const short code = response->status_code;
        if (code < 200) return;
        const int subtype = unregistering_ ? tsip_ao_unregister : tsip_ao_register;
        if (code < 300) {
            if (unregistering_) {
                signal(tsip_event_register, subtype, code, response->reason_phrase, response);
                terminate("Dialog terminated", response);
                return;
            }
            remember_identity(response);
            int64_t granted = granted_expires(response);
            if (granted <= 0) granted = expires_;
            // Refresh early enough for a whole transaction to finish before expiry.
            uint64_t refresh_ms = granted > 64 ? (uint64_t)(granted - 32) * 1000 : (uint64_t)granted * 500;
            cancel_timer(refresh_timer_);
            refresh_timer_ = schedule(refresh_ms, [](tsip_dialog* d) {
                auto* self = static_cast<register_dialog*>(d);
                self->refresh_timer_ = 0;
                self->cancel_timer(self->keepalive_timer_);
                if (self->state_ == state_connected) {
                    self->set_state(state_connecting);
                    if (self->send_register(nullptr) != 0)
                        self->terminate("Failed to refresh the registration", nullptr);
                }
            });
            set_state(state_connected);
            registered_ = true;
            arm_keepalive();
            cancel_timer(error_timer_);
            in_backoff_ = error_pending_ = false;
            // Announced once the preferred identity, the refresh and the keep-alive are in place: the
            // application reads the identity as soon as it hears of the registration.
            signal(tsip_event_register, subtype, code, response->reason_phrase, response);
            signal_dialog(tsip_event_code_dialog_connected, "Dialog connected", response);
            if (pending_register_) {
                pending_register_ = false;
                do_register(nullptr);
            }
            return;
        }
        if (code == 423 && !unregistering_) {
            const tsip_header_Int_t* min = static_cast<const tsip_header_Int_t*>(
                tsip_message_get_header(response, tsip_htype_Min_Expires));
            if (min && min->value > expires_) {
                expires_ = min->value;
                if (send_register(nullptr) == 0) return;
            }
        }
        signal(tsip_event_register, subtype, code, response->reason_phrase, response);
        terminate(response->reason_phrase, response);
    }

    void on_request_failed(bool timeout) override {
        terminate(timeout ? "Request timed out" : "Transport error", nullptr);
    }

    void remember_identity(const tsip_message_t* response) {
        const tsip_header_t* h = tsip_message_get_header(response, tsip_htype_P_Associated_URI);
        if (!h) return;
        auto* pau = static_cast<const tsip_header_NameAddr_t*>(h);
        if (!pau->uri) return;
        std::lock_guard<std::mutex> lock(stack()->settings_mutex);
        stack()->preferred_identity.reset(tsip_uri_clone(pau->uri.get()));
    }

    int64_t expires_ = kDefaultExpires;
    bool unregistering_ = false;
    uint64_t refresh_timer_ = 0;
    int64_t keepalive_ms_;
    uint64_t keepalive_timer_ = 0;
    uint64_t error_timer_ = 0, backoff_ms_ = kFirstBackoffMs;
    bool in_backoff_ = false, error_pending_ = false;
    // Registering again after lost connections: the window's timer, and a loss that came inside it.
    uint64_t lost_timer_ = 0, lost_backoff_ms_ = kFirstBackoffMs;
    bool lost_pending_ = false;
    bool registered_ = false;       // a 2xx answered a REGISTER of this registration
    bool pending_register_ = false; // asked for while a REGISTER was on its way
    tsip_ref<tsip_action_t> last_action_;
};

} // namespace

std::shared_ptr<tsip_dialog> tsip_dialog_register_create(tsip_ssession_t* ss) {
    return std::make_shared<register_dialog>(ss);
}

void tsip_api_register_set_default_keepalive(int64_t ms) {
    g_default_keepalive_ms = ms < 0 ? 0 : ms;
}

int64_t tsip_api_register_get_default_keepalive() {
    return g_default_keepalive_ms.load();
}

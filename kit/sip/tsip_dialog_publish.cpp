// PUBLISH (RFC 3903): publishing, refresh with SIP-If-Match before expiry, and removal.
#include "kit/sip/tsip_stack_p.h"

namespace {

// Keeps one publication alive on the server. A publish action sends the body, the 2xx stores the
// entity tag and arms a timer, and the timer sends a bodiless PUBLISH with that tag before expiry.
// Unpublish or hangup sends one with Expires 0, and its final answer ends the dialog. state_ stays
// connecting or terminating while an answer is awaited, and a publish or unpublish asked for
// meanwhile gets -3.
constexpr int64_t kDefaultExpires = 3600;

class publish_dialog final : public tsip_dialog {
public:
    explicit publish_dialog(tsip_ssession_t* ss) : tsip_dialog(ss, tsip_dialog_publish) {}
    ~publish_dialog() override { cancel_timer(refresh_timer_); }

    int on_action(tsip_action_type_t type, const tsip_action_t* action) override {
        // Declared before the lock, so it is destroyed after it: should terminate drop the other
        // references, the mutex is still unlocked before the dialog can go.
        auto self = shared_from_this();
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!stack()->started) return -2;
        if (type == tsip_atype_publish) {
            if (state_ == state_connecting || state_ == state_terminating) return -3;
            // Starts afresh: the connecting signal goes out here, and clearing published_ lets the
            // connected signal follow the first 2xx. A publish on a connected dialog only replaces
            // the content and skips both.
            if (state_ != state_connected) {
                hold_ = tsip_ref<tsip_ssession_t>::share(ss_);
                auth = {};
                published_ = false;
                set_state(state_connecting);
                signal_dialog(tsip_event_code_dialog_connecting, "Dialog connecting");
            } else {
                set_state(state_connecting);
            }
            removing_ = false;
            int ret = send_publish(action, true);
            if (ret != 0) terminate("Failed to send the PUBLISH", nullptr);
            return ret;
        }
        if (type == tsip_atype_unpublish || type == tsip_atype_hangup) {
            if (state_ != state_connected) return -3;
            cancel_timer(refresh_timer_);
            removing_ = true;
            set_state(state_terminating);
            signal_dialog(tsip_event_code_dialog_terminating, "Dialog terminating");
            int ret = send_publish(action, false);
            if (ret != 0) terminate("Failed to send the PUBLISH", nullptr);
            return ret;
        }
        return -3;
    }

    bool on_shutdown() override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // on_action locks mutex_ again, which works because it is recursive. The result is true
        // only if the removal was really sent.
        return state_ == state_connected && on_action(tsip_atype_unpublish, nullptr) == 0;
    }

private:
    // Without a body the action is kept from build_request and only its headers are copied, so a
    // payload in it is not sent.
    int send_publish(const tsip_action_t* action, bool with_body) {
        // Each PUBLISH is a transaction of its own.
        call_id.clear();
        local_tag.clear();
        tsip_ref<tsip_message_t> req = build_request("PUBLISH", with_body ? action : nullptr, false);
        if (!req) return -1;
        if (!with_body && action)
            for (const auto& h : action->headers)
                tsip_message_add_header_2(req.get(), h.first.c_str(), h.second.c_str());
        {
            std::lock_guard<std::mutex> lock(ss_->mutex);
            expires_ = ss_->expires >= 0 ? ss_->expires : kDefaultExpires;
        }
        // expires_ keeps the requested lifetime even during removal; on_response falls back on it
        // when the answer has no Expires.
        req->Expires.reset(tsip_header_Int_create(tsip_htype_Expires, removing_ ? 0 : expires_));
        if (!etag_.empty()) tsip_message_add_header_2(req.get(), "SIP-If-Match", etag_.c_str());
        if (!with_body) req->content.clear();
        return send_request(req);
    }

    void on_response(const tsip_message_t* response) override {
        const short code = response->status_code;
        if (code < 200) return;
        const int subtype = removing_ ? tsip_ao_unpublish : tsip_ao_publish;
        // A refusal ends the publication even when it answers a mere refresh. The event is
        // signalled before terminate.
        if (code >= 300 || removing_) {
            signal(tsip_event_publish, subtype, code, response->reason_phrase, response);
            etag_.clear();
            terminate(code >= 300 ? response->reason_phrase : "Dialog terminated", response);
            return;
        }
        if (const tsip_header_t* h = tsip_message_get_header(response, tsip_htype_SIP_ETag))
            etag_ = static_cast<const tsip_header_Value_t*>(h)->value;
        int64_t granted = response->Expires ? response->Expires->value : expires_;
        cancel_timer(refresh_timer_);
        if (granted > 0) {
            // Leaves 32 s for the refresh, or half of a short lifetime: 3600 gives 3568 s, 60
            // gives 30 s. A grant of 0 arms nothing.
            refresh_timer_ =
                schedule(granted > 64 ? (granted - 32) * 1000 : granted * 500, [](tsip_dialog* d) {
                    auto* self = static_cast<publish_dialog*>(d);
                    self->refresh_timer_ = 0;
                    // A publish sent meanwhile has left the connected state; its answer arms the
                    // next refresh.
                    if (self->state_ != state_connected) return;
                    self->set_state(state_connecting);
                    if (self->send_publish(nullptr, false) != 0)
                        self->terminate("Failed to refresh the publication", nullptr);
                });
        }
        const bool first = !published_;
        published_ = true;
        set_state(state_connected);
        // Announced once the entity tag and the refresh are in place.
        signal(tsip_event_publish, subtype, code, response->reason_phrase, response);
        if (first) signal_dialog(tsip_event_code_dialog_connected, "Dialog connected", response);
    }

    void on_request_failed(bool timeout) override {
        terminate(timeout ? "Request timed out" : "Transport error", nullptr);
    }

    std::string etag_;
    int64_t expires_ = kDefaultExpires;
    bool removing_ = false;
    bool published_ = false;
    uint64_t refresh_timer_ = 0;
};

} // namespace

std::shared_ptr<tsip_dialog> tsip_dialog_publish_create(tsip_ssession_t* ss) {
    return std::make_shared<publish_dialog>(ss);
}

// Calls: the INVITE dialog as caller and callee. Offer and answer go through the call's media session
// manager: every remote SDP is handed to it, every SDP we send comes from it. The dialog also answers the
// peer's re-INVITEs (hold, resume, media changes), retransmits its 2xx until the ACK comes (RFC 3261
// 13.3.1.4), resends the ACK for a retransmitted 2xx, cancels, hangs up, backs off on 491 (RFC 3261
// 14.1), carries the media-control INFO of the video sessions, and keeps the session timer (RFC 4028):
// the refresher re-INVITEs at half the interval, the other side hangs up when no refresh came.
#include <strings.h>

#include <cstring>
#include <random>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/media/tmedia_session.h"
#include "kit/sdp/tsdp_message.h"
#include "kit/sip/tsip_api.h"
#include "kit/sip/tsip_stack_p.h"

namespace {

const char kSdpType[] = "application/sdp";
const char kMediaControlType[] = "application/media_control+xml";

bool carries_sdp(const tsip_message_t* m) {
    const char* ct = tsip_message_get_content_type(m);
    return m && ct && !m->content.empty() && strncasecmp(ct, kSdpType, sizeof(kSdpType) - 1) == 0;
}

class invite_dialog final : public tsip_dialog {
public:
    explicit invite_dialog(tsip_ssession_t* ss) : tsip_dialog(ss, tsip_dialog_invite) {}
    ~invite_dialog() override { release_media(); }

    tmedia_session_mgr_t* media_ref() {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return mgr_ ? (tmedia_session_mgr_t*)tsk_object_ref(TSK_OBJECT(mgr_)) : nullptr;
    }

    int on_action(tsip_action_type_t type, const tsip_action_t* action) override {
        auto self = shared_from_this();
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (state_ == state_terminated) return -3;
        switch (type) {
        case tsip_atype_invite:
            return state_ == state_initial ? send_first_invite(action) : send_reinvite(action, 0);
        case tsip_atype_accept:
            return accept(action);
        case tsip_atype_reject:
            return reject(action);
        case tsip_atype_hangup:
        case tsip_atype_bye:
            return hangup(action);
        case tsip_atype_hold:
        case tsip_atype_resume:
            return hold_or_resume(type == tsip_atype_hold, action);
        case tsip_atype_info_send:
            return send_in_dialog("INFO", action);
        case tsip_atype_dtmf:
            return mgr_ && action && action->dtmf >= 0
                       ? tmedia_session_mgr_send_dtmf(mgr_, (uint8_t)action->dtmf)
                       : -3;
        case tsip_atype_config:
            return 0;
        default:
            return -3;
        }
    }

    void on_request(const tsip_message_t* request, std::shared_ptr<tsip_transac> transac) override {
        auto self = shared_from_this();
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        switch (request->request_type) {
        case tsip_INVITE:
            if (state_ == state_initial)
                on_first_invite(request, transac);
            else
                on_reinvite(request, transac);
            break;
        case tsip_ACK:
            on_ack(request);
            break;
        case tsip_BYE:
            answer(transac, request, 200, "OK");
            signal_dialog(tsip_event_code_dialog_terminating, "Terminating", request);
            end("Call terminated", request);
            break;
        case tsip_CANCEL:
            on_cancel(request, transac);
            break;
        case tsip_INFO:
            on_info(request, transac);
            break;
        default:
            if (transac) answer(transac, request, 405, "Method Not Allowed");
            break;
        }
    }

    // The peer's CANCEL matches the INVITE that made this dialog when it names its branch (answered or not:
    // a late CANCEL gets its 200 and changes nothing).
    bool matches_cancel(const tsip_message_t* cancel) const {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return first_request_ && !outgoing_ &&
               tsip_message_get_branch(first_request_.get()) == tsip_message_get_branch(cancel);
    }

    void abort() override {
        auto self = shared_from_this();
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        stop_timers();
        tsip_dialog::abort();
        release_media();
    }

    bool on_shutdown() override {
        auto self = shared_from_this();
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (state_ == state_terminated) return false;
        hangup(nullptr);
        return state_ != state_terminated;
    }

protected:
    void on_response(const tsip_message_t*) override {} // our own transaction handlers take the answers
    void on_request_failed(bool) override {}

private:
    // ---- media ------------------------------------------------------------------------------------------
    bool ensure_media(const tsdp_message_t* remote) {
        if (mgr_) return true;
        unsigned media;
        {
            std::lock_guard<std::mutex> lock(ss_->mutex);
            media = ss_->media_type;
        }
        if (remote) media = tmedia_type_from_sdp(remote);
        if (!media) media = tsip_media_audio;
        const std::string ip = stack()->contact_ip;
        mgr_ = tmedia_session_mgr_create(media, ip.c_str(), strchr(ip.c_str(), ':') != nullptr,
                                         remote ? tsk_false : tsk_true);
        return mgr_ != nullptr;
    }

    void release_media() {
        if (!mgr_) return;
        tmedia_session_mgr_stop(mgr_);
        tsk_object_unref(TSK_OBJECT(mgr_));
        mgr_ = nullptr;
    }

    // Applies the remote SDP of a message; true without SDP. On success installs the video and audio hooks.
    bool apply_remote(const tsip_message_t* m, tmedia_ro_type_t type) {
        if (!carries_sdp(m)) return true;
        tsdp_message_t* sdp = tsdp_message_parse(m->content.data(), m->content.size());
        if (!sdp) {
            TSK_DEBUG_ERROR("Failed to parse the remote SDP");
            return false;
        }
        bool ok = ensure_media(sdp) && tmedia_session_mgr_set_ro(mgr_, sdp, type) == 0;
        tsk_object_unref(TSK_OBJECT(sdp));
        if (!ok) {
            TSK_DEBUG_ERROR("The remote SDP was refused");
            return false;
        }
        install_hooks();
        return true;
    }

    void install_hooks() {
        tmedia_session_t* video = tmedia_session_mgr_find_session(mgr_, tmedia_video);
        if (video) {
            tmedia_session_set_info_cb(video, &invite_dialog::send_media_info, this);
            tmedia_session_set_response_cb(video, &invite_dialog::media_response, this);
        } else {
            TSK_DEBUG_INFO("No video session found");
        }
        tmedia_session_t* audio = tmedia_session_mgr_find_session(mgr_, tmedia_audio);
        if (audio) tmedia_session_set_response_cb(audio, &invite_dialog::media_response, this);
        if (video) tsk_object_unref(TSK_OBJECT(video));
        if (audio) tsk_object_unref(TSK_OBJECT(audio));
    }

    // The video session asks the peer for a key frame: INFO with the media-control body.
    static int send_media_info(const void* usrdata, const void* content, tsk_ssize_t size) {
        auto* self = (invite_dialog*)const_cast<void*>(usrdata);
        if (!self) {
            TSK_DEBUG_ERROR("Invalid parameter");
            return -1;
        }
        if (size <= 0) size = content ? (tsk_ssize_t)strlen((const char*)content) : 0;
        std::lock_guard<std::recursive_mutex> lock(self->mutex_);
        tsip_ref<tsip_action_t> action(tsip_action_create(tsip_atype_info_send, TSIP_ACTION_SET_NULL()));
        if (!action) return -1;
        action->headers.emplace_back("Content-Type", kMediaControlType);
        action->payload.assign((const char*)content, (size_t)size);
        action->has_payload = size > 0;
        return self->send_in_dialog("INFO", action.get());
    }

    static int media_response(const void* usrdata, const tmedia_session_t*, const char* name, const char*,
                              int) {
        auto* self = (invite_dialog*)const_cast<void*>(usrdata);
        if (self && name && strcasecmp(name, "transport_error") == 0)
            self->signal(tsip_event_invite, tsip_m_media_control,
                         tsip_event_code_invite_media_transport_error, "Transport Error", nullptr);
        return -1;
    }

    std::string local_sdp() {
        if (!ensure_media(nullptr)) return {};
        const tsdp_message_t* lo = tmedia_session_mgr_get_lo(mgr_);
        if (!lo) return {};
        char* text = tsdp_message_tostring(lo);
        std::string out = text ? text : "";
        tsk_free((void**)&text);
        return out;
    }

    void start_media() {
        if (!mgr_ || mgr_->started) return;
        sip_call_id_ = call_id;
        sip_from_ = local_uri ? local_uri->user_name : "";
        sip_to_ = remote_uri ? remote_uri->user_name : "";
        mgr_->sip.call_id = sip_call_id_.c_str();
        mgr_->sip.from = sip_from_.c_str();
        mgr_->sip.to = sip_to_.c_str();
        if (tmedia_session_mgr_start(mgr_) != 0) TSK_DEBUG_ERROR("Failed to start the call's media");
    }

    // ---- caller -----------------------------------------------------------------------------------------
    int send_first_invite(const tsip_action_t* action) {
        if (action && action->media_type) {
            std::lock_guard<std::mutex> lock(ss_->mutex);
            ss_->media_type = action->media_type;
        }
        apply_media_params(action);
        const std::string sdp = local_sdp();
        if (sdp.empty()) {
            TSK_DEBUG_ERROR("No local SDP for the call");
            return -1;
        }
        outgoing_ = true;
        register_key();
        hold_ = tsip_ref<tsip_ssession_t>::share(ss_);
        tsip_ref<tsip_message_t> req = build_request("INVITE", action, true);
        if (!req) return -1;
        offer_session_timer(req.get(), true);
        tsip_message_add_content(req.get(), kSdpType, sdp.data(), sdp.size());
        first_request_ = req;
        set_state(state_connecting);
        signal_dialog(tsip_event_code_dialog_connecting, "Call in progress", req.get());
        int ret = send_invite(req);
        if (ret != 0) end("Failed to send the INVITE", nullptr);
        return ret;
    }

    void apply_media_params(const tsip_action_t* action) {
        if (!action || action->media.empty()) return;
        if (!ensure_media(nullptr)) return;
        for (const auto& p : action->media) {
            int32_t value = p.value;
            tmedia_session_mgr_set(mgr_, TMEDIA_SESSION_SET_INT32(p.media_type, p.key.c_str(), &value),
                                   TMEDIA_PARAM_NULL);
        }
    }

    // Sends an INVITE in a client transaction whose every answer (retransmitted 2xx included) we see.
    int send_invite(tsip_ref<tsip_message_t> req, bool retry = false) {
        int ret = send_request(req, retry);
        if (ret != 0 || !client_) return ret;
        invite_client_ = client_;
        std::weak_ptr<tsip_dialog> weak = weak_from_this();
        std::weak_ptr<tsip_transac> weak_t = client_;
        client_->set_user({[weak, weak_t](const tsip_message_t* response) {
                               auto self = std::static_pointer_cast<invite_dialog>(weak.lock());
                               if (!self) return;
                               std::lock_guard<std::recursive_mutex> lock(self->mutex_);
                               self->on_invite_response(response, weak_t.lock());
                           },
                           [weak, weak_t](bool timeout) {
                               auto self = std::static_pointer_cast<invite_dialog>(weak.lock());
                               if (!self) return;
                               std::lock_guard<std::recursive_mutex> lock(self->mutex_);
                               if (self->invite_client_ != weak_t.lock()) return;
                               self->invite_client_.reset();
                               self->client_.reset();
                               self->on_invite_failed(timeout);
                           },
                           {}});
        return 0;
    }

    void on_invite_response(const tsip_message_t* response, std::shared_ptr<tsip_transac> t) {
        const short code = response->status_code;
        const bool current = t && t == invite_client_;
        if (!current) {
            // A retransmitted 2xx of an INVITE we already acknowledged: the ACK again.
            if (code >= 200 && code < 300 && ack_ && response->CSeq && ack_->CSeq &&
                response->CSeq->seq == ack_->CSeq->seq)
                stack()->transac->send(ack_.get());
            return;
        }
        if ((code == 401 || code == 407) && last_request_ && tsip_auth_update(&auth, response)) {
            tsip_ref<tsip_message_t> again(tsip_message_clone(last_request_.get()));
            again->firstVia.reset(tsip_header_Via_create(
                last_request_->firstVia->transport.c_str(), last_request_->firstVia->host.c_str(),
                last_request_->firstVia->port, tsip_transac_new_branch().c_str()));
            tsip_params_set(&again->firstVia->params, "rport", nullptr);
            again->CSeq.reset(tsip_header_CSeq_create(++local_cseq, "INVITE"));
            if (!reinvite_) first_request_ = again;
            if (send_invite(again, true) == 0) return;
        }
        if (code < 200) {
            if (code == 100) return;
            provisional_ = true;
            if (!reinvite_ && remote_tag.empty() && code > 100) learn_dialog(response);
            if (!reinvite_ && carries_sdp(response) && apply_remote(response, tmedia_ro_type_provisional)) {
                start_media();
                signal(tsip_event_invite, tsip_m_early_media, code, response->reason_phrase, response);
            }
            signal(tsip_event_invite, tsip_ao_request, code, response->reason_phrase, response);
            if (cancel_wanted_) send_cancel();
            return;
        }
        invite_client_.reset();
        client_.reset();
        if (code < 300) {
            on_invite_2xx(response);
            return;
        }
        signal(tsip_event_invite, tsip_ao_request, code, response->reason_phrase, response);
        if (reinvite_) {
            const bool hold = pending_ == tsip_atype_hold, resume = pending_ == tsip_atype_resume;
            reinvite_ = false;
            pending_ = tsip_atype_config;
            if (code == 491) {
                // Glare: try again after a random time; the dialog's owner of the Call-ID waits longer.
                std::random_device rd;
                const uint64_t ms = outgoing_ ? 2100 + rd() % 1900 : rd() % 2000;
                retry_ = std::move(pending_request_);
                retry_hold_ = hold ? 1 : resume ? 2 : 0;
                cancel_timer(retry_timer_);
                retry_timer_ =
                    schedule(ms, [](tsip_dialog* d) { static_cast<invite_dialog*>(d)->retry_reinvite(); });
                return;
            }
            if (hold)
                signal(tsip_event_invite, tsip_m_local_hold_nok, code, response->reason_phrase, response);
            if (resume)
                signal(tsip_event_invite, tsip_m_local_resume_nok, code, response->reason_phrase, response);
            if (code == 481 || code == 408) {
                signal_dialog(tsip_event_code_dialog_terminating, "Terminating", response);
                end("Call terminated", response);
            }
            return;
        }
        end(response->reason_phrase, response);
    }

    void retry_reinvite() {
        retry_timer_ = 0;
        if (state_ != state_connected || reinvite_) return;
        tsip_ref<tsip_action_t> action(tsip_action_create(tsip_atype_invite, TSIP_ACTION_SET_NULL()));
        if (retry_hold_ == 1)
            hold_or_resume(true, action.get());
        else if (retry_hold_ == 2)
            hold_or_resume(false, action.get());
        else
            send_reinvite(action.get(), 0);
    }

    void on_invite_2xx(const tsip_message_t* response) {
        if (!reinvite_ && remote_tag.empty()) learn_dialog(response);
        if (response->Contact && response->Contact->uri)
            remote_target.reset(tsip_uri_clone(response->Contact->uri.get()));
        send_ack(response);
        const bool sdp_ok = apply_remote(response, tmedia_ro_type_answer);
        if (!sdp_ok) {
            // A 2xx whose SDP we cannot use: acknowledged, then ended (RFC 3261 13.2.2.4).
            signal(tsip_event_invite, tsip_ao_request, response->status_code, response->reason_phrase,
                   response);
            send_bye(nullptr);
            return;
        }
        signal(tsip_event_invite, tsip_ao_request, response->status_code, response->reason_phrase, response);
        if (!reinvite_) {
            start_media();
            answered_ = true;
            set_state(state_connected);
            session_timer_answered(response); // before the event: whoever hears it may move the clock
            signal_dialog(tsip_event_code_dialog_connected, "Dialog connected", response);
        } else {
            start_media();
            session_timer_answered(response);
            if (pending_ == tsip_atype_hold)
                signal(tsip_event_invite, tsip_m_local_hold_ok, response->status_code,
                       response->reason_phrase, response);
            else if (pending_ == tsip_atype_resume)
                signal(tsip_event_invite, tsip_m_local_resume_ok, response->status_code,
                       response->reason_phrase, response);
            else
                signal(tsip_event_invite, tsip_m_updated, response->status_code, response->reason_phrase,
                       response);
            reinvite_ = false;
            pending_ = tsip_atype_config;
        }
        signal(tsip_event_invite, tsip_m_media_control, tsip_event_code_invite_answer_processed, "200 OK",
               nullptr);
        if (bye_wanted_) send_bye(nullptr);
    }

    void learn_dialog(const tsip_message_t* response) {
        remote_tag = tsip_message_get_to_tag(response);
        if (response->Contact && response->Contact->uri)
            remote_target.reset(tsip_uri_clone(response->Contact->uri.get()));
        route_set.clear();
        for (const auto& h : response->headers)
            if (h->type == tsip_htype_Record_Route) route_set.insert(route_set.begin(), h);
    }

    void send_ack(const tsip_message_t* response) {
        tsip_ref<tsip_message_t> ack = build_request("ACK", nullptr, false);
        if (!ack) return;
        --local_cseq;
        ack->CSeq.reset(tsip_header_CSeq_create(response->CSeq ? response->CSeq->seq : local_cseq, "ACK"));
        ack_ = ack;
        stack()->transac->send(ack.get());
    }

    void on_invite_failed(bool timeout) {
        if (reinvite_) {
            reinvite_ = false;
            signal_dialog(tsip_event_code_dialog_terminating, "Terminating", nullptr);
            send_bye(nullptr);
            return;
        }
        end(timeout ? "Request timeout" : "Transport error", nullptr);
    }

    void send_cancel() {
        cancel_wanted_ = false;
        if (!first_request_ || answered_) return;
        const tsip_message_t* inv = first_request_.get();
        tsip_ref<tsip_message_t> cancel(tsip_request_create("CANCEL", inv->uri.get()));
        if (!cancel) return;
        cancel->firstVia = inv->firstVia;
        cancel->From = inv->From;
        cancel->To = inv->To;
        cancel->Call_ID = inv->Call_ID;
        cancel->CSeq.reset(tsip_header_CSeq_create(inv->CSeq ? inv->CSeq->seq : 1, "CANCEL"));
        for (const auto& h : inv->headers)
            if (h->type == tsip_htype_Route || h->type == tsip_htype_Max_Forwards)
                cancel->headers.push_back(h);
        cancel->sigcomp_id = inv->sigcomp_id;
        auto t = stack()->transac->create_client(cancel.get(), stack()->transport->reliable());
        if (!t) return;
        cancel_client_ = t;
        t->set_user({[](const tsip_message_t*) {}, [](bool) {}, {}});
        t->start();
        // The INVITE ends with its 487; should the peer stay silent, Timer B or this one ends the call.
        cancel_timer(cancel_timer_);
        cancel_timer_ = schedule(64 * TSIP_TIMER_T1, [](tsip_dialog* d) {
            static_cast<invite_dialog*>(d)->end("Request cancelled", nullptr);
        });
    }

    // ---- callee -----------------------------------------------------------------------------------------
    void on_first_invite(const tsip_message_t* request, std::shared_ptr<tsip_transac> transac) {
        server_ = transac;
        server_request_ = tsip_ref<tsip_message_t>::share(const_cast<tsip_message_t*>(request));
        first_request_ = server_request_;
        call_id = request->Call_ID ? request->Call_ID->value : "";
        remote_tag = tsip_message_get_from_tag(request);
        if (request->From) remote_uri.reset(tsip_uri_clone(request->From->uri.get()));
        if (request->To) local_uri.reset(tsip_uri_clone(request->To->uri.get()));
        if (request->Contact && request->Contact->uri)
            remote_target.reset(tsip_uri_clone(request->Contact->uri.get()));
        for (const auto& h : request->headers)
            if (h->type == tsip_htype_Record_Route) route_set.push_back(h);
        register_key();
        hold_ = tsip_ref<tsip_ssession_t>::share(ss_);
        respond(100, "Trying", nullptr);
        if (carries_sdp(request)) {
            if (!apply_remote(request, tmedia_ro_type_offer)) {
                respond(488, "Not Acceptable Here", nullptr);
                end("Not Acceptable Here", request);
                return;
            }
        } else if (!request->content.empty()) {
            respond(415, "Unsupported Media Type", nullptr);
            end("Unsupported Media Type", request);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(ss_->mutex);
            ss_->to.reset(remote_uri ? tsip_uri_clone(remote_uri.get()) : nullptr);
            if (mgr_) ss_->media_type = mgr_->type;
        }
        set_state(state_connecting);
        signal(tsip_event_invite, tsip_i_newcall, 0, "Incoming call", request);
        signal_dialog(tsip_event_code_dialog_connecting, "Incoming call", request);
        respond(180, "Ringing", nullptr);
    }

    int accept(const tsip_action_t* action) {
        if (!server_ || !server_request_) return -3;
        apply_media_params(action);
        const std::string sdp = local_sdp();
        if (sdp.empty()) {
            respond(488, "Not Acceptable Here", nullptr);
            end("Not Acceptable Here", nullptr);
            return -1;
        }
        const bool first = !answered_;
        session_timer_offered(first_request_.get());
        int ret = send_2xx(action, sdp);
        if (first) {
            answered_ = true;
            start_media();
        }
        return ret;
    }

    // A 2xx to the pending INVITE, kept and retransmitted until its ACK (T1, doubling up to T2, for 64*T1).
    int send_2xx(const tsip_action_t* action, const std::string& sdp) {
        tsip_ref<tsip_message_t> ok(tsip_response_create(server_request_.get(), 200, "OK"));
        if (!ok) return -1;
        tsip_params_set(&ok->To->params, "tag", local_tag.c_str());
        add_contact(ok.get());
        if (action)
            for (const auto& h : action->headers)
                tsip_message_add_header_2(ok.get(), h.first.c_str(), h.second.c_str());
        answer_session_timer(ok.get());
        tsip_message_add_content(ok.get(), kSdpType, sdp.data(), sdp.size());
        ok->sigcomp_id = server_request_->sigcomp_id;
        std::shared_ptr<tsip_transac> t = server_;
        server_.reset();
        server_request_.reset();
        ok_ = ok;
        ok_interval_ = TSIP_TIMER_T1;
        ok_elapsed_ = 0;
        cancel_timer(ok_timer_);
        if (!stack()->transport->reliable())
            ok_timer_ =
                schedule(ok_interval_, [](tsip_dialog* d) { static_cast<invite_dialog*>(d)->resend_2xx(); });
        else
            ok_timer_ = schedule(64 * TSIP_TIMER_T1,
                                 [](tsip_dialog* d) { static_cast<invite_dialog*>(d)->no_ack(); });
        return t->respond(ok.get());
    }

    void add_contact(tsip_message_t* m) {
        tsip_ref<tsip_message_t> probe = build_request("OPTIONS", nullptr, true);
        --local_cseq;
        if (probe && probe->Contact) m->Contact = probe->Contact;
    }

    void resend_2xx() {
        ok_timer_ = 0;
        if (!ok_) return;
        ok_elapsed_ += ok_interval_;
        if (ok_elapsed_ >= 64 * TSIP_TIMER_T1) {
            no_ack();
            return;
        }
        stack()->transac->send(ok_.get());
        ok_interval_ = std::min<uint64_t>(ok_interval_ * 2, TSIP_TIMER_T2);
        ok_timer_ =
            schedule(ok_interval_, [](tsip_dialog* d) { static_cast<invite_dialog*>(d)->resend_2xx(); });
    }

    void no_ack() {
        ok_timer_ = 0;
        ok_.reset();
        TSK_DEBUG_ERROR("No ACK for the 2xx: the call ends");
        signal_dialog(tsip_event_code_dialog_terminating, "Terminating", nullptr);
        send_bye(nullptr);
    }

    void on_ack(const tsip_message_t* ack) {
        if (!ok_ || !ack->CSeq || ack->CSeq->seq != ok_->CSeq->seq) return; // a late or stray ACK
        ok_.reset();
        cancel_timer(ok_timer_);
        if (carries_sdp(ack) && !apply_remote(ack, tmedia_ro_type_answer)) {
            signal_dialog(tsip_event_code_dialog_terminating, "Terminating", ack);
            send_bye(nullptr);
            return;
        }
        if (state_ == state_connecting) {
            set_state(state_connected);
            schedule_session_timer();
            signal_dialog(tsip_event_code_dialog_connected, "Dialog connected", ack);
        } else {
            schedule_session_timer();
        }
        if (bye_wanted_) send_bye(nullptr);
    }

    int reject(const tsip_action_t* action) {
        if (!server_ || answered_) return -3;
        int ret = respond(603, "Decline", action);
        const std::string phrase = action && action->line_code ? action->line_phrase : "Decline";
        end(phrase, nullptr);
        return ret;
    }

    void on_cancel(const tsip_message_t* cancel, std::shared_ptr<tsip_transac> transac) {
        answer(transac, cancel, 200, "OK");
        if (answered_ || !server_) return; // too late: the call goes on (RFC 3261 9.2)
        respond(487, "Request Terminated", nullptr);
        signal(tsip_event_invite, tsip_i_request, 0, "Call cancelled", cancel);
        end("Call cancelled", cancel);
    }

    void on_reinvite(const tsip_message_t* request, std::shared_ptr<tsip_transac> transac) {
        if (state_ != state_connected) {
            answer(transac, request, state_ == state_connecting ? 500 : 481,
                   state_ == state_connecting ? "Server Internal Error" : "Call/Transaction Does Not Exist");
            return;
        }
        if (reinvite_ || ok_) { // glare, or our own 2xx still waits for its ACK
            answer(transac, request, 491, "Request Pending");
            return;
        }
        if (request->Contact && request->Contact->uri)
            remote_target.reset(tsip_uri_clone(request->Contact->uri.get()));
        const bool was_held = mgr_ && tmedia_session_mgr_is_held(mgr_, mgr_->type, tsk_false);
        if (!apply_remote(request, tmedia_ro_type_offer)) {
            answer(transac, request, 488, "Not Acceptable Here");
            return;
        }
        signal(tsip_event_invite, tsip_m_updating, 0, "Media updating", request);
        server_ = transac;
        server_request_ = tsip_ref<tsip_message_t>::share(const_cast<tsip_message_t*>(request));
        session_timer_offered(request);
        const std::string sdp = local_sdp();
        send_2xx(nullptr, sdp);
        const bool held = mgr_ && tmedia_session_mgr_is_held(mgr_, mgr_->type, tsk_false);
        if (held != was_held)
            signal(tsip_event_invite, held ? tsip_m_remote_hold : tsip_m_remote_resume, 0,
                   held ? "Remote hold" : "Remote resume", request);
        signal(tsip_event_invite, tsip_m_updated, 0, "Media updated", request);
    }

    void on_info(const tsip_message_t* request, std::shared_ptr<tsip_transac> transac) {
        const char* ct = tsip_message_get_content_type(request);
        if (ct && strcasecmp(ct, kMediaControlType) == 0) {
            if (mgr_) {
                int32_t one = 1;
                tmedia_session_mgr_set(mgr_, TMEDIA_SESSION_SET_INT32(tmedia_video, "force_iframe", &one),
                                       TMEDIA_PARAM_NULL);
            }
            answer(transac, request, 200, "OK");
        } else {
            TSK_DEBUG_ERROR("s0000_Any_2_Any_X_iINFO: %s", ct ? ct : "");
            answer(transac, request, 415, "Unsupported Media Type");
        }
    }

    // ---- both -------------------------------------------------------------------------------------------
    void answer(std::shared_ptr<tsip_transac> t, const tsip_message_t* request, short code,
                const char* phrase) {
        if (!t) return;
        tsip_ref<tsip_message_t> r(tsip_response_create(request, code, phrase));
        if (!r) return;
        if (!local_tag.empty()) tsip_params_set(&r->To->params, "tag", local_tag.c_str());
        t->respond(r.get());
    }

    int send_reinvite(const tsip_action_t* action, int) {
        if (state_ != state_connected || !mgr_) return -3;
        if (reinvite_ || ok_) return -3;
        apply_media_params(action);
        // 0xFF stands for "every medium of the call": the media stay as they are.
        if (action && action->media_type && action->media_type != 0xFF && action->media_type != mgr_->type)
            tmedia_session_mgr_set_media_type(mgr_, action->media_type);
        pending_ = tsip_atype_invite;
        return reinvite(action);
    }

    int hold_or_resume(bool hold, const tsip_action_t* action) {
        if (state_ != state_connected || !mgr_ || reinvite_ || ok_) return -3;
        const unsigned mask = action && action->media_type ? action->media_type : 0xFF;
        int ret =
            hold ? tmedia_session_mgr_hold(mgr_, mask) : tmedia_session_mgr_resume(mgr_, mask, tsk_true);
        if (ret != 0) return -3;
        pending_ = hold ? tsip_atype_hold : tsip_atype_resume;
        return reinvite(action);
    }

    int reinvite(const tsip_action_t* action) {
        const std::string sdp = local_sdp();
        tsip_ref<tsip_message_t> req = build_request("INVITE", action, true);
        if (!req || sdp.empty()) return -1;
        offer_session_timer(req.get(), false);
        tsip_message_add_content(req.get(), kSdpType, sdp.data(), sdp.size());
        reinvite_ = true;
        pending_request_ =
            tsip_ref<tsip_action_t>(tsip_action_create(tsip_atype_invite, TSIP_ACTION_SET_NULL()));
        if (action && pending_request_) tsip_action_merge(pending_request_.get(), action);
        int ret = send_invite(req);
        if (ret != 0) reinvite_ = false;
        return ret;
    }

    int send_in_dialog(const char* method, const tsip_action_t* action) {
        if (state_ != state_connected && state_ != state_connecting) return -3;
        tsip_ref<tsip_message_t> req = build_request(method, action, false);
        if (!req) return -1;
        auto t = stack()->transac->create_client(req.get(), stack()->transport->reliable());
        if (!t) return -1;
        side_.push_back(t);
        std::weak_ptr<tsip_dialog> weak = weak_from_this();
        std::weak_ptr<tsip_transac> weak_t = t;
        t->set_user({[weak, weak_t](const tsip_message_t* response) {
                         auto self = std::static_pointer_cast<invite_dialog>(weak.lock());
                         if (!self || response->status_code < 200) return;
                         std::lock_guard<std::recursive_mutex> lock(self->mutex_);
                         self->forget_side(weak_t.lock());
                         self->signal(tsip_event_invite, tsip_ao_request, response->status_code,
                                      response->reason_phrase, response);
                         if (response->status_code == 481 || response->status_code == 408)
                             self->end("Call terminated", response);
                     },
                     [weak, weak_t](bool) {
                         auto self = std::static_pointer_cast<invite_dialog>(weak.lock());
                         if (!self) return;
                         std::lock_guard<std::recursive_mutex> lock(self->mutex_);
                         self->forget_side(weak_t.lock());
                     },
                     {}});
        return t->start();
    }

    void forget_side(const std::shared_ptr<tsip_transac>& t) {
        for (auto it = side_.begin(); it != side_.end(); ++it)
            if (*it == t) {
                side_.erase(it);
                return;
            }
    }

    int hangup(const tsip_action_t* action) {
        if (state_ == state_terminated) return -3;
        if (state_ == state_initial) {
            end("Call terminated", nullptr);
            return 0;
        }
        if (!outgoing_ && !answered_) return reject(action);
        if (outgoing_ && !answered_) {
            // Not answered yet: CANCEL once the peer has answered provisionally (RFC 3261 9.1).
            signal_dialog(tsip_event_code_dialog_terminating, "Terminating", nullptr);
            if (provisional_)
                send_cancel();
            else
                cancel_wanted_ = true;
            return 0;
        }
        if (ok_) { // our 2xx still waits for its ACK: the BYE follows the ACK (RFC 3261 15)
            bye_wanted_ = true;
            bye_action_ = action ? tsip_ref<tsip_action_t>::share(const_cast<tsip_action_t*>(action))
                                 : tsip_ref<tsip_action_t>();
            return 0;
        }
        signal_dialog(tsip_event_code_dialog_terminating, "Terminating", nullptr);
        return send_bye(action);
    }

    int send_bye(const tsip_action_t* action) {
        bye_wanted_ = false;
        if (!action) action = bye_action_.get();
        tsip_ref<tsip_message_t> bye = build_request("BYE", action, false);
        if (!bye) {
            end("Call terminated", nullptr);
            return -1;
        }
        if (action && action->line_code) {
            std::string reason =
                "SIP;cause=" + std::to_string(action->line_code) + ";text=\"" + action->line_phrase + "\"";
            tsip_message_add_header_2(bye.get(), "Reason", reason.c_str());
        }
        release_media();
        set_state(state_terminating);
        auto t = stack()->transac->create_client(bye.get(), stack()->transport->reliable());
        if (!t) {
            end("Call terminated", nullptr);
            return -1;
        }
        bye_client_ = t;
        std::weak_ptr<tsip_dialog> weak = weak_from_this();
        t->set_user({[weak](const tsip_message_t* response) {
                         auto self = std::static_pointer_cast<invite_dialog>(weak.lock());
                         if (!self || response->status_code < 200) return;
                         std::lock_guard<std::recursive_mutex> lock(self->mutex_);
                         self->end("Call terminated", response);
                     },
                     [weak](bool) {
                         auto self = std::static_pointer_cast<invite_dialog>(weak.lock());
                         if (!self) return;
                         std::lock_guard<std::recursive_mutex> lock(self->mutex_);
                         self->end("Call terminated", nullptr);
                     },
                     {}});
        int ret = t->start();
        if (ret != 0) end("Call terminated", nullptr);
        return ret;
    }

    void stop_timers() {
        cancel_timer(ok_timer_);
        cancel_timer(retry_timer_);
        cancel_timer(cancel_timer_);
        cancel_timer(se_timer_);
    }

    // ---- session timer (RFC 4028) ------------------------------------------------------------------------
    // The interval and refresher the application set on the session.
    std::pair<unsigned, std::string> configured_session_timer() {
        std::lock_guard<std::mutex> lock(ss_->mutex);
        return {ss_->session_expires, ss_->session_refresher};
    }

    // Our INVITE offers the timer: the configured one first, then the one in force.
    void offer_session_timer(tsip_message_t* req, bool first) {
        auto [interval, refresher] = configured_session_timer();
        if (!first && se_interval_) {
            interval = se_interval_;
            refresher = se_local_refresher_ ? "uac" : "uas"; // we send this request
        }
        if (!interval) return;
        tsip_message_add_header_2(req, "Supported", "timer");
        std::string value = std::to_string(interval);
        if (!refresher.empty()) value += ";refresher=" + refresher;
        tsip_message_add_header_2(req, "Session-Expires", value.c_str());
    }

    // The 2xx to our INVITE fixes the timer: without Session-Expires there is none.
    void session_timer_answered(const tsip_message_t* response) {
        const tsip_header_t* h = tsip_message_get_header(response, tsip_htype_Session_Expires);
        const auto* se = static_cast<const tsip_header_Int_t*>(h);
        if (!se || se->value <= 0) {
            se_interval_ = 0;
            cancel_timer(se_timer_);
            return;
        }
        const std::string* who = tsip_params_get(se->params, "refresher");
        se_interval_ = (unsigned)se->value;
        se_local_refresher_ = !who || strcasecmp(who->c_str(), "uas") != 0; // we were the UAC
        schedule_session_timer();
    }

    // An INVITE from the peer: the timer it asks for, or ours when it supports timers but asks none.
    void session_timer_offered(const tsip_message_t* request) {
        if (!request) return;
        const auto* se = static_cast<const tsip_header_Int_t*>(
            tsip_message_get_header(request, tsip_htype_Session_Expires));
        const bool supported = peer_supports_timer(request);
        se_peer_supports_ = supported;
        std::string refresher;
        if (se && se->value > 0) {
            se_interval_ = (unsigned)se->value;
            if (const std::string* who = tsip_params_get(se->params, "refresher")) refresher = *who;
        } else {
            auto [interval, wanted] = configured_session_timer();
            se_interval_ = supported ? interval : 0;
            refresher = wanted;
        }
        if (!se_interval_) return;
        if (refresher.empty()) refresher = supported ? "uac" : "uas";
        se_local_refresher_ = strcasecmp(refresher.c_str(), "uas") == 0; // we answer: we are the UAS
    }

    static bool peer_supports_timer(const tsip_message_t* m) {
        for (size_t i = 0;; ++i) {
            const auto* h =
                static_cast<const tsip_header_Tokens_t*>(tsip_message_get_header(m, tsip_htype_Supported, i));
            if (!h) return false;
            for (const auto& v : h->values)
                if (strcasecmp(v.c_str(), "timer") == 0) return true;
        }
    }

    void answer_session_timer(tsip_message_t* ok) {
        if (!se_interval_) return;
        std::string value =
            std::to_string(se_interval_) + ";refresher=" + (se_local_refresher_ ? "uas" : "uac");
        tsip_message_add_header_2(ok, "Session-Expires", value.c_str());
        if (se_peer_supports_) tsip_message_add_header_2(ok, "Require", "timer");
    }

    // The refresher re-INVITEs at half the interval; the other side ends the call when no refresh came
    // by the interval less min(32 s, interval / 3).
    void schedule_session_timer() {
        cancel_timer(se_timer_);
        if (!se_interval_ || state_ != state_connected) return;
        const uint64_t ms = se_local_refresher_ ? se_interval_ * 500ull
                                                : (se_interval_ - std::min(32u, se_interval_ / 3)) * 1000ull;
        se_timer_ =
            schedule(ms, [](tsip_dialog* d) { static_cast<invite_dialog*>(d)->session_timer_fired(); });
    }

    void session_timer_fired() {
        se_timer_ = 0;
        if (state_ != state_connected) return;
        if (!se_local_refresher_) {
            TSK_DEBUG_INFO("Session timer expired: no refresh came");
            signal_dialog(tsip_event_code_dialog_terminating, "Session expired", nullptr);
            send_bye(nullptr);
            return;
        }
        if (reinvite_ || ok_ || send_reinvite(nullptr, 0) != 0) {
            // A transaction is in progress: try again shortly.
            se_timer_ = schedule(
                TSIP_TIMER_T2, [](tsip_dialog* d) { static_cast<invite_dialog*>(d)->session_timer_fired(); });
        }
    }

    // Ends the call: media stopped, timers cancelled, 903 raised.
    void end(const std::string& phrase, const tsip_message_t* msg) {
        if (state_ == state_terminated) return;
        stop_timers();
        ok_.reset();
        if (invite_client_) invite_client_->set_user({});
        invite_client_.reset();
        for (auto& t : side_)
            t->set_user({});
        side_.clear();
        release_media();
        terminate(phrase, msg);
    }

    tmedia_session_mgr_t* mgr_ = nullptr;
    std::string sip_call_id_, sip_from_, sip_to_; // lent to the media manager
    bool outgoing_ = false, answered_ = false, provisional_ = false;
    bool cancel_wanted_ = false, bye_wanted_ = false, reinvite_ = false;
    tsip_action_type_t pending_ = tsip_atype_config; // what the re-INVITE in progress is for
    tsip_ref<tsip_action_t> pending_request_, retry_, bye_action_;
    int retry_hold_ = 0;
    tsip_ref<tsip_message_t> first_request_; // the INVITE that made the dialog
    tsip_ref<tsip_message_t> ack_;           // the ACK of our last 2xx received
    tsip_ref<tsip_message_t> ok_;            // our 2xx waiting for its ACK
    uint64_t ok_timer_ = 0, ok_interval_ = 0, ok_elapsed_ = 0, retry_timer_ = 0, cancel_timer_ = 0;
    unsigned se_interval_ = 0;        // session timer in force, seconds; 0 for none
    bool se_local_refresher_ = false; // we refresh (else we watch for the peer's refreshes)
    bool se_peer_supports_ = false;   // the peer's INVITE said "Supported: timer"
    uint64_t se_timer_ = 0;
    std::shared_ptr<tsip_transac> invite_client_, cancel_client_, bye_client_;
    std::vector<std::shared_ptr<tsip_transac>> side_; // INFO... in progress
};

} // namespace

std::shared_ptr<tsip_dialog> tsip_dialog_invite_create(tsip_ssession_t* ss) {
    return std::make_shared<invite_dialog>(ss);
}

bool tsip_dialog_invite_matches_cancel(const std::shared_ptr<tsip_dialog>& dialog,
                                       const tsip_message_t* cancel) {
    auto d = std::dynamic_pointer_cast<invite_dialog>(dialog);
    return d && d->matches_cancel(cancel);
}

struct tmedia_session_mgr_s* tsip_session_get_mediamgr(const tsip_ssession_handle_t* self) {
    if (!self) return nullptr;
    std::shared_ptr<tsip_dialog> dialog;
    {
        std::lock_guard<std::mutex> lock(const_cast<tsip_ssession_t*>(self)->mutex);
        dialog = self->dialog;
    }
    auto d = std::dynamic_pointer_cast<invite_dialog>(dialog);
    return d ? d->media_ref() : nullptr;
}

int tsip_api_invite_send_invite(const tsip_ssession_handle_t* ss, unsigned media, ...) {
    va_list ap;
    va_start(ap, media);
    int ret = tsip_stack_internal::perform(ss, tsip_dialog_invite, tsip_atype_invite, &ap,
                                           [media](tsip_action_t* a) { a->media_type = media; });
    va_end(ap);
    return ret;
}

int tsip_api_invite_send_hold(const tsip_ssession_handle_t* ss, unsigned media, ...) {
    va_list ap;
    va_start(ap, media);
    int ret = tsip_stack_internal::perform(ss, tsip_dialog_invite, tsip_atype_hold, &ap,
                                           [media](tsip_action_t* a) { a->media_type = media; });
    va_end(ap);
    return ret;
}

int tsip_api_invite_send_resume(const tsip_ssession_handle_t* ss, unsigned media, ...) {
    va_list ap;
    va_start(ap, media);
    int ret = tsip_stack_internal::perform(ss, tsip_dialog_invite, tsip_atype_resume, &ap,
                                           [media](tsip_action_t* a) { a->media_type = media; });
    va_end(ap);
    return ret;
}

int tsip_api_invite_send_dtmf(const tsip_ssession_handle_t* ss, int event, ...) {
    va_list ap;
    va_start(ap, event);
    int ret = tsip_stack_internal::perform(ss, tsip_dialog_invite, tsip_atype_dtmf, &ap,
                                           [event](tsip_action_t* a) { a->dtmf = event; });
    va_end(ap);
    return ret;
}

int tsip_api_invite_send_bye(const tsip_ssession_handle_t* ss, ...) {
    va_list ap;
    va_start(ap, ss);
    int ret = tsip_stack_internal::perform(ss, tsip_dialog_invite, tsip_atype_bye, &ap);
    va_end(ap);
    return ret;
}

int tsip_api_invite_send_info(const tsip_ssession_handle_t* ss, ...) {
    va_list ap;
    va_start(ap, ss);
    int ret = tsip_stack_internal::perform(ss, tsip_dialog_invite, tsip_atype_info_send, &ap);
    va_end(ap);
    return ret;
}

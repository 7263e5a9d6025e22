// Calls: the INVITE dialog as caller and callee. Offer and answer go through the call's media session
// manager: every remote SDP is handed to it, every SDP we send comes from it. The dialog also answers the
// peer's re-INVITEs (hold, resume, media changes), retransmits its 2xx until the ACK comes (RFC 3261
// 13.3.1.4), resends the ACK for a retransmitted 2xx, cancels, hangs up, backs off on 491 (RFC 3261
// 14.1), and carries the media-control INFO of the video sessions. With the extensions of calls it runs
// session timers (RFC 4028: refreshes at half the interval, a BYE when none comes), sends and acknowledges
// reliable provisional responses (RFC 3262: RSeq, PRACK) and answers and sends UPDATE (RFC 3311).
#include <strings.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/media/tmedia_defaults.h"
#include "kit/media/tmedia_session.h"
#include "kit/net/tnet_ice_ctx.h"
#include "kit/sdp/tsdp_header_M.h"
#include "kit/sdp/tsdp_message.h"
#include "kit/sip/tsip_api.h"
#include "kit/sip/tsip_invite_ext.h"
#include "kit/sip/tsip_stack_p.h"

namespace {

const char kSdpType[] = "application/sdp";
const char kMediaControlType[] = "application/media_control+xml";
// A Min-SE above a day is not a session timer this stack follows.
constexpr int64_t kLongestSessionInterval = 86400;
// With ICE the media start waits for the connectivity checks: polled at this pace, given up after the
// limit (the media then start on the first local candidate and the call goes on without a checked path).
constexpr uint64_t kIceWaitStepMs = 20;
constexpr int kIceWaitSteps = 1000;
constexpr const char* kIceFailedPhrase = "ICE connectivity checks failed";
// A key-frame request that finds the dialog busy is tried again at this pace, for about a second.
constexpr uint64_t kMediaInfoRetryMs = 20;
constexpr int kMediaInfoRetries = 50;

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
            // Refused after our answer went (Deny just after Accept): the call is ended instead, or
            // it would stay up with nobody left to end it.
            return server_ || !answered_ ? reject(action) : hangup(action);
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
        case tsip_PRACK:
            on_prack(request, transac);
            break;
        case tsip_UPDATE:
            on_update(request, transac);
            break;
        default:
            if (transac) answer(transac, request, 405, "Method Not Allowed");
            break;
        }
    }

    bool take_late_2xx(const tsip_message_t* response) {
        auto self = shared_from_this();
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (state_ == state_terminated || state_ == state_initial) return false;
        if (end_other_fork(response)) return true;
        if (tsip_message_get_to_tag(response) != remote_tag) return false;
        if (ack_ && response->CSeq && ack_->CSeq && response->CSeq->seq == ack_->CSeq->seq) {
            stack()->transac->send(ack_.get()); // a retransmission of an answer acknowledged already
            return true;
        }
        // The answer to a re-INVITE whose transaction had ended (a proxy's 408 came first, and our BYE
        // with it): acknowledged, and the BYE under way ends the call the peer has only now.
        send_ack(response);
        return true;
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
        tsip_ssession_msrp_cb_f msrp_cb;
        const void* msrp_cb_data;
        {
            std::lock_guard<std::mutex> lock(ss_->mutex);
            media = ss_->media_type;
            msrp_cb = ss_->msrp_cb;
            msrp_cb_data = ss_->msrp_cb_data;
        }
        if (remote) media = tmedia_type_from_sdp(remote);
        if (!media) media = tsip_media_audio;
        const std::string ip = stack()->contact_ip;
        mgr_ = tmedia_session_mgr_create(media, ip.c_str(), strchr(ip.c_str(), ':') != nullptr,
                                         remote ? tsk_false : tsk_true);
        // The message session reports from its first connection on.
        if (mgr_ && msrp_cb && (mgr_->type & tmedia_msrp))
            tmedia_session_mgr_set_msrp_cb(mgr_, msrp_cb_data, msrp_cb);
        if (mgr_ && tmedia_defaults_get_ice_enabled()) create_ice(ip);
        return mgr_ != nullptr;
    }

    void release_media() {
        cancel_timer(ice_timer_);
        if (mgr_) {
            tmedia_session_mgr_stop(mgr_);
            tsk_object_unref(TSK_OBJECT(mgr_));
            mgr_ = nullptr;
        }
        release_ice();
    }

    // ---- ICE ----------------------------------------------------------------------------------------------
    // One context per audio and video stream, gathered before the first SDP is built: host candidates on
    // the address SIP uses, server-reflexive ones through the stack's STUN server when one is set.
    void create_ice(const std::string& ip) {
        std::string stun_ip;
        unsigned stun_port = 0;
        std::string stun_login, stun_password;
        {
            tsip_stack_t* st = stack();
            stun_ip = st->stun_ip;
            stun_port = st->stun_port;
            stun_login = st->stun_login;
            stun_password = st->stun_password;
        }
        const bool ipv6 = strchr(ip.c_str(), ':') != nullptr;
        auto make = [&](bool video) -> tnet_ice_ctx_t* {
            tnet_ice_ctx_t* ctx = tnet_ice_ctx_create(tsk_false, ipv6, tmedia_defaults_get_rtcp_enabled(),
                                                      video, nullptr, nullptr);
            if (!ctx) return nullptr;
            if (!ip.empty() && ip != "0.0.0.0" && ip != "::")
                tnet_ice_ctx_set_host_addresses(ctx, ip.c_str());
            if (!stun_ip.empty() && stun_port)
                tnet_ice_ctx_set_stun(ctx, stun_ip.c_str(), (tnet_port_t)stun_port, "zavrel",
                                      stun_login.empty() ? nullptr : stun_login.c_str(),
                                      stun_password.empty() ? nullptr : stun_password.c_str());
            if (tnet_ice_ctx_start(ctx) != 0) {
                TSK_DEBUG_ERROR("ICE: gathering failed, the %s stream goes without ICE",
                                video ? "video" : "audio");
                tsk_object_unref(ctx);
                return nullptr;
            }
            return ctx;
        };
        if (mgr_->type & tmedia_audio) ice_audio_ = make(false);
        if (mgr_->type & tmedia_video) ice_video_ = make(true);
        if (ice_audio_ || ice_video_) tmedia_session_mgr_set_ice_ctx(mgr_, ice_audio_, ice_video_);
    }

    void release_ice() {
        for (tnet_ice_ctx_t** ctx : {&ice_audio_, &ice_video_}) {
            if (!*ctx) continue;
            tnet_ice_ctx_stop(*ctx);
            tsk_object_unref(*ctx);
            *ctx = nullptr;
        }
    }

    // Hands the peer's candidates of each stream to its context, which starts the checks. The offerer
    // controls (RFC 8445 section 6.1.1). A stream the peer answers or offers without ICE goes without.
    void apply_remote_ice(const tsdp_message_t* sdp, tmedia_ro_type_t type) {
        if (!ice_audio_ && !ice_video_) return;
        const bool controlling = type != tmedia_ro_type_offer;
        bool dropped = false;
        for (auto [ctx, media] : {std::pair{&ice_audio_, "audio"}, std::pair{&ice_video_, "video"}}) {
            if (!*ctx) continue;
            const tsdp_header_M_t* m = tsdp_message_find_media(sdp, media);
            auto value = [&](const char* field) -> std::string {
                const tsdp_header_A_t* a = m ? tsdp_header_M_findA(m, field) : nullptr;
                if (!a) a = tsdp_message_get_headerA(sdp, field);
                return a && a->value ? a->value : "";
            };
            const std::string ufrag = value("ice-ufrag"), pwd = value("ice-pwd");
            std::string candidates;
            const tsdp_header_A_t* a;
            for (tsk_size_t i = 0; m && (a = tsdp_header_M_findA_at(m, "candidate", i)); ++i)
                if (a->value) candidates.append(a->value).append("\r\n");
            bool& checking = ctx == &ice_audio_ ? ice_checking_audio_ : ice_checking_video_;
            checking = true;
            if (!m || m->port == 0 || ufrag.empty() || pwd.empty() || candidates.empty() ||
                tnet_ice_ctx_set_remote_candidates(*ctx, candidates.c_str(), ufrag.c_str(), pwd.c_str(),
                                                   controlling ? tsk_true : tsk_false, tsk_false) != 0) {
                TSK_DEBUG_INFO("ICE: no usable remote candidates for %s", media);
                checking = false;
                if (type == tmedia_ro_type_offer && !mgr_->started) {
                    // Answering: our SDP is still to be built, so this stream simply goes without ICE.
                    tnet_ice_ctx_stop(*ctx);
                    tsk_object_unref(*ctx);
                    *ctx = nullptr;
                    dropped = true;
                }
            }
        }
        if (dropped) tmedia_session_mgr_set_ice_ctx(mgr_, ice_audio_, ice_video_);
    }

    // Every stream whose checks run has its pairs nominated. A stream the peer took without ICE does not
    // wait: its media go to the address of the peer's SDP.
    bool ice_ready() const {
        if (ice_audio_ && ice_checking_audio_ && !tnet_ice_ctx_is_connected(ice_audio_)) return false;
        if (ice_video_ && ice_checking_video_ && !tnet_ice_ctx_is_connected(ice_video_)) return false;
        return true;
    }

    // A stream whose checks run has no working pair left.
    bool ice_failed() const {
        return (ice_audio_ && ice_checking_audio_ && tnet_ice_ctx_is_failed(ice_audio_)) ||
               (ice_video_ && ice_checking_video_ && tnet_ice_ctx_is_failed(ice_video_));
    }

    // The checks failed or never concluded: no path was found that the peer answers on, and media sent
    // elsewhere would go where nobody checked. The call ends, the application told why.
    void end_for_ice() {
        TSK_DEBUG_ERROR("ICE: %s, the call ends", kIceFailedPhrase);
        end_phrase_ = kIceFailedPhrase;
        signal(tsip_event_invite, tsip_m_media_control, tsip_event_code_invite_media_transport_error,
               kIceFailedPhrase, nullptr);
        tsip_ref<tsip_action_t> action(tsip_action_create(tsip_atype_hangup, TSIP_ACTION_SET_NULL()));
        if (action) {
            action->line_code = 488;
            action->line_phrase = kIceFailedPhrase;
        }
        hangup(action.get());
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
        if (ok) apply_remote_ice(sdp, type);
        tsk_object_unref(TSK_OBJECT(sdp));
        if (!ok) {
            TSK_DEBUG_ERROR("The remote SDP was refused");
            return false;
        }
        install_hooks();
        // The session's media type follows what the offer/answer settled (a re-INVITE may add or drop
        // video), so the events raised from here on tell the call's current media.
        {
            std::lock_guard<std::mutex> lock(ss_->mutex);
            if (mgr_->type) ss_->media_type = mgr_->type;
        }
        return true;
    }

    void install_hooks() {
        tmedia_session_t* video = tmedia_session_mgr_find_session(mgr_, tmedia_video);
        if (video) {
            tmedia_session_set_info_cb(video, &invite_dialog::tsip_dialog_invite_send_media_info, this);
            tmedia_session_set_response_cb(video, &invite_dialog::media_response, this);
        } else {
            TSK_DEBUG_INFO("No video session found");
        }
        tmedia_session_t* audio = tmedia_session_mgr_find_session(mgr_, tmedia_audio);
        if (audio) tmedia_session_set_response_cb(audio, &invite_dialog::media_response, this);
        if (video) tsk_object_unref(TSK_OBJECT(video));
        if (audio) tsk_object_unref(TSK_OBJECT(audio));
    }

    // The video session asks the peer for a key frame: INFO with the media-control body. It asks on its
    // decoding thread, which the dialog may be waiting for with its lock held (building an SDP stops
    // the media, a UDP/TCP switch say): the INFO goes from the timer thread, so neither waits for the
    // other.
    static int tsip_dialog_invite_send_media_info(const void* usrdata, const void* content,
                                                  tsk_ssize_t size) {
        auto* self = (invite_dialog*)const_cast<void*>(usrdata);
        if (!self) {
            TSK_DEBUG_ERROR("Invalid parameter");
            return -1;
        }
        if (size <= 0) size = content ? (tsk_ssize_t)strlen((const char*)content) : 0;
        std::string body = content ? std::string((const char*)content, (size_t)size) : std::string();
        return schedule_media_info(self->stack()->timers, self->weak_from_this(), std::move(body), 0,
                                   kMediaInfoRetries);
    }

    // The timer thread is every call's and the stack's: it never waits for the dialog's lock, which the
    // main thread may hold for as long as the media take to stop. A busy dialog is tried again shortly;
    // an ending one, or one busy for long, loses the request (the decoder asks again).
    static int schedule_media_info(const std::shared_ptr<tsip_timers>& timers,
                                   std::weak_ptr<tsip_dialog> weak, std::string body, uint64_t delay_ms,
                                   int tries_left) {
        if (!timers) return -1;
        std::weak_ptr<tsip_timers> weak_timers = timers;
        const uint64_t id = timers->schedule(delay_ms, [weak, weak_timers, body = std::move(body),
                                                        tries_left] {
            auto dialog = std::static_pointer_cast<invite_dialog>(weak.lock());
            if (!dialog || dialog->state_ >= state_terminating) return;
            std::unique_lock<std::recursive_mutex> lock(dialog->mutex_, std::try_to_lock);
            if (!lock.owns_lock()) {
                if (tries_left > 0)
                    schedule_media_info(weak_timers.lock(), weak, body, kMediaInfoRetryMs, tries_left - 1);
                else
                    TSK_DEBUG_WARN("The call stayed busy: a key-frame request is dropped");
                return;
            }
            tsip_ref<tsip_action_t> action(tsip_action_create(tsip_atype_info_send, TSIP_ACTION_SET_NULL()));
            if (!action) return;
            action->headers.emplace_back("Content-Type", kMediaControlType);
            action->payload = body;
            action->has_payload = !body.empty();
            dialog->send_in_dialog("INFO", action.get());
        });
        return id ? 0 : -1;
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
        if (!mgr_ || mgr_->started || state_ == state_terminated) return;
        if (!ice_ready()) {
            // The media take their sockets and peer addresses from the nominated pairs: wait for them.
            if (ice_timer_) return;
            // Ended only once the dialog is connected: the first 2xx starts the media before it is.
            if ((ice_failed() || ++ice_waits_ > kIceWaitSteps) && state_ == state_connected) {
                end_for_ice();
                return;
            }
            ice_timer_ = schedule(kIceWaitStepMs, [](tsip_dialog* d) {
                auto* self = static_cast<invite_dialog*>(d);
                self->ice_timer_ = 0;
                // An offer of ours went out meanwhile (video added, say): started now, its new media
                // would have nothing negotiated. Its answer starts them; a refusal, as they were.
                if (self->reinvite_) {
                    self->ice_start_deferred_ = true;
                    return;
                }
                self->start_media();
            });
            return;
        }
        ice_waits_ = 0;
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
        add_request_extensions(req.get(), true);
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
            if (p.has_text)
                tmedia_session_mgr_set(mgr_,
                                       TMEDIA_SESSION_SET_STR(p.media_type, p.key.c_str(), p.text.c_str()),
                                       TMEDIA_PARAM_NULL);
            else
                tmedia_session_mgr_set(mgr_, TMEDIA_SESSION_SET_INT32(p.media_type, p.key.c_str(), &value),
                                       TMEDIA_PARAM_NULL);
        }
    }

    // Sends an INVITE in a client transaction whose every answer (retransmitted 2xx included) we see.
    int send_invite(tsip_ref<tsip_message_t> req, bool retry = false) {
        std::weak_ptr<tsip_dialog> weak = weak_from_this();
        auto make_user = [weak](std::weak_ptr<tsip_transac> weak_t) -> tsip_transac_user {
            return {[weak, weak_t](const tsip_message_t* response) {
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
                    {}};
        };
        // The handlers are in place before the INVITE leaves; they wait for the dialog's lock, which we hold
        // until invite_client_ names the new transaction.
        int ret = send_request(req, retry, make_user);
        if (ret != 0 || !client_) return ret;
        invite_client_ = client_;
        return 0;
    }

    void on_invite_response(const tsip_message_t* response, std::shared_ptr<tsip_transac> t) {
        const short code = response->status_code;
        const bool current = t && t == invite_client_;
        if (!current) {
            if (code < 200 || code >= 300 || end_other_fork(response)) return;
            // A retransmitted 2xx of an INVITE we already acknowledged: the ACK again.
            if (ack_ && response->CSeq && ack_->CSeq && response->CSeq->seq == ack_->CSeq->seq)
                stack()->transac->send(ack_.get());
            return;
        }
        if ((code == 401 || code == 407) && last_request_ && tsip_auth_update(&auth, response)) {
            tsip_ref<tsip_message_t> again = invite_again();
            if (again && send_invite(again, true) == 0) return;
        }
        if (code == 422 && last_request_) {
            // Our session interval is too small for the peer: ask again with its Min-SE (RFC 4028 7.4).
            const int64_t min = tsip_session_timer_read_min_se(response);
            tsip_session_timer_t asked = tsip_session_timer_read(last_request_.get());
            tsip_ref<tsip_message_t> again;
            if (min > asked.expires && min <= kLongestSessionInterval) {
                min_se_ = std::max(min_se_, min);
                asked.expires = min;
                again = invite_again();
            }
            if (again) {
                tsip_session_timer_write(again.get(), asked);
                tsip_message_remove_headers(again.get(), "Min-SE");
                tsip_message_add_header_2(again.get(), "Min-SE", std::to_string(min_se_).c_str());
                if (send_invite(again, true) == 0) return;
            }
        }
        if (code < 200) {
            if (code == 100) return;
            bool prack = false;
            if (tsip_message_lists_option(response, tsip_htype_Require, "100rel")) {
                uint32_t rseq = 0;
                if (tsip_message_read_rseq(response, &rseq)) {
                    // RFC 3262 4: a retransmission (already acknowledged) or one out of order is dropped.
                    if (rseq_known_ && rseq <= last_rseq_) return;
                    if (rseq_known_ && rseq != last_rseq_ + 1) {
                        TSK_DEBUG_WARN("Reliable provisional response %u out of order (expected %u)", rseq,
                                       last_rseq_ + 1);
                        return;
                    }
                    rseq_known_ = true;
                    last_rseq_ = rseq;
                    prack = true;
                }
            }
            provisional_ = true;
            if (!reinvite_ && remote_tag.empty() && code > 100) learn_dialog(response);
            if (prack) send_prack(response);
            if (!reinvite_ && carries_sdp(response) && apply_remote(response, tmedia_ro_type_provisional)) {
                early_answer_ = true;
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
            if (ice_start_deferred_) {
                ice_start_deferred_ = false;
                start_media();
            }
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
            if (state_ == state_terminating) return; // our BYE is under way already
            if (code == 481) {                       // the peer has no such call: nothing to end there
                signal_dialog(tsip_event_code_dialog_terminating, "Terminating", response);
                end("Call terminated", response);
                return;
            }
            if (code == 408) {
                // A proxy gave up on the peer, whose side of the call may live on (and answer late): it
                // hears the end too (RFC 5407).
                signal_dialog(tsip_event_code_dialog_terminating, "Terminating", response);
                send_bye(nullptr);
                return;
            }
            run_deferred();
            return;
        }
        end(response->reason_phrase, response);
    }

    // A hold or resume asked while another offer was under way goes now that none is.
    void run_deferred() {
        if (!deferred_hold_ || state_ != state_connected || reinvite_ || ok_ || update_pending_ ||
            retry_timer_)
            return;
        retry_hold_ = deferred_hold_;
        deferred_hold_ = 0;
        retry_reinvite();
    }

    void retry_reinvite() {
        retry_timer_ = 0;
        if (ok_ || update_pending_) { // the peer's offer came meanwhile: after it
            if (!deferred_hold_) deferred_hold_ = retry_hold_ ? retry_hold_ : 3;
            return;
        }
        if (state_ != state_connected || reinvite_) return;
        tsip_ref<tsip_action_t> action(tsip_action_create(tsip_atype_invite, TSIP_ACTION_SET_NULL()));
        if (retry_hold_ == 1)
            hold_or_resume(true, action.get());
        else if (retry_hold_ == 2)
            hold_or_resume(false, action.get());
        else
            send_reinvite(action.get(), 0);
    }

    // The INVITE again after a challenge or a 422: new branch and CSeq.
    tsip_ref<tsip_message_t> invite_again() {
        tsip_ref<tsip_message_t> again(tsip_message_clone(last_request_.get()));
        if (!again || !last_request_->firstVia) return {};
        again->firstVia.reset(tsip_header_Via_create(
            last_request_->firstVia->transport.c_str(), last_request_->firstVia->host.c_str(),
            last_request_->firstVia->port, tsip_transac_new_branch().c_str()));
        tsip_params_set(&again->firstVia->params, "rport", nullptr);
        again->CSeq.reset(tsip_header_CSeq_create(++local_cseq, "INVITE"));
        if (!reinvite_) first_request_ = again;
        return again;
    }

    void on_invite_2xx(const tsip_message_t* response) {
        // The first 2xx settles the call on the dialog of its own To tag, whichever fork rang before; the
        // route set is the one of this answer (RFC 3261 13.2.2.4).
        if (!reinvite_) {
            learn_dialog(response);
            peer_allows_update_ = tsip_message_lists_option(response, tsip_htype_Allow, "UPDATE");
        }
        if (response->Contact && response->Contact->uri)
            remote_target.reset(tsip_uri_clone(response->Contact->uri.get()));
        send_ack(response);
        if (state_ == state_terminating) {
            // The answer to a re-INVITE came after our BYE: acknowledged, and the media the call let go
            // are not started again.
            reinvite_ = false;
            pending_ = tsip_atype_config;
            return;
        }
        if (!reinvite_ && cancelled_) {
            // The answer crossed our CANCEL: the call the user ended is ended with a BYE (RFC 3261 9.1).
            send_bye(nullptr);
            return;
        }
        unsigned offered_type;
        {
            std::lock_guard<std::mutex> lock(ss_->mutex);
            offered_type = ss_->media_type;
        }
        const bool sdp_ok = apply_remote(response, tmedia_ro_type_answer);
        if (!sdp_ok) {
            // A 2xx whose SDP we cannot use: acknowledged, then ended (RFC 3261 13.2.2.4).
            signal(tsip_event_invite, tsip_ao_request, response->status_code, response->reason_phrase,
                   response);
            send_bye(nullptr);
            return;
        }
        // The session timer is set before the answer is announced: whoever acts on it finds the refresh
        // and the expiry already scheduled.
        adopt_session_timer(response);
        signal(tsip_event_invite, tsip_ao_request, response->status_code, response->reason_phrase, response);
        if (!reinvite_) {
            start_media();
            answered_ = true;
            set_state(state_connected);
            signal_dialog(tsip_event_code_dialog_connected, "Dialog connected", response);
            // The answer refused a medium we offered (video at port 0, or a medium we had no format
            // for): the call goes on without it, told as a re-INVITE's change would be.
            unsigned answered_type;
            {
                std::lock_guard<std::mutex> lock(ss_->mutex);
                answered_type = ss_->media_type;
            }
            if (answered_type != offered_type)
                signal(tsip_event_invite, tsip_m_updated, response->status_code, response->reason_phrase,
                       response);
        } else {
            ice_start_deferred_ = false;
            start_media();
            if (pending_ == tsip_atype_hold)
                signal(tsip_event_invite, tsip_m_local_hold_ok, response->status_code,
                       response->reason_phrase, response);
            else if (pending_ == tsip_atype_resume)
                signal(tsip_event_invite, tsip_m_local_resume_ok, response->status_code,
                       response->reason_phrase, response);
            else if (pending_ == tsip_atype_invite) // not for a session refresh
                signal(tsip_event_invite, tsip_m_updated, response->status_code, response->reason_phrase,
                       response);
            reinvite_ = false;
            pending_ = tsip_atype_config;
        }
        run_deferred();
        signal(tsip_event_invite, tsip_m_media_control, tsip_event_code_invite_answer_processed, "200 OK",
               response);
        if (bye_wanted_) send_bye(nullptr);
    }

    // A 2xx to our first INVITE from another fork than the one the call was settled on: acknowledged on
    // its own dialog and ended with a BYE (RFC 3261 13.2.2.4); its retransmissions only get the ACK again.
    bool end_other_fork(const tsip_message_t* response) {
        if (!outgoing_ || !ack_ || !first_request_ || !first_request_->CSeq || !response->CSeq ||
            response->CSeq->seq != first_request_->CSeq->seq)
            return false;
        const std::string tag = tsip_message_get_to_tag(response);
        if (tag == remote_tag) return false;
        tsip_dialog_invite_end_late_2xx(stack(), response, ended_forks_.insert(tag).second);
        return true;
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
            if (state_ == state_terminating) return; // our BYE is under way already
            signal_dialog(tsip_event_code_dialog_terminating, "Terminating", nullptr);
            send_bye(nullptr);
            return;
        }
        if (timeout) {
            end("Request timeout", nullptr);
            return;
        }
        // The connection the INVITE went on failed: the application hears it at once, then the end (a call
        // the user already hung up just ends).
        if (!cancelled_) signal_dialog(tsip_event_code_dialog_transport_error, "Transport Error", nullptr);
        end("Transport error", nullptr);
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
        std::vector<std::string> known = {"timer", "precondition"};
        if (use_100rel()) known.emplace_back("100rel");
        const std::vector<std::string> unknown = tsip_message_unknown_requires(request, known);
        if (!unknown.empty()) {
            std::string list;
            for (const auto& tag : unknown)
                list += (list.empty() ? "" : ", ") + tag;
            respond_with(420, "Bad Extension", {{"Unsupported", list}});
            end("Bad Extension", request);
            return;
        }
        if (tsip_session_timer_too_small(request)) {
            respond_with(422, "Session Interval Too Small",
                         {{"Min-SE", std::to_string(TSIP_SESSION_TIMER_MIN_SE)}});
            end("Session Interval Too Small", request);
            return;
        }
        reliable_1xx_ = use_100rel() && (tsip_message_lists_option(request, tsip_htype_Require, "100rel") ||
                                         tsip_message_lists_option(request, tsip_htype_Supported, "100rel"));
        peer_allows_update_ = tsip_message_lists_option(request, tsip_htype_Allow, "UPDATE");
        if (carries_sdp(request)) {
            if (!apply_remote(request, tmedia_ro_type_offer)) {
                respond(488, "Not Acceptable Here", nullptr);
                end("Not Acceptable Here", request);
                return;
            }
        } else if (!request->content.empty()) {
            respond_with(415, "Unsupported Media Type", {{"Accept", "application/sdp"}});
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
        send_ringing();
    }

    // 180, reliably when the caller supports it: RSeq and Require: 100rel, sent again (T1, doubling) until
    // its PRACK; after 64*T1 without one the INVITE is refused (RFC 3262 3).
    void send_ringing() {
        if (!reliable_1xx_ || !server_ || !server_request_) {
            respond(180, "Ringing", nullptr);
            return;
        }
        tsip_ref<tsip_message_t> ringing(tsip_response_create(server_request_.get(), 180, "Ringing"));
        if (!ringing) return;
        tsip_params_set(&ringing->To->params, "tag", local_tag.c_str());
        add_contact(ringing.get());
        if (!rseq_)
            rseq_ = 1 + std::random_device()() % 0x7FFFFFFE;
        else
            ++rseq_;
        tsip_message_add_header_2(ringing.get(), "Require", "100rel");
        tsip_message_add_header_2(ringing.get(), "RSeq", std::to_string(rseq_).c_str());
        ringing->sigcomp_id = server_request_->sigcomp_id;
        rel_1xx_ = ringing;
        rel_interval_ = TSIP_TIMER_T1;
        rel_elapsed_ = 0;
        cancel_timer(rel_timer_);
        rel_timer_ = schedule(stack()->transport->reliable() ? 64 * TSIP_TIMER_T1 : rel_interval_,
                              [](tsip_dialog* d) { static_cast<invite_dialog*>(d)->resend_1xx(); });
        server_->respond(ringing.get());
    }

    void resend_1xx() {
        rel_timer_ = 0;
        if (!rel_1xx_) return;
        rel_elapsed_ += stack()->transport->reliable() ? 64 * TSIP_TIMER_T1 : rel_interval_;
        if (rel_elapsed_ >= 64 * TSIP_TIMER_T1) {
            TSK_DEBUG_ERROR("No PRACK for the reliable provisional response: the call is refused");
            rel_1xx_.reset();
            respond(504, "Server Time-out", nullptr);
            end("Server Time-out", nullptr);
            return;
        }
        stack()->transac->send(rel_1xx_.get());
        rel_interval_ *= 2;
        rel_timer_ =
            schedule(rel_interval_, [](tsip_dialog* d) { static_cast<invite_dialog*>(d)->resend_1xx(); });
    }

    void on_prack(const tsip_message_t* request, std::shared_ptr<tsip_transac> transac) {
        uint32_t rseq = 0, cseq = 0;
        std::string method;
        if (!tsip_message_read_rack(request, &rseq, &cseq, &method)) {
            answer(transac, request, 400, "Bad Request");
            return;
        }
        const bool ours = rseq_ && rseq == rseq_ && first_request_ && first_request_->CSeq &&
                          cseq == first_request_->CSeq->seq && strcasecmp(method.c_str(), "INVITE") == 0;
        if (!ours) {
            answer(transac, request, 481, "Call/Transaction Does Not Exist");
            return;
        }
        if (rel_1xx_ && rseq == rseq_) {
            rel_1xx_.reset();
            cancel_timer(rel_timer_);
        }
        answer(transac, request, 200, "OK");
        if (accept_after_prack_ && !rel_1xx_) {
            tsip_ref<tsip_action_t> action = std::move(accept_after_prack_);
            accept(action.get());
        }
    }

    // The caller acknowledges a reliable provisional response.
    void send_prack(const tsip_message_t* response) {
        uint32_t rseq = 0;
        tsip_message_read_rseq(response, &rseq);
        const std::string rack =
            std::to_string(rseq) + " " + std::to_string(response->CSeq ? response->CSeq->seq : 0) + " INVITE";
        send_in_dialog("PRACK", nullptr, side_prack, rack);
    }

    void on_update(const tsip_message_t* request, std::shared_ptr<tsip_transac> transac) {
        if (state_ != state_connected && state_ != state_connecting) {
            answer(transac, request, 481, "Call/Transaction Does Not Exist");
            return;
        }
        if (tsip_session_timer_too_small(request)) {
            answer(transac, request, 422, "Session Interval Too Small",
                   {{"Min-SE", std::to_string(TSIP_SESSION_TIMER_MIN_SE)}});
            return;
        }
        const bool offer = carries_sdp(request);
        bool was_held = false;
        if (offer) {
            // RFC 3311 5.2: our answer to the INVITE's offer is not out yet (500 and a retry time), or our
            // own offer waits for its answer (491).
            if (state_ == state_connecting && !outgoing_) {
                answer(transac, request, 500, "Server Internal Error",
                       {{"Retry-After", std::to_string(std::random_device()() % 10)}});
                return;
            }
            if (reinvite_ || ok_ || update_pending_ || (state_ == state_connecting && !early_answer_)) {
                answer(transac, request, 491, "Request Pending");
                return;
            }
            was_held = mgr_ && tmedia_session_mgr_is_held(mgr_, mgr_->type, tsk_false);
            if (!apply_remote(request, tmedia_ro_type_offer)) {
                answer(transac, request, 488, "Not Acceptable Here");
                return;
            }
            signal(tsip_event_invite, tsip_m_updating, 0, "Media updating", request);
        }
        tsip_ref<tsip_message_t> ok(tsip_response_create(request, 200, "OK"));
        if (!ok) return;
        if (!local_tag.empty()) tsip_params_set(&ok->To->params, "tag", local_tag.c_str());
        add_contact(ok.get());
        if (offer) {
            const std::string sdp = local_sdp();
            tsip_message_add_content(ok.get(), kSdpType, sdp.data(), sdp.size());
        }
        if (state_ == state_connected) answer_session_timer(request, ok.get());
        transac->respond(ok.get());
        if (offer) {
            const bool held = mgr_ && tmedia_session_mgr_is_held(mgr_, mgr_->type, tsk_false);
            if (held != was_held)
                signal(tsip_event_invite, held ? tsip_m_remote_hold : tsip_m_remote_resume, 0,
                       held ? "Remote hold" : "Remote resume", request);
            signal(tsip_event_invite, tsip_m_updated, 0, "Media updated", request);
        }
    }

    // ---- session timers ---------------------------------------------------------------------------------
    bool use_100rel() {
        std::lock_guard<std::mutex> lock(ss_->mutex);
        return ss_->use_100rel;
    }

    // What this side asks for (expires 0: nothing), raised to the peer's Min-SE after a 422.
    tsip_session_timer_t local_session_timer() {
        tsip_session_timer_t t;
        std::lock_guard<std::mutex> lock(ss_->mutex);
        if (ss_->session_expires > 0) t.expires = std::max(ss_->session_expires, min_se_);
        if (ss_->session_refresher == "uac" || ss_->session_refresher == "uas")
            t.refresher = ss_->session_refresher;
        return t;
    }

    // Supported, Session-Expires and Min-SE of an INVITE or UPDATE we send. A running timer keeps its
    // interval and refresher ("uac": we, the sender, refresh).
    void add_request_extensions(tsip_message_t* m, bool invite) {
        tsip_message_add_header_2(m, "Supported", invite && use_100rel() ? "100rel, timer" : "timer");
        tsip_session_timer_t t = local_session_timer();
        if (session_timer_.expires > 0) {
            t.expires = session_timer_.expires;
            t.refresher = we_refresh_ ? "uac" : "uas";
        }
        if (t.expires <= 0) return;
        tsip_session_timer_write(m, t);
        tsip_message_add_header_2(m, "Min-SE", std::to_string(min_se_).c_str());
    }

    // The answer to an INVITE or UPDATE we sent sets the timer: "uac" (or no refresher) makes us refresh.
    void adopt_session_timer(const tsip_message_t* response) {
        session_timer_ = tsip_session_timer_read(response);
        we_refresh_ = session_timer_.expires > 0 && session_timer_.refresher != "uas";
        restart_session_timer();
    }

    // Our 2xx to a request that opens or refreshes the session carries the interval we agree to.
    void answer_session_timer(const tsip_message_t* request, tsip_message_t* response) {
        session_timer_ = tsip_session_timer_answer(request, local_session_timer());
        we_refresh_ = session_timer_.expires > 0 && session_timer_.refresher == "uas";
        if (session_timer_.expires > 0) {
            tsip_session_timer_write(response, session_timer_);
            if (tsip_message_lists_option(request, tsip_htype_Supported, "timer") ||
                tsip_message_lists_option(request, tsip_htype_Require, "timer"))
                tsip_message_add_header_2(response, "Require", "timer");
        }
        restart_session_timer();
    }

    void restart_session_timer() {
        cancel_timer(refresh_timer_);
        cancel_timer(expiry_timer_);
        if (session_timer_.expires <= 0) return;
        if (we_refresh_)
            refresh_timer_ = schedule((uint64_t)session_timer_.expires * 500, [](tsip_dialog* d) {
                static_cast<invite_dialog*>(d)->refresh_session();
            });
        expiry_timer_ = schedule(tsip_session_timer_expiry_ms(session_timer_.expires),
                                 [](tsip_dialog* d) { static_cast<invite_dialog*>(d)->session_expired(); });
    }

    // Half the interval has passed: UPDATE when the peer allows it, else a re-INVITE with the same SDP.
    void refresh_session() {
        refresh_timer_ = 0;
        if (state_ != state_connected) return;
        if (reinvite_ || ok_ || update_pending_) {
            // An offer is under way; its answer sets the timer again. Should it fail, look again soon.
            refresh_timer_ = schedule(
                TSIP_TIMER_T2, [](tsip_dialog* d) { static_cast<invite_dialog*>(d)->refresh_session(); });
            return;
        }
        if (peer_allows_update_) {
            send_in_dialog("UPDATE", nullptr, side_refresh);
        } else {
            pending_ = tsip_atype_config;
            reinvite(nullptr);
        }
    }

    void session_expired() {
        expiry_timer_ = 0;
        if (state_ != state_connected) return;
        TSK_DEBUG_WARN("The session was not refreshed within %" PRId64 " s: the call ends",
                       session_timer_.expires);
        signal_dialog(tsip_event_code_dialog_terminating, "Session expired", nullptr);
        send_bye(nullptr);
    }

    int accept(const tsip_action_t* action) {
        if (!server_ || !server_request_) return -3;
        if (rel_1xx_ && !answered_) {
            // The answer waits for the PRACK of our ringing: a proxy that handles the two in parallel could
            // otherwise pass the 2xx first and drop the 180, and the caller would never hear it ring.
            accept_after_prack_ =
                action
                    ? tsip_ref<tsip_action_t>::share(const_cast<tsip_action_t*>(action))
                    : tsip_ref<tsip_action_t>(tsip_action_create(tsip_atype_accept, TSIP_ACTION_SET_NULL()));
            return 0;
        }
        apply_media_params(action);
        const std::string sdp = local_sdp();
        if (sdp.empty()) {
            respond(488, "Not Acceptable Here", nullptr);
            end("Not Acceptable Here", nullptr);
            return -1;
        }
        const bool first = !answered_;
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
        tsip_message_add_header_2(ok.get(), "Supported", use_100rel() ? "100rel, timer" : "timer");
        add_allow(ok.get());
        answer_session_timer(server_request_.get(), ok.get());
        tsip_message_add_content(ok.get(), kSdpType, sdp.data(), sdp.size());
        ok->sigcomp_id = server_request_->sigcomp_id;
        rel_1xx_.reset(); // the final answer ends the provisional's retransmissions
        cancel_timer(rel_timer_);
        std::shared_ptr<tsip_transac> t = server_;
        server_.reset();
        server_request_.reset();
        ok_ = ok;
        ok_interval_ = TSIP_TIMER_T1;
        ok_elapsed_ = 0;
        cancel_timer(ok_timer_);
        // Resent until the ACK whatever our transport: a proxy may carry it on over UDP (RFC 3261 13.3.1.4).
        ok_timer_ =
            schedule(ok_interval_, [](tsip_dialog* d) { static_cast<invite_dialog*>(d)->resend_2xx(); });
        return t->respond(ok.get());
    }

    // The methods the application allows (a stack header) go into our 2xx too, so that the caller knows
    // whether UPDATE may refresh the session.
    void add_allow(tsip_message_t* m) {
        std::string allow;
        {
            std::lock_guard<std::mutex> lock(stack()->settings_mutex);
            for (const auto& h : stack()->headers)
                if (strcasecmp(h.first.c_str(), "Allow") == 0) allow = h.second;
        }
        if (!allow.empty()) tsip_message_add_header_2(m, "Allow", allow.c_str());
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
            signal_dialog(tsip_event_code_dialog_connected, "Dialog connected", ack);
        }
        if (bye_wanted_) send_bye(nullptr);
        run_deferred();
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
        if (reinvite_ || ok_ || update_pending_) { // glare, or our own 2xx still waits for its ACK
            answer(transac, request, 491, "Request Pending");
            return;
        }
        if (tsip_session_timer_too_small(request)) {
            answer(transac, request, 422, "Session Interval Too Small",
                   {{"Min-SE", std::to_string(TSIP_SESSION_TIMER_MIN_SE)}});
            return;
        }
        if (request->Contact && request->Contact->uri)
            remote_target.reset(tsip_uri_clone(request->Contact->uri.get()));
        if (tsip_message_get_header(request, tsip_htype_Allow))
            peer_allows_update_ = tsip_message_lists_option(request, tsip_htype_Allow, "UPDATE");
        const bool was_held = mgr_ && tmedia_session_mgr_is_held(mgr_, mgr_->type, tsk_false);
        if (!apply_remote(request, tmedia_ro_type_offer)) {
            answer(transac, request, 488, "Not Acceptable Here");
            return;
        }
        signal(tsip_event_invite, tsip_m_updating, 0, "Media updating", request);
        server_ = transac;
        server_request_ = tsip_ref<tsip_message_t>::share(const_cast<tsip_message_t*>(request));
        const std::string sdp = local_sdp();
        send_2xx(nullptr, sdp);
        // Media stopped to take the offer (a stream added) start again once their checks allow; with ICE
        // the manager leaves that to the dialog. Media still running are left as they are.
        start_media();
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
            answer(transac, request, 415, "Unsupported Media Type", {{"Accept", "application/sdp"}});
        }
    }

    // ---- both -------------------------------------------------------------------------------------------
    using header_list = std::vector<std::pair<std::string, std::string>>;

    void answer(std::shared_ptr<tsip_transac> t, const tsip_message_t* request, short code,
                const char* phrase, const header_list& headers = {}) {
        if (!t) return;
        tsip_ref<tsip_message_t> r(tsip_response_create(request, code, phrase));
        if (!r) return;
        if (!local_tag.empty()) tsip_params_set(&r->To->params, "tag", local_tag.c_str());
        for (const auto& h : headers)
            tsip_message_add_header_2(r.get(), h.first.c_str(), h.second.c_str());
        t->respond(r.get());
    }

    // Answers the pending INVITE with extra headers.
    void respond_with(short code, const char* phrase, const header_list& headers) {
        tsip_ref<tsip_action_t> action(tsip_action_create(tsip_atype_config, TSIP_ACTION_SET_NULL()));
        if (action) action->headers = headers;
        respond(code, phrase, action.get());
    }

    int send_reinvite(const tsip_action_t* action, int) {
        if (state_ != state_connected || !mgr_) return -3;
        if (reinvite_ || ok_ || update_pending_) return -3;
        apply_media_params(action);
        // 255 means "every medium of the call" (a change of transport, not of media).
        if (action && action->media_type && action->media_type != 0xFF && action->media_type != mgr_->type)
            tmedia_session_mgr_set_media_type(mgr_, action->media_type);
        pending_ = tsip_atype_invite;
        return reinvite(action);
    }

    int hold_or_resume(bool hold, const tsip_action_t* action) {
        if (state_ != state_connected || !mgr_) return -3;
        if (reinvite_ || ok_ || update_pending_) {
            // An offer is under way (ours, or the peer's still waiting for its ACK): this one follows it.
            deferred_hold_ = hold ? 1 : 2;
            return 0;
        }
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
        add_request_extensions(req.get(), true);
        tsip_message_add_content(req.get(), kSdpType, sdp.data(), sdp.size());
        reinvite_ = true;
        pending_request_ =
            tsip_ref<tsip_action_t>(tsip_action_create(tsip_atype_invite, TSIP_ACTION_SET_NULL()));
        if (action && pending_request_) tsip_action_merge(pending_request_.get(), action);
        int ret = send_invite(req);
        if (ret != 0) reinvite_ = false;
        return ret;
    }

    // What a request sent beside the INVITE is for: the application's INFO, a PRACK, a session refresh.
    enum side_kind { side_info, side_prack, side_refresh };

    int send_in_dialog(const char* method, const tsip_action_t* action, side_kind kind = side_info,
                       const std::string& rack = "") {
        if (state_ != state_connected && state_ != state_connecting) return -3;
        tsip_ref<tsip_message_t> req = build_request(method, action, kind == side_refresh);
        if (!req) return -1;
        if (kind == side_prack) tsip_message_add_header_2(req.get(), "RAck", rack.c_str());
        if (kind == side_refresh) add_request_extensions(req.get(), false);
        auto t = stack()->transac->create_client(req.get(), stack()->transport->reliable());
        if (!t) return -1;
        side_.push_back(t);
        if (kind == side_refresh) update_pending_ = true;
        std::weak_ptr<tsip_dialog> weak = weak_from_this();
        std::weak_ptr<tsip_transac> weak_t = t;
        t->set_user({[weak, weak_t, kind](const tsip_message_t* response) {
                         auto self = std::static_pointer_cast<invite_dialog>(weak.lock());
                         if (!self || response->status_code < 200) return;
                         std::lock_guard<std::recursive_mutex> lock(self->mutex_);
                         self->forget_side(weak_t.lock());
                         self->on_side_answer(kind, response);
                     },
                     [weak, weak_t, kind](bool) {
                         auto self = std::static_pointer_cast<invite_dialog>(weak.lock());
                         if (!self) return;
                         std::lock_guard<std::recursive_mutex> lock(self->mutex_);
                         self->forget_side(weak_t.lock());
                         if (kind == side_refresh) self->on_refresh_failed(nullptr);
                     },
                     {}});
        return t->start();
    }

    void on_side_answer(side_kind kind, const tsip_message_t* response) {
        const short code = response->status_code;
        switch (kind) {
        case side_info:
            signal(tsip_event_invite, tsip_ao_request, code, response->reason_phrase, response);
            if (code == 481 || code == 408) end("Call terminated", response);
            return;
        case side_prack:
            if (code >= 300) TSK_DEBUG_WARN("PRACK answered %d", code);
            return;
        case side_refresh:
            update_pending_ = false;
            if (code >= 200 && code < 300) {
                adopt_session_timer(response);
                signal(tsip_event_invite, tsip_m_media_control, tsip_event_code_invite_answer_processed,
                       "200 OK", response);
                return;
            }
            if (code == 422) {
                const int64_t min = tsip_session_timer_read_min_se(response);
                if (min > session_timer_.expires && min <= kLongestSessionInterval) {
                    min_se_ = std::max(min_se_, min);
                    session_timer_.expires = min;
                    send_in_dialog("UPDATE", nullptr, side_refresh);
                    return;
                }
            }
            on_refresh_failed(response);
            return;
        }
    }

    // RFC 4028 10: a refresh that times out or finds no dialog ends the call; other refusals leave the
    // expiry timer to decide.
    void on_refresh_failed(const tsip_message_t* response) {
        update_pending_ = false;
        if (state_ != state_connected) return;
        if (response && response->status_code != 481 && response->status_code != 408) {
            TSK_DEBUG_WARN("Session refresh refused with %d", response->status_code);
            return;
        }
        signal_dialog(tsip_event_code_dialog_terminating, "Terminating", response);
        send_bye(nullptr);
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
            cancelled_ = true;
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
        cancel_timer(rel_timer_);
        cancel_timer(refresh_timer_);
        cancel_timer(expiry_timer_);
        cancel_timer(ice_timer_);
    }

    // Ends the call: media stopped, timers cancelled, 903 raised.
    void end(const std::string& phrase, const tsip_message_t* msg) {
        if (state_ == state_terminated) return;
        const std::string said = end_phrase_.empty() ? phrase : end_phrase_;
        stop_timers();
        ok_.reset();
        rel_1xx_.reset();
        accept_after_prack_.reset();
        if (invite_client_) invite_client_->set_user({});
        invite_client_.reset();
        for (auto& t : side_)
            t->set_user({});
        side_.clear();
        release_media();
        terminate(said, msg);
    }

    tmedia_session_mgr_t* mgr_ = nullptr;
    // The ICE members, like the rest, are guarded by mutex_.
    tnet_ice_ctx_t* ice_audio_ = nullptr; // ICE of the audio stream (ICE on, call with audio), or none
    tnet_ice_ctx_t* ice_video_ = nullptr; // ICE of the video stream, or none
    bool ice_checking_audio_ = false;     // the peer's audio candidates were taken: checks run
    bool ice_checking_video_ = false;
    uint64_t ice_timer_ = 0;          // polls for the checks' end before the media start
    bool ice_start_deferred_ = false; // the poll ended while our offer awaited its answer
    int ice_waits_ = 0;
    std::string end_phrase_;                      // why the call ends, when we end it for a reason of our own
    std::string sip_call_id_, sip_from_, sip_to_; // lent to the media manager
    bool outgoing_ = false, answered_ = false, provisional_ = false;
    bool cancel_wanted_ = false, bye_wanted_ = false, reinvite_ = false;
    bool cancelled_ = false;                         // the user ended the call before its answer
    std::set<std::string> ended_forks_;              // To tags of the other forks' answers we ended
    tsip_action_type_t pending_ = tsip_atype_config; // what the re-INVITE in progress is for
    tsip_ref<tsip_action_t> pending_request_, retry_, bye_action_;
    int retry_hold_ = 0;
    int deferred_hold_ = 0; // 1 hold, 2 resume, 3 a re-INVITE, waiting for the offer under way
    tsip_ref<tsip_message_t> first_request_; // the INVITE that made the dialog
    tsip_ref<tsip_message_t> ack_;           // the ACK of our last 2xx received
    tsip_ref<tsip_message_t> ok_;            // our 2xx waiting for its ACK
    uint64_t ok_timer_ = 0, ok_interval_ = 0, ok_elapsed_ = 0, retry_timer_ = 0, cancel_timer_ = 0;
    std::shared_ptr<tsip_transac> invite_client_, cancel_client_, bye_client_;
    std::vector<std::shared_ptr<tsip_transac>> side_; // INFO... in progress
    bool update_pending_ = false;                     // our UPDATE waits for its answer
    bool peer_allows_update_ = false;                 // the peer's Allow lists UPDATE
    // Session timer: the agreed interval, whether we refresh, the Min-SE we ask (raised by a 422).
    tsip_session_timer_t session_timer_;
    bool we_refresh_ = false;
    int64_t min_se_ = TSIP_SESSION_TIMER_MIN_SE;
    uint64_t refresh_timer_ = 0, expiry_timer_ = 0;
    // Reliable provisional responses. Callee: the last RSeq sent and the 1xx waiting for its PRACK. Caller:
    // the last RSeq acknowledged, and whether a 1xx brought the answer to our offer.
    bool reliable_1xx_ = false;
    uint32_t rseq_ = 0;
    tsip_ref<tsip_message_t> rel_1xx_;
    tsip_ref<tsip_action_t> accept_after_prack_; // the application's accept, held until that PRACK
    uint64_t rel_timer_ = 0, rel_interval_ = 0, rel_elapsed_ = 0;
    bool rseq_known_ = false, early_answer_ = false;
    uint32_t last_rseq_ = 0;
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

bool tsip_dialog_invite_take_late_2xx(const std::shared_ptr<tsip_dialog>& dialog,
                                      const tsip_message_t* response) {
    auto d = std::dynamic_pointer_cast<invite_dialog>(dialog);
    return d && d->take_late_2xx(response);
}

void tsip_dialog_invite_end_late_2xx(tsip_stack_t* stack, const tsip_message_t* response, bool bye) {
    if (!response->Contact || !response->Contact->uri || !response->From || !response->To ||
        !response->Call_ID || !response->CSeq || !stack->transport)
        return;
    // As the dialog would have sent them: to the peer's Contact, along the answer's Record-Route reversed.
    auto request = [&](const char* method, uint32_t cseq) {
        tsip_ref<tsip_message_t> m(tsip_request_create(method, response->Contact->uri.get()));
        if (!m) return m;
        m->firstVia.reset(tsip_header_Via_create(tsip_transport_name(stack->transport->type()),
                                                 stack->contact_ip.c_str(), stack->contact_port,
                                                 tsip_transac_new_branch().c_str()));
        tsip_params_set(&m->firstVia->params, "rport", nullptr);
        m->From = response->From;
        m->To = response->To;
        m->Call_ID = response->Call_ID;
        m->CSeq.reset(tsip_header_CSeq_create(cseq, method));
        tsip_message_add_header(
            m.get(), tsip_ref<tsip_header_t>(tsip_header_Int_create(tsip_htype_Max_Forwards, 70)).get());
        for (auto it = response->headers.rbegin(); it != response->headers.rend(); ++it) {
            if ((*it)->type != tsip_htype_Record_Route) continue;
            const auto* rr = static_cast<const tsip_header_NameAddr_t*>(it->get());
            tsip_ref<tsip_header_t> route(
                tsip_header_NameAddr_create(tsip_htype_Route, rr->display_name.c_str(), rr->uri.get()));
            if (!route) continue;
            route->params = rr->params;
            tsip_message_add_header(m.get(), route.get());
        }
        return m;
    };
    if (auto ack = request("ACK", response->CSeq->seq)) stack->transac->send(ack.get());
    if (!bye) return;
    TSK_DEBUG_INFO(
        "A late answer %d to an INVITE (of a call ended here, or another fork): acknowledged and ended",
        response->status_code);
    auto bye_request = request("BYE", response->CSeq->seq + 1);
    if (!bye_request) return;
    auto t = stack->transac->create_client(bye_request.get(), stack->transport->reliable());
    if (!t) return;
    t->set_user({[](const tsip_message_t*) {}, [](bool) {}, {}});
    t->start();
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

/*
 * Carries one audio or video session from its settings through SDP negotiation to running media.
 * Init makes the consumer and producer, prepare makes the RTP manager, and get_lo and start both
 * fail without that manager. set_ro takes in the peer's media line and get_lo writes ours; they
 * meet in base->M, in ro_changed, which makes get_lo rebuild an existing line, and in the SRTP and
 * feedback flags. The negotiated codec list is replaced under self->lock, because a decode thread
 * uses it too. Reception and RTCP figures are separate relaxed atomics that tdav_session_av_get
 * reads without the lock.
 */
#include "kit/dav/tdav_session_av.h"

#include <cstring>
#include <string>
#include <vector>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/base/tsk_time.h"
#include "kit/dav/src/tdav_session_av_srtp.h"
#include "kit/media/tmedia_defaults.h"
#include "kit/net/tnet_ice_candidate.h"
#include "kit/net/tnet_ice_ctx.h"
#include "kit/rtp/trtp_rtcp_report.h"
#include "kit/sdp/tsdp_header_M.h"

namespace {

// The TCP transport through the media proxy is for these two types; prepare and start take the UDP
// path for a session of another type, even with use_tcp set.
bool is_av(const tdav_session_av_t* self) {
    return self->media_type == tmedia_audio || self->media_type == tmedia_video;
}

const char* media_name(const tdav_session_av_t* self) {
    return self->media_type == tmedia_audio ? "audio" : "video";
}

// A parameter without a value reads as 0, so "rtcp-enabled" with a null value turns RTCP off.
int32_t read_int32(const tmedia_param_t* param) {
    int32_t value = 0;
    if (param->value) std::memcpy(&value, param->value, sizeof(value)); // no alignment promised
    return value;
}

// The old text is freed before the new one is copied, so value must not point into the slot's own
// text. Null leaves the slot empty.
void replace_text(char** slot, const char* value) {
    TSK_FREE(*slot);
    *slot = value ? tsk_strdup(value) : nullptr;
}

bool is_avpf(const char* proto) {
    return tsk_striequals(proto, "RTP/AVPF") || tsk_striequals(proto, "RTP/SAVPF");
}

// Gives an empty string where the codec, its plugin or the name is null, so callers can compare
// the result without checks of their own.
const char* plugin_name(const tmedia_codec_t* codec) {
    return codec && codec->plugin && codec->plugin->name ? codec->plugin->name : "";
}

// The first match in list order wins. The pointer is borrowed: no reference is taken, and get_lo
// and set_ro drop the list it comes from when they negotiate again.
const tmedia_codec_t* find_codec_by_name(const tdav_session_av_t* self, const char* name) {
    tsk_list_foreach(item, TMEDIA_SESSION(self)->neg_codecs) {
        const tmedia_codec_t* codec = (const tmedia_codec_t*)item->data;
        if (tsk_striequals(plugin_name(codec), name)) return codec;
    }
    return nullptr;
}

// The transport of the local line, as the peer reads it.
const char* local_profile(const tdav_session_av_t* self) {
    // Tested first, so a TCP line shows neither SRTP nor feedback in its profile.
    if (is_av(self) && TMEDIA_SESSION(self)->use_tcp) return "tcp/proxy";
    // Keys already agreed or a mandatory mode make the profile secure. Any other mode without keys
    // is announced as plain: with feedback on, a mandatory mode gives "RTP/SAVPF", the others
    // "RTP/AVPF" until set_ro has accepted keys.
    const bool secure = self->use_srtp || self->srtp.mode == trtp_srtp_mode_mandatory;
    if (secure) return self->use_avpf ? "RTP/SAVPF" : "RTP/SAVP";
    return self->use_avpf ? "RTP/AVPF" : "RTP/AVP";
}

// Prepares the manager's transport: TCP to the media proxy or UDP. 0 or the manager's error.
int prepare_transport(tdav_session_av_t* self, bool log_udp_info) {
    tmedia_session_t* base = TMEDIA_SESSION(self);
    int ret;
    if (is_av(self) && base->use_tcp) {
        TSK_DEBUG_INFO("trtp_manager_prepare_2");
        trtp_manager_set_use_rtcp(self->rtp_manager, tsk_false);
        // Records which kind of transport was really prepared; use_tcp can be changed afterwards
        // by the "tcp" parameter.
        base->prepared_tcp = tsk_true;
        ret = trtp_manager_prepare_2(self->rtp_manager);
    } else {
        if (log_udp_info) TSK_DEBUG_INFO("trtp_manager_prepare");
        base->prepared_tcp = tsk_false;
        ret = trtp_manager_prepare(self->rtp_manager);
    }
    if (ret != 0) TSK_DEBUG_ERROR("Failed to prepare transport");
    return ret;
}

// These are the parts that are written again at each rebuild; left in place, a second pass would
// repeat lines such as "mid" or "rtcp-mux". "ptime" is not among them, because get_lo adds it just
// once, when it creates the line.
void strip_rebuilt_parts(tsdp_header_M_t* lo) {
    static const char* const kRebuilt[] = {"imageattr", "fmtp",      "rtpmap",    "curr",    "des",  "conf",
                                           "crypto",    "candidate", "ice-ufrag", "ice-pwd", "tcap", "acap",
                                           "pcfg",      "mid",       "rtcp-mux",  "ssrc",    "acfg", "rtcp"};
    for (const char* field : kRebuilt)
        tsdp_header_A_removeAll_by_field(lo->Attributes, field);
    // The payload types go as well, since get_lo adds them anew from the codec lists or, when it
    // refuses, from the peer's line.
    tsdp_header_M_clear_fmts(lo);
}

void set_connection(tsdp_header_M_t* lo, const char* addrtype, const char* addr) {
    // With no address known, the line keeps whatever connection header it has.
    if (!addr) return;
    tsdp_header_C_t* C = tsdp_header_C_create("IN", addrtype, addr);
    if (C) {
        tsdp_header_M_add_header(lo, (const tsdp_header_t*)C);
        tsk_object_unref(C);
    }
}

void add_ice_attributes(tdav_session_av_t* self, tsdp_header_M_t* lo) {
    const tnet_ice_candidate_t* first = tnet_ice_ctx_get_local_candidate_at(self->ice_ctx, 0);
    // Until ICE has a first candidate with a socket, the line keeps the port get_lo gave it and
    // gets no ICE attributes.
    if (!first || !first->socket) return;
    // The default address is that of candidate 0: port, connection header, ufrag and password are
    // all taken from it, so that they belong together.
    lo->port = first->socket->port;
    set_connection(lo, TNET_SOCKET_TYPE_IS_IPV6(first->socket->type) ? "IP6" : "IP4", first->socket->ip);
    tsdp_header_M_add_headers(
        lo, TSDP_HEADER_A_VA_ARGS("ice-ufrag", first->ufrag), TSDP_HEADER_A_VA_ARGS("ice-pwd", first->pwd),
        TSDP_HEADER_A_VA_ARGS("mid", self->media_type == tmedia_audio ? "audio" : "video"), nullptr);
    const tsdp_header_M_t* ro = TMEDIA_SESSION(self)->M.ro;
    // RTCP candidates may be left out only when both sides multiplex. In an offer there is no
    // remote line yet, so they are listed in case the peer declines.
    const bool skip_rtcp = self->use_rtcpmux && ro && tsdp_header_M_findA(ro, "rtcp-mux");
    const tnet_ice_candidate_t* candidate;
    // RFC 3605: the RTCP port is not the RTP port plus one, so it is announced (on the default address).
    for (tsk_size_t i = 0; !skip_rtcp && (candidate = tnet_ice_ctx_get_local_candidate_at(self->ice_ctx, i));
         ++i) {
        // The "rtcp" line goes with the default address, so it needs an RTCP host candidate on the
        // same IP as candidate 0. Relayed or reflexive candidates, and those of other interfaces,
        // are passed over.
        if (candidate->comp_id != TNET_ICE_CANDIDATE_COMPID_RTCP || !candidate->socket ||
            candidate->type_e != tnet_ice_cand_type_host ||
            strcmp(candidate->socket->ip, first->socket->ip) != 0)
            continue;
        char rtcp[96];
        std::snprintf(rtcp, sizeof(rtcp), "%u IN %s %s", (unsigned)candidate->socket->port,
                      TNET_SOCKET_TYPE_IS_IPV6(first->socket->type) ? "IP6" : "IP4", candidate->socket->ip);
        tsdp_header_M_add_headers(lo, TSDP_HEADER_A_VA_ARGS("rtcp", rtcp), nullptr);
        // One "rtcp" line is enough; the first candidate that fits ends the search.
        break;
    }
    for (tsk_size_t i = 0; (candidate = tnet_ice_ctx_get_local_candidate_at(self->ice_ctx, i)); ++i) {
        // Without this an answer that accepted "rtcp-mux" would still invite checks on a separate
        // RTCP port.
        if (skip_rtcp && candidate->comp_id == TNET_ICE_CANDIDATE_COMPID_RTCP) continue;
        tsdp_header_M_add_headers(
            lo,
            TSDP_HEADER_A_VA_ARGS("candidate", tnet_ice_candidate_tostring((tnet_ice_candidate_t*)candidate)),
            nullptr);
    }
}

// RFC 5939: the first "pcfg" that names a transport capability found among the "tcap" lines.
void read_capneg(tdav_session_av_t* self, const tsdp_header_M_t* m) {
    // Cleared first, so that a new line without capabilities does not inherit the previous one's
    // profile. The two numbers may stay, as get_lo reads them only while a profile is set.
    TSK_FREE(self->capneg_profile);
    const tsdp_header_A_t* pcfg;
    for (tsk_size_t i = 0; (pcfg = tsdp_header_M_findA_at(m, "pcfg", i)); ++i) {
        if (!pcfg->value) continue;
        std::vector<std::string> tokens;
        // Splits the value at spaces; a run of several spaces yields no empty tokens. "1 t=2"
        // becomes "1" and "t=2".
        for (const char* p = pcfg->value; *p;) {
            while (*p == ' ')
                ++p;
            const char* start = p;
            while (*p && *p != ' ')
                ++p;
            if (p > start) tokens.emplace_back(start, p);
        }
        if (tokens.empty()) continue;
        // The first token is the configuration's own number, the later ones its parameters. With
        // "pcfg" "1 t=2" and "tcap" "2 RTP/SAVPF", the result is capneg_pcfg 1, capneg_tcap 2 and
        // the profile "RTP/SAVPF", which get_lo confirms as "acfg" "1 t=2".
        const int config = std::atoi(tokens[0].c_str());
        for (size_t t = 1; t < tokens.size(); ++t) {
            const std::string& token = tokens[t];
            // Only a transport choice counts: "t=" with at least one character after it. Other
            // parameters of the configuration are skipped.
            if (token.size() < 3 || token[0] != 't' || token[1] != '=') continue;
            const int tcap_number = std::atoi(token.c_str() + 2);
            const tsdp_header_A_t* tcap;
            for (tsk_size_t k = 0; (tcap = tsdp_header_M_findA_at(m, "tcap", k)); ++k) {
                if (!tcap->value) continue;
                // The widths in the scan, 31 and 63, leave one byte in each buffer for the ending
                // zero. A value with fewer than two words is skipped.
                char first[32] = {0}, second[64] = {0};
                if (std::sscanf(tcap->value, "%31s %63s", first, second) != 2) continue;
                if (std::atoi(first) != tcap_number) continue;
                self->capneg_pcfg = config;
                self->capneg_tcap = tcap_number;
                self->capneg_profile = tsk_strdup(second);
                return;
            }
        }
    }
}

} // namespace

int tdav_session_av_init(tdav_session_av_t* self, tmedia_type_t media_type) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tmedia_session_t* base = TMEDIA_SESSION(self);
    // Any type other than video is treated as audio.
    self->media_type = media_type == tmedia_video ? tmedia_video : tmedia_audio;
    self->use_rtcp = tmedia_defaults_get_rtcp_enabled();
    self->use_rtcpmux = tmedia_defaults_get_rtcpmux_enabled();
    self->use_avpf = tmedia_defaults_get_profile() == 1;
    base->use_tcp = self->media_type == tmedia_video ? tmedia_defaults_get_video_use_tcp()
                                                     : tmedia_defaults_get_audio_use_tcp();
    // The TCP transport runs without RTCP; set, prepare and start apply the same rule when the
    // transport is chosen later.
    if (base->use_tcp) self->use_rtcp = tsk_false;
    self->srtp.mode = trtp_srtp_mode_from_int(tmedia_defaults_get_srtp_mode());
    // The lock and the id are kept if they exist, so a second init on the same session neither
    // leaks a mutex nor changes the id its devices were created with.
    if (!self->lock) self->lock = tsk_mutex_create();
    if (base->id == 0) base->id = tmedia_session_get_unique_id();

    TSK_OBJECT_SAFE_FREE(self->consumer);
    // A missing device is logged but does not fail init: the session goes on without it, which is
    // why the other functions test consumer and producer before each use.
    if (!(self->consumer = tmedia_consumer_create(self->media_type, base->id))) {
        TSK_DEBUG_ERROR("Failed to create %s consumer", media_name(self));
    }
    TSK_OBJECT_SAFE_FREE(self->producer);
    if (!(self->producer = tmedia_producer_create(self->media_type, base->id))) {
        TSK_DEBUG_ERROR("Failed to create %s producer", media_name(self));
    }
    return 0;
}

int tdav_session_av_deinit(tdav_session_av_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    TSK_OBJECT_SAFE_FREE(self->consumer);
    TSK_OBJECT_SAFE_FREE(self->producer);
    // The manager was given this session as its error callback's data, so it is let go while the
    // lock and the base session still exist.
    TSK_OBJECT_SAFE_FREE(self->rtp_manager);
    TSK_FREE(self->capneg_profile);
    TSK_FREE(self->remote_ip);
    TSK_FREE(self->local_ip);
    TSK_OBJECT_SAFE_FREE(self->natt_ctx);
    TSK_OBJECT_SAFE_FREE(self->ice_ctx);
    // Destroyed after the devices and the manager, whose threads may take it.
    if (self->lock) tsk_mutex_destroy(&self->lock);
    return tmedia_session_deinit(TMEDIA_SESSION(self));
}

// Returns 1 when the parameter was taken and 0 when it was not, bad arguments included; this
// differs from the 0 and negative codes of the functions around it.
int tdav_session_av_set(tdav_session_av_t* self, const tmedia_param_t* param) {
    if (!self || !param) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    tmedia_session_t* base = TMEDIA_SESSION(self);
    switch (param->plugin_type) {
    case tmedia_ppt_producer:
        // The device reports success as 0, which is turned here into this function's 1. Without a
        // producer the parameter counts as not taken.
        return self->producer && tmedia_producer_set(self->producer, param) == 0 ? 1 : 0;
    case tmedia_ppt_consumer:
        return self->consumer && tmedia_consumer_set(self->consumer, param) == 0 ? 1 : 0;
    case tmedia_ppt_session:
        break;
    default:
        return 0;
    }
    const char* key = param->key;
    if (param->value_type == tmedia_pvt_int32) {
        const int32_t value = read_int32(param);
        if (tsk_striequals(key, "srtp-mode")) {
            self->srtp.mode = trtp_srtp_mode_from_int(value);
            return 1;
        }
        if (tsk_striequals(key, "rtcp-enabled")) {
            self->use_rtcp = value != 0;
            // Asking for RTCP has no effect while TCP is chosen.
            if (is_av(self) && base->use_tcp) self->use_rtcp = tsk_false;
            return 1;
        }
        if (tsk_striequals(key, "tcp")) {
            base->use_tcp = value != 0;
            // Recomputes RTCP from the transport alone, so the order of parameters matters:
            // "rtcp-enabled" 0 followed by "tcp" 0 leaves RTCP on, the reverse order leaves it
            // off. The manager is not touched here; the choice is used when the transport is
            // prepared and started.
            if (is_av(self)) self->use_rtcp = value != 0 ? tsk_false : tsk_true;
            return 1;
        }
        if (tsk_striequals(key, "rtcpmux-enabled")) {
            self->use_rtcpmux = value != 0;
            return 1;
        }
        if (tsk_striequals(key, "avpf-enabled")) {
            self->use_avpf = value != 0;
            return 1;
        }
        return 0;
    }
    if (param->value_type == tmedia_pvt_pobject) {
        if (tsk_striequals(key, "natt-ctx")) {
            tsk_object_t* old = self->natt_ctx;
            // The new reference is taken before the old one is dropped, so that setting the same
            // object again cannot destroy it in between.
            self->natt_ctx = (struct tnet_nat_context_s*)tsk_object_ref(param->value);
            tsk_object_unref(old);
            return 1;
        }
        if (tsk_striequals(key, "ice-ctx")) {
            tsk_object_t* old = self->ice_ctx;
            self->ice_ctx = (struct tnet_ice_ctx_s*)tsk_object_ref(param->value);
            tsk_object_unref(old);
            // A manager that already exists must learn of the new context, since it got the
            // earlier one, if any, when it was created.
            if (self->rtp_manager) trtp_manager_set_ice_ctx(self->rtp_manager, self->ice_ctx);
            return 1;
        }
        return 0;
    }
    if (param->value_type == tmedia_pvt_pchar) {
        const char* text = (const char*)param->value;
        if (tsk_striequals(key, "remote-ip")) {
            // A null remote address is turned down and the known one kept, while a null "local-ip"
            // below clears the stored address.
            if (!text) return 0;
            replace_text(&self->remote_ip, text);
            return 1;
        }
        if (tsk_striequals(key, "local-ip")) {
            replace_text(&self->local_ip, text);
            return 1;
        }
        if (tsk_striequals(key, "local-ipver")) {
            // Any other text, "ipv4" or a misspelling alike, selects IPv4.
            self->use_ipv6 = tsk_striequals(text, "ipv6");
            return 1;
        }
    }
    return 0;
}

int tdav_session_av_get(tdav_session_av_t* self, tmedia_param_t* param) {
    if (!self || !param) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    // The caller provides the memory for the result: param->value must point to at least four
    // writable bytes.
    if (param->plugin_type != tmedia_ppt_session || param->value_type != tmedia_pvt_int32 || !param->value)
        return 0;
    const char* key = param->key;
    int32_t value;
    if (tsk_striequals(key, "srtp-enabled")) {
        return 0;
    } else if (tsk_striequals(key, "send_bps")) {
        // The figures are written by other threads. Each stands on its own, so relaxed loads are
        // enough, but two of them read one after the other may come from different reports.
        value = __atomic_load_n(&self->send_bps, __ATOMIC_RELAXED);
    } else if (tsk_striequals(key, "send_buffer_watermark")) {
        value = __atomic_load_n(&self->send_buffer_watermark, __ATOMIC_RELAXED);
    } else if (tsk_striequals(key, "fraction")) {
        value = __atomic_load_n(&self->fraction, __ATOMIC_RELAXED);
    } else if (tsk_striequals(key, "cumulative_no_lost")) {
        value = __atomic_load_n(&self->cumulative_no_lost, __ATOMIC_RELAXED);
    } else if (tsk_striequals(key, "last_receive_seq")) {
        value = __atomic_load_n(&self->last_receive_seq, __ATOMIC_RELAXED);
    } else if (tsk_striequals(key, "last_receive_time_duration")) {
        // Subtracting as unsigned 32-bit numbers stays right when the clock's low half wraps: a
        // last time of 4294967040 and a present one of 256 give 512.
        value = (int32_t)((uint32_t)tsk_time_now() -
                          (uint32_t)__atomic_load_n(&self->last_receive_time, __ATOMIC_RELAXED));
    } else if (tsk_striequals(key, "tcp")) {
        value = TMEDIA_SESSION(self)->use_tcp ? 1 : 0;
    } else if (tsk_striequals(key, "no_codec")) {
        // 1 once an offer and its answer agreed on no codec for this medium: it was refused.
        tsk_mutex_guard codecs_guard(self->lock);
        // The remote line is tested too, because before one has arrived an empty list means that
        // nothing was negotiated yet, not a refusal.
        value = TMEDIA_SESSION(self)->M.ro && TSK_LIST_IS_EMPTY(TMEDIA_SESSION(self)->neg_codecs) ? 1 : 0;
    } else {
        return 0;
    }
    std::memcpy(param->value, &value, sizeof(value));
    return 1;
}

void tdav_session_av_note_rtp_received(tdav_session_av_t* self, uint16_t seq_num) {
    if (!self) return;
    // Number and time are two separate stores, so a reader may briefly see the new number with the
    // old time.
    __atomic_store_n(&self->last_receive_seq, seq_num, __ATOMIC_RELAXED);
    __atomic_store_n(&self->last_receive_time, tsk_time_now(), __ATOMIC_RELAXED);
}

namespace {

// The media proxy dropped the session's connection.
void on_transport_error(const void* callback_data, const char* reason) {
    // The data is the session that prepare registered, seen as its base. The reason goes on to the
    // session's response callback, the same way start reports a failed connection.
    tmedia_session_response((const tmedia_session_t*)callback_data, reason, "", 0);
}

} // namespace

int tdav_session_av_prepare(tdav_session_av_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // A second call changes nothing while a manager exists; unprepare has to come first to get a
    // new one.
    if (self->rtp_manager) return 0;
    tmedia_session_t* base = TMEDIA_SESSION(self);
    // A new manager brings new ports, so a local line written earlier must be rebuilt by the next
    // get_lo.
    base->ro_changed = tsk_true;
    // With ICE the context supplies the sockets, so the local address and IP version play no part
    // here.
    self->rtp_manager = self->ice_ctx ? trtp_manager_create_2(self->ice_ctx)
                                      : trtp_manager_create(self->use_rtcp, self->local_ip, self->use_ipv6);
    if (!self->rtp_manager) return 0; // the start reports it
    // The range has to be known before the preparation below picks ports.
    trtp_manager_set_port_range(self->rtp_manager, tmedia_defaults_get_rtp_port_range_start(),
                                tmedia_defaults_get_rtp_port_range_stop());
    // Said again for the ICE manager, whose creation takes no RTCP choice.
    trtp_manager_set_use_rtcp(self->rtp_manager, self->use_rtcp);
    trtp_manager_set_proxy_buffer_size(self->rtp_manager, tmedia_defaults_get_rtpbuff_size());
    trtp_manager_set_error_callback(self->rtp_manager, on_transport_error, self);
    int ret;
    if (is_av(self) && base->use_tcp) {
        base->prepared_tcp = tsk_true;
        self->use_rtcp = tsk_false;
        trtp_manager_set_use_rtcp(self->rtp_manager, tsk_false);
        // An ordinary step (the call's UDP/TCP switch), as in the local line's own preparation: a
        // proxy that is not there shows later, as a transport error the call answers by going back
        // to UDP.
        TSK_DEBUG_INFO("trtp_manager_prepare_2");
        ret = trtp_manager_prepare_2(self->rtp_manager);
    } else {
        base->prepared_tcp = tsk_false;
        TSK_DEBUG_INFO("trtp_manager_prepare");
        ret = trtp_manager_prepare(self->rtp_manager);
    }
    if (ret != 0) {
        // The manager stays in place after a failure; without ICE, get_lo tries the preparation
        // once more if there is no transport.
        TSK_DEBUG_ERROR("Failed to prepare transport");
        return ret;
    }
    return self->natt_ctx ? trtp_manager_set_natt_ctx(self->rtp_manager, self->natt_ctx) : 0;
}

int tdav_session_av_unprepare(tdav_session_av_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // From here on get_lo and start fail until prepare has run again.
    TSK_OBJECT_SAFE_FREE(self->rtp_manager);
    return 0;
}

int tdav_session_av_start(tdav_session_av_t* self, const tmedia_codec_t* best_codec) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (!self->rtp_manager) {
        TSK_DEBUG_ERROR("Invalid RTP/RTCP manager");
        return -3;
    }
    tmedia_session_t* base = TMEDIA_SESSION(self);
    // Address and port come from the peer's line in set_ro; the address may also have been set by
    // "remote-ip".
    trtp_manager_set_rtp_remote(self->rtp_manager, self->remote_ip, self->remote_port);
    // A codec's format is its payload type as text, "111" for instance, and becomes the number
    // 111. With no media codec agreed the manager keeps the type it has.
    if (best_codec)
        trtp_manager_set_payload_type(self->rtp_manager, (uint8_t)std::atoi(TMEDIA_CODEC_FORMAT(best_codec)));
    // After set_ro this says whether the peer's line carried "rtcp-mux", not what our settings
    // asked for.
    trtp_manager_set_use_rtcpmux(self->rtp_manager, self->use_rtcpmux);
    // The keys go in before the transport starts, so that the first packets already find them.
    tdav_session_av_srtp_install(self);
    int ret;
    if (is_av(self)) {
        TSK_DEBUG_INFO("trtp_manager_start_2, TMEDIA_SESSION(self)->use_tcp: %d", (int)base->use_tcp);
        if (base->use_tcp) {
            self->use_rtcp = tsk_false;
            ret = trtp_manager_start_2(self->rtp_manager, base->sip.call_id, base->sip.from, base->sip.to,
                                       self->media_type == tmedia_audio);
            // This one code is also reported to the call as a transport error, in the manner of
            // on_transport_error; other failures are left to the return value.
            if (ret == -3) tmedia_session_response(base, "transport_error", "", 0);
        } else {
            ret = trtp_manager_start(self->rtp_manager);
        }
    } else {
        TSK_DEBUG_INFO("trtp_manager_start, TMEDIA_SESSION(self)->use_tcp: %d", (int)base->use_tcp);
        ret = trtp_manager_start(self->rtp_manager);
    }
    // The producer's callbacks run outside the lock: its capture thread pushes frames holding its own
    // locks, and encoding takes this one.
    if (self->producer) ret = tmedia_producer_prepare(self->producer, best_codec);
    // Video's decode thread may already run and read the consumer this prepares. Audio's receive path
    // reads it only once started, and its device takes its own lock before encoding takes this one.
    if (self->consumer && self->media_type == tmedia_video) {
        tsk_mutex_guard guard(self->lock);
        ret = tmedia_consumer_prepare(self->consumer, best_codec);
        ret = tmedia_consumer_start(self->consumer);
    } else if (self->consumer) {
        ret = tmedia_consumer_prepare(self->consumer, best_codec);
        ret = tmedia_consumer_start(self->consumer);
    }
    // Last, so that the transport and the consumer are already running when the first captured
    // frame is sent.
    if (self->producer) ret = tmedia_producer_start(self->producer);
    return ret;
}

// Stops along the path of the data: first the source of outgoing frames, then the transport, then
// the consumer that incoming packets feed. The manager is kept; unprepare releases it.
int tdav_session_av_stop(tdav_session_av_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    int ret = 0;
    if (self->producer) ret = tmedia_producer_stop(self->producer);
    if (self->rtp_manager) ret = trtp_manager_stop(self->rtp_manager);
    if (self->consumer) ret = tmedia_consumer_stop(self->consumer);
    // The decode thread opens codecs from this same list, so closing them needs the lock.
    tsk_mutex_lock(self->lock);
    tsk_list_foreach(item, TMEDIA_SESSION(self)->neg_codecs) {
        ret = tmedia_codec_close((tmedia_codec_t*)item->data);
    }
    tsk_mutex_unlock(self->lock);
    return ret;
}

// Pauses the devices alone; the transport is left as it is.
int tdav_session_av_pause(tdav_session_av_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    int ret = 0;
    if (self->consumer) ret = tmedia_consumer_pause(self->consumer);
    if (self->producer) ret = tmedia_producer_pause(self->producer);
    return ret;
}

// Writes the local media line, as an offer while there is no remote line and as an answer once
// there is one. The line belongs to the session and is rewritten in place, so callers must not
// release it. A refusal is also a valid line, with port 0; null means an error.
const tsdp_header_M_t* tdav_session_av_get_lo(tdav_session_av_t* self, tsk_bool_t* updated) {
    tmedia_session_t* base = TMEDIA_SESSION(self);
    if (!self || !base->plugin || !updated) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    *updated = tsk_false;
    if (!self->rtp_manager) {
        TSK_DEBUG_ERROR("RTP/RTCP manager in invalid");
        return nullptr;
    }
    // ICE has sockets of its own, so a missing transport is made up for here just without it.
    if (!self->ice_ctx && !trtp_manager_has_transport(self->rtp_manager)) {
        if (prepare_transport(self, is_av(self)) != 0) return nullptr;
    }
    // An existing line is emptied and filled again only after something changed; otherwise it is
    // returned further down as it was.
    if (base->ro_changed && base->M.lo) {
        strip_rebuilt_parts(base->M.lo);
        *updated = tsk_true;
    } else if (!base->M.lo) {
        *updated = tsk_true;
    }
    if (!base->M.lo) {
        // The port and "RTP/AVP" are starting values: both are set again below, once the peer's
        // line and the SRTP state have been looked at.
        base->M.lo = tsdp_header_M_create(base->plugin->media,
                                          trtp_manager_get_public_port(self->rtp_manager), "RTP/AVP");
        if (!base->M.lo) {
            TSK_DEBUG_ERROR("Failed to create lo");
            return nullptr;
        }
        if (self->natt_ctx)
            set_connection(base->M.lo, self->use_ipv6 ? "IP6" : "IP4",
                           trtp_manager_get_public_ip(self->rtp_manager));
        if (self->media_type == tmedia_audio)
            tsdp_header_M_add_headers(base->M.lo, TSDP_HEADER_A_VA_ARGS("ptime", "20"), nullptr);
    }
    if (!*updated) return base->M.lo;

    tsdp_header_M_t* lo = base->M.lo;
    const tsdp_header_M_t* ro = base->M.ro;
    lo->port = trtp_manager_get_public_port(self->rtp_manager);
    // A remote line whose profile we cannot answer in kind is refused, never answered in another one.
    if (ro) {
        // A secure line is refused when our SRTP is off or the peer gave no usable key, a plain
        // one when our mode is mandatory and no key is there.
        const tdav_profile_verdict_t verdict = tdav_session_av_profile_verdict(ro->proto);
        const bool refuse = verdict == tdav_profile_refused ||
                            (verdict == tdav_profile_secure &&
                             (self->srtp.mode == trtp_srtp_mode_none || !self->srtp.remote_set)) ||
                            (verdict == tdav_profile_plain && self->srtp.mode == trtp_srtp_mode_mandatory &&
                             !self->srtp.remote_set);
        if (refuse) {
            // Port 0 is how SDP refuses a medium. The line must still be there, with the peer's
            // profile and formats repeated, as answers match offers line by line.
            lo->port = 0;
            replace_text(&lo->proto, ro->proto);
            tsk_mutex_guard codecs_guard(self->lock); // see below
            // Emptied so that no codec of an earlier negotiation stays in use, and so that
            // "no_codec" reports the refusal.
            TSK_OBJECT_SAFE_FREE(base->neg_codecs);
            if (ro->FMTs) {
                tsk_list_foreach(item, ro->FMTs) {
                    tsdp_header_M_add_fmt(lo, ((const tsdp_fmt_t*)item->data)->value);
                }
            }
            return lo;
        }
    }
    // Codecs. The decode thread opens codecs from the negotiated list and writes their decoded size.
    {
        tsk_mutex_guard codecs_guard(self->lock);
        if (ro) {
            TSK_OBJECT_SAFE_FREE(base->neg_codecs);
            base->neg_codecs = tmedia_session_match_codec(base, ro);
            const tsk_size_t count =
                base->neg_codecs ? tsk_list_count(base->neg_codecs, nullptr, nullptr) : 0;
            // Keypad tones alone carry no voice, so a match of nothing but "telephone-event" is
            // refused like no match at all.
            const bool only_dtmf =
                count == 1 && tsk_striequals(plugin_name((const tmedia_codec_t*)base->neg_codecs->head->data),
                                             "telephone-event");
            if (count == 0 || only_dtmf) {
                lo->port = 0;
                if (ro->FMTs) {
                    tsk_list_foreach(item, ro->FMTs) {
                        tsdp_header_M_add_fmt(lo, ((const tsdp_fmt_t*)item->data)->value);
                    }
                }
                return lo;
            }
            // An answer lists just the codecs both sides have; the offer below lists all of the
            // session's own.
            tmedia_codec_to_sdp(base->neg_codecs, lo);
        } else {
            tmedia_codec_to_sdp(base->codecs, lo);
        }
    }
    // Feedback profile.
    if (ro) {
        // In an answer the peer decides about feedback, through its profile or the capability read
        // by read_capneg; the local default is overwritten.
        self->use_avpf = is_avpf(ro->proto) || is_avpf(self->capneg_profile);
        // The chosen configuration is confirmed only if its profile is one of the four RTP
        // profiles named here and in is_avpf.
        if (self->capneg_profile && (self->use_avpf || tsk_striequals(self->capneg_profile, "RTP/AVP") ||
                                     tsk_striequals(self->capneg_profile, "RTP/SAVP"))) {
            char value[64];
            std::snprintf(value, sizeof(value), "%d t=%d", self->capneg_pcfg, self->capneg_tcap);
            tsdp_header_M_add_headers(lo, TSDP_HEADER_A_VA_ARGS("acfg", value), nullptr);
        }
    }
    tsdp_header_M_set_holdresume_att(
        lo, base->lo_held || base->ro_direction == tmedia_session_direction_recvonly, base->ro_held);
    // Comes after use_avpf has been settled, as the profile is built from it.
    replace_text(&lo->proto, local_profile(self));
    tdav_session_av_srtp_add_crypto(self, lo, ro ? tsk_true : tsk_false);
    // In an answer this flag was copied from the peer's line by set_ro, so multiplexing is not
    // announced to a peer that did not offer it.
    if (self->use_rtcpmux) tsdp_header_M_add_headers(lo, TSDP_HEADER_A_VA_ARGS("rtcp-mux", nullptr), nullptr);
    if (self->ice_ctx) {
        add_ice_attributes(self, lo);
    } else {
        if (lo->C) {
            replace_text(&lo->C->addr, trtp_manager_get_public_ip(self->rtp_manager));
            replace_text(&lo->C->addrtype, self->use_ipv6 ? "IP6" : "IP4");
        }
        lo->port = trtp_manager_get_public_port(self->rtp_manager);
    }
    if (base->qos) {
        if (ro) {
            if (tmedia_qos_tline_t* remote = tmedia_qos_tline_from_sdp(ro)) {
                // The peer's state is taken in before our own is written, so that the line sent
                // takes account of it.
                tmedia_qos_tline_set_ro(base->qos, remote);
                tsk_object_unref(remote);
            }
        }
        tmedia_qos_tline_to_sdp(base->qos, lo);
    }
    return lo;
}

// Stores the peer's line and what follows from it: codecs, address, multiplexing and keys. Returns
// -1 when no codec matches and -4 when profile or keys do not fit; the line stays stored in both
// cases, so that get_lo can answer it with a refusal.
int tdav_session_av_set_ro(tdav_session_av_t* self, const tsdp_header_M_t* m, tsk_bool_t* updated) {
    tmedia_session_t* base = TMEDIA_SESSION(self);
    if (!self || !m || !updated) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tsk_object_t* old = base->M.ro;
    // Referenced before the old line is released, because the caller may hand in the same line
    // again.
    base->M.ro = (tsdp_header_M_t*)tsk_object_ref((tsk_object_t*)m);
    tsk_object_unref(old);
    *updated = tsk_false;

    const tdav_profile_verdict_t verdict = tdav_session_av_profile_verdict(m->proto);
    const bool keyed = tdav_session_av_srtp_accept_remote(self, m);
    // The next local line must say yes or no to this one.
    base->ro_changed = tsk_true;

    // With a local line already written the codecs are matched at once; for a first offer this is
    // left to get_lo, which matches when it writes the answer.
    if (base->M.lo) {
        tsk_mutex_guard codecs_guard(self->lock); // see get_lo
        // Matched into a list of its own, so that a failure leaves the codecs agreed before in
        // place.
        tmedia_codecs_L_t* matched = tmedia_session_match_codec(base, m);
        if (!matched || TSK_LIST_IS_EMPTY(matched)) {
            TSK_OBJECT_SAFE_FREE(matched);
            TSK_DEBUG_ERROR("None Match");
            return -1;
        }
        TSK_OBJECT_SAFE_FREE(base->neg_codecs);
        base->neg_codecs = matched;
        *updated = tsk_true;
        if (base->qos) {
            if (tmedia_qos_tline_t* remote = tmedia_qos_tline_from_sdp(m)) {
                tmedia_qos_tline_set_ro(base->qos, remote);
                tsk_object_unref(remote);
            }
        }
        // Feedback that we announced is only switched on here; switching it off is left to get_lo.
        if (is_avpf(base->M.lo->proto)) self->use_avpf = tsk_true;
    }
    // A line without an address keeps the earlier one, perhaps from "remote-ip".
    if (m->C && !tsk_strnullORempty(m->C->addr)) {
        replace_text(&self->remote_ip, m->C->addr);
        self->use_ipv6 = tsk_striequals(m->C->addrtype, "IP6");
    }
    self->remote_port = (uint16_t)m->port;
    self->use_rtcpmux = tsdp_header_M_findA(m, "rtcp-mux") ? tsk_true : tsk_false;
    read_capneg(self, m);

    if (verdict == tdav_profile_refused) {
        TSK_DEBUG_ERROR("Profile %s is not supported", m->proto ? m->proto : "(none)");
        return -4;
    }
    if (verdict == tdav_profile_secure && (self->srtp.mode == trtp_srtp_mode_none || !keyed)) {
        TSK_DEBUG_ERROR("SRTP negotiation failed");
        return -4;
    }
    // Catches the plain profile too: a mandatory mode without an accepted key ends the negotiation
    // whatever the line's profile says.
    if (self->srtp.mode == trtp_srtp_mode_mandatory && !keyed) {
        TSK_DEBUG_ERROR("SRTP negotiation failed");
        return -4;
    }
    // Set after all the checks, so a rejected line does not change whether SRTP is in use.
    self->use_srtp = keyed;
    // Starts the silence clock at the agreement, so "last_receive_time_duration" does not count
    // the time before media could arrive.
    __atomic_store_n(&self->last_receive_time, tsk_time_now(), __ATOMIC_RELAXED);
    return 0;
}

// The first negotiated codec, in list order, that can both encode and decode. Tones, redundancy
// and error correction only accompany a codec and are passed over; a list of "red" and "ulpfec"
// alone gives null.
const tmedia_codec_t* tdav_session_av_get_best_neg_codec(const tdav_session_av_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    tsk_list_foreach(item, TMEDIA_SESSION(self)->neg_codecs) {
        const tmedia_codec_t* codec = (const tmedia_codec_t*)item->data;
        const char* name = plugin_name(codec);
        if (tsk_striequals(name, "telephone-event") || tsk_striequals(name, "red") ||
            tsk_striequals(name, "ulpfec"))
            continue;
        if (codec->plugin && codec->plugin->encode && codec->plugin->decode) return codec;
    }
    return nullptr;
}

const tmedia_codec_t* tdav_session_av_get_red_codec(const tdav_session_av_t* self) {
    return self ? find_codec_by_name(self, "red") : nullptr;
}

const tmedia_codec_t* tdav_session_av_get_ulpfec_codec(const tdav_session_av_t* self) {
    return self ? find_codec_by_name(self, "ulpfec") : nullptr;
}

int tdav_session_av_rtcp_cb(tdav_session_av_t* self, const trtp_rtcp_compound_t* packet) {
    if (!self || !packet) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // Only the first packet of the compound is read, as sender and receiver reports come at the
    // front.
    const trtp_rtcp_packet_t* first = trtp_rtcp_compound_get_packet_at(packet, 0);
    if (!first) return 0;
    switch (first->header.type) {
    case trtp_rtcp_packet_type_sr:
    case trtp_rtcp_packet_type_rr:
        // The first block about our outgoing stream; later ones are ignored.
        if (const trtp_rtcp_rblock_t* block =
                trtp_rtcp_report_find_block(first, trtp_manager_get_ssrc(self->rtp_manager))) {
            // The fraction is in 256ths, as RTCP carries it: 64 means a quarter of the packets was
            // lost since the report before.
            __atomic_store_n(&self->fraction, (int32_t)block->fraction, __ATOMIC_RELAXED);
            __atomic_store_n(&self->cumulative_no_lost, block->cumulative_no_lost, __ATOMIC_RELAXED);
        }
        break;
    case trtp_rtcp_packet_type_app:
        if (first->header.rc == 1) {
            // The header counts 32-bit words less one, so a length of 5 stores 5 as the watermark
            // and (5 + 1) * 4 = 24 in send_bps.
            const int32_t words = first->header.length_in_words_minus1;
            __atomic_store_n(&self->send_buffer_watermark, words, __ATOMIC_RELAXED);
            __atomic_store_n(&self->send_bps, (words + 1) * 4, __ATOMIC_RELAXED);
        }
        break;
    default:
        break;
    }
    return 0;
}

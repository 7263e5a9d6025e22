// The per-call session manager: sessions, parameters, start/stop, hold/resume, and the SDP
// offer/answer (local SDP builder and remote SDP application).
#include <algorithm>
#include <cstring>
#include <vector>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_handle.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/media/tmedia_defaults.h"
#include "kit/media/tmedia_session.h"
#include "kit/media/tmedia_session_ghost.h"
#include "kit/net/tnet_ice_ctx.h"
#include "kit/sdp/tsdp_header_M.h"
#include "kit/sdp/tsdp_message.h"

namespace {

constexpr uint32_t kFirstLocalVersion = 678901;
constexpr const char* kProxyCandidateMark = "8888706430 ";
constexpr const char* kTcpProxyProfile = "tcp/proxy";

// The m= lines of the call (RFC 3264 sections 6 and 8): which session owns each line, by index (ids; 0
// for none). An answer has exactly the offer's lines in its order; a later offer keeps every earlier
// line at its index (port 0 for a stopped stream) and may only append new ones. Kept beside the C-style
// manager object.
struct MgrOrder {
    std::vector<uint64_t> lines;
    std::vector<uint64_t> excluded; // live sessions that own no line: never offered again on their own
    bool answering = false;         // the next local SDP answers the remote offer just applied
};

MgrOrder*& order_of(tmedia_session_mgr_t* self);

// The manager's recursive lock. Every operation holds it except find_session and the DTMF and MSRP
// sends built on it: those take only the session list's own lock (the list is changed under it too)
// and hold a reference to the session they found, so that a key press or a chat message never waits
// behind a set_ro that stops and restarts the media. The lock is needed elsewhere because the session
// list changes under set_ro (sessions loaded, removed, replaced by ghosts) while the call interface
// reads and sets values from another thread, and set_ro reads the NAT and ICE contexts, the public
// address and the QoS choice that the setters replace.
class Lock {
public:
    explicit Lock(tmedia_session_mgr_t* mgr) : mgr_(mgr) { tsk_mutex_lock(mgr_->mutex); }
    ~Lock() { tsk_mutex_unlock(mgr_->mutex); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    tmedia_session_mgr_t* mgr_;
};

struct MgrWithOrder {
    tmedia_session_mgr_t mgr;
    MgrOrder* order;
};

MgrOrder*& order_of(tmedia_session_mgr_t* self) {
    return reinterpret_cast<MgrWithOrder*>(self)->order;
}

void* mgr_ctor(void* self, va_list*) {
    tmedia_session_mgr_t* mgr = (tmedia_session_mgr_t*)self;
    mgr->sessions = tsk_list_create();
    mgr->sdp.lo_ver = kFirstLocalVersion;
    mgr->sdp.ro_ver = -1;
    mgr->qos.type = tmedia_qos_stype_none;
    mgr->qos.strength = tmedia_qos_strength_optional;
    mgr->bl = tmedia_defaults_get_bandwidth_level();
    mgr->mutex = tsk_mutex_create_2(tsk_true);
    order_of(mgr) = new MgrOrder();
    return (mgr->sessions && mgr->mutex) ? self : nullptr;
}

void* mgr_dtor(void* self) {
    tmedia_session_mgr_t* mgr = (tmedia_session_mgr_t*)self;
    TSK_OBJECT_SAFE_FREE(mgr->sessions);
    TSK_OBJECT_SAFE_FREE(mgr->sdp.lo);
    TSK_OBJECT_SAFE_FREE(mgr->sdp.ro);
    TSK_OBJECT_SAFE_FREE(mgr->params);
    TSK_OBJECT_SAFE_FREE(mgr->natt_ctx);
    TSK_OBJECT_SAFE_FREE(mgr->ice_ctx_audio);
    TSK_OBJECT_SAFE_FREE(mgr->ice_ctx_video);
    tsk_free((void**)&mgr->public_addr);
    tsk_free((void**)&mgr->addr);
    if (mgr->mutex) tsk_mutex_destroy(&mgr->mutex);
    delete order_of(mgr);
    order_of(mgr) = nullptr;
    return self;
}

const tsk_object_def_t kMgrDef = {sizeof(MgrWithOrder), mgr_ctor, mgr_dtor, nullptr};

int pred_session_by_type(const tsk_list_item_t* item, const void* type) {
    const tmedia_session_t* session = (const tmedia_session_t*)item->data;
    return (session && session->type == *(const tmedia_type_t*)type) ? 0 : -1;
}

// The non-ghost session serving a media name, borrowed.
tmedia_session_t* session_for_media(tmedia_session_mgr_t* self, const char* media) {
    tsk_list_foreach(item, self->sessions) {
        tmedia_session_t* session = (tmedia_session_t*)item->data;
        if (session->plugin == tmedia_session_ghost_plugin_def_t) continue;
        if (tsk_striequals(tmedia_session_get_media(session), media)) return session;
    }
    return nullptr;
}

tmedia_session_t* session_by_id(tmedia_session_mgr_t* self, uint64_t id) {
    tsk_list_foreach(item, self->sessions) {
        tmedia_session_t* session = (tmedia_session_t*)item->data;
        if (id && session->id == id) return session;
    }
    return nullptr;
}

bool is_ghost(const tmedia_session_t* session) {
    return session->plugin == tmedia_session_ghost_plugin_def_t;
}

bool owns_line(const std::vector<uint64_t>& lines, uint64_t id) {
    return std::find(lines.begin(), lines.end(), id) != lines.end();
}

// Ghosts that own no line any more (their media came back, or a later offer dropped them).
void release_idle_ghosts(tmedia_session_mgr_t* self) {
    const std::vector<uint64_t>& lines = order_of(self)->lines;
    tsk_list_lock(self->sessions);
    for (bool removed = true; removed;) {
        removed = false;
        tsk_list_foreach(item, self->sessions) {
            tmedia_session_t* session = (tmedia_session_t*)item->data;
            if (is_ghost(session) && !owns_line(lines, session->id)) {
                tsk_list_remove_item(self->sessions, item);
                removed = true;
                break;
            }
        }
    }
    tsk_list_unlock(self->sessions);
}

const tsdp_header_M_t* m_at(const tsdp_message_t* sdp, tsk_size_t i) {
    return (const tsdp_header_M_t*)tsdp_message_get_headerAt(sdp, tsdp_htype_M, i);
}

// True when a session of ours can take some line of the SDP: one turned off (port 0), or one with a codec
// in common.
bool any_line_acceptable(tmedia_session_mgr_t* self, const tsdp_message_t* sdp) {
    const tsdp_header_M_t* M;
    for (tsk_size_t i = 0; (M = m_at(sdp, i)); ++i) {
        tmedia_session_t* session = session_for_media(self, M->media);
        if (!session) continue;
        if (!M->port) return true; // the session takes the line as a stream turned off
        if (tmedia_codecs_L_t* matching = tmedia_session_match_codec(session, M)) {
            const bool some = tsk_list_count_all(matching) > 0;
            TSK_OBJECT_SAFE_FREE(matching);
            if (some) return true;
        }
    }
    return false;
}

bool wants_tcp(const tsdp_header_M_t* M) {
    return tsk_striequals(M->proto, kTcpProxyProfile);
}

// True when the SDP moves a prepared session to the other transport (UDP or the media proxy). A session
// follows the first line of its media.
bool transport_changes(tmedia_session_mgr_t* self, const tsdp_message_t* sdp) {
    std::vector<const tmedia_session_t*> seen;
    const tsdp_header_M_t* M;
    for (tsk_size_t i = 0; (M = m_at(sdp, i)); ++i) {
        const tmedia_session_t* session = session_for_media(self, M->media);
        if (!session || std::find(seen.begin(), seen.end(), session) != seen.end()) continue;
        seen.push_back(session);
        if (session->prepared && wants_tcp(M) != (session->prepared_tcp != tsk_false)) return true;
    }
    return false;
}

const tsdp_header_C_t* c_at(const tsdp_message_t* sdp, tsk_size_t i) {
    return (const tsdp_header_C_t*)tsdp_message_get_headerAt(sdp, tsdp_htype_C, i);
}

bool connections_differ(const tsdp_header_C_t* c1, const tsdp_header_C_t* c2) {
    if (!c1 != !c2) return true;
    if (!c1) return false;
    return !tmedia_str_equals_fcase(c1->addr, c2->addr) ||
           !tmedia_str_equals_fcase(c1->nettype, c2->nettype) ||
           !tmedia_str_equals_fcase(c1->addrtype, c2->addrtype);
}

const char* fmt_at(const tsdp_header_M_t* M, tsk_size_t index) {
    const tsdp_fmt_t* fmt =
        (const tsdp_fmt_t*)tsk_list_find_object_by_pred_at_index(M->FMTs, nullptr, nullptr, index);
    return fmt ? fmt->value : nullptr;
}

struct RoChanges {
    bool hold_resume = false;
    bool media_lines = false;
    bool network_info = false;
    bool codecs = false;
};

RoChanges compare_ro(const tsdp_message_t* old_sdp, const tsdp_message_t* new_sdp) {
    RoChanges changes;
    tsk_size_t i = 0;
    for (const tsdp_header_M_t* M0; (M0 = m_at(old_sdp, i)); ++i) {
        const tsdp_header_M_t* M1 = m_at(new_sdp, i);
        if (!M1) {
            changes.media_lines = true;
            if (M0->port != 0) changes.network_info = true;
            continue;
        }
        if (!tsk_striequals(M0->media, M1->media)) changes.media_lines = true;
        if (!tsk_striequals(tsdp_header_M_get_holdresume_att(M0), tsdp_header_M_get_holdresume_att(M1))) {
            changes.hold_resume = true;
        }
        if (!changes.media_lines) {
            if (!tsk_striequals(M0->proto, M1->proto)) {
                changes.media_lines = true;
            } else {
                const tsk_size_t n0 = tsk_list_count_all(M0->FMTs), n1 = tsk_list_count_all(M1->FMTs);
                for (tsk_size_t j = 0; j < n0 && !changes.codecs; ++j) {
                    const char* f1 = fmt_at(M1, j);
                    if (!f1 || !tsk_striequals(fmt_at(M0, j), f1)) changes.codecs = true;
                }
                if (n1 > n0) changes.codecs = true;
            }
        }
        if (M0->port != M1->port) changes.network_info = true;
        if (!changes.network_info) {
            if (connections_differ(c_at(old_sdp, i), c_at(new_sdp, i))) {
                changes.network_info = true;
            } else if (connections_differ(M0->C, M1->C)) {
                // Media-level addresses count too: many agents write c= only inside the m= section.
                changes.network_info = true;
            } else if (!tsk_striequals(M0->proto, M1->proto)) {
                changes.network_info = true;
            }
        }
    }
    if (m_at(new_sdp, i)) changes.media_lines = true;
    return changes;
}

bool is_loopback(const tsdp_message_t* sdp) {
    const tsdp_header_C_t* C = (const tsdp_header_C_t*)tsdp_message_get_header(sdp, tsdp_htype_C);
    if (!C || tsk_strnullORempty(C->addr)) return false;
    return (tsk_striequals(C->addrtype, "IP4") && tsk_striequals(C->addr, "127.0.0.1")) ||
           (tsk_striequals(C->addrtype, "IP6") && tsk_striequals(C->addr, "::1"));
}

// The proxy address carried by a "ktcand" value, trimmed; null when the value has no proxy mark.
char* proxy_address_of(const char* value) {
    int at = value ? tsk_strindexOf(value, std::strlen(value), kProxyCandidateMark) : -1;
    if (at < 0) return nullptr;
    char* addr = tsk_strdup(value + at + std::strlen(kProxyCandidateMark));
    tsk_strtrim_both(&addr);
    return addr;
}

// A ghost for remote line M: the ghost already at that index of our lines (`at`, 0 for none) when it is
// of the same media and free, else a new one. Never a ghost of another index: two lines would share it.
tmedia_session_t* ghost_for_line(tmedia_session_mgr_t* self, const tsdp_header_M_t* M, uint64_t at,
                                 const std::vector<uint64_t>& assigned) {
    tmedia_session_t* there = session_by_id(self, at);
    if (there && is_ghost(there) && tsk_striequals(TMEDIA_SESSION_GHOST(there)->media, M->media) &&
        !owns_line(assigned, there->id)) {
        return there;
    }
    tmedia_session_t* ghost = tmedia_session_create(tmedia_ghost);
    if (!ghost) {
        TSK_DEBUG_ERROR("Failed to create ghost session");
        return nullptr;
    }
    tsk_strupdate(&TMEDIA_SESSION_GHOST(ghost)->media, M->media);
    tsk_strupdate(&TMEDIA_SESSION_GHOST(ghost)->proto, M->proto);
    tsk_strupdate(&TMEDIA_SESSION_GHOST(ghost)->first_format, fmt_at(M, 0));
    tmedia_session_t* borrowed = ghost;
    tsk_list_push_back_data(self->sessions, &ghost);
    return borrowed;
}

// A session that leaves the call after its line was sent: a ghost takes its place in the session list
// and in the line order, so that later SDPs keep every m= line (RFC 3264 section 8: lines are never
// removed, a stream is stopped by port 0).
void replace_with_ghost(tmedia_session_mgr_t* self, const tmedia_session_t* gone) {
    tmedia_session_t* ghost = tmedia_session_create(tmedia_ghost);
    if (!ghost) {
        TSK_DEBUG_ERROR("Failed to create ghost session");
        return;
    }
    tsk_strupdate(&TMEDIA_SESSION_GHOST(ghost)->media, gone->M.lo->media);
    tsk_strupdate(&TMEDIA_SESSION_GHOST(ghost)->proto, gone->M.lo->proto);
    tsk_strupdate(&TMEDIA_SESSION_GHOST(ghost)->first_format, fmt_at(gone->M.lo, 0));
    for (uint64_t& id : order_of(self)->lines) {
        if (id == gone->id) id = ghost->id;
    }
    // Same place in the list as the session it replaces.
    tsk_list_t* sessions = tsk_list_create();
    tsk_list_foreach(item, self->sessions) {
        tmedia_session_t* session = (tmedia_session_t*)item->data;
        if (session == gone) {
            tsk_list_push_back_data(sessions, &ghost);
        } else {
            tmedia_session_t* ref = (tmedia_session_t*)tsk_object_ref(session);
            tsk_list_push_back_data(sessions, &ref);
        }
    }
    tsk_list_lock(self->sessions);
    tsk_list_clear_items(self->sessions);
    tsk_list_push_list(self->sessions, sessions, tsk_true);
    tsk_list_unlock(self->sessions);
    TSK_OBJECT_SAFE_FREE(sessions);
}

} // namespace

// ---- object and sessions ---------------------------------------------------------------------------------

tmedia_session_mgr_t* tmedia_session_mgr_create(tmedia_type_t type, const char* addr, tsk_bool_t ipv6,
                                                tsk_bool_t offerer) {
    tmedia_session_mgr_t* mgr = (tmedia_session_mgr_t*)tsk_object_new(&kMgrDef);
    if (!mgr) {
        TSK_DEBUG_ERROR("Failed to create Media Session manager");
        return nullptr;
    }
    mgr->type = type;
    mgr->addr = tsk_strdup(addr);
    mgr->ipv6 = ipv6;
    if (offerer) {
        mgr->offerer = tsk_true;
        _tmedia_session_mgr_load_sessions(mgr);
    }
    return mgr;
}

int tmedia_session_mgr_set_media_type(tmedia_session_mgr_t* self, tmedia_type_t type) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    Lock lock(self);
    if (self->type != type) {
        self->mediaType_changed = tsk_true;
        self->type = type;
    }
    return 0;
}

tmedia_session_t* tmedia_session_mgr_find_session(tmedia_session_mgr_t* self, tmedia_type_t type) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    tsk_list_lock(self->sessions);
    tmedia_session_t* session =
        (tmedia_session_t*)tsk_list_find_object_by_pred(self->sessions, pred_session_by_type, &type);
    session = (tmedia_session_t*)tsk_object_ref(session);
    tsk_list_unlock(self->sessions);
    return session;
}

int _tmedia_session_mgr_load_sessions(tmedia_session_mgr_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (!TSK_LIST_IS_EMPTY(self->sessions)) {
        tsk_list_foreach(item, self->sessions) {
            tmedia_session_t* session = (tmedia_session_t*)item->data;
            if (!session->plugin || session->use_tcp == session->prepared_tcp) continue;
            TSK_DEBUG_INFO("The meida %s Transport Protocol will be changed to: %s",
                           session->type == tmedia_audio ? "audio" : "video",
                           session->use_tcp ? "TCP" : "UDP");
            _tmedia_session_unprepare(session);
        }
        if (!self->mediaType_changed) return 0;
    }
    for (tsk_size_t i = 0; const tmedia_session_plugin_def_t* plugin = tmedia_session_plugin_at(i); ++i) {
        tmedia_type_t type = plugin->type;
        if (TMEDIA_TYPE_IN_MASK(type, self->type)) {
            if (!tsk_list_find_object_by_pred(self->sessions, pred_session_by_type, &type)) {
                if (tmedia_session_t* session = tmedia_session_create(type)) {
                    tsk_list_push_back_data(self->sessions, &session);
                }
            }
        } else if (!(type & self->type)) {
            tmedia_session_t* gone =
                (tmedia_session_t*)tsk_list_find_object_by_pred(self->sessions, pred_session_by_type, &type);
            // A line already sent keeps its place as a ghost's; a session never offered just goes.
            if (gone && gone->M.lo && owns_line(order_of(self)->lines, gone->id))
                replace_with_ghost(self, gone);
            tsk_list_remove_item_by_pred(self->sessions, pred_session_by_type, &type);
        }
    }
    int32_t bl = self->bl;
    tmedia_session_mgr_set(self, TMEDIA_SESSION_SET_OBJECT(tmedia_audio, "ice-ctx", self->ice_ctx_audio),
                           TMEDIA_SESSION_SET_OBJECT(tmedia_video, "ice-ctx", self->ice_ctx_video),
                           TMEDIA_SESSION_SET_STR(self->type, "local-ip", self->addr),
                           TMEDIA_SESSION_SET_STR(self->type, "local-ipver", self->ipv6 ? "ipv6" : "ipv4"),
                           TMEDIA_SESSION_SET_INT32(self->type, "bandwidth-level", &bl), TMEDIA_PARAM_NULL);
    return 0;
}

int tmedia_session_mgr_set_natt_ctx(tmedia_session_mgr_t* self, tnet_nat_context_s* natt_ctx,
                                    const char* public_addr) {
    if (!self || !natt_ctx) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    Lock lock(self);
    TSK_OBJECT_SAFE_FREE(self->natt_ctx);
    self->natt_ctx = (tnet_nat_context_s*)tsk_object_ref(natt_ctx);
    tsk_strupdate(&self->public_addr, public_addr);
    tmedia_session_mgr_set(self, TMEDIA_SESSION_SET_OBJECT(self->type, "natt-ctx", self->natt_ctx),
                           TMEDIA_PARAM_NULL);
    return 0;
}

int tmedia_session_mgr_set_ice_ctx(tmedia_session_mgr_t* self, tnet_ice_ctx_s* ctx_audio,
                                   tnet_ice_ctx_s* ctx_video) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    Lock lock(self);
    TSK_OBJECT_SAFE_FREE(self->ice_ctx_audio);
    TSK_OBJECT_SAFE_FREE(self->ice_ctx_video);
    self->ice_ctx_audio = (tnet_ice_ctx_s*)tsk_object_ref(ctx_audio);
    self->ice_ctx_video = (tnet_ice_ctx_s*)tsk_object_ref(ctx_video);
    if (self->type & tmedia_audio) {
        tmedia_session_mgr_set(self, TMEDIA_SESSION_SET_OBJECT(tmedia_audio, "ice-ctx", self->ice_ctx_audio),
                               TMEDIA_PARAM_NULL);
    }
    if (self->type & tmedia_video) {
        tmedia_session_mgr_set(self, TMEDIA_SESSION_SET_OBJECT(tmedia_video, "ice-ctx", self->ice_ctx_video),
                               TMEDIA_PARAM_NULL);
    }
    return 0;
}

// ---- parameters -------------------------------------------------------------------------------------------

// The same setting: its media, its plugin and its key.
static int pred_same_param(const tsk_list_item_t* item, const void* other) {
    const tmedia_param_t* a = (const tmedia_param_t*)item->data;
    const tmedia_param_t* b = (const tmedia_param_t*)other;
    return a->media_type == b->media_type && a->plugin_type == b->plugin_type &&
                   tsk_striequals(a->key, b->key)
               ? 0
               : -1;
}

int _tmedia_session_mgr_apply_params(tmedia_session_mgr_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (TSK_LIST_IS_EMPTY(self->params)) return 0;
    tsk_list_lock(self->params);
    // A parameter for a media the call has no session of yet (the mute of the audio a re-offer adds to
    // a video call) waits for that session, so that it starts with it; the latest of a key wins.
    tsk_list_t* waiting = tsk_list_create();
    tsk_list_foreach(param_item, self->params) {
        const tmedia_param_t* param = (const tmedia_param_t*)param_item->data;
        if (param->plugin_type == tmedia_ppt_manager) continue;
        bool taken = false;
        tsk_list_foreach(session_item, self->sessions) {
            tmedia_session_t* session = (tmedia_session_t*)session_item->data;
            if (!TMEDIA_TYPE_IN_MASK(session->type, param->media_type)) continue;
            taken = true;
            if (session->plugin && session->plugin->set) session->plugin->set(session, param);
        }
        if (taken || !waiting) continue;
        tsk_list_remove_item_by_pred(waiting, pred_same_param, param);
        void* kept = tsk_object_ref(param_item->data);
        tsk_list_push_back_data(waiting, &kept);
    }
    tsk_list_clear_items(self->params);
    if (waiting) tsk_list_push_list(self->params, waiting, tsk_true);
    TSK_OBJECT_SAFE_FREE(waiting);
    tsk_list_unlock(self->params);
    return 0;
}

int tmedia_session_mgr_set_3(tmedia_session_mgr_t* self, const tmedia_param_list* params) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    Lock lock(self);
    if (!self->params && !(self->params = tsk_list_create())) return -1;
    if (params) tsk_list_push_list(self->params, params, tsk_true);
    if (!TSK_LIST_IS_EMPTY(self->sessions)) return _tmedia_session_mgr_apply_params(self);
    return 0;
}

int tmedia_session_mgr_set_2(tmedia_session_mgr_t* self, va_list* app) {
    if (!self || !app) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tmedia_param_list* params = tmedia_params_create_2(app);
    int ret = tmedia_session_mgr_set_3(self, params);
    TSK_OBJECT_SAFE_FREE(params);
    return ret;
}

int tmedia_session_mgr_set(tmedia_session_mgr_t* self, ...) {
    va_list ap;
    va_start(ap, self);
    int ret = tmedia_session_mgr_set_2(self, &ap);
    va_end(ap);
    return ret;
}

int tmedia_session_mgr_get(tmedia_session_mgr_t* self, ...) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    Lock lock(self);
    va_list ap;
    va_start(ap, self);
    tmedia_param_list* params = tmedia_params_create_2(&ap);
    va_end(ap);
    int ret = 0;
    tsk_list_foreach(param_item, params) {
        tmedia_param_t* param = (tmedia_param_t*)param_item->data;
        tsk_list_foreach(session_item, self->sessions) {
            tmedia_session_t* session = (tmedia_session_t*)session_item->data;
            if (!session->plugin || !session->plugin->get) continue;
            if (!TMEDIA_TYPE_IN_MASK(session->type, param->media_type)) continue;
            ret = session->plugin->get(session, param);
        }
    }
    TSK_OBJECT_SAFE_FREE(params);
    return ret;
}

// ---- start and stop --------------------------------------------------------------------------------------

int tmedia_session_mgr_start(tmedia_session_mgr_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    Lock lock(self);
    if (self->started) return 0;
    if (TSK_LIST_IS_EMPTY(self->sessions)) {
        self->started = tsk_true;
        return 0;
    }
    int ret = 0;
    bool any_started = false;
    tsk_list_foreach(item, self->sessions) {
        tmedia_session_t* session = (tmedia_session_t*)item->data;
        if (!session || !session->plugin || !session->plugin->start) {
            TSK_DEBUG_ERROR("Invalid session");
            return -2;
        }
        session->sip.call_id = self->sip.call_id;
        session->sip.from = self->sip.from;
        session->sip.to = self->sip.to;
        if ((ret = session->plugin->start(session))) {
            TSK_DEBUG_ERROR("Failed to start %s session", session->plugin->media);
        } else {
            any_started = true;
        }
    }
    self->started = tsk_true;
    self->started_type = self->type;
    return any_started ? 0 : ret;
}

int tmedia_session_mgr_stop(tmedia_session_mgr_t* self) {
    TSK_DEBUG_INFO("tmedia_session_mgr_stop()");
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    Lock lock(self);
    if (!self->started) return 0;
    int ret = 0;
    tsk_list_foreach(item, self->sessions) {
        tmedia_session_t* session = (tmedia_session_t*)item->data;
        if (!session || !session->plugin || !session->plugin->stop) {
            TSK_DEBUG_ERROR("Invalid session");
            return -2;
        }
        if ((ret = session->plugin->stop(session))) TSK_DEBUG_ERROR("Failed to stop session");
    }
    self->started = tsk_false;
    return ret;
}

// ---- local SDP -------------------------------------------------------------------------------------------

const tsdp_message_t* tmedia_session_mgr_get_lo(tmedia_session_mgr_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    Lock lock(self);
    if (TSK_LIST_IS_EMPTY(self->sessions)) _tmedia_session_mgr_load_sessions(self);

    // A session whose transport the application changed since it was prepared (its "tcp" parameter)
    // offers the new one: the media stop, the session is prepared again on it, the answer restarts them.
    bool transport_changed = false;
    tsk_list_foreach(item, self->sessions) {
        tmedia_session_t* session = (tmedia_session_t*)item->data;
        if (session->plugin && session->prepared && session->use_tcp != session->prepared_tcp) {
            session->ro_changed = tsk_true;
            transport_changed = true;
        }
    }
    if (transport_changed && self->sdp.lo) {
        if (self->started && tmedia_session_mgr_stop(self) != 0)
            TSK_DEBUG_ERROR("Failed to stop session manager");
        self->state_changed = tsk_true;
    }

    if ((self->ro_changed || self->state_changed || self->mediaType_changed) && self->sdp.lo) {
        TSK_OBJECT_SAFE_FREE(self->sdp.lo);
        if (self->mediaType_changed || transport_changed) _tmedia_session_mgr_load_sessions(self);
        self->ro_changed = self->ro_provisional = self->state_changed = self->mediaType_changed = tsk_false;
    }
    MgrOrder* order = order_of(self);
    if (self->sdp.lo) {
        order->answering = false; // the answer went out as it was
        return self->sdp.lo;
    }

    const char* addr = self->public_addr ? self->public_addr : self->addr;
    const uint32_t version = self->sdp.lo_ver++;
    tsdp_message_t* sdp = tsdp_message_create_empty(addr, self->ipv6, version);
    if (!sdp) {
        --self->sdp.lo_ver;
        TSK_DEBUG_ERROR("Failed to create empty SDP message");
        return nullptr;
    }
    tsdp_message_add_headers(sdp, TSDP_HEADER_C_VA_ARGS("IN", self->ipv6 ? "IP6" : "IP4", addr), tsk_null);

    // Lines of every session, then placed at the indexes the call already has. An answer carries exactly
    // the offer's lines; an offer may append the lines of sessions that joined since the last SDP.
    std::vector<std::pair<tmedia_session_t*, const tsdp_header_M_t*>> lines;
    tsk_list_foreach(item, self->sessions) {
        tmedia_session_t* session = (tmedia_session_t*)item->data;
        if (!session->plugin) {
            TSK_DEBUG_ERROR("Invalid session");
            continue;
        }
        if (!session->prepared && _tmedia_session_prepare_lo(session)) {
            TSK_DEBUG_ERROR("Failed to prepare session");
            continue;
        }
        if (self->qos.type != tmedia_qos_stype_none && !session->qos) {
            session->qos = tmedia_qos_tline_create(self->qos.type, self->qos.strength);
        }
        const tsdp_header_M_t* m = tmedia_session_get_lo(session);
        if (!m) {
            TSK_DEBUG_ERROR("Failed to get m= line for [%s] media", session->plugin->media);
            continue;
        }
        lines.emplace_back(session, m);
    }
    std::vector<std::pair<uint64_t, tsdp_header_M_t*>> ordered;
    for (uint64_t id : order->lines) {
        for (auto& line : lines) {
            if (line.first && line.first->id == id) {
                ordered.emplace_back(id, (tsdp_header_M_t*)line.second);
                line.first = nullptr;
                break;
            }
        }
    }
    if (!order->answering) {
        for (auto& line : lines) {
            // Ghosts outside the order stand for nothing; excluded sessions were refused or never offered.
            if (!line.first || is_ghost(line.first) || owns_line(order->excluded, line.first->id)) continue;
            // A medium without a single format to offer (every codec of it turned off) is left out: an
            // m= line needs at least one format, and peers answer an empty one with port 0 or not at all.
            if (TSK_LIST_IS_EMPTY(line.second->FMTs)) {
                TSK_DEBUG_INFO("No %s format to offer: the line is left out", line.second->media);
                continue;
            }
            ordered.emplace_back(line.first->id, (tsdp_header_M_t*)line.second);
        }
    }
    order->lines.clear();
    for (auto& [id, m] : ordered) {
        // The lines are the sessions' own: one that was first in an earlier SDP still has the attribute.
        tsdp_header_A_removeAll_by_field(m->Attributes, "ktcand");
        tsdp_message_add_header(sdp, TSDP_HEADER_CONST(m));
        order->lines.push_back(id);
    }
    order->answering = false;

    if (tsdp_header_M_t* first = (tsdp_header_M_t*)m_at(sdp, 0)) {
        char* ktcand = nullptr;
        tsk_sprintf(&ktcand, "H 1 UDP 2130706430 %s", self->addr ? self->addr : "");
        TSK_DEBUG_INFO("Send to [%s] ", ktcand);
        tsdp_header_M_add_headers(first, TSDP_HEADER_A_VA_ARGS("ktcand", ktcand), tsk_null);
        tsk_free((void**)&ktcand);
    }
    self->sdp.lo = sdp;
    return self->sdp.lo;
}

// ---- remote SDP ------------------------------------------------------------------------------------------

int tmedia_session_mgr_set_ro(tmedia_session_mgr_t* self, const tsdp_message_t* sdp,
                              tmedia_ro_type_t ro_type) {
    if (!self || !sdp) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    Lock lock(self);
    const bool had_ro_sdp = self->sdp.ro != nullptr;
    const bool had_ro_provisional = had_ro_sdp && self->ro_provisional;
    const bool is_ice_active =
        (self->ice_ctx_audio && (self->type & tmedia_audio) && tnet_ice_ctx_is_active(self->ice_ctx_audio)) ||
        (self->ice_ctx_video && (self->type & tmedia_video) && tnet_ice_ctx_is_active(self->ice_ctx_video));

    const tsdp_header_O_t* O = (const tsdp_header_O_t*)tsdp_message_get_header(sdp, tsdp_htype_O);
    if (!O) {
        TSK_DEBUG_ERROR("o= line is missing");
        return -2;
    }
    if (self->sdp.ro_ver >= 0 && (uint64_t)self->sdp.ro_ver == O->sess_version) {
        TSK_DEBUG_INFO("Remote offer has not changed");
        return 0;
    }
    const bool is_ro_provisional = ((int)ro_type & tmedia_ro_type_provisional) == tmedia_ro_type_provisional;
    const bool final_matching = !is_ro_provisional && had_ro_provisional && self->sdp.ro_ver >= 0 &&
                                O->sess_version == (uint64_t)self->sdp.ro_ver + 1 &&
                                ((int)ro_type & tmedia_ro_type_answer);
    const int64_t previous_ro_ver = self->sdp.ro_ver;
    // A re-offer we cannot take is refused before anything of the running call changes: the media keep
    // running as they are and our last answer stays the local SDP.
    if (had_ro_sdp && (int)ro_type == tmedia_ro_type_offer && !any_line_acceptable(self, sdp)) {
        TSK_DEBUG_WARN("No line of the re-offer can be accepted: refused, the call stays as it is");
        return -255;
    }
    self->sdp.ro_ver = O->sess_version > (uint64_t)INT64_MAX ? INT64_MAX : (int64_t)O->sess_version;

    RoChanges changes;
    if (had_ro_sdp) changes = compare_ro(self->sdp.ro, sdp);
    const bool loopback = is_loopback(sdp);
    bool media_type_changed = false;
    if (self->sdp.lo) {
        tmedia_type_t new_type = tmedia_type_from_sdp(sdp);
        if (new_type != self->type) {
            tmedia_session_mgr_set_media_type(self, new_type);
            TSK_DEBUG_INFO("media type has changed");
            media_type_changed = true;
        }
    }
    TSK_DEBUG_INFO(
        "is_ice_active=%d,\nis_ro_hold_resume_changed=%d,\nis_ro_provisional_final_matching=%d,\n"
        "is_ro_media_lines_changed=%d,\nis_ro_network_info_changed=%d,\nis_ro_loopback_address=%d,\n"
        "is_media_type_changed=%d,\nis_ro_codecs_changed=%d\n\n",
        is_ice_active, changes.hold_resume, final_matching && !changes.media_lines && !changes.network_info,
        changes.media_lines, changes.network_info, loopback, media_type_changed, changes.codecs);

    // Our own offer changes the type before its answer comes: what runs is what was started.
    const bool running_other_type = self->started && self->started_type != self->type;
    // On loopback the media are not stopped for a change of address or lines; but a stream added or
    // removed must start or stop, or the video a re-INVITE adds would never flow, and a session moved to
    // the other transport gets new sockets that only a restart reads.
    bool stopped_to_reconf = false;
    if (self->started && (media_type_changed || running_other_type || transport_changes(self, sdp) ||
                          (!loopback && (changes.codecs || changes.network_info || changes.media_lines)))) {
        TSK_DEBUG_INFO("stopped_to_reconf=true,is_ice_active=%s", is_ice_active ? "true" : "false");
        int ret = tmedia_session_mgr_stop(self);
        if (ret) {
            TSK_DEBUG_ERROR("Failed to stop session manager");
            return ret;
        }
        stopped_to_reconf = true;
    }

    // Kept until the result is known: a refused SDP must not become the call's state.
    tsk_handle<tsdp_message_t> previous_ro = tsk_handle_adopt(self->sdp.ro);
    tsk_handle<tsdp_message_t> previous_lo = tsk_handle_ref(self->sdp.lo);
    const MgrOrder previous_order = *order_of(self);
    const bool is_offer = (int)ro_type == tmedia_ro_type_offer;
    order_of(self)->answering = is_offer;
    std::vector<std::pair<tmedia_session_t*, tsk_bool_t>> previous_transports;
    tsk_list_foreach(item, self->sessions) {
        tmedia_session_t* session = (tmedia_session_t*)item->data;
        previous_transports.emplace_back(session, session->use_tcp);
    }
    self->sdp.ro = (tsdp_message_t*)tsk_object_ref((tsk_object_t*)sdp);

    // Transport wanted by each existing session.
    const tsdp_header_M_t* M;
    std::vector<const tmedia_session_t*> seen; // a session follows the first line of its media
    for (tsk_size_t i = 0; (M = m_at(sdp, i)); ++i) {
        tmedia_session_t* session = session_for_media(self, M->media);
        if (!session || std::find(seen.begin(), seen.end(), session) != seen.end()) continue;
        seen.push_back(session);
        const tsk_bool_t use_tcp = wants_tcp(M) ? tsk_true : tsk_false;
        if (session->use_tcp != use_tcp) {
            session->use_tcp = use_tcp;
            self->state_changed = tsk_true;
            TSK_DEBUG_INFO("The media transport protocol had changed to %s", use_tcp ? "TCP" : "UDP");
        }
    }

    int active_sessions = 0;
    int ret = 0;
    if (changes.hold_resume || changes.media_lines || changes.network_info || changes.codecs ||
        !self->started) {
        _tmedia_session_mgr_load_sessions(self);
        const tsdp_header_C_t* C = (const tsdp_header_C_t*)tsdp_message_get_header(sdp, tsdp_htype_C);
        if (C && !tsk_strnullORempty(C->addr)) {
            tmedia_session_mgr_set(self, TMEDIA_SESSION_SET_STR(self->type, "remote-ip", C->addr),
                                   TMEDIA_PARAM_NULL);
        }
        // An answer to our offer follows our lines: each belongs to the session that offered it, and a
        // line we offered with port 0 stays a ghost's. An offer's lines go to the sessions of their media.
        const bool answers_ours = self->sdp.lo && !is_offer;
        const std::vector<uint64_t> offered = order_of(self)->lines;
        MgrOrder next;
        next.answering = is_offer;
        std::vector<uint64_t> tried;
        char* proxy_addr = nullptr;
        tmedia_qos_stype_t qos_type = tmedia_qos_stype_none;
        for (tsk_size_t i = 0; (M = m_at(sdp, i)); ++i) {
            tmedia_session_t* session = nullptr;
            if (answers_ours && i < offered.size()) {
                tmedia_session_t* owner = session_by_id(self, offered[i]);
                if (owner && is_ghost(owner)) {
                    next.lines.push_back(owner->id);
                    continue;
                }
                if (owner && tsk_striequals(tmedia_session_get_media(owner), M->media)) session = owner;
            } else if (!answers_ours && M->port != 0) {
                // A line the offer disables (port 0) is answered by a ghost: it must not take the session
                // that a later line of the same media (a stream added again below it) needs.
                session = session_for_media(self, M->media);
            }
            if (session && std::find(tried.begin(), tried.end(), session->id) != tried.end()) {
                session = nullptr; // one line per session: a second line of the same media is not ours
            }
            if (session) tried.push_back(session->id);
            bool applied = false;
            if (session) {
                if (!self->started && !session->prepared) {
                    session->use_tcp = wants_tcp(M) ? tsk_true : tsk_false;
                    if ((ret = _tmedia_session_prepare(session))) {
                        TSK_DEBUG_ERROR("Failed to prepare session");
                        tsk_free((void**)&proxy_addr);
                        return ret;
                    }
                }
                if (_tmedia_session_set_ro(session, M) == 0) {
                    ++active_sessions;
                    applied = true;
                } else {
                    TSK_DEBUG_WARN("_tmedia_session_set_ro() failed");
                }
                const tsdp_header_A_t* A;
                for (tsk_size_t k = 0; (A = tsdp_header_M_findA_at(M, "ktcand", k)); ++k) {
                    if (!tmedia_str_equals_fcase(A->field, "ktcand")) continue;
                    TSK_DEBUG_INFO("ktcand:%s", A->value ? A->value : "");
                    if (char* addr = proxy_address_of(A->value)) {
                        tsk_free((void**)&proxy_addr);
                        proxy_addr = addr;
                    }
                }
                if (qos_type == tmedia_qos_stype_none) {
                    if (tmedia_qos_tline_t* tline = tmedia_qos_tline_from_sdp(M)) {
                        qos_type = tline->type;
                        TSK_OBJECT_SAFE_FREE(tline);
                    }
                }
            }
            uint64_t line_owner = applied ? session->id : 0;
            // Lines nobody serves get a ghost (port 0): every line of an offer, and the lines of our own
            // offer (a line refused in the answer keeps its index in our later offers). Lines an answer
            // has beyond our offer are not ours to keep.
            if (!applied && (!answers_ours || i < offered.size())) {
                const uint64_t at = i < offered.size() ? offered[i] : 0;
                if (tmedia_session_t* ghost = ghost_for_line(self, M, at, next.lines)) line_owner = ghost->id;
            }
            next.lines.push_back(line_owner);
        }
        tsk_list_foreach(item, self->sessions) {
            const tmedia_session_t* session = (const tmedia_session_t*)item->data;
            if (!is_ghost(session) && !owns_line(next.lines, session->id))
                next.excluded.push_back(session->id);
        }
        *order_of(self) = std::move(next);
        if (proxy_addr) {
            TSK_DEBUG_INFO("remote-ip:%s, type:%x", proxy_addr, (unsigned)self->type);
            tmedia_session_mgr_set(self, TMEDIA_SESSION_SET_STR(self->type, "remote-ip", proxy_addr),
                                   TMEDIA_PARAM_NULL);
            tsk_free((void**)&proxy_addr);
        }
        if (qos_type != tmedia_qos_stype_none && !self->offerer) self->qos.type = qos_type;
    }

    // Kept aside: rebuilding the local SDP below clears the manager's flag.
    const bool ro_changed =
        had_ro_sdp && (changes.hold_resume || changes.media_lines || changes.network_info || changes.codecs);
    if (ro_changed && active_sessions == 0) {
        // Refused: the previous remote and local SDPs stay the call's state, and later SDPs are
        // compared with the previous remote one.
        TSK_OBJECT_SAFE_FREE(self->sdp.ro);
        self->sdp.ro = previous_ro.release();
        self->sdp.ro_ver = previous_ro_ver;
        if (previous_lo) {
            TSK_OBJECT_SAFE_FREE(self->sdp.lo);
            self->sdp.lo = previous_lo.release();
        }
        *order_of(self) = previous_order;
        tsk_list_foreach(item, self->sessions) {
            // By address: a session replaced meanwhile is gone and is not looked at.
            for (auto& [session, use_tcp] : previous_transports) {
                if (item->data == session) session->use_tcp = use_tcp;
            }
        }
        // Media stopped for the change start again as they were, before any local SDP is rebuilt.
        if (stopped_to_reconf && !is_ice_active && tmedia_session_mgr_start(self))
            TSK_DEBUG_ERROR("Failed to re-start session manager");
        return -255;
    }
    if (had_ro_sdp) {
        self->ro_changed = ro_changed ? tsk_true : tsk_false;
        self->ro_provisional = is_ro_provisional;
        if (self->ro_changed) tmedia_session_mgr_get_lo(self);
    } else {
        self->ro_changed = tsk_false;
        self->ro_provisional = is_ro_provisional;
    }

    if (stopped_to_reconf && !is_ice_active) {
        if ((ret = tmedia_session_mgr_start(self))) {
            TSK_DEBUG_ERROR("Failed to re-start session manager");
            return ret;
        }
    }
    release_idle_ghosts(self);
    return 0;
}

// ---- hold, resume, QoS, queries --------------------------------------------------------------------------

int tmedia_session_mgr_hold(tmedia_session_mgr_t* self, tmedia_type_t type) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    Lock lock(self);
    tsk_list_foreach(item, self->sessions) {
        tmedia_session_t* session = (tmedia_session_t*)item->data;
        // Ghosts (type none, in every mask) stand for rejected lines: nothing to hold there.
        if (session->type == tmedia_none || !TMEDIA_TYPE_IN_MASK(session->type, type) || !session->M.lo)
            continue;
        if (tsdp_header_M_hold(session->M.lo, tsk_true) == 0) {
            self->state_changed = tsk_true;
            __atomic_store_n(&session->lo_held, tsk_true, __ATOMIC_RELAXED); // the encoder reads it
        }
    }
    return 0;
}

int tmedia_session_mgr_resume(tmedia_session_mgr_t* self, tmedia_type_t type, tsk_bool_t local) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    Lock lock(self);
    int ret = 0;
    tsk_list_foreach(item, self->sessions) {
        tmedia_session_t* session = (tmedia_session_t*)item->data;
        // Ghosts (type none, in every mask) stand for rejected lines: nothing to hold there.
        if (session->type == tmedia_none || !TMEDIA_TYPE_IN_MASK(session->type, type) || !session->M.lo)
            continue;
        if ((ret = tsdp_header_M_resume(session->M.lo, local)) == 0) {
            self->state_changed = tsk_true;
            if (local) {
                __atomic_store_n(&session->lo_held, tsk_false, __ATOMIC_RELAXED);
            } else {
                session->ro_held = tsk_false;
            }
        }
    }
    return ret;
}

tsk_bool_t tmedia_session_mgr_is_held(tmedia_session_mgr_t* self, tmedia_type_t type, tsk_bool_t local) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return tsk_false;
    }
    Lock lock(self);
    bool examined = false;
    tsk_list_foreach(item, self->sessions) {
        tmedia_session_t* session = (tmedia_session_t*)item->data;
        if (session->type == tmedia_none || !TMEDIA_TYPE_IN_MASK(session->type, type)) continue;
        const tsdp_header_M_t* M = local ? session->M.lo : session->M.ro;
        if (!M) continue;
        examined = true;
        if (!tsdp_header_M_is_held(M, local)) return tsk_false;
    }
    return examined ? tsk_true : tsk_false;
}

int tmedia_session_mgr_set_qos(tmedia_session_mgr_t* self, tmedia_qos_stype_t qos_type,
                               tmedia_qos_strength_t strength) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    Lock lock(self);
    self->qos.type = qos_type;
    self->qos.strength = strength;
    return 0;
}

tsk_bool_t tmedia_session_mgr_canresume(tmedia_session_mgr_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return tsk_true;
    }
    Lock lock(self);
    tsk_list_foreach(item, self->sessions) {
        const tmedia_session_t* session = (const tmedia_session_t*)item->data;
        if (session->qos && !tmedia_qos_tline_canresume(session->qos)) return tsk_false;
    }
    return tsk_true;
}

tsk_bool_t tmedia_session_mgr_has_active_session(tmedia_session_mgr_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return tsk_false;
    }
    Lock lock(self);
    const std::vector<uint64_t>& excluded = order_of(self)->excluded;
    tsk_list_foreach(item, self->sessions) {
        const tmedia_session_t* session = (const tmedia_session_t*)item->data;
        if (std::find(excluded.begin(), excluded.end(), session->id) != excluded.end())
            continue; // not in the SDP
        if (session->M.lo && session->M.lo->port != 0) return tsk_true;
    }
    return tsk_false;
}

int tmedia_session_mgr_send_dtmf(tmedia_session_mgr_t* self, uint8_t event) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tmedia_session_t* audio = tmedia_session_mgr_find_session(self, tmedia_audio);
    if (!audio) {
        TSK_DEBUG_ERROR("No audio session associated to this manager");
        return -3;
    }
    int ret = tmedia_session_audio_send_dtmf(audio, event);
    TSK_OBJECT_SAFE_FREE(audio);
    return ret;
}

int tmedia_session_mgr_send_message(tmedia_session_mgr_t* self, const void* data, tsk_size_t size,
                                    const tmedia_param_list* params) {
    if (!self || !data || !size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tmedia_session_t* msrp = tmedia_session_mgr_find_session(self, tmedia_msrp);
    int ret = -3;
    if (msrp && TMEDIA_SESSION_MSRP(msrp)->send_message) {
        ret = TMEDIA_SESSION_MSRP(msrp)->send_message(TMEDIA_SESSION_MSRP(msrp), data, size, params);
    } else {
        TSK_DEBUG_ERROR(
            "No MSRP session associated to this manager or session does not support file transfer");
    }
    TSK_OBJECT_SAFE_FREE(msrp);
    return ret;
}

int tmedia_session_mgr_set_msrp_cb(tmedia_session_mgr_t* self, const void* usrdata,
                                   tmedia_session_msrp_cb_f func) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    Lock lock(self);
    tsk_handle<tmedia_session_t> msrp = tsk_handle_adopt(tmedia_session_mgr_find_session(self, tmedia_msrp));
    if (!msrp) {
        TSK_DEBUG_ERROR(
            "No MSRP session associated to this manager or session does not support file transfer");
        return -2;
    }
    return tmedia_session_msrp_set_callback(TMEDIA_SESSION_MSRP(msrp.get()), func, usrdata);
}

/*
 * Holds the common base of media sessions: the plugin table, shared set-up and teardown, and
 * wrappers that check state before calling a plugin's functions. tmedia_session_create picks a
 * plugin by type and makes sure the shared init has run, which loads the codecs of that type. A
 * session is then prepared, takes a remote m= line through _tmedia_session_set_ro and gives its
 * own through tmedia_session_get_lo; ro_changed is set by the first and cleared by the second.
 * tmedia_session_match_codec pairs the formats of a remote line with the session's codecs.
 * Application callbacks are stored and read under mutexes.
 */
#include "kit/media/tmedia_session.h"

#include <atomic>
#include <mutex>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/media/src/tmedia_plugin_table.h"
#include "kit/media/tmedia_defaults.h"
#include "kit/media/tmedia_session_ghost.h"
#include "kit/sdp/tsdp_header_M.h"
#include "kit/sdp/tsdp_message.h"

namespace {

// Written at start-up only.
tmedia_plugin_table<tmedia_session_plugin_def_t> g_session_plugins;
// tmedia_session_plugin_at checks its index against the second constant before it reads a slot, so
// the two sizes must stay equal.
static_assert(TMEDIA_PLUGIN_TABLE_SIZE == TMEDIA_SESSION_MAX_PLUGINS);

// Starts at 1 because 0 means "no id": init gives an id only to a session whose id is 0, and the
// manager marks unowned lines with 0.
std::atomic<uint64_t> g_unique_id{1};

// List predicate: 0 means found, -1 means go on.
int pred_codec_same_format(const tsk_list_item_t* item, const void* format) {
    const tmedia_codec_t* codec = (const tmedia_codec_t*)item->data;
    return (codec && tsk_striequals(codec->format, (const char*)format)) ? 0 : -1;
}

// Whether codec C may take remote format F of line M (payload, fmtp and imageattr checks).
bool codec_matches(const tmedia_codec_t* codec, const tsdp_header_M_t* M, const char* fmt) {
    // A dynamic payload number means nothing by itself, so such a codec is compared by the name
    // and rate in the line's rtpmap. A static codec, or a format without an rtpmap, is compared by
    // payload number instead.
    char* rtpmap = codec->dyn ? tsdp_header_M_getAValue(M, "rtpmap", fmt) : nullptr;
    bool ok;
    if (rtpmap) {
        char* name = nullptr;
        int32_t rate = 0, channels = 0;
        ok = tmedia_parse_rtpmap(rtpmap, &name, &rate, &channels) == 0 && tsk_striequals(name, codec->name);
        // Opus always writes "opus/48000/2" whatever rate it runs at; its fmtp says the rate.
        const bool opus_clock = rate == 48000 && tsk_striequals(codec->name, "opus");
        // A remote "speex/16000" fits only a speex row whose plugin rate is 16000; a parsed rate
        // of 0 puts no limit on the row.
        ok = ok && (rate == 0 || (uint32_t)rate == codec->plugin->rate || opus_clock);
        tsk_free((void**)&name);
        tsk_free((void**)&rtpmap);
    } else {
        ok = tsk_striequals(fmt, codec->format);
    }
    if (!ok) return false;
    // This call can change the codec's sample rates even though the pointer is const, so a caller
    // that only tries a codec must save the rates first and put them back.
    if (char* fmtp = tsdp_header_M_getAValue(M, "fmtp", fmt)) {
        ok = tmedia_codec_sdp_att_match(codec, "fmtp", fmtp);
        tsk_free((void**)&fmtp);
        if (!ok) return false;
    }
    if (codec->type & tmedia_video) {
        if (char* imageattr = tsdp_header_M_getAValue(M, "imageattr", fmt)) {
            ok = tmedia_codec_sdp_att_match(codec, "imageattr", imageattr);
            tsk_free((void**)&imageattr);
        }
    }
    return ok;
}

// The rates a remote fmtp may lower while matching (Opus's maxplaybackrate, sprop-maxcapturerate).
struct codec_rates {
    uint32_t in_rate, out_rate;
    uint8_t in_multiplier, out_multiplier;
};

codec_rates codec_rates_of(const tmedia_codec_t* codec) {
    codec_rates r{codec->in.sample_rate, codec->out.sample_rate, 0, 0};
    // Only audio codecs have timestamp multipliers, so the type is checked before the cast. Other
    // codecs keep the zeros, which codec_rates_restore never writes back.
    if (codec->type == tmedia_audio) {
        r.in_multiplier = TMEDIA_CODEC_AUDIO(codec)->in.timestamp_multiplier;
        r.out_multiplier = TMEDIA_CODEC_AUDIO(codec)->out.timestamp_multiplier;
    }
    return r;
}

// Undoes the rate changes of a trial match; it must get the values taken from this same codec
// before the match.
void codec_rates_restore(tmedia_codec_t* codec, const codec_rates& r) {
    codec->in.sample_rate = r.in_rate;
    codec->out.sample_rate = r.out_rate;
    if (codec->type == tmedia_audio) {
        TMEDIA_CODEC_AUDIO(codec)->in.timestamp_multiplier = r.in_multiplier;
        TMEDIA_CODEC_AUDIO(codec)->out.timestamp_multiplier = r.out_multiplier;
    }
}

// Producer, consumer and jitter buffer run at the row's rate: an audio row whose PCM rates the remote
// lowered below it is only a fallback (another row of the codec may run at the remote's rate).
bool runs_at_own_rate(const tmedia_codec_t* codec) {
    if (codec->type != tmedia_audio) return true;
    // A rate of 0 counts as fitting. A 48000 row whose input rate was lowered to 16000 does not
    // fit, even if its output rate is still 48000.
    auto fits = [&](uint32_t rate) { return rate == 0 || rate == codec->plugin->rate; };
    return fits(codec->in.sample_rate) && fits(codec->out.sample_rate);
}

} // namespace

// Compares addresses, so two sessions are equal only when they are the same object.
int tmedia_session_cmp(const tsk_object_t* s1, const tsk_object_t* s2) {
    if (s1 == s2) return 0;
    return s1 < s2 ? -1 : 1;
}

uint64_t tmedia_session_get_unique_id() {
    return g_unique_id.fetch_add(1);
}

// May be called twice: a constructor can run it with a type of its own, and tmedia_session_create
// then skips it. The plugin pointer is not set yet at this point, so nothing here may depend on
// it.
int tmedia_session_init(tmedia_session_t* self, tmedia_type_t type) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (self->initialized) return 0;
    if (!self->id) self->id = tmedia_session_get_unique_id();
    self->type = type;
    self->initialized = tsk_true;
    if (!self->callbacks_mutex) self->callbacks_mutex = tsk_mutex_create();
    self->bl = tmedia_defaults_get_bandwidth_level();
    return _tmedia_session_load_codecs(self);
}

// Destroys the callback mutex too, so no callback may be set or called on this session during or
// after this.
int tmedia_session_deinit(tmedia_session_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    TSK_OBJECT_SAFE_FREE(self->codecs);
    TSK_OBJECT_SAFE_FREE(self->neg_codecs);
    TSK_OBJECT_SAFE_FREE(self->M.lo);
    TSK_OBJECT_SAFE_FREE(self->M.ro);
    TSK_OBJECT_SAFE_FREE(self->qos);
    tsk_mutex_destroy(&self->callbacks_mutex);
    return 0;
}

// Builds the codec list anew, dropping the old one with any rates or negotiated formats its codecs
// held. Works on a copy of the plugin table, and a plugin whose codec can't be created is left
// out.
int _tmedia_session_load_codecs(tmedia_session_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    TSK_OBJECT_SAFE_FREE(self->codecs);
    self->codecs = tsk_list_create();
    const tmedia_codec_plugin_def_t* plugins[TMEDIA_CODEC_MAX_PLUGINS];
    const tsk_size_t count = tmedia_codec_plugin_copy(plugins, TMEDIA_CODEC_MAX_PLUGINS);
    for (tsk_size_t i = 0; i < count; ++i) {
        const tmedia_codec_plugin_def_t* plugin = plugins[i];
        // A session of type tmedia_none gets an empty list; ghosts rely on this.
        if (self->type == tmedia_none || !TMEDIA_TYPE_IN_MASK(plugin->type, self->type)) continue;
        if (tmedia_codec_t* codec = tmedia_codec_create_from_plugin(plugin))
            tsk_list_push_back_data(self->codecs, &codec);
    }
    return 0;
}

// ---- registry ------------------------------------------------------------------------------------------

int tmedia_session_plugin_register(const tmedia_session_plugin_def_t* plugin) {
    TMEDIA_PLUGIN_TABLE_REGISTER(g_session_plugins, plugin);
}

int tmedia_session_plugin_unregister(const tmedia_session_plugin_def_t* plugin) {
    if (!plugin) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    return g_session_plugins.remove(plugin);
}

// Gives null past the last slot, which lets a caller count up from 0 until it gets null.
const tmedia_session_plugin_def_t* tmedia_session_plugin_at(tsk_size_t index) {
    return index < TMEDIA_SESSION_MAX_PLUGINS ? g_session_plugins.slots[index] : nullptr;
}

const tmedia_session_plugin_def_t* tmedia_session_plugin_find_by_media(const char* media) {
    if (tsk_strnullORempty(media)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    for (const tmedia_session_plugin_def_t* plugin : g_session_plugins.slots) {
        // The first empty slot ends the search, so registered plugins must fill the table without
        // gaps.
        if (!plugin) break;
        if (tsk_striequals(plugin->media, media)) return plugin;
    }
    return nullptr;
}

// Uses the first plugin with exactly this type and an object definition. If its object can't be
// created the result is null; later plugins of the same type are not tried.
tmedia_session_t* tmedia_session_create(tmedia_type_t type) {
    for (const tmedia_session_plugin_def_t* plugin : g_session_plugins.slots) {
        if (!plugin) break;
        if (!plugin->objdef || plugin->type != type) continue;
        tmedia_session_t* session = (tmedia_session_t*)tsk_object_new(plugin->objdef);
        if (!session) {
            TSK_DEBUG_ERROR("Failed to create new session");
            return nullptr;
        }
        if (!session->initialized) tmedia_session_init(session, type);
        session->plugin = plugin;
        return session;
    }
    return nullptr;
}

// Joins the types of the lines in use. With audio on port 4000 and video on port 0 the result is
// audio alone; a medium that no plugin serves adds nothing.
tmedia_type_t tmedia_type_from_sdp(const tsdp_message_s* sdp) {
    if (!sdp) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return tmedia_none;
    }
    tmedia_type_t type = tmedia_none;
    const tsdp_header_M_t* M;
    for (tsk_size_t i = 0; (M = (const tsdp_header_M_t*)tsdp_message_get_headerAt(sdp, tsdp_htype_M, i));
         ++i) {
        if (M->port == 0) continue;
        if (const tmedia_session_plugin_def_t* plugin = tmedia_session_plugin_find_by_media(M->media)) {
            type |= plugin->type;
        }
    }
    return type;
}

// ---- base operations -------------------------------------------------------------------------------------

namespace {
std::mutex g_msrp_callback_mutex; // guards the callback pair of every MSRP session
} // namespace

int tmedia_session_msrp_set_callback(tmedia_session_msrp_t* self, tmedia_session_msrp_cb_f func,
                                     const void* usrdata) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // Both fields change under one lock, so the getter can't return a new function with the old
    // user data.
    std::lock_guard<std::mutex> lock(g_msrp_callback_mutex);
    self->callback.func = func;
    self->callback.usrdata = usrdata;
    return 0;
}

tmedia_session_msrp_cb_f tmedia_session_msrp_get_callback(tmedia_session_msrp_t* self, const void** usrdata) {
    // Cleared first, so the caller's pointer is set even when there is no session.
    if (usrdata) *usrdata = nullptr;
    if (!self) return nullptr;
    std::lock_guard<std::mutex> lock(g_msrp_callback_mutex);
    if (usrdata) *usrdata = self->callback.usrdata;
    return self->callback.func;
}

const char* tmedia_session_get_media(const tmedia_session_t* self) {
    if (!self || !self->plugin) return nullptr;
    // The ghost plugin's own media name is just "ghost"; the name that belongs in the SDP is the
    // one stored in the session.
    if (self->plugin == tmedia_session_ghost_plugin_def_t) return TMEDIA_SESSION_GHOST(self)->media;
    return self->plugin->media;
}

int _tmedia_session_prepare_lo(tmedia_session_t* self) {
    if (!self || !self->plugin || !self->plugin->prepare) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (self->prepared) {
        TSK_DEBUG_WARN("Session already prepared");
        return 0;
    }
    int ret = self->plugin->prepare(self);
    if (ret) {
        TSK_DEBUG_ERROR("Failed to prepare the session");
        return ret;
    }
    // Set only on success, so a failed prepare can be tried again.
    self->prepared = tsk_true;
    return 0;
}

int _tmedia_session_prepare(tmedia_session_t* self) {
    return _tmedia_session_prepare_lo(self);
}

// Mirrors the prepare step: a session that is not prepared gives 0 without a plugin call, and
// after a failure it still counts as prepared.
int _tmedia_session_unprepare(tmedia_session_t* self) {
    if (!self || !self->plugin || !self->plugin->unprepare) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (!self->prepared) {
        TSK_DEBUG_WARN("Session already unprepared");
        return 0;
    }
    int ret = self->plugin->unprepare(self);
    if (ret) {
        TSK_DEBUG_ERROR("Failed to prepare the session");
        return ret;
    }
    self->prepared = tsk_false;
    return 0;
}

// A line without a direction attribute means sendrecv, the SDP default. If several are present,
// inactive wins, then recvonly, then sendonly. The value is as the line's sender wrote it, not
// turned round to our side.
tmedia_session_direction_t tmedia_header_M_get_direction(const tsdp_header_M_t* M) {
    if (!M) return tmedia_session_direction_sendrecv;
    if (tsdp_header_M_findA(M, "inactive")) return tmedia_session_direction_inactive;
    if (tsdp_header_M_findA(M, "recvonly")) return tmedia_session_direction_recvonly;
    if (tsdp_header_M_findA(M, "sendonly")) return tmedia_session_direction_sendonly;
    return tmedia_session_direction_sendrecv;
}

int _tmedia_session_set_ro(tmedia_session_t* self, const tsdp_header_M_t* m) {
    if (!self || !self->plugin || !self->plugin->set_remote_offer) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    int ret = self->plugin->set_remote_offer(self, m);
    // The flags below change only when the plugin took the line; after a refusal they still
    // describe the earlier one.
    if (ret) return ret;
    self->ro_changed = tsk_true;
    self->ro_held = tsdp_header_M_is_held(m, tsk_false);
    __atomic_store_n(&self->ro_direction, tmedia_header_M_get_direction(m),
                     __ATOMIC_RELAXED); // read by the encoder
    return 0;
}

const tsdp_header_M_t* tmedia_session_get_lo(tmedia_session_t* self) {
    if (!self || !self->plugin || !self->plugin->get_local_offer) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    const tsdp_header_M_t* m = self->plugin->get_local_offer(self);
    // Cleared only when a line was really produced, so after a failure the next call still sees
    // the change.
    if (m) self->ro_changed = tsk_false;
    return m;
}

// Returns a new list, owned by the caller, in the order of the remote formats, or null when none
// matched. Each chosen codec keeps the rates its match gave it and the remote payload number in
// neg_format.
tmedia_codecs_L_t* tmedia_session_match_codec(tmedia_session_t* self, const tsdp_header_M_t* M) {
    if (!self || !M) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    tmedia_codecs_L_t* matching = nullptr;
    tsk_list_foreach(fmt_item, M->FMTs) {
        const char* fmt = ((const tsdp_fmt_t*)fmt_item->data)->value;
        if (!fmt) continue;
        // The first row that takes the format at its own rate wins; failing that, the first row that
        // takes it at all. Rows passed over keep their rates for later offers.
        tmedia_codec_t* chosen = nullptr;
        tmedia_codec_t* fallback = nullptr;
        tsk_list_foreach(codec_item, self->codecs) {
            tmedia_codec_t* codec = (tmedia_codec_t*)codec_item->data;
            if (!codec || !codec->plugin) continue;
            // Rows with the same local format are one codec at several rates; once one of them is
            // taken, the others are skipped, so the codec appears once.
            if (matching && tsk_list_find_object_by_pred(matching, pred_codec_same_format, codec->format))
                continue;
            // Saved because the trial match may lower them. Say the remote limits Opus to 16000
            // and the 48000 row comes first: it matches lowered, gets its rates back and becomes
            // the fallback, and a 16000 row after it is chosen.
            const codec_rates before = codec_rates_of(codec);
            const bool matches = codec_matches(codec, M, fmt);
            if (matches && runs_at_own_rate(codec)) {
                chosen = codec;
                break;
            }
            codec_rates_restore(codec, before);
            if (matches && !fallback) fallback = codec;
        }
        // The fallback's rates were restored after its trial, so it is matched again to apply the
        // remote's limits to it.
        if (!chosen && fallback && codec_matches(fallback, M, fmt)) chosen = fallback;
        if (chosen) {
            tmedia_codec_t* codec = chosen;
            // The remote may number the codec differently from us: if it calls our "107" "111",
            // neg_format becomes "111" and format stays "107".
            tsk_strupdate(&codec->neg_format, fmt);
            if (!matching) matching = tsk_list_create();
            // The list needs a reference of its own, so that freeing it leaves the session's codec
            // alive.
            tmedia_codec_t* ref = (tmedia_codec_t*)tsk_object_ref(codec);
            tsk_list_push_back_data(matching, &ref);
        }
    }
    return matching;
}

// Returns -1 when the plugin has no send_dtmf function, as with ghosts.
int tmedia_session_audio_send_dtmf(tmedia_session_t* self, uint8_t event) {
    if (!self || !self->plugin || !self->plugin->send_dtmf) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    return self->plugin->send_dtmf(self, event);
}

int tmedia_session_set_info_cb(tmedia_session_t* self, tmedia_session_info_cb_f func, const void* usrdata) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tsk_mutex_guard lock(self->callbacks_mutex);
    self->info_cb.func = func;
    self->info_cb.usrdata = usrdata;
    return 0;
}

int tmedia_session_set_response_cb(tmedia_session_t* self, tmedia_session_response_cb_f func,
                                   const void* usrdata) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tsk_mutex_guard lock(self->callbacks_mutex);
    self->response_cb.func = func;
    self->response_cb.usrdata = usrdata;
    return 0;
}

int tmedia_session_info(const tmedia_session_t* self, const void* message, tsk_ssize_t size) {
    if (!self) return 0;
    decltype(self->info_cb) cb;
    {
        tsk_mutex_guard lock(self->callbacks_mutex);
        // Copied under the lock and called after it is released, so the callback may itself set a
        // new one without a deadlock. A callback replaced at that moment may still run once with
        // its old user data.
        cb = self->info_cb;
    }
    if (cb.func) return cb.func(cb.usrdata, message, size);
    TSK_DEBUG_WARN("No session info callback");
    return 0;
}

int tmedia_session_response(const tmedia_session_t* self, const char* name, const char* detail, int code) {
    if (!self) return 0;
    decltype(self->response_cb) cb;
    {
        tsk_mutex_guard lock(self->callbacks_mutex);
        cb = self->response_cb;
    }
    // The callback's result goes back to the caller; without a callback the result is 0.
    if (cb.func) return cb.func(cb.usrdata, self, name, detail, code);
    TSK_DEBUG_WARN("No session response callback");
    return 0;
}

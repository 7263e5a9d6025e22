/*
 * Keeps the table of codec plugins, creates codecs from it and runs the steps they share: init,
 * open, set, close and deinit. Slot order is preference order, because tmedia_codec_create takes
 * the first plugin that matches a format and can be created. Codec lists are written to an SDP
 * media line by asking each codec for its attributes, and found again by format. The parsers for
 * rtpmap, fmtp and imageattr work on text alone, and several of them share one table of video
 * sizes, which also gives a new video codec its default size.
 */
#include "kit/media/tmedia_codec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_params.h"
#include "kit/base/tsk_string.h"
#include "kit/media/tmedia_defaults.h"
#include "kit/media/tmedia_imageattr.h"
#include "kit/sdp/tsdp_header_M.h"

namespace {

// Filled from slot 0 without gaps. Written at start-up and by configuration changes on the main thread,
// read by the transport thread for an incoming offer: guarded by g_codec_plugins_mutex, recursive so
// that tmedia_codec_plugin_update can run several changes as one.
const tmedia_codec_plugin_def_t* g_codec_plugins[TMEDIA_CODEC_MAX_PLUGINS] = {};
std::recursive_mutex g_codec_plugins_mutex;

// The code below compares value as a number to decide that a size is not larger than the preferred
// one, so the enum has to grow with the picture size. cif_family selects the rows that
// tmedia_get_video_fmtp offers; tmedia_parse_video_fmtp accepts every name in the table.
struct PrefVideoSize {
    const char* name;
    tmedia_pref_video_size_t value;
    tsk_bool_t cif_family;
    unsigned width;
    unsigned height;
};

// Largest first; the names are also the fmtp parameter names of the CIF family.
const PrefVideoSize kPrefVideoSizes[] = {
    {"1080P", tmedia_pref_video_size_1080p, tsk_false, 1920, 1080},
    {"16CIF", tmedia_pref_video_size_16cif, tsk_true, 1408, 1152},
    {"720P", tmedia_pref_video_size_720p, tsk_false, 1280, 720},
    {"480P", tmedia_pref_video_size_480p, tsk_false, 852, 480},
    {"SVGA", tmedia_pref_video_size_svga, tsk_false, 800, 600},
    {"4CIF", tmedia_pref_video_size_4cif, tsk_true, 704, 576},
    {"VGA", tmedia_pref_video_size_vga, tsk_false, 640, 480},
    {"HVGA", tmedia_pref_video_size_hvga, tsk_false, 480, 320},
    {"CIF", tmedia_pref_video_size_cif, tsk_true, 352, 288},
    {"QVGA", tmedia_pref_video_size_qvga, tsk_false, 320, 240},
    {"QCIF", tmedia_pref_video_size_qcif, tsk_true, 176, 144},
    {"SQCIF", tmedia_pref_video_size_sqcif, tsk_true, 128, 96},
};

const PrefVideoSize* find_pref_size(tmedia_pref_video_size_t value) {
    for (const PrefVideoSize& row : kPrefVideoSizes) {
        if (row.value == value) return &row;
    }
    return nullptr;
}

// Call with g_codec_plugins_mutex held. Counting stops at the first empty slot, which is right
// only while the table has no gaps.
tsk_size_t count_plugins() {
    tsk_size_t count = 0;
    while (count < TMEDIA_CODEC_MAX_PLUGINS && g_codec_plugins[count])
        ++count;
    return count;
}

} // namespace

// The first character must match exactly and the rest may differ in case: "Hd" equals "HD", but
// "hd" does not. Two nulls are equal, and so are two empty strings; the test for the terminator
// keeps s1 + 1 from pointing past the end.
tsk_bool_t tmedia_str_equals_fcase(const char* s1, const char* s2) {
    if (!s1 || !s2) return s1 == s2;
    if (*s1 != *s2) return tsk_false;
    return *s1 == '\0' || tsk_striequals(s1 + 1, s2 + 1);
}

// ---- registry ----------------------------------------------------------------------------------------

int tmedia_codec_plugin_register(const tmedia_codec_plugin_def_t* plugin) {
    if (!plugin || tsk_strnullORempty(plugin->name) || tsk_strnullORempty(plugin->format)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    std::lock_guard<std::recursive_mutex> lock(g_codec_plugins_mutex);
    // As there are no gaps, a plugin already listed is met before the first empty slot.
    // Registering it again therefore keeps its place and returns 0.
    for (tsk_size_t i = 0; i < TMEDIA_CODEC_MAX_PLUGINS; ++i) {
        if (!g_codec_plugins[i] || g_codec_plugins[i] == plugin) {
            g_codec_plugins[i] = plugin;
            return 0;
        }
    }
    TSK_DEBUG_ERROR("There are already %d plugins.", TMEDIA_CODEC_MAX_PLUGINS);
    return -2;
}

// Puts the plugin at slot priority and moves the one that was there to the end, instead of
// shifting the rest. A plugin already listed is moved. Priority runs from 0 to
// TMEDIA_CODEC_MAX_PLUGINS - 2, and a full table gives -1 even for a listed plugin.
int tmedia_codec_plugin_register_2(const tmedia_codec_plugin_def_t* plugin, int priority) {
    if (!plugin || tsk_strnullORempty(plugin->name) || tsk_strnullORempty(plugin->format) || priority < 0 ||
        priority >= TMEDIA_CODEC_MAX_PLUGINS - 1) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    std::lock_guard<std::recursive_mutex> lock(g_codec_plugins_mutex);
    tsk_size_t count = 0;
    tsk_bool_t already = tsk_false;
    while (count < TMEDIA_CODEC_MAX_PLUGINS && g_codec_plugins[count]) {
        if (g_codec_plugins[count] == plugin) already = tsk_true;
        ++count;
    }
    if (count == TMEDIA_CODEC_MAX_PLUGINS) {
        TSK_DEBUG_ERROR("No room");
        return -1;
    }
    if (already) {
        // Takes the mutex a second time, which the recursive type allows. The removal closes its
        // gap, so count drops by one to stay the index of the first empty slot.
        tmedia_codec_plugin_unregister(plugin);
        --count;
    }
    // A priority at or beyond the end appends: placing it past the first empty slot would hide it
    // from every scan and so lose the codec.
    tsk_size_t slot = TSK_MIN((tsk_size_t)priority, count);
    // With A, B, C, D listed, placing D at 0 first leaves A, B, C and then gives D, B, C, A. When
    // slot equals count, this line copies the empty slot onto itself and the next one appends.
    g_codec_plugins[count] = g_codec_plugins[slot];
    g_codec_plugins[slot] = plugin;
    return 0;
}

int tmedia_codec_plugin_unregister(const tmedia_codec_plugin_def_t* plugin) {
    if (!plugin) {
        TSK_DEBUG_ERROR("Invalid Parameter");
        return -1;
    }
    std::lock_guard<std::recursive_mutex> lock(g_codec_plugins_mutex);
    tsk_size_t i = 0;
    for (; i < TMEDIA_CODEC_MAX_PLUGINS && g_codec_plugins[i]; ++i) {
        if (g_codec_plugins[i] == plugin) break;
    }
    if (i == TMEDIA_CODEC_MAX_PLUGINS || !g_codec_plugins[i]) return -2;
    g_codec_plugins[i] = nullptr;
    // Each step moves the hole one slot up until it reaches the end, so the remaining plugins keep
    // their order and no scan stops early.
    for (; i + 1 < TMEDIA_CODEC_MAX_PLUGINS && g_codec_plugins[i + 1]; ++i) {
        g_codec_plugins[i] = g_codec_plugins[i + 1];
        g_codec_plugins[i + 1] = nullptr;
    }
    return 0;
}

tsk_bool_t tmedia_codec_plugin_is_registered(const tmedia_codec_plugin_def_t* plugin) {
    std::lock_guard<std::recursive_mutex> lock(g_codec_plugins_mutex);
    for (tsk_size_t i = 0; plugin && i < TMEDIA_CODEC_MAX_PLUGINS && g_codec_plugins[i]; ++i) {
        if (g_codec_plugins[i] == plugin) return tsk_true;
    }
    return tsk_false;
}

// Null beyond the last plugin. An index may mean another plugin after a change to the table, so a
// loop that needs a stable view should use tmedia_codec_plugin_copy.
const tmedia_codec_plugin_def_t* tmedia_codec_plugin_at(tsk_size_t index) {
    std::lock_guard<std::recursive_mutex> lock(g_codec_plugins_mutex);
    return index < TMEDIA_CODEC_MAX_PLUGINS ? g_codec_plugins[index] : nullptr;
}

tsk_size_t tmedia_codec_plugin_count() {
    std::lock_guard<std::recursive_mutex> lock(g_codec_plugins_mutex);
    return count_plugins();
}

// Takes a snapshot under the lock, so the caller can walk the plugins without holding it. Returns
// how many were written, at most max, and 0 for a null out.
tsk_size_t tmedia_codec_plugin_copy(const tmedia_codec_plugin_def_t** out, tsk_size_t max) {
    std::lock_guard<std::recursive_mutex> lock(g_codec_plugins_mutex);
    tsk_size_t count = 0;
    for (; out && count < max && count < TMEDIA_CODEC_MAX_PLUGINS && g_codec_plugins[count]; ++count)
        out[count] = g_codec_plugins[count];
    return count;
}

// The callback runs with the mutex held and may call the register functions itself. Other threads
// see the table before or after the whole update, never in between. It must not wait for a thread
// that needs the registry, as that thread would be waiting for this lock.
void tmedia_codec_plugin_update(void (*update)(void* context), void* context) {
    if (!update) return;
    std::lock_guard<std::recursive_mutex> lock(g_codec_plugins_mutex);
    update(context);
}

tmedia_codec_t* tmedia_codec_create_from_plugin(const tmedia_codec_plugin_def_t* plugin) {
    if (!plugin || !plugin->objdef) return nullptr;
    tmedia_codec_t* codec = (tmedia_codec_t*)tsk_object_new(plugin->objdef);
    if (!codec) return nullptr;
    codec->dyn = plugin->dyn;
    // Must precede tmedia_codec_init, which reads the plugin for frame rate and size and would
    // otherwise fall back to 15 fps and 176x144.
    codec->plugin = plugin;
    codec->bl = tmedia_bl_medium;
    const char* fmt = plugin->type == tmedia_msrp ? TMEDIA_CODEC_FORMAT_MSRP : plugin->format;
    tmedia_codec_init(codec, plugin->type, plugin->name, plugin->desc, fmt);
    return codec;
}

// Matches the format ignoring case, in slot order, and goes on to the next match when a plugin
// fails to produce an object. The registry lock is held while the object is constructed.
tmedia_codec_t* tmedia_codec_create(const char* format) {
    if (!format) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(g_codec_plugins_mutex);
    for (tsk_size_t i = 0; i < TMEDIA_CODEC_MAX_PLUGINS && g_codec_plugins[i]; ++i) {
        const tmedia_codec_plugin_def_t* plugin = g_codec_plugins[i];
        if (!plugin->objdef || !tsk_striequals(plugin->format, format)) continue;
        if (tmedia_codec_t* codec = tmedia_codec_create_from_plugin(plugin)) return codec;
    }
    return nullptr;
}

// ---- base operations ---------------------------------------------------------------------------------

int tmedia_codec_cmp(const tsk_object_t* codec1, const tsk_object_t* codec2) {
    const tmedia_codec_t* c1 = (const tmedia_codec_t*)codec1;
    const tmedia_codec_t* c2 = (const tmedia_codec_t*)codec2;
    // Codecs are equal when type and format agree; the name plays no part.
    if (c1 && c2 && c1->type == c2->type && tsk_striequals(c1->format, c2->format)) return 0;
    // Address order says nothing about the codecs: a non-zero result just means "different".
    return c1 < c2 ? -1 : 1;
}

// Video values that are already non-zero, for instance from the plugin's constructor, are kept;
// zero counts as not set and is filled in here.
int tmedia_codec_init(tmedia_codec_t* self, tmedia_type_t type, const char* name, const char* desc,
                      const char* format) {
    if (!self || tsk_strnullORempty(name)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    self->type = type;
    tsk_strupdate(&self->name, name);
    tsk_strupdate(&self->desc, desc);
    tsk_strupdate(&self->format, format);
    // The type is tested as a bit mask, so a combined type that contains video also gets the video
    // setup, and its object must then really be a tmedia_codec_video_t.
    if (!(type & tmedia_video)) return 0;

    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    const tmedia_codec_plugin_def_t* plugin = self->plugin;
    // The incoming rate decides for both directions: a constructor that sets in.fps has to set
    // out.fps as well, since neither is touched then. Width and height below work the same way.
    if (!video->in.fps) video->in.fps = video->out.fps = plugin ? plugin->video.fps : 15;
    if (!video->in.chroma) video->in.chroma = tmedia_chroma_yuv420p;
    if (!video->out.chroma) video->out.chroma = tmedia_chroma_yuv420p;
    video->pref_size = tmedia_defaults_get_pref_video_size();
    unsigned width = plugin ? plugin->video.width : 176, height = plugin ? plugin->video.height : 144;
    // Replaces the plugin's size by the preferred one. For a preference without a table row the
    // call changes nothing, and the plugin's size, or 176x144, stands.
    tmedia_video_get_size(video->pref_size, &width, &height);
    if (!video->in.width) video->in.width = video->out.width = width;
    if (!video->in.height) video->in.height = video->out.height = height;
    return 0;
}

// Opening twice is harmless and returns 0. When the plugin's hook fails, the codec stays closed,
// so opening can be tried again and tmedia_codec_deinit will not close it.
int tmedia_codec_open(tmedia_codec_t* self) {
    if (!self || !self->plugin) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (self->opened) {
        TSK_DEBUG_WARN("Codec already opened");
        return 0;
    }
    if (self->plugin->open) {
        int ret = self->plugin->open(self);
        if (ret) {
            TSK_DEBUG_ERROR("Failed to open [%s] codec", self->plugin->name);
            return ret;
        }
    }
    self->opened = tsk_true;
    return 0;
}

// Returns 0 for a codec that is not open. If the plugin's hook fails, the codec still counts as
// open, and the next close calls the hook again.
int tmedia_codec_close(tmedia_codec_t* self) {
    if (!self || !self->plugin) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (!self->opened) return 0;
    if (self->plugin->close) {
        int ret = self->plugin->close(self);
        if (ret) {
            TSK_DEBUG_ERROR("Failed to close [%s] codec", self->plugin->name);
            return ret;
        }
    }
    self->opened = tsk_false;
    return 0;
}

// Returns 0 also when there is nothing to call, so 0 does not prove that the parameter was
// applied.
int tmedia_codec_set(tmedia_codec_t* self, const tmedia_param_t* param) {
    if (!self || !self->plugin || !param || !self->plugin->set) return 0;
    return self->plugin->set(self, param);
}

// A plugin without the hook matches nothing, not even an empty value, because that test comes
// first.
tsk_bool_t tmedia_codec_sdp_att_match(const tmedia_codec_t* self, const char* att_name,
                                      const char* att_value) {
    if (!self || !self->plugin || !att_name || !self->plugin->sdp_att_match) {
        TSK_DEBUG_ERROR("invalid parameter");
        return tsk_false;
    }
    if (tsk_strnullORempty(att_value)) return tsk_true; // nothing to check
    return self->plugin->sdp_att_match(self, att_name, att_value);
}

// Null when the plugin has no hook. A returned text belongs to the caller, who frees it with
// tsk_free.
char* tmedia_codec_sdp_att_get(const tmedia_codec_t* self, const char* att_name) {
    if (!self || !self->plugin || !att_name) {
        TSK_DEBUG_ERROR("invalid parameter");
        return nullptr;
    }
    return self->plugin->sdp_att_get ? self->plugin->sdp_att_get(self, att_name) : nullptr;
}

char* tmedia_codec_get_rtpmap(const tmedia_codec_t* self) {
    if (!self || !self->plugin) {
        TSK_DEBUG_ERROR("invalid parameter");
        return nullptr;
    }
    const char* fmt = TMEDIA_CODEC_FORMAT(self);
    char* rtpmap = nullptr;
    // The type must be exactly video or audio here; for others the result is null and
    // tmedia_codec_to_sdp writes no rtpmap.
    if (self->type == tmedia_video) {
        tsk_sprintf(&rtpmap, "%s %s/%d", fmt, self->name, (int)self->plugin->rate);
    } else if (self->type == tmedia_audio) {
        int channels = self->plugin->audio.channels;
        if (tsk_striequals(self->name, "opus")) {
            // RFC 7587: always "opus/48000/2", whatever rate and channels are used; peers compare it.
            tsk_sprintf(&rtpmap, "%s opus/48000/2", fmt);
        } else if (tsk_strequals(self->plugin->format, "9")) {
            // G.722 keeps an 8000 Hz RTP clock although it samples at 16 kHz (RFC 3551).
            tsk_sprintf(&rtpmap, "%s %s/8000/%d", fmt, self->name, channels);
        } else if (channels > 0) {
            // Format "0", name "PCMU", rate 8000 and one channel give "0 PCMU/8000/1".
            tsk_sprintf(&rtpmap, "%s %s/%d/%d", fmt, self->name, (int)self->plugin->rate, channels);
        } else {
            // Without a channel count the field is left out, which SDP allows for a single
            // channel.
            tsk_sprintf(&rtpmap, "%s %s/%d", fmt, self->name, (int)self->plugin->rate);
        }
    }
    return rtpmap;
}

int tmedia_codec_deinit(tmedia_codec_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // Closes before freeing, so that the plugin's close hook still sees the codec's strings. A
    // failing close does not stop the release.
    if (self->opened) tmedia_codec_close(self);
    tsk_free((void**)&self->name);
    tsk_free((void**)&self->desc);
    tsk_free((void**)&self->format);
    tsk_free((void**)&self->neg_format);
    return 0;
}

// The pointer is stored in the result record, where the callback finds it again. It is neither
// copied nor owned, so it must stay valid for as long as the codec may report results.
int tmedia_codec_video_set_enc_callback(tmedia_codec_video_t* self, tmedia_codec_video_enc_cb_f callback,
                                        const void* usr_data) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    self->out.callback = callback;
    self->out.result.usr_data = usr_data;
    return 0;
}

int tmedia_codec_video_set_dec_callback(tmedia_codec_video_t* self, tmedia_codec_video_dec_cb_f callback,
                                        const void* usr_data) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    self->in.callback = callback;
    self->in.result.usr_data = usr_data;
    return 0;
}

// The RTP clock of Opus runs at 48000 Hz whatever the sampling rate (RFC 7587), so a step counted
// in samples has to be scaled. At 16000 Hz a 20 ms frame has 320 samples, and 320 x 3 = 960 ticks.
// Rates not listed, 48000 among them, and other codecs use 1.
uint8_t tmedia_codec_audio_get_timestamp_multiplier(tmedia_codec_id_t id, uint32_t sample_rate) {
    if (id != tmedia_codec_id_opus) return 1;
    switch (sample_rate) {
    case 8000:
        return 6;
    case 12000:
        return 4;
    case 16000:
        return 3;
    case 24000:
        return 2;
    default:
        return 1;
    }
}

// ---- lists and SDP -------------------------------------------------------------------------------------

int tmedia_codec_to_sdp(const tmedia_codecs_L_t* codecs, tsdp_header_M_t* m) {
    if (!m) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    const tsk_bool_t is_audio = tsk_striequals(m->media, "audio");
    const tsk_bool_t is_video = tsk_striequals(m->media, "video");
    // List order becomes the order of formats on the media line, which SDP reads as preference. If
    // a format cannot be added, the loop stops and what was written before it stays in m.
    tsk_list_foreach(item, codecs) {
        const tmedia_codec_t* codec = (const tmedia_codec_t*)item->data;
        const char* fmt = TMEDIA_CODEC_FORMAT(codec);
        int ret = tsdp_header_M_add_fmt(m, fmt);
        if (ret) {
            TSK_DEBUG_ERROR("Failed to add format");
            return ret;
        }
        // Media other than audio and video get their formats and no attributes.
        if (!is_audio && !is_video) continue;
        if (char* rtpmap = tmedia_codec_get_rtpmap(codec)) {
            tsdp_header_M_add_headers(m, TSDP_HEADER_A_VA_ARGS("rtpmap", rtpmap), tsk_null);
            tsk_free((void**)&rtpmap);
        }
        // The attribute starts with the format it applies to, as in "96 recv [...] send [...]";
        // the codec supplies the part after the number.
        if (char* imageattr = tmedia_codec_sdp_att_get(codec, "imageattr")) {
            char* value = nullptr;
            tsk_sprintf(&value, "%s %s", fmt, imageattr);
            tsdp_header_M_add_headers(m, TSDP_HEADER_A_VA_ARGS("imageattr", value), tsk_null);
            tsk_free((void**)&value);
            tsk_free((void**)&imageattr);
        }
        if (char* fmtp = tmedia_codec_sdp_att_get(codec, "fmtp")) {
            char* value = nullptr;
            const int32_t sx = tmedia_defaults_get_screen_x(), sy = tmedia_defaults_get_screen_y();
            // The screen size is added for video when both sides are known: format 96, "CIF=1" and
            // a 1280x720 screen give "96 CIF=1;sx=1280;sy=720".
            if (is_video && sx > 0 && sy > 0) {
                tsk_sprintf(&value, "%s %s;sx=%d;sy=%d", fmt, fmtp, sx, sy);
            } else {
                tsk_sprintf(&value, "%s %s", fmt, fmtp);
            }
            tsdp_header_M_add_headers(m, TSDP_HEADER_A_VA_ARGS("fmtp", value), tsk_null);
            tsk_free((void**)&value);
            tsk_free((void**)&fmtp);
        }
    }
    return 0;
}

namespace {
// For the list search 0 means a match, as with a comparison function.
int pred_codec_format(const tsk_list_item_t* item, const void* format) {
    const tmedia_codec_t* codec = (const tmedia_codec_t*)item->data;
    return (codec && tmedia_str_equals_fcase(codec->format, (const char*)format)) ? 0 : -1;
}
int pred_codec_neg_format(const tsk_list_item_t* item, const void* format) {
    const tmedia_codec_t* codec = (const tmedia_codec_t*)item->data;
    return (codec && codec->neg_format && tmedia_str_equals_fcase(codec->neg_format, (const char*)format))
               ? 0
               : -1;
}
} // namespace

tmedia_codec_t* tmedia_codec_find_by_format(tmedia_codecs_L_t* codecs, const char* format) {
    if (!codecs || !format) {
        TSK_DEBUG_ERROR("Inalid parameter");
        return nullptr;
    }
    // The whole list is searched by format before any neg_format is looked at, so a codec's own
    // format wins over another codec's neg_format, wherever they stand in the list. The result is
    // a new reference that the caller must release.
    const tsk_object_t* found = tsk_list_find_object_by_pred(codecs, pred_codec_format, format);
    if (!found) found = tsk_list_find_object_by_pred(codecs, pred_codec_neg_format, format);
    return (tmedia_codec_t*)tsk_object_ref((tsk_object_t*)found);
}

namespace {
// Leading decimal number of text, clamped to int32; 0 without digits.
int32_t read_number(const char* text) {
    long long v = 0;
    while (*text >= '0' && *text <= '9') {
        v = v * 10 + (*text++ - '0');
        // Tested after each digit, so v never exceeds INT32_MAX before the next multiplication and
        // the long long cannot overflow. A sign is not a digit: "-5" gives 0.
        if (v > INT32_MAX) return INT32_MAX;
    }
    return (int32_t)v;
}
} // namespace

// "opus/48000/2" gives "opus", 48000 and 2; "H264/90000" leaves channels at 0; a text without a
// slash is all name. The text must start at the name, after the payload type. *name has to be null
// or a heap string, as the old one is freed; the caller owns the new one.
int tmedia_parse_rtpmap(const char* rtpmap, char** name, int32_t* rate, int32_t* channels) {
    if (tsk_strnullORempty(rtpmap) || !name || !rate || !channels) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    *rate = 0;
    *channels = 0;
    const char* slash = std::strchr(rtpmap, '/');
    tsk_free((void**)name);
    if (!slash) {
        *name = tsk_strdup(rtpmap);
        return 0;
    }
    *name = tsk_strndup(rtpmap, (tsk_size_t)(slash - rtpmap));
    *rate = read_number(slash + 1);
    const char* slash2 = std::strchr(slash + 1, '/');
    if (slash2 && slash2[1]) *channels = read_number(slash2 + 1);
    return 0;
}

// "CIF=2;MaxBR=4520" gives 352x288, 15 fps and a maxbr of 4520. The first size found wins, and
// MaxBR is looked for after it. Returns -2 without a known size, with the outputs untouched;
// *maxbr also stays as it was when no MaxBR follows, so callers should preset it.
int tmedia_codec_parse_fmtp(const char* fmtp, unsigned* maxbr, unsigned* fps, unsigned* width,
                            unsigned* height) {
    if (tsk_strnullORempty(fmtp) || !maxbr || !fps || !width || !height) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    struct CifSize {
        // Passed to sscanf with one unsigned to fill, so each pattern must hold exactly one %u.
        const char* pattern;
        unsigned width, height;
    };
    static const CifSize kSizes[] = {
        {"QCIF=%u", 176, 144}, {"CIF=%u", 352, 288}, {"SQCIF=%u", 128, 96}, {"QVGA=%u", 320, 240}};
    // strtok_r writes into the text it splits, hence the copy.
    char* copy = tsk_strdup(fmtp);
    char* saveptr = nullptr;
    tsk_bool_t found = tsk_false;
    for (char* piece = strtok_r(copy, "; /", &saveptr); piece; piece = strtok_r(nullptr, "; /", &saveptr)) {
        unsigned value = 0;
        if (!found) {
            for (const CifSize& size : kSizes) {
                // Matching starts at the beginning of the piece and respects case, so "QCIF=1" is
                // not taken for CIF. A zero is refused because it divides 30 next; that division
                // drops the remainder, so 4 gives 7 fps.
                if (std::sscanf(piece, size.pattern, &value) == 1 && value) {
                    *fps = 30 / value;
                    *width = size.width;
                    *height = size.height;
                    found = tsk_true;
                    break;
                }
            }
        } else if (std::sscanf(piece, "MaxBR=%u", &value) == 1) {
            *maxbr = value;
            break;
        }
    }
    tsk_free((void**)&copy);
    return found ? 0 : -2;
}

// ---- preferred video sizes -------------------------------------------------------------------------------

int tmedia_video_get_size(tmedia_pref_video_size_t pref_vs, unsigned* width, unsigned* height) {
    const PrefVideoSize* row = find_pref_size(pref_vs);
    // The outputs stay untouched for an unknown size; tmedia_codec_init relies on this to keep its
    // fallback.
    if (!row) return -1;
    if (width) *width = row->width;
    if (height) *height = row->height;
    return 0;
}

int tmedia_video_get_closest_cif_size(tmedia_pref_video_size_t pref_vs, tmedia_pref_video_size_t* cif_vs) {
    if (!cif_vs) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // The rows run from large to small, so the first CIF row that is not above the preference is
    // the closest. With the enum in table order, 720P passes over 16CIF and gives 4CIF.
    for (const PrefVideoSize& row : kPrefVideoSizes) {
        if (row.cif_family && (unsigned)row.value <= (unsigned)pref_vs) {
            *cif_vs = row.value;
            return 0;
        }
    }
    return -2;
}

// Lists every CIF size up to the preference, largest first: with the enum in table order, CIF
// gives "CIF=1;QCIF=1;SQCIF=1". The 1 means 30 / 1 = 30 fps when tmedia_parse_video_fmtp reads it.
// Null when no size fits; otherwise the caller frees the text.
char* tmedia_get_video_fmtp(tmedia_pref_video_size_t pref_vs) {
    char* fmtp = nullptr;
    for (const PrefVideoSize& row : kPrefVideoSizes) {
        if (row.cif_family && (unsigned)row.value <= (unsigned)pref_vs) {
            tsk_strcat_2(&fmtp, fmtp ? ";%s=1" : "%s=1", row.name);
        }
    }
    return fmtp;
}

char* tmedia_get_video_imageattr(tmedia_pref_video_size_t pref_vs, unsigned in_width, unsigned in_height,
                                 unsigned out_width, unsigned out_height) {
    // The preference is just checked for being known; the limits written come from the four size
    // arguments.
    if (!find_pref_size(pref_vs)) return nullptr;
    char* text = nullptr;
    // Each range reads lowest:step:highest, starting at 128x96. For 352x288 the receiving part is
    // "recv [x=[128:16:352],y=[96:16:288]]".
    tsk_sprintf(&text, "recv [x=[%u:16:%u],y=[%u:16:%u]] send [x=[%u:16:%u],y=[%u:16:%u]]", 128u, in_width,
                96u, in_height, 128u, out_width, 96u, out_height);
    return text;
}

// Takes the first size in the peer's order that does not exceed the preference. With CIF
// preferred, "4CIF=1;CIF=2;QCIF=1" skips 4CIF, takes 352x288 at 30 / 2 = 15 fps and never looks at
// QCIF.
int tmedia_parse_video_fmtp(const char* fmtp, tmedia_pref_video_size_t pref_vs, unsigned* width,
                            unsigned* height, unsigned* fps) {
    if (!fmtp || !width || !height || !fps) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // The preferred size at 15 fps is the answer when no parameter matches, and that still returns
    // 0. The result is -1 if the preference is unknown as well.
    int ret = tmedia_video_get_size(pref_vs, width, height) == 0 ? 0 : -1;
    *fps = 15;
    tsk_params_L_t* params = tsk_params_fromstring(fmtp, ";", tsk_true);
    tsk_bool_t decided = tsk_false;
    tsk_list_foreach(item, params) {
        const tsk_param_t* param = (const tsk_param_t*)item->data;
        for (const PrefVideoSize& row : kPrefVideoSizes) {
            if ((unsigned)row.value > (unsigned)pref_vs || !tsk_striequals(row.name, param->name)) continue;
            *width = row.width;
            *height = row.height;
            // A missing, zero or non-numeric value reads as 0, which selects 15 fps instead of
            // dividing by it.
            const int32_t mpi = param->value ? read_number(param->value) : 0;
            *fps = mpi ? (unsigned)(30 / mpi) : 15;
            ret = 0;
            decided = tsk_true;
            // Leaves the loop over sizes; the test after it ends the loop over parameters.
            break;
        }
        if (decided) break; // the first matching parameter wins
    }
    TSK_OBJECT_SAFE_FREE(params);
    return ret;
}

namespace {
// Can lower *size but never raise it. A range counts by its upper end and a list by its smallest
// value: 640 becomes 352 with 128:16:352, and 176 with the values 320 and 176. Negative entries
// are skipped.
void lower_by_range(const tmedia_imageattr_xyrange_xt& range, unsigned* size) {
    if (range.is_range) {
        if (range.range.end >= 0) *size = TSK_MIN(*size, (unsigned)range.range.end);
        return;
    }
    for (tsk_size_t i = 0; i < range.array.count; ++i) {
        if (range.array.values[i] >= 0) *size = TSK_MIN(*size, (unsigned)range.array.values[i]);
    }
}
// Applies every set in turn, width and height separately, so the two limits may come from
// different sets: 640x240 and 320x480 together allow 320x240.
void lower_by_sets(const tmedia_imageattr_sets_xt& sets, unsigned* width, unsigned* height) {
    for (tsk_size_t i = 0; i < sets.count; ++i) {
        lower_by_range(sets.sets[i].xrange, width);
        lower_by_range(sets.sets[i].yrange, height);
    }
}
} // namespace

// All four outputs start at the preferred size, which is thus the upper limit whatever the peer
// lists. Returns -1 for a null argument or an unknown preference.
int tmedia_parse_video_imageattr(const char* imageattr, tmedia_pref_video_size_t pref_vs, unsigned* in_width,
                                 unsigned* in_height, unsigned* out_width, unsigned* out_height) {
    if (!imageattr || !in_width || !in_height || !out_width || !out_height) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    unsigned width, height;
    int ret = tmedia_video_get_size(pref_vs, &width, &height);
    if (ret) {
        TSK_DEBUG_ERROR("tmedia_video_get_size() failed with error code=%d", ret);
        return -1;
    }
    *in_width = *out_width = width;
    *in_height = *out_height = height;
    tmedia_imageattr_t attr;
    if (tmedia_imageattr_parse(&attr, imageattr, std::strlen(imageattr))) {
        TSK_DEBUG_ERROR("Failed to parse");
        // Text that cannot be parsed is logged but not treated as a failure: the preferred size
        // stands in both directions.
        return 0;
    }
    // The peer's "send" sets limit what we send, its "recv" sets what we receive.
    lower_by_sets(attr.send, out_width, out_height);
    lower_by_sets(attr.recv, in_width, in_height);
    return 0;
}

/*
 * Registers the media plugins (contents, sessions, codecs, video converter, audio devices,
 * denoiser, resampler, jitter buffer) and keeps the process-wide choices behind them. tdav_init
 * sets up the audio session first and registers nothing if that fails. g_table holds the codec
 * preference order: tdav_codec_set_priority reorders it, and tdav_set_codecs combines it with a
 * mask to decide which codecs are registered and at which position; both work inside a registry
 * update. The denoiser and jitter buffer choices live in file-level variables, so a setter called
 * before tdav_init still decides what tdav_init applies.
 */
#include "kit/dav/tdav.h"

#include "kit/base/tsk_debug.h"
#include "kit/dav/audio/tdav_audio_driver.h"
#include "kit/dav/audio/tdav_audiounit.h"
#include "kit/dav/audio/tdav_consumer_audiounit.h"
#include "kit/dav/audio/tdav_neteq_jitterbuffer.h"
#include "kit/dav/audio/tdav_producer_audiounit.h"
#include "kit/dav/audio/tdav_session_audio.h"
#include "kit/dav/audio/tdav_speakup_jitterbuffer.h"
#include "kit/dav/audio/tdav_speex_denoise.h"
#include "kit/dav/audio/tdav_speex_resampler.h"
#include "kit/dav/codecs/dtmf/tdav_codec_dtmf.h"
#include "kit/dav/codecs/g711/tdav_codec_g711.h"
#include "kit/dav/codecs/g722/tdav_codec_g722.h"
#include "kit/dav/codecs/g729/tdav_codec_g729.h"
#include "kit/dav/codecs/gsm/tdav_codec_gsm.h"
#include "kit/dav/codecs/h261/tdav_codec_h261.h"
#include "kit/dav/codecs/h263/tdav_codec_h263.h"
#include "kit/dav/codecs/h264/tdav_codec_h264.h"
#include "kit/dav/codecs/mp4ves/tdav_codec_mp4ves.h"
#include "kit/dav/codecs/msrp/tdav_codec_msrp.h"
#include "kit/dav/codecs/opus/tdav_codec_opus.h"
#include "kit/dav/codecs/speex/tdav_codec_speex.h"
#include "kit/dav/codecs/theora/tdav_codec_theora.h"
#include "kit/dav/codecs/vp8/tdav_codec_vp8.h"
#include "kit/dav/msrp/tdav_session_msrp.h"
#include "kit/dav/video/tdav_converter_video.h"
#include "kit/dav/video/tdav_session_video.h"
#include "kit/media/content/tmedia_content.h"
#include "kit/media/content/tmedia_content_cpim.h"
#include "kit/media/tmedia_consumer.h"
#include "kit/media/tmedia_converter_video.h"
#include "kit/media/tmedia_denoise.h"
#include "kit/media/tmedia_jitterbuffer.h"
#include "kit/media/tmedia_producer.h"
#include "kit/media/tmedia_resampler.h"
#include "kit/media/tmedia_session.h"
#include "kit/media/tmedia_session_ghost.h"

#include <utility>

namespace {

// The row's index in g_table is its priority, so rows are swapped whole to keep an id and its
// plugin together.
struct codec_row {
    tmedia_codec_id_t id;
    const tmedia_codec_plugin_def_t* const* plugin; // the plugin's definition variable
};

// Row order is the codec priority (first = preferred). A row without plugin is a codec this build
// does not have yet: it keeps its place and takes no part in registration. Rows name the definition
// variables, not their values, so that the table does not depend on the order of static initialisation.
codec_row g_table[TDAV_CODEC_TABLE_SIZE] = {
    {tmedia_codec_id_gsm, &tdav_codec_gsm_plugin_def_t},
    {tmedia_codec_id_pcma, &tdav_codec_pcma_plugin_def_t},
    {tmedia_codec_id_pcmu, &tdav_codec_pcmu_plugin_def_t},
    {tmedia_codec_id_g722, &tdav_codec_g722_plugin_def_t},
    {tmedia_codec_id_speex_nb, &tdav_codec_speex_nb_plugin_def_t},
    {tmedia_codec_id_speex_wb, &tdav_codec_speex_wb_plugin_def_t},
    {tmedia_codec_id_speex_uwb, &tdav_codec_speex_uwb_plugin_def_t},
    {tmedia_codec_id_g729ab, &tdav_codec_g729ab_plugin_def_t},
    {tmedia_codec_id_opus, &tdav_codec_opus_plugin_def_t},
    {tmedia_codec_id_opus16, &tdav_codec_opus16_plugin_def_t},
    {tmedia_codec_id_vp8, &tdav_codec_vp8_plugin_def_t},
    {tmedia_codec_id_h264_bp, &tdav_codec_h264_base_plugin_def_t},
    {tmedia_codec_id_h264_mp, &tdav_codec_h264_main_plugin_def_t},
    {tmedia_codec_id_mp4ves_es, &tdav_codec_mp4ves_plugin_def_t},
    {tmedia_codec_id_h263p, &tdav_codec_h263p_plugin_def_t},
    {tmedia_codec_id_h263pp, &tdav_codec_h263pp_plugin_def_t},
    {tmedia_codec_id_theora, &tdav_codec_theora_plugin_def_t},
    {tmedia_codec_id_h263, &tdav_codec_h263_plugin_def_t},
    {tmedia_codec_id_h261, &tdav_codec_h261_plugin_def_t},
};

// tdav_set_denoiser stores nothing but 0 or 1 here, which is why tdav_init needs no branch for
// other values.
int g_denoiser = 1;     // 0 none, 1 Speex
// Holds 0, 1 or 8: tdav_set_jitterbuffer turns 2 and 4 into 8 and keeps the old value for other
// numbers.
int g_jitterbuffer = 8; // 0 none, 1 SpeakUp, 8 NetEQ
// Becomes true once every session step the driver offers has succeeded. It stays false after a
// failure or a start without a driver, so the next tdav_init tries again.
bool g_audio_session_ready = false;
int g_prefer_speex_denoiser = 0;
int g_video_jitterbuffer = 0;
int g_adaptive_aec = 0;

// Null has two sources: a row that names no variable, and a named variable that itself holds null.
// Callers test the result once for both.
const tmedia_codec_plugin_def_t* row_plugin(const codec_row& row) {
    return row.plugin ? *row.plugin : nullptr;
}

// A row takes part only for one of the table's identifiers; the two H.264 ids only with an H.264 plugin.
bool row_is_valid(const codec_row& row) {
    const tmedia_codec_plugin_def_t* plugin = row_plugin(row);
    if (!plugin) return false;
    // Either H.264 plugin is accepted for either id; a row pairing one of these ids with another
    // codec's plugin is left out of registration.
    if (row.id == tmedia_codec_id_h264_bp || row.id == tmedia_codec_id_h264_mp)
        return plugin == tdav_codec_h264_base_plugin_def_t || plugin == tdav_codec_h264_main_plugin_def_t;
    return true;
}

// The process's audio session for calls: play and record, mixing with (and ducking) other audio,
// active. Without a sound device there is no session to set up and start-up goes on.
int tdav_apple_init() {
    const tdav_audio_driver_def_t* driver = tdav_audio_driver_get();
    if (!driver) return 0;
    int status;
    // Each driver function is optional: a null pointer skips that step and counts as success. The
    // category comes first and activation last, so the session goes active with its settings
    // already made.
    if (driver->session_set_category &&
        (status = driver->session_set_category(tdav_audio_category_play_and_record)) != 0) {
        TSK_DEBUG_ERROR(
            "AudioSessionSetProperty(kAudioSessionProperty_AudioCategory) failed with status code=%d",
            status);
        // The codes -2, -3 and -4 tell the caller of tdav_init which step failed. Steps already
        // done are not undone; a retry starts again from the category.
        return -2;
    }
    if (driver->session_set_voice_chat && (status = driver->session_set_voice_chat()) != 0) {
        TSK_DEBUG_ERROR("AudioSessionSetProperty(kAudioSessionProperty_OverrideCategoryMixWithOthers) failed "
                        "with status code=%d",
                        status);
        return -3;
    }
    if (driver->session_set_active && (status = driver->session_set_active(tsk_true)) != 0) {
        TSK_DEBUG_ERROR("AudioSessionSetActive(true) failed with status code=%d", status);
        return -4;
    }
    g_audio_session_ready = true;
    return 0;
}

// Lets tdav_init list the codecs unconditionally: the definition variable of a codec the build
// lacks may be null and is skipped.
void register_codec(const tmedia_codec_plugin_def_t* plugin) {
    if (plugin) tmedia_codec_plugin_register(plugin);
}

} // namespace

int tdav_init() {
    // A repeated tdav_init does not configure the session again, but it does run the registrations
    // below again.
    if (!g_audio_session_ready) {
        int ret = tdav_apple_init();
        if (ret != 0) return ret;
    }

    tmedia_content_plugin_register("text/html", tmedia_content_dummy_plugin_def_t);
    tmedia_content_plugin_register("text/plain", tmedia_content_dummy_plugin_def_t);
    tmedia_content_plugin_register("application/octet-stream", tmedia_content_dummy_plugin_def_t);
    tmedia_content_plugin_register("message/CPIM", tmedia_content_cpim_plugin_def_t);

    tmedia_session_plugin_register(tmedia_session_ghost_plugin_def_t);
    tmedia_session_plugin_register(tdav_session_audio_plugin_def_t);
    tmedia_session_plugin_register(tdav_session_video_plugin_def_t);
    tmedia_session_plugin_register(tdav_session_msrp_plugin_def_t);

    // libavcodec registers its codecs by itself since its 4.0 API; nothing to call here.

    const tmedia_codec_plugin_def_t* const codecs[] = {
        tdav_codec_msrp_plugin_def_t,      tdav_codec_pcma_plugin_def_t,
        tdav_codec_pcmu_plugin_def_t,      tdav_codec_g722_plugin_def_t,
        tdav_codec_gsm_plugin_def_t,       tdav_codec_speex_nb_plugin_def_t,
        tdav_codec_speex_wb_plugin_def_t,  tdav_codec_speex_uwb_plugin_def_t,
        tdav_codec_g729ab_plugin_def_t,    tdav_codec_dtmf_plugin_def_t,
        tdav_codec_opus_plugin_def_t,      tdav_codec_opus16_plugin_def_t,
        tdav_codec_vp8_plugin_def_t,       tdav_codec_mp4ves_plugin_def_t,
        tdav_codec_h264_base_plugin_def_t, tdav_codec_h264_main_plugin_def_t,
        tdav_codec_h263p_plugin_def_t,     tdav_codec_h263pp_plugin_def_t,
        tdav_codec_theora_plugin_def_t,    tdav_codec_h263_plugin_def_t,
        tdav_codec_h261_plugin_def_t,
    };
    // This list is not in g_table order and also holds msrp and dtmf, which have no table row.
    // Those two therefore stay registered whatever mask tdav_set_codecs gets, and no priority can
    // be set for them.
    for (const tmedia_codec_plugin_def_t* plugin : codecs)
        register_codec(plugin);

    tmedia_converter_video_plugin_register(tdav_converter_video_libyuv_plugin_def_t);

    tmedia_consumer_plugin_register(tdav_consumer_audiounit_plugin_def_t);
    tmedia_producer_plugin_register(tdav_producer_audiounit_plugin_def_t);

    // Applies the stored choice, so a tdav_set_denoiser(0) made before start-up is not overridden
    // by the default.
    if (g_denoiser == 1) {
        tmedia_denoise_plugin_register(tdav_speex_denoise_plugin_def_t);
    } else if (g_denoiser == 0) {
        tmedia_denoise_plugin_unregister(tdav_speex_denoise_plugin_def_t);
    }

    tmedia_resampler_plugin_register(tdav_speex_resampler_plugin_def_t);

    // Goes through the setter so that the mapping from number to plugin exists in one place.
    tdav_set_jitterbuffer(g_jitterbuffer);
    return 0;
}

int tdav_codec_set_priority(tmedia_codec_id_t codec_id, int priority) {
    if (priority < 0) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // Under the registry's lock, as tdav_set_codecs reads the table: the configuration may change
    // priorities on a worker thread while the main thread applies the codec set.
    struct Change {
        // Carries arguments and result through the void* context, as the callback captures
        // nothing. It lives on this stack frame, so the callback has to finish before
        // tmedia_codec_plugin_update returns.
        tmedia_codec_id_t id;
        int priority;
        // Stays -2 if no row matches, which is how the code after the update recognises an unknown
        // or unavailable codec.
        int result = -2;
    } change{codec_id, priority};
    tmedia_codec_plugin_update(
        [](void* context) {
            auto& c = *static_cast<Change*>(context);
            for (int i = 0; i < TDAV_CODEC_TABLE_SIZE; ++i) {
                // A row whose plugin is null is passed over even if its id matches, so asking for
                // a codec the build lacks ends in -2.
                if (g_table[i].id != c.id || !row_is_valid(g_table[i])) continue;
                // Priorities beyond the table mean its last row. Only two rows trade places: in
                // the initial order, priority 0 for opus (row 8) puts it in row 0 and gsm in row
                // 8, while rows 1 to 7 stay.
                const int p = std::min(c.priority, TDAV_CODEC_TABLE_SIZE - 1);
                std::swap(g_table[i], g_table[p]);
                const tmedia_codec_plugin_def_t* plugin = row_plugin(g_table[p]);
                // After the swap the codec sits in row p. One that is not registered only has its
                // row moved, with result 0; registering it here would switch on a codec that
                // tdav_set_codecs had left out.
                c.result =
                    tmedia_codec_plugin_is_registered(plugin) ? tmedia_codec_plugin_register_2(plugin, p) : 0;
                return;
            }
        },
        &change);
    if (change.result == -2) TSK_DEBUG_ERROR("cannot find codec with id=%d", (int)codec_id);
    return change.result;
}

int tdav_set_codecs(tmedia_codec_id_t mask) {
    // One change for the registry's readers (an offer arriving on the transport thread meanwhile sees
    // the codecs before or after it, not half of each).
    tmedia_codec_plugin_update(
        [](void* context) {
            const tmedia_codec_id_t mask = *static_cast<const tmedia_codec_id_t*>(context);
            // Counts registered codecs, not rows, so positions have no gaps. With only pcma and
            // g722 selected in the initial order (rows 1 and 3), they get positions 0 and 1.
            int position = 0;
            for (const codec_row& row : g_table) {
                if (!row_is_valid(row)) continue;
                const tmedia_codec_plugin_def_t* plugin = row_plugin(row);
                // All bits of the id must be in the mask; a partial overlap does not select the
                // codec.
                if ((mask & row.id) == row.id) {
                    tmedia_codec_plugin_register_2(plugin, position++);
                } else {
                    // Deselected codecs are removed explicitly, because tdav_init or an earlier
                    // mask may have registered them.
                    tmedia_codec_plugin_unregister(plugin);
                }
            }
        },
        &mask);
    return 0;
}

// Takes effect on the registry at once and is remembered for tdav_init. Unlike the jitter buffer
// setter, an unavailable choice (2 or 4) has no fallback: the current denoiser stays.
void tdav_set_denoiser(int choice) {
    switch (choice) {
    case 0:
        g_denoiser = 0;
        tmedia_denoise_plugin_unregister(tdav_speex_denoise_plugin_def_t);
        break;
    case 1:
        g_denoiser = 1;
        tmedia_denoise_plugin_register(tdav_speex_denoise_plugin_def_t);
        break;
    case 2:
    case 4:
        TSK_DEBUG_ERROR("Denoiser not available: %d", choice);
        break;
    default:
        TSK_DEBUG_ERROR("Invalid argument: %d", choice);
        break;
    }
}

// tdav_init calls this with the stored value, so every value stored here must be one that this
// switch accepts.
void tdav_set_jitterbuffer(int choice) {
    switch (choice) {
    case 0:
        g_jitterbuffer = 0;
        tmedia_jitterbuffer_plugin_unregister_by_type(tmedia_audio);
        break;
    case 1:
        g_jitterbuffer = 1;
        tmedia_jitterbuffer_plugin_register(tdav_speakup_jitterbuffer_plugin_def_t);
        break;
    case 8:
        g_jitterbuffer = 8;
        tmedia_jitterbuffer_plugin_register(tdav_neteq_jitterbuffer_plugin_def_t);
        break;
    // Falls back to NetEQ and stores 8, so tdav_get_jitterbuffer reports what is really in use and
    // not the number asked for.
    case 2:
    case 4:
        TSK_DEBUG_ERROR("jitterbuffer not available: %d, using default", choice);
        g_jitterbuffer = 8;
        tmedia_jitterbuffer_plugin_register(tdav_neteq_jitterbuffer_plugin_def_t);
        break;
    default:
        TSK_DEBUG_ERROR("Invalid argument: %d", choice);
        break;
    }
}

// This setter and the next two only store the value, unchecked, for their getters; no plugin is
// registered or removed.
void tdav_set_prefer_speex_denoiser(int value) {
    g_prefer_speex_denoiser = value;
}
void tdav_set_video_jitterbuffer(int value) {
    g_video_jitterbuffer = value;
}
void tdav_set_adaptive_aec(int value) {
    g_adaptive_aec = value;
}
int tdav_get_prefer_speex_denoiser() {
    return g_prefer_speex_denoiser;
}
int tdav_get_video_jitterbuffer() {
    return g_video_jitterbuffer;
}
int tdav_get_adaptive_aec() {
    return g_adaptive_aec;
}
int tdav_get_denoiser() {
    return g_denoiser;
}
int tdav_get_jitterbuffer() {
    return g_jitterbuffer;
}

// State 1 pauses the audio unit and 0 resumes it; other values are ignored.
void interruptionListenerCallback(void* /*client_data*/, uint32_t state) {
    if (state == 1) {
        TSK_DEBUG_INFO("interruptionListenerCallback: kAudioSessionBeginInterruption");
        tdav_audiounit_pauseAudioUnit();
    } else if (state == 0) {
        TSK_DEBUG_INFO("interruptionListenerCallback: kAudioSessionEndInterruption");
        tdav_audiounit_resumeAudioUnit();
    }
}

// Walks the table by index in priority order. Either output pointer may be null if the caller does
// not want it, and on a bad index neither is written.
bool tdav_codec_table_row(int row, tmedia_codec_id_t* id, const tmedia_codec_plugin_def_t** plugin) {
    if (row < 0 || row >= TDAV_CODEC_TABLE_SIZE) return false;
    if (id) *id = g_table[row].id;
    // May hand out null while the function still returns true: the row exists, but its codec has
    // no plugin.
    if (plugin) *plugin = row_plugin(g_table[row]);
    return true;
}

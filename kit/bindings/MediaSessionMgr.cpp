/*
 * Wraps a call's kit media manager: reads and writes integer parameters of its sessions, tells
 * which media exist, and finds the proxy plugin behind a session's consumer or producer. The
 * wrapper holds one reference on the manager for its whole life. Sessions looked up in it arrive
 * with a reference that has to be given back before returning. The defaults methods at the end use
 * no manager; they forward to the kit's global defaults.
 */
#include "kit/bindings/MediaSessionMgr.h"

#include "kit/base/tsk_debug.h"
#include "kit/bindings/ProxyPluginMgr.h"
#include "kit/dav/audio/tdav_session_audio.h"
#include "kit/dav/video/tdav_session_video.h"
#include "kit/media/tmedia_defaults.h"
#include "kit/media/tmedia_session.h"

MediaSessionMgr::MediaSessionMgr(tmedia_session_mgr_t* wrappedMgr)
    : mMgr((tmedia_session_mgr_t*)tsk_object_ref(TSK_OBJECT(wrappedMgr))) {}

MediaSessionMgr::~MediaSessionMgr() {
    if (mMgr) tsk_object_unref(TSK_OBJECT(mMgr));
}

int32_t MediaSessionMgr::sessionGetInt32(twrap_media_type_t media, const char* key) {
    // The kit's result is not checked, so 0 is what the caller gets when nothing was written. A 0
    // therefore does not prove that the parameter exists.
    int32_t value = 0;
    tmedia_session_mgr_get(mMgr, TMEDIA_SESSION_GET_INT32(twrap_get_native_media_type(media), key, &value),
                           TMEDIA_PARAM_NULL);
    return value;
}

bool MediaSessionMgr::consumerSetInt32(twrap_media_type_t media, const char* key, int32_t value) {
    // The value travels by address, and that address is the parameter of this function, valid
    // until the call returns. The consumer and producer setters differ only in the side they name.
    return tmedia_session_mgr_set(mMgr,
                                  TMEDIA_PARAM_SET(twrap_get_native_media_type(media), tmedia_ppt_consumer,
                                                   tmedia_pvt_int32, key, &value),
                                  TMEDIA_PARAM_NULL) == 0;
}

bool MediaSessionMgr::producerSetInt32(twrap_media_type_t media, const char* key, int32_t value) {
    return tmedia_session_mgr_set(mMgr,
                                  TMEDIA_PARAM_SET(twrap_get_native_media_type(media), tmedia_ppt_producer,
                                                   tmedia_pvt_int32, key, &value),
                                  TMEDIA_PARAM_NULL) == 0;
}

bool MediaSessionMgr::hasSession(twrap_media_type_t media) const {
    if (!mMgr) return false;
    tmedia_session_t* session = tmedia_session_mgr_find_session(mMgr, twrap_get_native_media_type(media));
    if (!session) return false;
    // Only the existence matters here, so the reference from the lookup is returned at once.
    // Without this each query would leak one.
    tsk_object_unref(TSK_OBJECT(session));
    return true;
}

ProxyPlugin* MediaSessionMgr::findProxyPlugin(twrap_media_type_t media, bool consumer) const {
    if (media != twrap_media_audio && media != twrap_media_video) {
        TSK_DEBUG_ERROR("Invalid media type");
        return nullptr;
    }
    ProxyPluginMgr* manager = ProxyPluginMgr::peekInstance();
    if (!manager || !mMgr) {
        TSK_DEBUG_ERROR("Invalid state");
        return nullptr;
    }
    tmedia_session_t* session = tmedia_session_mgr_find_session(mMgr, twrap_get_native_media_type(media));
    if (!session) return nullptr;
    ProxyPlugin* plugin = nullptr;
    // The plugin definition tells the session's real type. The cast to the audio/video session is
    // valid for these two definitions alone, so it must stay behind this test.
    if (session->plugin == tdav_session_audio_plugin_def_t ||
        session->plugin == tdav_session_video_plugin_def_t) {
        tdav_session_av_t* av = TDAV_SESSION_AV(session);
        const tsk_object_t* wrapped =
            consumer ? (const tsk_object_t*)av->consumer : (const tsk_object_t*)av->producer;
        // The lookup goes by the kit object's address. It has to happen while the session
        // reference is held, because the consumer and producer are reached through the session. A
        // side not yet created leaves the result null.
        if (wrapped) plugin = manager->findPlugin(wrapped);
    } else {
        TSK_DEBUG_ERROR("Unknown session with media type = %d", (int)session->type);
    }
    tsk_object_unref(TSK_OBJECT(session));
    return plugin;
}

bool MediaSessionMgr::defaultsSetProfile(int32_t profile) {
    // Like the setters below, turns the kit's 0 for success into true.
    return tmedia_defaults_set_profile(profile) == 0;
}
bool MediaSessionMgr::defaultsSetBandwidthLevel(int32_t level) {
    return tmedia_defaults_set_bandwidth_level((tmedia_bandwidth_level_t)level) == 0;
}
bool MediaSessionMgr::defaultsSetPrefVideoSize(int32_t videoSize) {
    return tmedia_defaults_set_pref_video_size((tmedia_pref_video_size_t)videoSize) == 0;
}
bool MediaSessionMgr::defaultsSetEchoSuppEnabled(bool enabled) {
    return tmedia_defaults_set_echo_supp_enabled(enabled ? tsk_true : tsk_false) == 0;
}
bool MediaSessionMgr::defaultsSetAgcEnabled(bool enabled) {
    return tmedia_defaults_set_agc_enabled(enabled ? tsk_true : tsk_false) == 0;
}
bool MediaSessionMgr::defaultsSetVadEnabled(bool enabled) {
    return tmedia_defaults_set_vad_enabled(enabled ? tsk_true : tsk_false) == 0;
}
bool MediaSessionMgr::defaultsSetNoiseSuppEnabled(bool enabled) {
    return tmedia_defaults_set_noise_supp_enabled(enabled ? tsk_true : tsk_false) == 0;
}
bool MediaSessionMgr::defaultsSetSRTPMode(int32_t mode) {
    return tmedia_defaults_set_srtp_mode(mode) == 0;
}
bool MediaSessionMgr::defaultsSetIceEnabled(bool enabled) {
    return tmedia_defaults_set_ice_enabled(enabled ? tsk_true : tsk_false) == 0;
}
bool MediaSessionMgr::defaultsSetVideoUseTcp(bool enabled) {
    // CallSession sends its own "tcp" value with every INVITE it places, so changing this default
    // does not move those calls.
    return tmedia_defaults_set_video_use_tcp(enabled ? tsk_true : tsk_false) == 0;
}
bool MediaSessionMgr::defaultsSetAudioUseTcp(bool enabled) {
    return tmedia_defaults_set_audio_use_tcp(enabled ? tsk_true : tsk_false) == 0;
}

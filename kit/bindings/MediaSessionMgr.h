// A handle on one call's media session manager: per-medium statistics by key, consumer and producer
// parameters, the proxy plugin that stands for a session's video consumer or producer, and the media
// framework's process-wide defaults.
#pragma once

#include <cstdint>

#include "kit/bindings/SipStack.h"

struct tmedia_session_mgr_s;
class ProxyPlugin;

class MediaSessionMgr {
public:
    // Takes its own reference on the manager.
    explicit MediaSessionMgr(struct tmedia_session_mgr_s* wrappedMgr);
    virtual ~MediaSessionMgr();
    MediaSessionMgr(const MediaSessionMgr&) = delete;
    MediaSessionMgr& operator=(const MediaSessionMgr&) = delete;

    // The int32 session parameter `key` of the medium ("tcp", "last_receive_seq",
    // "last_receive_time_duration", "cumulative_no_lost", "fraction", "send_bps",
    // "send_buffer_watermark"); 0 when no session knows the key.
    int32_t sessionGetInt32(twrap_media_type_t media, const char* key);
    // Sets an int32 parameter of the medium's consumer or producer ("mute", "flip", "bps"); true when
    // the manager took it.
    bool consumerSetInt32(twrap_media_type_t media, const char* key, int32_t value);
    bool producerSetInt32(twrap_media_type_t media, const char* key, int32_t value);
    // The proxy plugin wrapping the session's consumer (true) or producer (false), borrowed from the
    // ProxyPluginMgr; null for a medium other than audio or video ("Invalid media type"), without
    // plugin manager ("Invalid state"), or when the session has no proxy plugin.
    ProxyPlugin* findProxyPlugin(twrap_media_type_t media, bool consumer) const;
    // Whether the manager holds a session of the medium now (a call's video taken away by a new offer
    // has none).
    bool hasSession(twrap_media_type_t media) const;

    // Process-wide defaults of the media framework, read by media sessions created afterwards. True when
    // the framework took the value.
    static bool defaultsSetProfile(int32_t profile);         // 0 default, 1 AVPF
    static bool defaultsSetBandwidthLevel(int32_t level);    // 0..3
    static bool defaultsSetPrefVideoSize(int32_t videoSize); // tmedia_pref_video_size_t
    static bool defaultsSetEchoSuppEnabled(bool enabled);
    static bool defaultsSetAgcEnabled(bool enabled);
    static bool defaultsSetVadEnabled(bool enabled);
    static bool defaultsSetNoiseSuppEnabled(bool enabled);
    static bool defaultsSetSRTPMode(int32_t mode); // 0 none, 1 optional, 2 mandatory
    static bool defaultsSetIceEnabled(bool enabled);
    // The transport of media sessions that no call chose one for. A call placed through CallSession
    // carries its own choice (CallSession::setMediaTcp), so these no longer leak from one call into
    // the next.
    static bool defaultsSetVideoUseTcp(bool enabled);
    static bool defaultsSetAudioUseTcp(bool enabled);

    struct tmedia_session_mgr_s* getWrappedMgr() const {
        return mMgr;
    }

private:
    struct tmedia_session_mgr_s* mMgr;
};

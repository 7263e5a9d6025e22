/*
 * Turns call operations into kit requests on the session handle, each reporting only whether the
 * kit returned 0. The public call methods narrow down to one private overload that sets the remote
 * party and then sends the INVITE. The TCP flags kept here feed each of those INVITEs and change
 * through setMediaTcp, directly or after a transport re-INVITE was taken. The media manager
 * wrapper is built lazily and shared by all callers until the session is destroyed.
 */
#include "kit/bindings/CallSession.h"

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/bindings/MediaSessionMgr.h"
#include "kit/media/tmedia_session.h"

namespace {
// Hold and resume concern every medium of the call.
constexpr unsigned kAllMedia = 0xFF;
} // namespace

InviteSession::InviteSession(SipStack* stack) : SipSession(stack) {}

InviteSession::InviteSession(SipStack* stack, tsip_ssession_handle_t* handle) : SipSession(stack, handle) {}

InviteSession::~InviteSession() {
    delete mMediaSessionMgr.exchange(nullptr);
}

bool InviteSession::accept(const ActionConfig* config) {
    return tsip_api_common_accept(mHandle, TSIP_ACTION_SET_CONFIG(actionOf(config)),
                                  TSIP_ACTION_SET_NULL()) == 0;
}

bool InviteSession::reject(const ActionConfig* config) {
    return tsip_api_common_reject(mHandle, TSIP_ACTION_SET_CONFIG(actionOf(config)),
                                  TSIP_ACTION_SET_NULL()) == 0;
}

bool InviteSession::hangup(const ActionConfig* config) {
    return tsip_api_invite_send_bye(mHandle, TSIP_ACTION_SET_CONFIG(actionOf(config)),
                                    TSIP_ACTION_SET_NULL()) == 0;
}

bool InviteSession::sendInfo(const void* payload, unsigned len, const ActionConfig* config) {
    // An empty body must not reach the kit as a payload parameter, so a null pointer or a zero
    // length takes the second form, which carries just the configuration.
    if (payload && len)
        return tsip_api_invite_send_info(mHandle, TSIP_ACTION_SET_PAYLOAD(payload, len),
                                         TSIP_ACTION_SET_CONFIG(actionOf(config)),
                                         TSIP_ACTION_SET_NULL()) == 0;
    return tsip_api_invite_send_info(mHandle, TSIP_ACTION_SET_CONFIG(actionOf(config)),
                                     TSIP_ACTION_SET_NULL()) == 0;
}

MediaSessionMgr* InviteSession::getMediaMgr() {
    // Fast path without the lock. The acquire load pairs with the release store below, so a thread
    // that sees the pointer also sees a fully constructed wrapper.
    if (MediaSessionMgr* mgr = mMediaSessionMgr.load(std::memory_order_acquire)) return mgr;
    std::lock_guard<std::mutex> lock(mMediaMgrLock);
    // Two threads may both have read null above. The one that gets the lock second finds the first
    // one's wrapper here instead of building another. Relaxed is enough because the mutex already
    // orders the accesses.
    if (MediaSessionMgr* mgr = mMediaSessionMgr.load(std::memory_order_relaxed)) return mgr;
    tmedia_session_mgr_t* wrapped = tsip_session_get_mediamgr(mHandle);
    if (!wrapped) {
        TSK_DEBUG_WARN("No media session associated to this session");
        return nullptr;
    }
    auto* mgr = new MediaSessionMgr(wrapped);
    // The kit's getter handed over a reference and the wrapper's constructor took its own.
    // Dropping the first one after construction leaves the wrapper as the holder; dropping it
    // earlier could free the manager before the wrapper had it.
    tsk_object_unref(TSK_OBJECT(wrapped));
    mMediaSessionMgr.store(mgr, std::memory_order_release);
    return mgr;
}

CallSession::CallSession(SipStack* stack) : InviteSession(stack) {}

CallSession::CallSession(SipStack* stack, tsip_ssession_handle_t* handle) : InviteSession(stack, handle) {}

bool CallSession::call(unsigned media, const SipUri* remoteUri, const ActionConfig* config) {
    // A SipUri object can exist without a parsed URI inside, so both levels are checked before the
    // URI is rendered as text.
    if (!remoteUri || !remoteUri->getWrappedUri()) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return false;
    }
    // The session takes its remote party as text, and it has to be set before the INVITE is sent.
    // The outcome is kept in toSet so that the text is freed on success and failure alike.
    char* text = tsip_uri_tostring(remoteUri->getWrappedUri(), tsk_true, tsk_false);
    const bool toSet = text && setToUri(text);
    tsk_free((void**)&text);
    if (!toSet) {
        TSK_DEBUG_ERROR("Failed to set the remote party");
        return false;
    }
    // This call's transport goes with the INVITE; the process-wide defaults are not consulted.
    return tsip_api_invite_send_invite(mHandle, media,
                                       TSIP_ACTION_SET_MEDIA_INT(tsip_media_video, "tcp", mVideoTcp ? 1 : 0),
                                       TSIP_ACTION_SET_MEDIA_INT(tsip_media_audio, "tcp", mAudioTcp ? 1 : 0),
                                       TSIP_ACTION_SET_CONFIG(actionOf(config)), TSIP_ACTION_SET_NULL()) == 0;
}

bool CallSession::call(unsigned media, const char* remoteUriString, const ActionConfig* config) {
    SipUri uri(remoteUriString);
    if (!uri.isValid()) {
        TSK_DEBUG_ERROR("Failed to parse sip uri=%s", remoteUriString ? remoteUriString : "(null)");
        return false;
    }
    // Passing the address selects the SipUri overload, not this one again. The local uri need only
    // live until that call returns, since the remote party is set from a text copy.
    return call(media, &uri, config);
}

bool CallSession::callAudio(const char* remoteUriString, const ActionConfig* config) {
    return call(tsip_media_audio, remoteUriString, config);
}
bool CallSession::callAudio(const SipUri* remoteUri, const ActionConfig* config) {
    return call(tsip_media_audio, remoteUri, config);
}
bool CallSession::callAudioVideo(const char* remoteUriString, const ActionConfig* config) {
    // Media types are bits of a mask, so a call with both is their bitwise or.
    return call(tsip_media_audio | tsip_media_video, remoteUriString, config);
}
bool CallSession::callAudioVideo(const SipUri* remoteUri, const ActionConfig* config) {
    return call(tsip_media_audio | tsip_media_video, remoteUri, config);
}
bool CallSession::callVideo(const char* remoteUriString, const ActionConfig* config) {
    return call(tsip_media_video, remoteUriString, config);
}
bool CallSession::callVideo(const SipUri* remoteUri, const ActionConfig* config) {
    return call(tsip_media_video, remoteUri, config);
}

bool CallSession::setSessionTimer(unsigned timeout, const char* refresher) {
    return tsip_ssession_set(mHandle, TSIP_SSESSION_SET_SESSION_TIMER(timeout, refresher),
                             TSIP_SSESSION_SET_NULL()) == 0;
}

bool CallSession::hold(const ActionConfig* config) {
    return tsip_api_invite_send_hold(mHandle, kAllMedia, TSIP_ACTION_SET_CONFIG(actionOf(config)),
                                     TSIP_ACTION_SET_NULL()) == 0;
}

bool CallSession::resume(const ActionConfig* config) {
    return tsip_api_invite_send_resume(mHandle, kAllMedia, TSIP_ACTION_SET_CONFIG(actionOf(config)),
                                       TSIP_ACTION_SET_NULL()) == 0;
}

bool CallSession::sendDTMF(int number) {
    return tsip_api_invite_send_dtmf(mHandle, number, TSIP_ACTION_SET_NULL()) == 0;
}

bool CallSession::setMediaProtocol(bool videoTcp, bool audioTcp) {
    // The configuration is a local that releases its action on return, so its handle is good for
    // this one request only.
    ActionConfig config;
    config.setMediaInt(twrap_media_video, "tcp", videoTcp ? 1 : 0)
        ->setMediaInt(twrap_media_audio, "tcp", audioTcp ? 1 : 0);
    const bool sent =
        tsip_api_invite_send_invite(mHandle, kAllMedia, TSIP_ACTION_SET_CONFIG(config.getHandle()),
                                    TSIP_ACTION_SET_NULL()) == 0;
    // The flags follow the request, never precede it. With both false, setMediaProtocol(true,
    // false) sends video 1 and audio 0; if the kit takes it, a later callAudioVideo repeats 1 and
    // 0, and if not, later calls still send 0 and 0.
    if (sent) setMediaTcp(videoTcp, audioTcp);
    return sent;
}

void CallSession::setMediaTcp(bool videoTcp, bool audioTcp) {
    mVideoTcp = videoTcp;
    mAudioTcp = audioTcp;
}

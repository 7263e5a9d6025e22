// The call interface's calls: InviteSession (a session in an INVITE dialog: accept, reject, hang up,
// INFO, the call's media) and CallSession (places audio, audio-and-video and video calls, holds,
// resumes, sends DTMF, sets the session timer and moves the media onto TCP through the media proxy).
// Every operation returns as soon as the kit has taken the request; the outcome comes later as invite
// and dialog events through the stack's callback.
#pragma once

#include <atomic>
#include <mutex>

#include "kit/bindings/SipSession.h"
#include "kit/bindings/SipUri.h"

class MediaSessionMgr;

class InviteSession : public SipSession {
public:
    explicit InviteSession(SipStack* stack);
    // Deletes the media manager wrapper before the session is detached from its kit session.
    ~InviteSession() override;

    // Accepts the incoming call; the configuration's headers and body go with the 200.
    bool accept(const ActionConfig* config = nullptr);
    // Refuses the call; the response line comes from the configuration (kit default otherwise).
    bool reject(const ActionConfig* config = nullptr);
    // BYE.
    bool hangup(const ActionConfig* config = nullptr);
    // INFO inside the dialog. The payload goes only when both pointer and size are non-zero; headers
    // such as Content-Type come from the configuration.
    bool sendInfo(const void* payload, unsigned len, const ActionConfig* config = nullptr);
    // The call's media manager, created on the first call that finds the kit session's media (borrowed:
    // it lives as long as this session). Null, with the warning "No media session associated to this
    // session", before the call has media; a later call tries again. Safe from any thread: the SIP
    // thread's event dispatch and the main thread may ask at the same time.
    MediaSessionMgr* getMediaMgr();

protected:
    InviteSession(SipStack* stack, tsip_ssession_handle_t* handle);

private:
    std::mutex mMediaMgrLock;                                // guards the creation of mMediaSessionMgr
    std::atomic<MediaSessionMgr*> mMediaSessionMgr{nullptr}; // owned; set once, never replaced
};

class CallSession : public InviteSession {
public:
    // An outgoing call on the stack.
    explicit CallSession(SipStack* stack);
    // Takes ownership of the kit session of an incoming call (see InviteEvent::takeCallSessionOwnership);
    // without it the session has no kit handle and every operation returns false.
    CallSession(SipStack* stack, tsip_ssession_handle_t* handle);

    // INVITE to the URI offering audio, audio and video, or video only. False, with nothing sent, when
    // the text does not parse ("Failed to parse sip uri=%s") or the URI is null ("Invalid parameter").
    // Each INVITE carries this call's TCP choice (setMediaTcp) for video and audio, so no call inherits
    // another call's transport. Also used for a re-INVITE inside the call.
    bool callAudio(const char* remoteUriString, const ActionConfig* config = nullptr);
    bool callAudio(const SipUri* remoteUri, const ActionConfig* config = nullptr);
    bool callAudioVideo(const char* remoteUriString, const ActionConfig* config = nullptr);
    bool callAudioVideo(const SipUri* remoteUri, const ActionConfig* config = nullptr);
    bool callVideo(const char* remoteUriString, const ActionConfig* config = nullptr);
    bool callVideo(const SipUri* remoteUri, const ActionConfig* config = nullptr);

    // The session timer of this call (RFC 4028): interval in seconds (0 turns it off) and the refresher
    // ("uac", "uas", or "none"/null to let the peer choose). Applies to the INVITEs sent afterwards.
    bool setSessionTimer(unsigned timeout, const char* refresher);
    // Hold and resume every medium of the call (re-INVITE).
    bool hold(const ActionConfig* config = nullptr);
    bool resume(const ActionConfig* config = nullptr);
    // A telephone event (0-9, 10 '*', 11 '#', 12-15 A-D) on the audio session.
    bool sendDTMF(int number);
    // Re-INVITE that moves video and audio to (true) or from (false) TCP through the media proxy; the
    // request carries the media parameter "tcp" 1 or 0 for both media, even when nothing changes.
    // The choice becomes this call's (see setMediaTcp).
    bool setMediaProtocol(bool videoTcp, bool audioTcp);
    // This call's media transport for the INVITEs to come: true for TCP through the media proxy. Both
    // false until set: a call never takes another call's choice.
    void setMediaTcp(bool videoTcp, bool audioTcp);
    bool getVideoTcp() const { return mVideoTcp; }
    bool getAudioTcp() const { return mAudioTcp; }

private:
    bool call(unsigned media, const SipUri* remoteUri, const ActionConfig* config);
    bool call(unsigned media, const char* remoteUriString, const ActionConfig* config);

    std::atomic<bool> mVideoTcp{false};
    std::atomic<bool> mAudioTcp{false};
};

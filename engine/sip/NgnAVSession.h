// One audio or audio-and-video call: places the INVITE (number, subject, media transport), takes
// incoming calls from the event dispatch, reads the peer's subject, conference id and user agent,
// drives hold, mute and DTMF, and wires the camera producer and the remote-picture consumer once the
// call has video, with the size and bit rate that the settings and the network ask for.
//
// All calls live in one registry by session id. A call holds itself from creation until the dispatch
// sees its dialog terminated; it is freed when, after that, its last other holder lets go.
#pragma once

#include <functional>
#include <optional>

#include "engine/sip/NgnCallVideo.h"
#include "engine/sip/NgnInviteSession.h"

class CallSession;
class SipMessage;
class ActionConfig;

namespace zavrel::engine {

class NgnAVSession : public NgnInviteSession, public NgnSessionRegistry<NgnAVSession> {
public:
    ~NgnAVSession() override;

    // Placing a call from a party text "number[#subject]". Null when the party makes no SIP URI, or when
    // the INVITE was refused (the session is then let go of, so nothing stays registered).
    static std::shared_ptr<NgnAVSession>
    makeAudioVideoCallWithRemoteParty(const std::string& party, const std::shared_ptr<NgnSipStack>& stack);
    static std::shared_ptr<NgnAVSession>
    makeAudioCallWithRemoteParty(const std::string& party, const std::shared_ptr<NgnSipStack>& stack);
    static std::shared_ptr<NgnAVSession>
    makeAudioCallWithRemoteParty(const std::string& party, const std::shared_ptr<NgnSipStack>& stack,
                                 bool noHistory);
    static std::shared_ptr<NgnAVSession> makeCallWithRemoteParty(const std::string& party,
                                                                 const std::shared_ptr<NgnSipStack>& stack,
                                                                 int mediaType, bool noHistory = false);
    // The number and subject of a party text: the number loses a leading "+"; a subject without a "#"
    // of its own gets "#" and the user's service id appended.
    struct PartyText {
        std::string number;
        std::optional<std::string> subject;
    };
    static PartyText splitParty(const std::string& party, const std::optional<std::string>& ownServiceId);

    // A registered session in state 2 with a new call-interface session.
    static std::shared_ptr<NgnAVSession>
    createOutgoingSessionWithSipStack(const std::shared_ptr<NgnSipStack>& stack, int mediaType,
                                      bool noHistory = false);
    // A registered session in state 1 around an incoming call's session (the pointer is taken and
    // cleared); null for a media type outside 1..3.
    static std::shared_ptr<NgnAVSession>
    takeIncomingSessionWithSipStack(const std::shared_ptr<NgnSipStack>& stack,
                                    std::unique_ptr<CallSession>& session, int mediaType,
                                    const SipMessage* message);

    static std::shared_ptr<NgnAVSession>
    getSessionWithPredicate(const std::function<bool(NgnAVSession&)>& predicate);
    static bool hasSessions() { return count() > 0; }
    static bool hasActiveSession();
    // The first active call with another id that neither side holds.
    static std::shared_ptr<NgnAVSession> getFirstActiveCallAndNot(long id);
    static int getNumberOfActiveCalls(bool countHeld);
    static bool hangupAll();
    static void releaseSession(std::shared_ptr<NgnAVSession>* session);

    bool makeCall(const std::string& uri);
    bool makeCallWithSubject(const std::string& uri, const std::optional<std::string>& subject);
    bool makeVideoSharingCall(const std::string& uri);
    bool acceptCall(const ActionConfig* config = nullptr);
    // BYE when connected; an outgoing call not answered yet is cancelled, an incoming one refused.
    bool hangUpCall(const ActionConfig* config = nullptr);
    bool holdCall(const ActionConfig* config = nullptr);
    // The local-hold flag clears when the peer confirms.
    bool resumeCall(const ActionConfig* config = nullptr);
    bool toggleHoldResume(const ActionConfig* config = nullptr);
    bool updateSession(int mediaType);
    bool setMediaProtocol(bool videoTcp, bool audioTcp);
    bool sendDTMF(int digit);

    // A mute asked for before the call has media is kept and handed to them on every path that makes
    // them (placing, answering, a later offer).
    bool setMute(bool mute);
    bool justSetKernalMute(bool mute);
    bool isMuted() const { return mMuted; }
    bool setAudioPaused(bool paused);
    bool justSetKernalAudioPaused(bool paused);
    bool isAudioPaused() const { return mAudioPaused; }
    void setSpeakerEnabled(bool enabled) { mSpeakerOn = enabled; }
    bool isSpeakerEnabled() const { return mSpeakerOn; }
    bool isSecure();
    bool setFlipEncodedVideo(bool flip);
    bool setFlipDecodedVideo(bool flip);
    // Main thread: the views of the remote pictures and of the local camera; false without the video end.
    bool setRemoteVideoDisplay(std::shared_ptr<ui::VideoView> view) const;
    bool setLocalVideoDisplay(std::shared_ptr<ui::View> view) const;
    bool setOrientation(int orientation);
    bool toggleCamera();
    bool setVideoBandwidth(int kbps);
    bool setVideoSize(int width, int height);
    // Finds the video ends and applies the video settings once per media type; see the class comment.
    bool initializeConsumersAndProducers();
    bool isVideoWired() const;
    std::shared_ptr<NgnCallVideoProducer> getVideoProducer() const;
    std::shared_ptr<NgnCallVideoConsumer> getVideoConsumer() const;

    // Takes subject, Call-ID, conference id and user agent of an answer.
    bool modifySessionInfo(const SipMessage* message);

    void setState(int state) override;
    void setMediaType(int mediaType) override;
    void setLocalHold(bool held) override;

    CallSession* getCallSession() const { return mSession.get(); }
    SipSession* getSession() const override;
    std::shared_ptr<NgnHistoryEvent> getHistoryEvent() const override { return mHistoryEvent; }

    std::optional<std::string> sessionSubject() const;
    // Also sets the meeting id: the subject up to its first "#".
    void setSessionSubject(const std::optional<std::string>& subject);
    std::optional<std::string> sessionMeetingId() const;
    void setSessionMeetingId(const std::optional<std::string>& meetingId);
    // The conference id, else the Call-ID.
    std::string conf_id() const;
    void setConf_id(const std::optional<std::string>& confId);
    std::optional<std::string> remoteUserAgent() const;
    void setRemoteUserAgent(const std::optional<std::string>& userAgent);

    // Where the application's video ends come from (installed by the media side; null removes it).
    static void setVideoPlugins(std::shared_ptr<NgnCallVideoPlugins> plugins);

protected:
    InviteSession* getInviteSession() const override;

private:
    NgnAVSession(std::shared_ptr<NgnSipStack> stack, std::unique_ptr<CallSession> session, int mediaType,
                 int state, bool noHistory);
    void takeHeaders(const SipMessage* message);
    // Runs the wiring on the main thread (it may restart the camera), keeping the session alive meanwhile.
    void scheduleWiring();
    bool setProducerInt(const char* key, int value, int mediaType);
    bool setConsumerInt(const char* key, int value, int mediaType);
    // Hands the kept mute to media that may have just been made; called wherever they can come.
    void applyKeptMute();

    std::unique_ptr<CallSession> mSession;
    std::shared_ptr<NgnHistoryEvent> mHistoryEvent;
    std::atomic<bool> mMuted{false}, mAudioPaused{false}, mSpeakerOn{false};
    std::mutex mMuteMutex; // a mute and its hand-over to new media, one at a time

    mutable std::mutex mInfoMutex; // the texts below
    std::optional<std::string> mSubject, mMeetingId, mConfId, mUserAgent;

    mutable std::mutex mVideoMutex; // the video ends and the wiring flag
    bool mConsumersAndProducersInitialzed = false;
    std::shared_ptr<NgnCallVideoConsumer> mVideoConsumer;
    std::shared_ptr<NgnCallVideoProducer> mVideoProducer;
};

} // namespace zavrel::engine

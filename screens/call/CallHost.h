// What the call screens need of the engine, handed in so that the screens run in a test with a
// scripted call as well as with the engine against real peers: one call (`ActiveCall`, the engine's
// NgnAVSession) and the services around calls (`CallHost`: the call registry, sounds, presence, the
// history's unseen count, the main window).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "screens/call/InCallMonitor.h" // CallStatisticsSource

namespace ui {
class Image;
class View;
class VideoView;
} // namespace ui

namespace zavrel::engine {
class NgnRequestCancel;
}

namespace zavrel::call {

// Media type bits of a call.
inline constexpr int kMediaAudio = 1;
inline constexpr int kMediaVideo = 2;

// Session states (the engine's numbering).
enum CallState : int {
    kCallIncoming = 1,
    kCallInProgress = 2,
    kCallRemoteRinging = 3,
    kCallEarlyMedia = 4,
    kCallInCall = 5,
    kCallTerminating = 6,
    kCallTerminated = 7,
};

// One call. Main thread only, except the statistics, which any thread may read.
class ActiveCall : public CallStatisticsSource {
public:
    virtual long getId() const = 0;
    virtual int getState() const = 0;
    virtual int getMediaType() const = 0;
    virtual int lastResponseCode() const = 0;
    virtual std::string lastSipPhrase() const = 0;
    virtual std::string localPartyUri() const = 0;
    virtual std::string remotePartyUri() const = 0;
    // The display name of the call's history record; nothing for a call without a record.
    virtual std::optional<std::string> historyDisplayName() const = 0;
    virtual std::optional<std::string> sessionMeetingId() const = 0;
    virtual std::string confId() const = 0;

    virtual bool isMuted() const = 0;
    virtual bool setMute(bool mute) = 0;
    virtual bool isSpeakerEnabled() const = 0;
    virtual void setSpeakerEnabled(bool on) = 0;

    virtual bool acceptCall() = 0;
    virtual bool hangUpCall() = 0;
    virtual bool toggleHoldResume() = 0;
    virtual bool sendDTMF(int digit) = 0;
    virtual bool setMediaProtocol(bool videoTcp, bool audioTcp) = 0;
    virtual bool updateSession(int mediaType) = 0;
    virtual bool toggleCamera() = 0;
    virtual bool setOrientation(int orientation) = 0;
    // Null takes the view away.
    virtual bool setRemoteVideoDisplay(std::shared_ptr<ui::VideoView> view) = 0;
    virtual bool setLocalVideoDisplay(std::shared_ptr<ui::View> view) = 0;

    bool hasMeetingId() const {
        const auto m = sessionMeetingId();
        return m && !m->empty();
    }
    // The meeting id when there is one, else the conference id (the X-Conference id or the Call-ID).
    std::string meetingKey() const { return hasMeetingId() ? *sessionMeetingId() : confId(); }
};

class CallHost {
public:
    virtual ~CallHost() = default;

    // The process's host; null until the application (or a test) sets one.
    static CallHost* shared();
    static void setShared(std::shared_ptr<CallHost> host);

    virtual std::shared_ptr<ActiveCall> callWithId(long id) = 0;
    // A new outgoing call (nothing when the party makes no call); `noHistory` writes no history record.
    virtual std::shared_ptr<ActiveCall> makeCall(const std::string& party, int mediaType, bool noHistory) = 0;
    virtual bool hasActiveCall() = 0;

    // Sound service.
    virtual bool setSpeakerEnabled(bool on) = 0;
    virtual bool isSpeakerEnabled() = 0;
    virtual void setSpeakerToDefault(bool on) = 0;
    virtual bool hasHeadset() = 0;
    virtual void playRingTone() = 0;
    virtual void stopRingTone() = 0;
    virtual void playRingBackTone() = 0;
    virtual void stopRingBackTone() = 0;
    virtual void playDtmf(int digit) = 0;

    // Audio-route changes (a headset came or went, the loudspeaker was forced), with the reason
    // (1 new device, 2 device gone, 4 override); the listener may be called on any thread. The id
    // removes it.
    virtual int addAudioRouteListener(std::function<void(int reason)> listener) = 0;
    virtual void removeAudioRouteListener(int id) = 0;

    // Presence: the user is in a call.
    virtual void enterConference() = 0;
    virtual void leaveConference() = 0;
    // Unseen chat messages of the peer (user part).
    virtual unsigned unseenMessageCount(const std::string& remoteUser) = 0;
    // The remote party of a history record when it is a chat message still unseen (media types 4 or
    // 128, status 2, 4 or 64); nothing otherwise.
    virtual std::optional<std::string> unseenMessagePartyOfHistoryEvent(long long eventId) = 0;
    // The screen saver stays off while a call is on screen.
    virtual void setIdleTimerDisabled(bool disabled) = 0;
    virtual std::string configString(const std::string& key) = 0;
    // The application's main window becomes key again when a call window closes.
    virtual void showMainWindow() = 0;

    // The offline-peer notice: a chat text to the peer (recorded in the history, status 1 or 8), and
    // the web request x=200 with the form body, answered later on the main thread with the reply's
    // bytes (nothing on a connection error).
    virtual bool sendChatText(const std::string& peerUri, const std::string& text) = 0;
    virtual void postOfflineNotice(const std::string& formBody,
                                   std::function<void(std::optional<std::string> reply)> done) = 0;
    // An ordinary phone call to the party through the desktop's tel: handler, when there is one.
    virtual void normalPhoneCall(const std::string& party) = 0;
    // The own camera's preview inside `view` while a video call is not connected; null removes it.
    virtual void setCameraPreview(std::shared_ptr<ui::View> view) = 0;
    // Blocking, called off the main thread: the whiteboard group record of a meeting (by its meeting
    // id) or of a one-to-one call's conference (by its conference id); nothing on failure, or once
    // `cancel` has ended its requests.
    virtual std::optional<std::vector<std::string>>
    requestWhiteboardGroup(bool meeting, const std::string& id,
                           const std::shared_ptr<engine::NgnRequestCancel>& cancel) = 0;
    // A whiteboard or document invitation to the peer: a plain SIP MESSAGE, kept in the chat history.
    virtual void sendWhiteboardCommandMessage(const std::string& text, const std::string& remoteParty) = 0;
    // The application's one-button alert.
    virtual void alert(const std::string& message) = 0;

    // Meeting invitations through the web API, with role 0 (blocking, called off the main thread):
    // the reply's result code (0 invited; 3 without a reply).
    virtual int inviteParticipants(const std::vector<std::string>& ids, const std::string& meetingId) = 0;
    virtual int inviteParticipant(const std::string& id, const std::string& meetingId) = 0;
    virtual int invitePSTNPhone(const std::string& phone, const std::string& meetingId) = 0;
    // The meeting's information (blocking): the result code, the reply into `reply`.
    virtual int getMeetingInfo(const std::string& meetingId, foundation::Dictionary& reply) = 0;
    // The user's own service id.
    virtual std::string ownServiceId() = 0;
    // A meeting call ended: the meeting's row in the meetings database, when it has one, is marked
    // ended (status 2) so that the meeting list shows it so.
    virtual void meetingEnded(const std::string& meetingId) = 0;
    // The picture file of the contact with that number; empty without a contact or a picture.
    virtual std::string peerAvatarFile(const std::string& user) {
        (void)user;
        return {};
    }
};

// The user part of a SIP address ("sip:01002@host" gives "01002"); the text itself when it has none.
std::string userPartOf(const std::string& uri);

// The picture of the call's peer: the contact's own, else the default one.
ui::Image peerAvatar(CallHost* host, const std::string& remoteUri);

} // namespace zavrel::call

// The base of every call screen and the one way the rest of the application starts an audio or video
// call or brings an incoming call on screen: each call shows in the conference page its manager keeps
// for the session.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/ViewController.h"
#include "screens/call/CallHost.h"

namespace ui {
class AlertView;
class AlertViewDelegate;
} // namespace ui

namespace zavrel::call {

// The push-to-talk screen as the call entry sees it: whether it holds a call (other calls are then
// refused), and handing it a new room's call. Set by the application; without one no push-to-talk
// call runs.
class PushToTalkGate {
public:
    virtual ~PushToTalkGate() = default;
    virtual bool hasSession() const = 0;
    // Hangs up the push-to-talk call held now, if any.
    virtual void endSession() = 0;
    // The screen takes the room (user part), the server and the call, and shows itself.
    virtual void takeSession(const std::string& room, const std::string& server,
                             std::shared_ptr<ActiveCall> call) = 0;
    // The delegate of the "in push to talk in other group" alert: the push-to-talk screen.
    virtual ui::AlertViewDelegate* busyAlertDelegate() { return nullptr; }
    static PushToTalkGate* shared();
    static void setShared(std::shared_ptr<PushToTalkGate> gate);
};

class CallViewController : public ui::ViewController {
public:
    long sessionId() const { return sessionId_; }
    void setSessionId(long id) { sessionId_ = id; }
    const std::shared_ptr<ActiveCall>& avSession() const { return avSession_; }
    // The same call again changes nothing; another one (or null) lets go of the held one first.
    void setAvSession(std::shared_ptr<ActiveCall> call);

    static bool makeAudioCallWithRemoteParty(const std::string& party);
    static bool makeAudioVideoCallWithRemoteParty(const std::string& party);
    // Joins the room's push-to-talk call on the server: an audio call without a history record to
    // "sip:<room>@<server>#ptt_!!!", shown on the push-to-talk screen. A push-to-talk call held
    // already is hung up first (it would be left running with no screen).
    static bool makeAudioCallWithRemotePartyPTT(const std::string& room, const std::string& server);
    static bool receiveIncomingCall(const std::shared_ptr<ActiveCall>& call);
    static bool presentSession(const std::shared_ptr<ActiveCall>& call);
    static bool displayCall(const std::shared_ptr<ActiveCall>& call);
    // YES when a push-to-talk call runs: the refusal alert is then on screen.
    // The tag of CheckExitPtt's alert.
    static constexpr int kBusyAlertTag = 9999;
    static bool CheckExitPtt();

private:
    static bool makeCall(const std::string& party, int mediaType);

    long sessionId_ = 0;
    std::shared_ptr<ActiveCall> avSession_;
};

} // namespace zavrel::call

// The base of every call screen and the one way the rest of the application starts an audio or video
// call or brings an incoming call on screen: each call shows in the conference page its manager keeps
// for the session.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/ViewController.h"
#include "screens/call/CallHost.h"

namespace zavrel::call {

// Whether a push-to-talk call is running, and the alert that refuses another call meanwhile. The
// push-to-talk screen comes later; until then nothing is ever running.
class PushToTalkGate {
public:
    virtual ~PushToTalkGate() = default;
    virtual bool hasSession() const = 0;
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
    static bool receiveIncomingCall(const std::shared_ptr<ActiveCall>& call);
    static bool presentSession(const std::shared_ptr<ActiveCall>& call);
    static bool displayCall(const std::shared_ptr<ActiveCall>& call);
    // YES when a push-to-talk call runs: the refusal alert is then on screen.
    static bool CheckExitPtt();

private:
    static bool makeCall(const std::string& party, int mediaType);

    long sessionId_ = 0;
    std::shared_ptr<ActiveCall> avSession_;
};

} // namespace zavrel::call

// The application's side of every call: an incoming call opens its conference page while the window
// is active, or is announced by a notification and the ring tone while it is minimised and kept until
// the user comes back; media changes swap the call page; the application event "call" places a call.
#pragma once
#include "platform/ui/HookList.h"

#include <functional>
#include <memory>
#include <string>

namespace zavrel::call {
class ActiveCall;
}

namespace zavrel::screens {

class CallEventRouter {
public:
    struct Hooks {
        std::function<bool()> isRegistered;
        // The engine auto-accepts the call a remote notification announced.
        std::function<bool(long sessionId)> shouldAutoAccept;
        // The meeting invitation pop-up goes when a call starts.
        std::function<void()> dismissMeetingPopUp;
        // A call is coming in: a voice note being recorded asks before it is sent.
        std::function<void()> callArriving;
        // The meeting tab's badge ("M" while the user has a running meeting; empty: none), and the
        // message tone that announces one.
        std::function<std::string()> meetingBadge;
        std::function<void(const std::string&)> setMeetingBadge;
        std::function<void()> playMessageTone;
        // The meeting list (which comes later): marked to reload when next shown, whether it exists
        // and is the tab on screen, and its reload.
        std::function<void()> setMeetingListNeedsRefresh;
        std::function<bool()> isMeetingListShown;
        std::function<void()> reloadMeetingList;
        // The desktop's notification of a minimised window, its id (0: none shown); choosing it runs
        // onActivate. Withdrawn once its call is answered, refused, ended, missed or put on screen.
        std::function<unsigned(const std::string& body, std::function<void()> onActivate)> notifyDesktop;
        std::function<void(unsigned id)> withdrawDesktop;
        // The callbacks the wiring gives, as (name, set?).
        ui::HookList hooks() const {
            return {ui::hook("isRegistered", isRegistered),
                    ui::hook("shouldAutoAccept", shouldAutoAccept),
                    ui::hook("dismissMeetingPopUp", dismissMeetingPopUp),
                    ui::hook("callArriving", callArriving),
                    ui::hook("meetingBadge", meetingBadge),
                    ui::hook("setMeetingBadge", setMeetingBadge),
                    ui::hook("playMessageTone", playMessageTone),
                    ui::hook("setMeetingListNeedsRefresh", setMeetingListNeedsRefresh),
                    ui::hook("isMeetingListShown", isMeetingListShown),
                    ui::hook("reloadMeetingList", reloadMeetingList),
                    ui::hook("notifyDesktop", notifyDesktop),
                    ui::hook("withdrawDesktop", withdrawDesktop)};
        }
    };

    // Observes the invite and application events until destroyed. The call host must be set.
    explicit CallEventRouter(Hooks hooks);
    ~CallEventRouter();
    CallEventRouter(const CallEventRouter&) = delete;
    CallEventRouter& operator=(const CallEventRouter&) = delete;

    void onInviteEvent(int eventType, long sessionId);
    // "call" with its "Peer": places the call when registered and no call is active.
    void onCallEvent(const std::string& peer);
    // "meeting" with its "have_meeting": the meeting tab's badge and the meeting list's refresh.
    void onMeetingEvent(const std::string& haveMeeting);
    // The user came back: the kept incoming call is put on screen. True when there was one.
    bool openKeptCall();
    std::shared_ptr<call::ActiveCall> incomingSessioncheck() const { return incoming_; }

    // "<kind> from \n <name>" of a notification of a minimised window.
    static std::string incomingNotificationBody(bool video, const std::string& caller);

private:
    void clearIncoming(bool stopRing);
    void withdrawNotification();
    void refreshMeetingList();

    Hooks hooks_;
    std::shared_ptr<call::ActiveCall> incoming_; // at most one: a newer incoming call replaces it
    unsigned notificationId_ = 0;                // the desktop's notification of incoming_
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace zavrel::screens

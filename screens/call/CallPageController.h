// What the audio and the video call page share: they turn their call's invite events into a screen
// state, a failure message or the closing of the page, keep the unseen-message badge current, run the
// in-call monitor while the call is connected, and close 1.5 s after the call ended.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Object.h"
#include "screens/call/CallDuration.h"
#include "screens/call/CallFailureMessage.h"
#include "screens/call/CallSharingScreen.h"
#include "screens/call/CallViewController.h"
#include "screens/call/InCallMonitor.h"

namespace zavrel::foundation {
class Timer;
}

namespace zavrel::call {

class ConferencePageView;

// A timer on the main run loop whose callback runs only while `owner` lives; dropping the handle stops
// it. Never null.
std::shared_ptr<void> mainLoopTimer(double seconds, bool repeats, const ui::Object& owner,
                                    std::function<void()> fn);

// Repeating ticks on the main run loop, and the main queue.
class MainLoopClock : public MonitorClock {
public:
    std::shared_ptr<void> startRepeating(double seconds, std::function<void()> tick) override;
    void post(std::function<void()> work) override;
};

class CallPageController : public CallViewController, public CallStatisticsSource, public InCallMonitorHost {
public:
    CallPageController(CallPage page, ConferencePageView* conferenceView);
    ~CallPageController() override;

    virtual void updateViewAndState() = 0;
    // The appearance steps, when the conference page shows this page without a view appearance.
    virtual void handleViewAppearEvent() = 0;
    // Also drops the close armed when the call ended: the page may show the next call by then.
    virtual void closeView() = 0;
    // The page closes by itself a moment after its call ended.
    bool isCloseTimerRunning() const;

    // The call's whiteboard and document screen: open (fetching the group on first use, off the main
    // thread behind the progress indicator), invite the peer with send, or close with show NO.
    void showWhiteboardView(bool show, bool send);
    void showDocumentFileManagerView(bool show, bool send);
    // A peer's invitation to a board during the call shows the call's own board, on the invitation's
    // group unless the call's board already shows; nothing while the call's group is being asked for
    // (its board follows).
    void showInvitedWhiteboard(const WhiteboardGroup& group);
    CallSharingScreen* whiteBoadController() const { return whiteBoadController_.get(); }
    CallSharingScreen* documentFileManagerView() const { return documentFileManagerView_.get(); }

    void onInviteEvent(int eventType, long sessionId);
    void onHistoryEvent(int eventType, long long eventId);
    void timerSuicideTick();

    InCallMonitor& monitor() { return monitor_; }
    bool exitFlag() const { return monitor_.exitFlag(); }
    // Seconds since the call connected, kept across appearances of the page.
    const CallDuration& duration() const { return duration_; }
    ConferencePageView* conferenceView() const { return conferenceView_.get(); }
    // The unseen-message count the badge shows (0: no badge).
    unsigned badgeValue() const { return badgeValue_; }

    // Statistics of the held call (0 and false without one).
    bool hasSession() const override { return avSession() != nullptr; }
    bool isConnected() const override { return avSession() && avSession()->isConnected(); }
    bool hasMediaManager() const override { return avSession() && avSession()->hasMediaManager(); }
    bool isOutgoing() const override { return avSession() && avSession()->isOutgoing(); }
    bool isLocalHeld() const override { return avSession() && avSession()->isLocalHeld(); }
    bool isRemoteHeld() const override { return avSession() && avSession()->isRemoteHeld(); }
    std::optional<std::string> remoteUserAgent() const override;
    int32_t statistic(int mediaType, const char* key) const override;

    // Monitor host.
    void showProgress(const std::string& text) override;
    void dismissProgress() override;
    void showNotice(const std::string& text) override;
    void switchMediaProtocol(bool videoTcp, bool audioTcp) override;
    void hangUp() override;

    // The clock of the duration (tests hand in their own).
    void setDurationClock(std::function<double()> now) { duration_ = CallDuration(std::move(now)); }
    // Whether a group request for the whiteboard or the documents is under way.
    bool isRequestingSharingGroup() const { return sharingRequest_ != 0; }

protected:
    // Event types 3 and 4 on the video page bind the video views.
    virtual void onMediaConnected() {}
    // After the failure message of event 8 (the audio page's offline-peer sheet).
    virtual void afterFailureMessage() {}
    // Step 2 of the ending steps (the video page's views).
    virtual void onEnding() {}
    // The badge shows `count` (0 removes it).
    virtual void showBadge(unsigned count) = 0;
    // Whether an event of this kind updates the screen on this page.
    virtual bool updatesOnHoldEvents() const = 0;

    void startMonitor() { monitor_.start(avSession() ? avSession()->getId() : 0); }
    void stopMonitor() { monitor_.stop(); }
    void setExitFlag(bool on) { monitor_.setExitFlag(on); }
    void endingSteps();
    void stopCloseTimer();
    void refreshBadge();
    // The call is over: its unseen count goes with it, and the page's next call asks for its own.
    void forgetBadge();
    std::string remoteUser() const;
    void registerObservers();
    void removeObservers();
    // The audio-route listener of a call in state 5: route changes of these reasons (none: every
    // reason) reach notifySeakerEnabled on the main thread. Installed once; removed in closeView.
    void observeAudioRoute(std::vector<int> reasons);
    void stopObservingAudioRoute();
    virtual void audioRouteChanged() = 0;
    bool isObservingAudioRoute() const { return routeListener_ != 0; }
    // closeView's part: dismisses both screens, tells the whiteboard to exit and lets both go.
    void releaseSharingScreens();
    // The peer's party and the meeting key of the call, kept when the page appeared.
    std::string sharingPeer_;

    CallDuration duration_;
    unsigned badgeValue_ = 0;

private:
    void showFailureMessage();
    void showSharing(SharingKind kind, bool show, bool send);
    void presentSharing(CallSharingScreen& screen, bool send);
    // Drops the answer of a group request still under way, and its indicator.
    void cancelSharingRequest();

    CallPage page_;
    ui::Weak<ConferencePageView> conferenceView_;
    MainLoopClock clock_;
    InCallMonitor monitor_;
    std::shared_ptr<foundation::Timer> closeTimer_;
    std::shared_ptr<CallSharingScreen> whiteBoadController_, documentFileManagerView_;
    int routeListener_ = 0;
    // The group request under way (its number; 0: none) and for which screen. A newer number, or 0,
    // makes its answer go unused.
    unsigned sharingRequest_ = 0, sharingRequests_ = 0;
    // Ends the group request under way when the page gives up waiting for it.
    std::shared_ptr<engine::NgnRequestCancel> sharingCancel_;
    SharingKind sharingRequestKind_ = SharingKind::Whiteboard;
};

} // namespace zavrel::call

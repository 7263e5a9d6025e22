/*
 * Keeps a call page in step with its call. Notifications arrive through the observers, are matched
 * against the page's own session and become a view update, a monitor call or the ending steps,
 * which arm the timer that closes the page. The sharing part fetches a group on a worker thread,
 * returns to the main thread, then presents the screen and, if asked, invites the peer. Callbacks
 * that come later hold a lifetime token and test it before touching the page, and a request number
 * tells a current answer from an abandoned one.
 */
#include "screens/call/CallPageController.h"

#include <algorithm>
#include <thread>

#include "engine/services/NgnHistoryEventArgs.h"
#include "engine/services/NgnURLConnection.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "screens/call/CallScreenStyle.h"
#include "screens/call/ConferencePageView.h"
#include "screens/call/ConferencePageViewManager.h"

namespace zavrel::call {

using engine::NgnHistoryEventArgs;
using engine::NgnInviteEventArgs;

namespace {
// Ties a timer to the life of one object: destroying the handle invalidates the timer. Copying is
// barred because the first copy to go would stop the timer for the others.
struct TimerHandle {
    explicit TimerHandle(std::shared_ptr<foundation::Timer> t) : timer(std::move(t)) {}
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;
    ~TimerHandle() {
        if (timer) timer->invalidate();
    }
    std::shared_ptr<foundation::Timer> timer;
};
// The handle travels as shared_ptr<void>, which still runs the TimerHandle destructor, so holders
// can stop the timer without knowing its type.
std::shared_ptr<void> handleOf(std::shared_ptr<foundation::Timer> timer) {
    return std::make_shared<TimerHandle>(std::move(timer));
}
} // namespace

std::shared_ptr<void> mainLoopTimer(double seconds, bool repeats, const ui::Object& owner,
                                    std::function<void()> fn) {
    return handleOf(foundation::Timer::scheduledTimer(
        seconds, repeats, [life = owner.lifetime(), fn = std::move(fn)](foundation::Timer&) {
            if (!life.expired()) fn();
        }));
}

std::shared_ptr<void> MainLoopClock::startRepeating(double seconds, std::function<void()> tick) {
    // The handle stops the timer when the monitor drops it.
    return handleOf(foundation::Timer::scheduledTimer(
        seconds, true, [tick = std::move(tick)](foundation::Timer&) { tick(); }));
}

void MainLoopClock::post(std::function<void()> work) {
    foundation::dispatchMain(std::move(work));
}

// The monitor gets the page twice, as its statistics source and as its host, and a reference to
// clock_. That member is declared before monitor_, so it is built earlier and destroyed later;
// keep that order.
CallPageController::CallPageController(CallPage page, ConferencePageView* conferenceView)
    : page_(page), conferenceView_(conferenceView), monitor_(page, *this, *this, clock_) {}

CallPageController::~CallPageController() {
    stopObservingAudioRoute();
    removeObservers();
    stopCloseTimer();
}

void CallPageController::registerObservers() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Removing first makes a repeated registration harmless; otherwise one event could be handled
    // twice.
    removeObservers();
    const auto life = lifetime();
    center.addObserver(this, engine::kNgnInviteEventArgs_Name,
                       [this, life](const foundation::Notification& n) {
                           if (life.expired()) return;
                           if (auto e = n.objectAs<NgnInviteEventArgs>())
                               onInviteEvent(e->eventType(), e->sessionId());
                       });
    center.addObserver(this, engine::kNgnHistoryEventArgs_Name,
                       [this, life](const foundation::Notification& n) {
                           if (life.expired()) return;
                           if (auto e = n.objectAs<NgnHistoryEventArgs>())
                               onHistoryEvent(e->eventType(), e->eventId());
                       });
}

void CallPageController::removeObservers() {
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

std::optional<std::string> CallPageController::remoteUserAgent() const {
    return avSession() ? avSession()->remoteUserAgent() : std::nullopt;
}

int32_t CallPageController::statistic(int mediaType, const char* key) const {
    return avSession() ? avSession()->statistic(mediaType, key) : 0;
}

// The page's indicators are its own: shown in the call's window, they never take away the indicator
// of a screen under the call whose request is still out.
void CallPageController::showProgress(const std::string& text) {
    ui::ProgressHUD::showFor(*this, ui::localized(text));
}

void CallPageController::dismissProgress() {
    ui::ProgressHUD::dismissFor(*this);
}

void CallPageController::showNotice(const std::string& text) {
    ui::ProgressHUD::showErrorFor(*this, ui::localized(text), style::kNoticeSeconds);
}

void CallPageController::switchMediaProtocol(bool videoTcp, bool audioTcp) {
    if (avSession()) avSession()->setMediaProtocol(videoTcp, audioTcp);
}

void CallPageController::hangUp() {
    if (avSession()) avSession()->hangUpCall();
}

void CallPageController::showWhiteboardView(bool show, bool send) {
    showSharing(SharingKind::Whiteboard, show, send);
}

void CallPageController::showDocumentFileManagerView(bool show, bool send) {
    showSharing(SharingKind::Documents, show, send);
}

void CallPageController::showSharing(SharingKind kind, bool show, bool send) {
    // A reference to the member, so a screen created further down is stored in the page and found
    // again at the next opening.
    auto& screen = kind == SharingKind::Whiteboard ? whiteBoadController_ : documentFileManagerView_;
    if (!show) {
        // Closing only dismisses. The screen and its group stay in the member, so opening it again
        // needs no new request.
        if (!screen || !screen->isViewLoaded()) return;
        // Whatever the screen itself presents goes first, one layer per pass, before the screen is
        // dismissed.
        while (screen->presentedViewController())
            screen->presentedViewController()->dismissViewController(false);
        if (screen->presentingViewController()) screen->dismissViewController(false);
        return;
    }
    // A screen already on display is left as it is, and no invitation goes out even when send is
    // set.
    if (screen && screen->isViewLoaded() && screen->presentingViewController()) return;
    if (!screen) screen = CallSharingScreen::make(kind);
    if (screen->group()) {
        presentSharing(*screen, send);
        return;
    }
    auto* host = CallHost::shared();
    auto call = avSession();
    if (!host || !call) return;
    // A second tap of the same button while its group is asked for gives up waiting.
    if (sharingRequest_ != 0) {
        const bool same = sharingRequestKind_ == kind;
        cancelSharingRequest();
        // A request for the other kind was cancelled just above as well, but then this call goes
        // on and starts its own.
        if (same) return;
    }
    // Both values are copied on the main thread, so the worker doesn't have to touch the session.
    const bool meeting = call->hasMeetingId();
    const std::string id = call->meetingKey();
    // The web service may take minutes to answer or never answer: the request runs off the main
    // thread and the indicator leaves the page's controls (End, mute, hold) answering.
    ui::ProgressHUD::showFor(*this, ui::localized("Connecting..."), false);
    // Numbers from the counter tell requests apart: if request 1 is cancelled and request 2
    // started, the late answer to 1 finds 2 here and is dropped.
    const unsigned request = sharingRequest_ = ++sharingRequests_;
    sharingRequestKind_ = kind;
    sharingCancel_ = std::make_shared<engine::NgnRequestCancel>();
    // Held weakly so that a worker still waiting for its answer doesn't keep a released screen
    // alive.
    std::weak_ptr<CallSharingScreen> weakScreen = screen;
    const auto life = lifetime();
    // The worker uses only its captured copies and the host. It passes the page pointer on without
    // following it; the block on the main thread does that, after its lifetime check.
    std::thread([host, meeting, id, kind, send, weakScreen, life, request, cancel = sharingCancel_, this] {
        auto record = host->requestWhiteboardGroup(meeting, id, cancel);
        foundation::dispatchMain([record = std::move(record), kind, send, weakScreen, life, request, this] {
            // The order matters: sharingRequest_ is a member of the page and may be read only once
            // the page is known to be alive.
            if (life.expired() || request != sharingRequest_) return;
            sharingRequest_ = 0;
            sharingCancel_.reset();
            ui::ProgressHUD::dismissFor(*this);
            auto screen = weakScreen.lock();
            // The call or the screen went away during the wait, so the answer is dropped without
            // an alert.
            if (!screen || !avSession()) return;
            std::string why;
            // A missing answer and a malformed record both end without a group and show the same
            // alert; only the log line tells them apart.
            const auto group = record ? whiteboardGroupFromRecord(*record, &why) : std::nullopt;
            if (!group) {
                TSK_DEBUG_WARN("No whiteboard group: %s", record ? why.c_str() : "no answer");
                ui::AlertView::create(
                    ui::localized("Alert"),
                    ui::localized(kind == SharingKind::Whiteboard
                                      ? "Can't connect white board server! Please try later..."
                                      : "Can't connect Document Editor server! Please try later..."),
                    nullptr, ui::localized("OK"))
                    ->show();
                return;
            }
            if (kind == SharingKind::Documents) TSK_DEBUG_INFO("message %s", group->group.c_str());
            // The group has to be set before presenting, because presentSharing builds the
            // invitation from it. It also spares the next opening a request.
            screen->setGroup(*group);
            presentSharing(*screen, send);
        });
    }).detach();
}

void CallPageController::showInvitedWhiteboard(const WhiteboardGroup& group) {
    if (sharingRequest_ != 0 && sharingRequestKind_ == SharingKind::Whiteboard) return;
    auto& screen = whiteBoadController_;
    if (screen && screen->isViewLoaded() && screen->presentingViewController()) return;
    const std::optional<WhiteboardGroup> own = screen ? screen->group() : std::nullopt;
    // Password and external host are left out of the comparison: a board on the same host, port
    // and group is kept with the values it already has.
    const bool same = own && own->host == group.host && own->port == group.port && own->group == group.group;
    if (own && !same) {
        // The board left behind on another group gives way to the one the peer is on.
        screen->exit();
        // Dropping the old screen makes the next lines create a new one without a group, which
        // then takes the peer's.
        screen.reset();
    }
    if (!screen) screen = CallSharingScreen::make(SharingKind::Whiteboard);
    if (!screen->group()) screen->setGroup(group);
    // No invitation is sent back, since the peer is the one who sent this group.
    presentSharing(*screen, false);
}

void CallPageController::cancelSharingRequest() {
    if (sharingRequest_ == 0) return;
    // Clearing the number comes first and is enough to make a late answer go unused, even if the
    // cancel below doesn't reach the worker in time.
    sharingRequest_ = 0;
    // Not left waiting on a silent server (the connection closes now).
    if (sharingCancel_) sharingCancel_->cancel();
    sharingCancel_.reset();
    ui::ProgressHUD::dismissFor(*this);
}

void CallPageController::presentSharing(CallSharingScreen& screen, bool send) {
    auto call = avSession();
    if (screen.kind() == SharingKind::Whiteboard) {
        screen.isFromCall = true;
        // Without a call the party kept in sharingPeer_ stands in.
        screen.remoteParty = call ? call->remotePartyUri() : sharingPeer_;
        screen.isPartner = true;
    }
    // Only the presentation is skipped for a screen already showing; the invitation below can
    // still be sent.
    if (!screen.presentingViewController())
        presentViewController(std::static_pointer_cast<ui::ViewController>(screen.shared_from_this()),
                              screen.kind() == SharingKind::Documents);
    auto* host = CallHost::shared();
    if (!send || !host || !call || !screen.group()) return;
    const std::string body = screen.kind() == SharingKind::Whiteboard
                                 ? whiteboardInvitationBody(*screen.group(), call->meetingKey())
                                 : documentInvitationBody(*screen.group(), call->meetingKey());
    TSK_DEBUG_INFO("message %s", body.c_str());
    host->sendWhiteboardCommandMessage(body, call->remotePartyUri());
}

void CallPageController::observeAudioRoute(std::vector<int> reasons) {
    auto* host = CallHost::shared();
    // A nonzero id means a listener is installed. Later calls return here, so the reasons of the
    // first call stay in force until observing is stopped.
    if (!host || routeListener_) return;
    const auto life = lifetime();
    routeListener_ = host->addAudioRouteListener([this, life, reasons](int reason) {
        // The filter reads only its captured list, so it doesn't touch the page; the page is used
        // after the hop to the main thread. An empty list lets every reason through.
        if (!reasons.empty() && std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) return;
        foundation::dispatchMain([this, life] {
            if (!life.expired()) audioRouteChanged();
        });
    });
}

void CallPageController::stopObservingAudioRoute() {
    if (auto* host = CallHost::shared(); host && routeListener_)
        host->removeAudioRouteListener(routeListener_);
    // The id is cleared even when the host is gone, so a later observeAudioRoute can install a
    // listener again.
    routeListener_ = 0;
}

void CallPageController::releaseSharingScreens() {
    // Comes first so that an answer still on its way can't present a screen that is being taken
    // down here.
    cancelSharingRequest();
    for (auto* screen : {&documentFileManagerView_, &whiteBoadController_}) {
        if (!*screen) continue;
        if ((*screen)->isViewLoaded()) {
            while ((*screen)->presentedViewController())
                (*screen)->presentedViewController()->dismissViewController(false);
            if ((*screen)->presentingViewController()) (*screen)->dismissViewController(false);
        }
    }
    // The whiteboard is told to exit even if it isn't on display, and before the page gives up its
    // pointer to it.
    if (whiteBoadController_) whiteBoadController_->exit();
    whiteBoadController_.reset();
    documentFileManagerView_.reset();
}

void CallPageController::onInviteEvent(int type, long sessionId) {
    // Events carry the id of their session; those of another call, or arriving when the page holds
    // none, are ignored here.
    if (!avSession() || avSession()->getId() != sessionId) return;
    switch (type) {
    case engine::INVITE_EVENT_INCOMING:
    case engine::INVITE_EVENT_INPROGRESS:
    case engine::INVITE_EVENT_RINGING:
        updateViewAndState();
        break;
    case engine::INVITE_EVENT_EARLY_MEDIA:
    case engine::INVITE_EVENT_CONNECTED:
        // The view is updated before onMediaConnected, on early media as well as on connection, so
        // the hook can run twice in one call and has to bear that.
        updateViewAndState();
        onMediaConnected();
        break;
    case engine::INVITE_EVENT_MEDIA_UPDATING:
        break;
    case engine::INVITE_EVENT_MEDIA_UPDATED:
    case engine::INVITE_EVENT_ANSWER_PROCESSED:
        monitor_.onMediaUpdated();
        break;
    case engine::INVITE_EVENT_TERMINATING:
        endingSteps();
        break;
    case engine::INVITE_EVENT_TERMINATED:
        // The exit flag is set before the message and the hook run, so both already see the page
        // as ending; endingSteps sets it again, which changes nothing for a call that passed
        // through TERMINATING.
        setExitFlag(true);
        showFailureMessage();
        afterFailureMessage();
        endingSteps();
        break;
    case engine::INVITE_EVENT_LOCAL_HOLD_OK:
    case engine::INVITE_EVENT_LOCAL_HOLD_NOK:
    case engine::INVITE_EVENT_LOCAL_RESUME_OK:
    case engine::INVITE_EVENT_LOCAL_RESUME_NOK:
    case engine::INVITE_EVENT_REMOTE_HOLD:
    case engine::INVITE_EVENT_REMOTE_RESUME:
        // Each page decides through updatesOnHoldEvents whether hold and resume, successful or
        // not, redraw it.
        if (updatesOnHoldEvents()) updateViewAndState();
        break;
    case engine::INVITE_EVENT_TRANSPORT_ERROR:
        monitor_.onTransportError(sessionId);
        break;
    default:
        updateViewAndState();
        break;
    }
}

// Needs a call, as it uses the session without a test; onInviteEvent has checked that before it
// gets here. No message is shown when callFailureMessage returns none.
void CallPageController::showFailureMessage() {
    auto call = avSession();
    const auto msg =
        callFailureMessage(page_, call->isOutgoing(), call->lastResponseCode(), call->lastSipPhrase(),
                           call->hasMeetingId(), [](const std::string& s) { return ui::localized(s); });
    if (msg) ui::ProgressHUD::showErrorFor(*this, msg->text, msg->seconds);
}

// Runs for TERMINATING and again for TERMINATED. The second run stops the first timer and arms a
// new one, so one close is pending and its delay counts from the later event.
void CallPageController::endingSteps() {
    setExitFlag(true);
    cancelSharingRequest();
    updateViewAndState();
    onEnding();
    stopCloseTimer();
    const auto life = lifetime();
    closeTimer_ = foundation::Timer::scheduledTimer(style::kCloseAfterEndSeconds, false,
                                                    [this, life](foundation::Timer&) {
                                                        if (!life.expired()) timerSuicideTick();
                                                    });
}

void CallPageController::stopCloseTimer() {
    if (closeTimer_) closeTimer_->invalidate();
    closeTimer_.reset();
}

bool CallPageController::isCloseTimerRunning() const {
    // The pointer isn't cleared when the timer fires, so having one doesn't prove that it is still
    // running.
    return closeTimer_ && closeTimer_->isValid();
}

// The close is posted to the main queue, not run within the timer's callback, because closeView
// also drops that timer. The page may go before the posted block runs, hence a second lifetime
// check.
void CallPageController::timerSuicideTick() {
    const auto life = lifetime();
    foundation::dispatchMain([this, life] {
        if (!life.expired()) closeView();
    });
}

std::string CallPageController::remoteUser() const {
    return avSession() ? userPartOf(avSession()->remotePartyUri()) : std::string();
}

void CallPageController::refreshBadge() {
    auto* host = CallHost::shared();
    // Without a host or a call the badge keeps its last value; forgetBadge is what clears it.
    if (!host || !avSession()) return;
    badgeValue_ = host->unseenMessageCount(remoteUser());
    showBadge(badgeValue_);
}

void CallPageController::forgetBadge() {
    badgeValue_ = 0;
    showBadge(0);
}

void CallPageController::onHistoryEvent(int type, long long eventId) {
    if (type != engine::HISTORY_EVENT_ITEM_ADDED && type != engine::HISTORY_EVENT_ITEM_UPDATED) return;
    auto* host = CallHost::shared();
    auto* conference = conferenceView();
    if (!host || !conference || !avSession()) return;
    const auto party = host->unseenMessagePartyOfHistoryEvent(eventId);
    // Only messages from the party the conference page's chat is set to count. User parts are
    // compared, so the rest of the address plays no role.
    if (!party || conference->chatRemoteParty() != userPartOf(*party)) return;
    // The count is asked for afresh instead of being raised by one, so an added and then updated
    // item isn't counted twice, and a message since read lowers it.
    badgeValue_ = host->unseenMessageCount(userPartOf(*party));
    showBadge(badgeValue_);
}

} // namespace zavrel::call

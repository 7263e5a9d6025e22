/*
 * Turns invite and application events from the notification centre into call pages, ringing and
 * badges. An incoming call goes to CallViewController at once or, while the application is in the
 * background, is kept in incoming_ until openKeptCall takes it or an event for the same call
 * clears it. The desktop notification's id belongs to that kept call, so the paths that drop or
 * replace the call withdraw the notification too. Application events place an outgoing call or
 * update the meeting badge and list. Hooks are tested before use and may be left unset.
 */
#include "screens/call/CallEventRouter.h"

#include <utility>

#include "engine/services/NgnNotificationCenter.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "screens/call/CallHost.h"
#include "screens/call/CallPeer.h"
#include "screens/call/CallViewController.h"
#include "screens/call/ConferencePageViewManager.h"

namespace zavrel::screens {

using call::CallHost;

CallEventRouter::CallEventRouter(Hooks hooks) : hooks_(std::move(hooks)) {
    auto& center = foundation::NotificationCenter::defaultCenter();
    // The callbacks hold the token weakly so that they can tell when the router is gone. A strong
    // copy in a lambda would keep the token alive and the check would never fail.
    std::weak_ptr<int> alive = alive_;
    center.addObserver(this, engine::kNgnInviteEventArgs_Name,
                       [this, alive](const foundation::Notification& n) {
                           if (alive.expired()) return;
                           if (auto e = n.objectAs<engine::NgnInviteEventArgs>())
                               onInviteEvent(e->eventType(), e->sessionId());
                       });
    center.addObserver(this, engine::kNgnAppEventArgs_Name, [this, alive](const foundation::Notification& n) {
        if (alive.expired()) return;
        auto key = n.userInfo.find("key");
        if (key == n.userInfo.end()) return;
        // A missing entry becomes an empty string, which onCallEvent ignores and onMeetingEvent
        // takes as no running meeting.
        auto value = [&](const char* name) {
            auto it = n.userInfo.find(name);
            return it != n.userInfo.end() ? it->second.toString() : std::string();
        };
        if (key->second.toString() == "call") onCallEvent(value("Peer"));
        if (key->second.toString() == "meeting") onMeetingEvent(value("have_meeting"));
    });
}

CallEventRouter::~CallEventRouter() {
    // Expires the token before the observer is removed, so a callback that still runs after this
    // point returns without touching the members.
    alive_.reset();
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

std::string CallEventRouter::incomingNotificationBody(bool video, const std::string& caller) {
    // Only the phrase is localised. The video flag comes from masked media bits: audio with video
    // is 3, and 3 & 2 gives 2, which converts to true.
    return ui::localized(video ? "Video call from" : "Audio call from") + " \n " + caller;
}

void CallEventRouter::withdrawNotification() {
    // The id is zeroed before the hook runs, so a second or nested withdrawal finds 0 and does
    // nothing.
    const unsigned id = std::exchange(notificationId_, 0);
    if (id && hooks_.withdrawDesktop) hooks_.withdrawDesktop(id);
}

void CallEventRouter::clearIncoming(bool stopRing) {
    incoming_.reset();
    withdrawNotification();
    if (stopRing)
        if (auto* host = CallHost::shared()) host->stopRingTone();
}

void CallEventRouter::onInviteEvent(int type, long sessionId) {
    auto* host = CallHost::shared();
    if (!host) return;
    switch (type) {
    case engine::INVITE_EVENT_INCOMING: {
        if (hooks_.dismissMeetingPopUp) hooks_.dismissMeetingPopUp();
        if (hooks_.callArriving) hooks_.callArriving();
        // Whether the call shows now or waits for a minimised window: nothing records or plays under it.
        ui::Application::sharedApplication().interrupt();
        auto session = host->callWithId(sessionId);
        // An id the host doesn't know stops here, before the kept call and its notification are
        // touched.
        if (!session) return;
        // A newer call replaces the kept one: so does its notification.
        withdrawNotification();
        incoming_ = session;
        auto& app = ui::Application::sharedApplication();
        // A window in sight shows the call at once, focused or not: on the desktop a window without
        // the focus is still on the screen (the phone has no such state). Minimised, it waits.
        if (app.applicationState() != ui::ApplicationState::Background) {
            // Forgotten before the page opens, so openKeptCall can't show the same call a second
            // time. The local session pointer still holds it.
            incoming_.reset();
            call::CallViewController::receiveIncomingCall(session);
            return;
        }
        // An auto-accepted call stays in incoming_, so openKeptCall can still show it. Only the
        // notification and the ring are skipped.
        if (hooks_.shouldAutoAccept && hooks_.shouldAutoAccept(sessionId)) return;
        const auto name = session->historyDisplayName();
        const std::string caller = name && !name->empty() ? *name : session->remotePartyUri();
        ui::LocalNotification n;
        // Audio calls get the caller's name too: an empty notification says nothing.
        n.alertBody = incomingNotificationBody(session->getMediaType() & call::kMediaVideo, caller);
        n.applicationIconBadgeNumber = app.applicationIconBadgeNumber() + 1;
        n.userInfo = {{"key", "icall"}, {"sid", std::to_string(sessionId)}};
        app.presentLocalNotificationNow(n);
        if (hooks_.notifyDesktop) {
            std::weak_ptr<int> alive = alive_;
            notificationId_ = hooks_.notifyDesktop(n.alertBody, [this, alive] {
                // The session isn't captured: choosing the notification opens whichever call is
                // kept at that moment, or nothing when it has been cleared.
                if (!alive.expired()) openKeptCall();
            });
        }
        // The loudspeaker is switched on before the tone starts, so the ring doesn't begin on
        // another output.
        host->setSpeakerEnabled(true);
        host->playRingTone();
        break;
    }
    case engine::INVITE_EVENT_INPROGRESS:
        if (hooks_.dismissMeetingPopUp) hooks_.dismissMeetingPopUp();
        // A call going out (a link's, a chat's) interrupts what records or plays, as one coming in does.
        ui::Application::sharedApplication().interrupt();
        break;
    case engine::INVITE_EVENT_CONNECTED:
        // No cellular network on the desktop: the call-centre watcher never reports a call.
    case engine::INVITE_EVENT_TERMINATING:
    case engine::INVITE_EVENT_TERMINATED:
        // Connected, terminating and terminated all end the waiting. The id check keeps the end of
        // some other call from silencing the kept one.
        if (incoming_ && incoming_->getId() == sessionId) clearIncoming(true);
        break;
    case engine::INVITE_EVENT_MEDIA_UPDATED: {
        // A page that is absent or hasn't loaded its view is left alone.
        auto page = call::ConferencePageViewManager::registeredPageView(sessionId);
        if (page && page->isViewLoaded()) page->changeMediaType();
        break;
    }
    default:
        break;
    }
}

void CallEventRouter::onCallEvent(const std::string& peer) {
    tsk_system_log("Real Call::%s", peer.c_str());
    auto* host = CallHost::shared();
    if (peer.empty() || !host || host->hasActiveCall()) return;
    // A missing hook counts as not registered, so no call is placed.
    if (!hooks_.isRegistered || !hooks_.isRegistered()) return;
    const std::string target = call::callTargetOfPeer(call::parseCallPeer(peer));
    if (target.empty()) return;
    call::CallViewController::makeAudioVideoCallWithRemoteParty(target);
}

void CallEventRouter::onMeetingEvent(const std::string& haveMeeting) {
    auto* host = CallHost::shared();
    if (haveMeeting == "1") {
        // The tone is held back during a call, but the list and the badge are updated either way.
        if (host && !host->hasActiveCall()) {
            host->setSpeakerEnabled(true);
            if (hooks_.playMessageTone) hooks_.playMessageTone();
        }
        refreshMeetingList();
        if (hooks_.setMeetingBadge) hooks_.setMeetingBadge("M");
        return;
    }
    // Acts only while a badge is set, so repeated events without a meeting don't reload the list
    // each time.
    if (hooks_.meetingBadge && !hooks_.meetingBadge().empty()) {
        refreshMeetingList();
        if (hooks_.setMeetingBadge) hooks_.setMeetingBadge("");
    }
}

void CallEventRouter::refreshMeetingList() {
    // The mark is set even when the list is off screen, where the immediate reload below is
    // skipped.
    if (hooks_.setMeetingListNeedsRefresh) hooks_.setMeetingListNeedsRefresh();
    if (hooks_.isMeetingListShown && hooks_.isMeetingListShown() && hooks_.reloadMeetingList)
        hooks_.reloadMeetingList();
}

bool CallEventRouter::openKeptCall() {
    if (!incoming_) return false;
    // The session moves to a local first, so the router no longer holds the call while its page
    // opens. The notification and the ring are then ended even if the call turns out to be over.
    auto session = std::move(incoming_);
    incoming_.reset();
    withdrawNotification();
    if (auto* host = CallHost::shared()) host->stopRingTone();
    // A call that ended meanwhile is not opened.
    if (session->getState() >= call::kCallTerminating) return false;
    return call::CallViewController::receiveIncomingCall(session);
}

} // namespace zavrel::screens

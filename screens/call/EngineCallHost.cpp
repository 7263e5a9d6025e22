/*
 * Connects the call screens to the engine: one class presents an engine session as an ActiveCall,
 * the other answers the screens' requests through the engine's services. Sessions that are looked
 * up, newly made or passed in go through wrap, which hands out the same wrapper for the same
 * session while that wrapper lives. Most host methods are plain forwards to a service of the
 * NgnEngine singleton and keep no state here. The exceptions add steps of their own: chat text is
 * also written to the history, the offline notice is posted from its own thread, and a phone call
 * falls back to an alert.
 */
#include "screens/call/EngineCallHost.h"

#include <map>
#include <thread>

#include "engine/media/NgnCamera.h"
#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnContact.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnPresenceService.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnSoundService.h"
#include "engine/services/NgnUriUtils.h"
#include "engine/services/NgnWebServiceUtils.h"
#include "engine/sip/NgnAVSession.h"
#include "engine/sip/NgnMessagingSession.h"
#include "kit/base/tsk_debug.h"
#include "kit/bindings/MediaSessionMgr.h"
#include "messaging/iZavrelMessageManager.h"
#include "platform/av/AudioSession.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URLRequest.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"

namespace zavrel::call {

using engine::NgnAVSession;
using engine::NgnEngine;

namespace {

// Forwards to the session it shares ownership of, so the session lives at least as long as the
// wrapper. The methods use s_ without a null check; that holds because wrap, which makes the
// wrappers, turns a null session away first.
class EngineCall : public ActiveCall {
public:
    explicit EngineCall(std::shared_ptr<NgnAVSession> s) : s_(std::move(s)) {}

    long getId() const override { return s_->getId(); }
    int getState() const override { return s_->getState(); }
    int getMediaType() const override { return s_->getMediaType(); }
    int lastResponseCode() const override { return s_->getLastResponseCode(); }
    std::string lastSipPhrase() const override { return s_->getLastSipPhrase(); }
    std::string localPartyUri() const override { return s_->getLocalPartyUri(); }
    std::string remotePartyUri() const override { return s_->getRemotePartyUri(); }
    std::optional<std::string> historyDisplayName() const override {
        auto e = s_->getHistoryEvent();
        // No value means that the session has no history event, which differs from an event whose
        // name is empty.
        if (!e) return std::nullopt;
        return e->remotePartyDisplayName();
    }
    std::optional<std::string> sessionMeetingId() const override { return s_->sessionMeetingId(); }
    std::string confId() const override { return s_->conf_id(); }
    bool isMuted() const override { return s_->isMuted(); }
    bool setMute(bool m) override { return s_->setMute(m); }
    bool isSpeakerEnabled() const override { return s_->isSpeakerEnabled(); }
    void setSpeakerEnabled(bool on) override { s_->setSpeakerEnabled(on); }
    bool acceptCall() override { return s_->acceptCall(); }
    bool hangUpCall() override { return s_->hangUpCall(); }
    bool toggleHoldResume() override { return s_->toggleHoldResume(); }
    bool sendDTMF(int d) override { return s_->sendDTMF(d); }
    bool setMediaProtocol(bool v, bool a) override { return s_->setMediaProtocol(v, a); }
    bool updateSession(int m) override { return s_->updateSession(m); }
    bool toggleCamera() override { return s_->toggleCamera(); }
    bool setOrientation(int o) override { return s_->setOrientation(o); }
    bool setRemoteVideoDisplay(std::shared_ptr<ui::VideoView> v) override {
        return s_->setRemoteVideoDisplay(v);
    }
    bool setLocalVideoDisplay(std::shared_ptr<ui::View> v) override { return s_->setLocalVideoDisplay(v); }

    // Constant, since a wrapper is not made without a session.
    bool hasSession() const override { return true; }
    bool isConnected() const override { return s_->isConnected(); }
    bool hasMediaManager() const override { return s_->getMediaSessionMgr() != nullptr; }
    bool isOutgoing() const override { return s_->isOutgoing(); }
    bool isLocalHeld() const override { return s_->isLocalHeld(); }
    bool isRemoteHeld() const override { return s_->isRemoteHeld(); }
    std::optional<std::string> remoteUserAgent() const override { return s_->remoteUserAgent(); }
    int32_t statistic(int mediaType, const char* key) const override {
        auto* mgr = s_->getMediaSessionMgr();
        // A missing media manager reads as 0, the same as a counter that stands at 0;
        // hasMediaManager tells the two apart. Below, a media type other than kStatVideo is read
        // as audio.
        if (!mgr) return 0;
        return mgr->sessionGetInt32(mediaType == kStatVideo ? twrap_media_video : twrap_media_audio, key);
    }

    // Lets wrap check that a wrapper found by id belongs to the very session it was given.
    const std::shared_ptr<NgnAVSession>& session() const { return s_; }

private:
    std::shared_ptr<NgnAVSession> s_;
};

// The pages compare calls by pointer: one wrapper per session while it lives.
std::shared_ptr<ActiveCall> wrap(std::shared_ptr<NgnAVSession> s) {
    // Weak pointers, so the map does not prolong a call: once the screens drop a wrapper, its
    // entry merely expires.
    static std::map<long, std::weak_ptr<EngineCall>> wrappers; // main thread only
    if (!s) return nullptr;
    // Read before the move below, which leaves s empty.
    const long id = s->getId();
    // An entry is reused only if its wrapper is alive and holds this same session object. When the
    // id matches but the session is another one, a new wrapper takes over the entry.
    if (auto it = wrappers.find(id); it != wrappers.end())
        if (auto w = it->second.lock(); w && w->session() == s) return w;
    auto w = std::make_shared<EngineCall>(std::move(s));
    wrappers[id] = w;
    // Expired entries are swept out whenever a wrapper is made, which keeps the map from growing
    // with each call. With 3 expired, 4 alive and 5 just added, 4 and 5 remain; the new entry
    // survives because w still holds it. Stepping on from the result of erase avoids using an
    // iterator that is no longer valid.
    for (auto it = wrappers.begin(); it != wrappers.end();)
        it = it->second.expired() ? wrappers.erase(it) : std::next(it);
    return w;
}

} // namespace

std::shared_ptr<ActiveCall> activeCallOf(std::shared_ptr<NgnAVSession> session) {
    return wrap(std::move(session));
}

// Both callbacks may be empty; they are tested before each use.
EngineCallHost::EngineCallHost(std::function<void()> showMainWindow,
                               std::function<void(bool)> inhibitScreenSaver)
    : showMainWindow_(std::move(showMainWindow)), inhibitScreenSaver_(std::move(inhibitScreenSaver)) {}

std::shared_ptr<ActiveCall> EngineCallHost::callWithId(long id) {
    // A lookup that gives no session comes back as null, through wrap.
    return wrap(NgnAVSession::getSessionWithId(id));
}

std::shared_ptr<ActiveCall> EngineCallHost::makeCall(const std::string& party, int mediaType,
                                                     bool noHistory) {
    auto stack = NgnEngine::getInstance()->getSipService()->getSipStack();
    return wrap(NgnAVSession::makeCallWithRemoteParty(party, stack, mediaType, noHistory));
}

bool EngineCallHost::hasActiveCall() {
    return NgnAVSession::hasActiveSession();
}

bool EngineCallHost::setSpeakerEnabled(bool on) {
    return NgnEngine::getInstance()->getSoundService()->setSpeakerEnabled(on);
}
bool EngineCallHost::isSpeakerEnabled() {
    return NgnEngine::getInstance()->getSoundService()->isSpeakerEnabled();
}
void EngineCallHost::setSpeakerToDefault(bool on) {
    NgnEngine::getInstance()->getSoundService()->setSpeakerToDefault(on);
}
bool EngineCallHost::hasHeadset() {
    return NgnEngine::getInstance()->getSoundService()->hasHeadset();
}
void EngineCallHost::playRingTone() {
    NgnEngine::getInstance()->getSoundService()->playRingTone();
}
void EngineCallHost::stopRingTone() {
    NgnEngine::getInstance()->getSoundService()->stopRingTone();
}
void EngineCallHost::playRingBackTone() {
    NgnEngine::getInstance()->getSoundService()->playRingBackTone();
}
void EngineCallHost::stopRingBackTone() {
    NgnEngine::getInstance()->getSoundService()->stopRingBackTone();
}
void EngineCallHost::playDtmf(int digit) {
    NgnEngine::getInstance()->getSoundService()->playDtmf(digit);
}
// Passes on just the reason of a route change and drops the string before it. Keep the returned id
// for removeAudioRouteListener: the audio session is a shared instance that can outlast a screen,
// so whatever the listener captures must stay valid until it is removed.
int EngineCallHost::addAudioRouteListener(std::function<void(int)> listener) {
    return av::AudioSession::sharedInstance().addRouteChangeListener(
        [listener = std::move(listener)](const std::string&, int reason) { listener(reason); });
}

void EngineCallHost::removeAudioRouteListener(int id) {
    av::AudioSession::sharedInstance().removeRouteChangeListener(id);
}

void EngineCallHost::enterConference() {
    NgnEngine::getInstance()->getPresenceService()->EnterConference();
}
void EngineCallHost::leaveConference() {
    NgnEngine::getInstance()->getPresenceService()->LeaveConference();
}

unsigned EngineCallHost::unseenMessageCount(const std::string& remoteUser) {
    // The two media types are joined as bits, so one number covers both messages and conference
    // invites.
    return NgnEngine::getInstance()->getHistoryService()->getUnSeenCount(
        engine::MediaType_SMS | engine::MediaType_ConferenceInvite, remoteUser);
}

// Gives the event's remote party only if the event exists, is a message or conference invite, and
// has one of the three statuses below. A chat text recorded by sendChatText has status 1 or 8 and
// so yields no value.
std::optional<std::string> EngineCallHost::unseenMessagePartyOfHistoryEvent(long long eventId) {
    auto events = NgnEngine::getInstance()->getHistoryService()->events();
    auto it = events.find(eventId);
    if (it == events.end() || !it->second) return std::nullopt;
    const auto& e = *it->second;
    const int status = e.status();
    // Tests for a shared bit, not for equality, so one of the two media types is enough.
    if (!(e.mediaType() & (engine::MediaType_SMS | engine::MediaType_ConferenceInvite))) return std::nullopt;
    // Status 64 stays in the filter with 2 and 4, as the message list counts it.
    if (status != 2 && status != 4 && status != 64) return std::nullopt;
    return e.remoteParty();
}

void EngineCallHost::setIdleTimerDisabled(bool disabled) {
    // The window asks the desktop not to blank the screen while a call is on it.
    ui::Application::sharedApplication().setIdleTimerDisabled(disabled);
    if (inhibitScreenSaver_) inhibitScreenSaver_(disabled);
}

std::string EngineCallHost::configString(const std::string& key) {
    return NgnEngine::getInstance()->getConfigurationService()->getStringWithKey(key);
}

void EngineCallHost::showMainWindow() {
    if (showMainWindow_) showMainWindow_();
}

// Sends a text and records it in the history whether or not the sending worked. The party is made
// a valid SIP URI once, and both the message and the history entry's user part come from that
// result, so they name the same peer. True means that the stack gave back a messaging session; it
// does not by itself prove delivery.
bool EngineCallHost::sendChatText(const std::string& peerUri, const std::string& text) {
    auto* engine = NgnEngine::getInstance();
    const std::string uri = engine::NgnUriUtils::makeValidSipUri(peerUri);
    auto sent = engine::NgnMessagingSession::sendTextMessageWithSipStack(
        engine->getSipService()->getSipStack(), uri, text, "text/plain");
    auto event = engine::NgnHistoryEvent::createSMSEventWithStatus(
        1, userPartOf(uri), std::vector<uint8_t>(text.begin(), text.end()), "text/plain");
    // Set before addEvent, so that the history receives the outcome: 1 with a messaging session, 8
    // without one, in place of the 1 given at creation.
    event->setStatus(sent ? 1 : 8);
    engine->getHistoryService()->addEvent(event);
    return sent != nullptr;
}

// Returns at once; done runs later through dispatchMain. The thread is detached and nothing here
// can cancel it, so done must cope with a screen that has closed in the meantime. The thread holds
// its own copies of the request and the callback, not references to this call's locals.
void EngineCallHost::postOfflineNotice(const std::string& formBody,
                                       std::function<void(std::optional<std::string>)> done) {
    foundation::URLRequest request;
    request.url = engine::NgnWebServiceUtils::endpoint();
    request.method = "POST";
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                       {"Content-Length", std::to_string(formBody.size())}};
    request.body = formBody;
    request.timeoutSeconds = 30;
    TSK_DEBUG_INFO("Data will be received from URL: %s&%s", request.url.c_str(), formBody.c_str());
    std::thread([request, done = std::move(done)] {
        auto response = foundation::sendSynchronousRequest(request);
        std::optional<std::string> reply;
        // A failed request leaves reply without a value, while a successful one with an empty body
        // gives an empty string, so done can tell them apart.
        if (response.ok()) reply = response.body;
        foundation::dispatchMain([done, reply] { done(reply); });
    }).detach();
}

void EngineCallHost::normalPhoneCall(const std::string& party) {
    // The party goes through makeValidSipUri first, so that getUserName is given a URI; with no
    // user part there is nothing to dial and the call ends silently.
    const auto user = engine::NgnUriUtils::getUserName(engine::NgnUriUtils::makeValidSipUri(party));
    if (!user || user->empty()) return;
    // Only with a tel: handler on the desktop (the phone's "have a SIM card"); without one the window
    // says so and names the number, rather than do nothing.
    auto& app = ui::Application::sharedApplication();
    // Both must succeed to return here: if a handler is reported but opening fails, the user still
    // gets the alert with the number.
    if (app.canOpenURL("tel:" + *user) && app.openURL("tel:" + *user)) return;
    TSK_DEBUG_WARN("EngineCallHost: no tel: handler on this desktop for %s", user->c_str());
    alert(ui::localized("No application on this computer makes phone calls. Call the number from a phone:") +
          " " + *user);
}

void EngineCallHost::setCameraPreview(std::shared_ptr<ui::View> view) {
    // The preview is set for the engine's camera as a whole; no session is named, so it is not
    // tied to one call.
    engine::NgnCamera::setPreview(std::move(view));
}

std::optional<std::vector<std::string>>
EngineCallHost::requestWhiteboardGroup(bool meeting, const std::string& id,
                                       const std::shared_ptr<engine::NgnRequestCancel>& cancel) {
    // The flag decides how id is read: as a meeting's id or as a conference's. The cancel object
    // is handed to the request in either case.
    return meeting ? engine::NgnWebServiceUtils::requestWhiteboardMCUGroup(id, cancel)
                   : engine::NgnWebServiceUtils::requestWhiteboardConfenceGroup(id, cancel);
}

void EngineCallHost::sendWhiteboardCommandMessage(const std::string& text, const std::string& remoteParty) {
    messaging::iZavrelMessageManager::sharedInstance().sendWhiteboardCommandMessage(text, remoteParty);
}

void EngineCallHost::alert(const std::string& message) {
    // No delegate is given, so the caller does not learn when the alert is closed.
    ui::AlertView::create(ui::localized("zavrel"), message, nullptr, ui::localized("OK"))->show();
}

int EngineCallHost::inviteParticipants(const std::vector<std::string>& ids, const std::string& meetingId) {
    using engine::NgnWebServiceUtils;
    return NgnWebServiceUtils::checkResult(NgnWebServiceUtils::inviteParticipants(ids, meetingId, 0));
}

int EngineCallHost::inviteParticipant(const std::string& id, const std::string& meetingId) {
    using engine::NgnWebServiceUtils;
    return NgnWebServiceUtils::checkResult(NgnWebServiceUtils::inviteParticipant(id, meetingId, 0));
}

int EngineCallHost::invitePSTNPhone(const std::string& phone, const std::string& meetingId) {
    using engine::NgnWebServiceUtils;
    return NgnWebServiceUtils::checkResult(NgnWebServiceUtils::invitePSTNPhone(phone, meetingId, 0));
}

int EngineCallHost::getMeetingInfo(const std::string& meetingId, foundation::Dictionary& reply) {
    using engine::NgnWebServiceUtils;
    const auto answer = NgnWebServiceUtils::getMeetingInfo(meetingId);
    // Without an answer the caller's dictionary keeps its old content, so check the returned
    // result before trusting what reply holds.
    if (answer) reply = *answer;
    return NgnWebServiceUtils::checkResult(answer);
}

std::string EngineCallHost::ownServiceId() {
    auto* engine = NgnEngine::getInstance();
    // The registration's id; before any registration, the signed-in account's.
    return engine->getSipService()->getXTARNID().value_or(engine->xtarnID());
}

void EngineCallHost::meetingEnded(const std::string& meetingId) {
    // The meetings database comes with the meeting list; until then no meeting has a row to mark.
    TSK_DEBUG_INFO("Meeting %s ended", meetingId.c_str());
}

std::string EngineCallHost::peerAvatarFile(const std::string& user) {
    // An empty user is answered without a contact lookup, with the same empty string that an
    // unknown user gets.
    if (user.empty()) return {};
    const auto contact = engine::NgnEngine::getInstance()->getContactByPhoneNumber(user);
    return contact ? contact->getLocalAvatarFile() : std::string();
}

} // namespace zavrel::call

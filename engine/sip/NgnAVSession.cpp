/*
 * Runs SIP calls from the outgoing INVITE or the incoming event to the hang-up, and ties their
 * signalling to mute, hold and camera. Static factories check the party and the stack, build the
 * session and register it; the private constructor is reached through them. From then on, changes
 * of state and media type drive the work: they hand a kept mute to new media and queue the video
 * wiring on the main thread. The wiring asks a process-wide provider for the camera and picture
 * ends and sets them up for the current network. Separate mutexes guard the provider, the mute,
 * the texts and the video ends.
 */
#include "engine/sip/NgnAVSession.h"

#include <algorithm>
#include <cctype>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnNetworkService.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnUriUtils.h"
#include "engine/sip/NgnSipMessageText.h"
#include "engine/sip/NgnSipStack.h"
#include "kit/base/tsk_debug.h"
#include "kit/bindings/ActionConfig.h"
#include "kit/bindings/CallSession.h"
#include "kit/bindings/MediaSessionMgr.h"
#include "kit/bindings/ProxyPluginMgr.h"
#include "platform/foundation/RunLoop.h"

namespace zavrel::engine {

namespace {

// Matched anywhere in a subject by makeCallWithSubject, which then turns TCP media off and sends
// no Subject header.
constexpr const char* kPushToTalkMark = "ptt_!!!";

std::mutex gPluginsMutex; // gPlugins
std::shared_ptr<NgnCallVideoPlugins> gPlugins;

// Hands out a counted copy, so a provider replaced by setVideoPlugins in the middle of a wiring
// stays alive until that wiring is done with it.
std::shared_ptr<NgnCallVideoPlugins> videoPlugins() {
    std::lock_guard lock(gPluginsMutex);
    return gPlugins;
}

// An absent text stays absent. The lambda takes unsigned char because tolower is undefined for
// negative values, which a plain char above 127 can have.
std::optional<std::string> lowerCase(std::optional<std::string> text) {
    if (text)
        std::transform(text->begin(), text->end(), text->begin(),
                       [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Falls back to "s", the compact SIP form of Subject. Only an absent header triggers the fallback;
// one that is present but empty is returned as it is.
std::optional<std::string> subjectOf(const SipMessage* message) {
    auto subject = sipHeaderValue(message, "Subject");
    return subject ? subject : sipHeaderValue(message, "s");
}

std::shared_ptr<NgnConfigurationService> configuration() {
    return NgnEngine::getInstance()->getConfigurationService();
}

// The cellular table applies on any of the mobile bits; Wi-Fi, wired and no network use the Wi-Fi one.
bool onCellular() {
    // 0x1E keeps bits 1 to 4, so a type of 0x01 gives 0 and counts as not cellular. A missing
    // network service gives false too and so selects the Wi-Fi settings.
    auto network = NgnEngine::getInstance()->getNetworkService();
    return network && (network->getNetworkType() & 0x1E) != 0;
}

struct VideoSize {
    int width, height;
};

// Turns the size setting into pixels. Only value 0 looks at the device and the bit rate; an
// unknown value gives the same 480x360 as value 2.
VideoSize videoSizeOf(int value, int kbps, int deviceType) {
    switch (value) {
    case 0: {
        // These device types get the small picture whatever the bit rate. On the others the limit
        // is exclusive: 128 kbps still gives 192x144, 129 gives 480x360.
        const bool smallDevice = (deviceType >= 1 && deviceType <= 3) ||
                                 (deviceType >= 31 && deviceType <= 33) || deviceType == 61;
        if (smallDevice) return {192, 144};
        return kbps > 128 ? VideoSize{480, 360} : VideoSize{192, 144};
    }
    case 1:
        return {192, 144};
    case 2:
        return {480, 360};
    case 3:
        return {640, 480};
    case 4:
        return {1280, 720};
    default:
        return {480, 360};
    }
}

} // namespace

// A null session means an outgoing call, for which a new call-interface session is made on the
// stack. The stack is dereferenced unchecked, so the factories must test it first. Registering and
// self-holding are left to them as well, since no shared_ptr owns the object yet.
NgnAVSession::NgnAVSession(std::shared_ptr<NgnSipStack> stack, std::unique_ptr<CallSession> session,
                           int mediaType, int state, bool noHistory)
    : NgnInviteSession(stack), mSession(std::move(session)) {
    // Named with its base class on purpose: the override here ends in scheduleWiring, whose
    // shared_from_this needs an owning shared_ptr, and there is none during construction.
    NgnInviteSession::setMediaType(mediaType);
    mSpeakerOn = (mediaType & MediaType_Video) != 0;
    if (!mSession) {
        mOutgoing = true;
        mSession = std::make_unique<CallSession>(stack->getStack());
    }
    initialize();
    // The remote party is still empty here; makeCallWithSubject fills it in for outgoing calls.
    // With noHistory the event stays null, so its users must check it.
    if (!noHistory)
        mHistoryEvent =
            NgnHistoryEvent::createAudioVideoEventWithRemoteParty("", (mediaType & MediaType_Video) != 0);
    setSigCompId(stack->getSigCompId());
    auto config = configuration();
    if (config && config->getBoolWithKey("QOS_USE_SESSION_TIMERS"))
        mSession->setSessionTimer(unsigned(config->getIntWithKey("QOS_SIP_CALLS_TIMEOUT")),
                                  config->getStringWithKey("QOS_REFRESHER").c_str());
    // applyState and not setState, because setState would queue the wiring for the in-progress and
    // incoming states and so call shared_from_this before an owner exists.
    applyState(state);
}

NgnAVSession::~NgnAVSession() {
    // Also runs for a session that was never registered, such as one that
    // createOutgoingSessionWithSipStack drops because its id is zero.
    unregisterSession(getId(), this);
}

// Affects later wirings only: a call that is already wired keeps the ends it holds until its media
// type changes and it is wired again.
void NgnAVSession::setVideoPlugins(std::shared_ptr<NgnCallVideoPlugins> plugins) {
    std::lock_guard lock(gPluginsMutex);
    gPlugins = std::move(plugins);
}

// ---- creation and the registry ------------------------------------------------------------------------

NgnAVSession::PartyText NgnAVSession::splitParty(const std::string& party,
                                                 const std::optional<std::string>& ownServiceId) {
    // With the service id "77", "+4712#room" gives the number "4712" and the subject "room#77",
    // while "4712#room#5" keeps "room#5". "4712" has no subject at all, but "4712#" has "#77".
    // Without a service id a bare "#" is appended. Only one leading "+" is removed.
    PartyText out;
    const auto hash = party.find('#');
    out.number = party.substr(0, hash);
    if (hash != std::string::npos) {
        std::string subject = party.substr(hash + 1);
        if (subject.find('#') == std::string::npos) subject += "#" + ownServiceId.value_or("");
        out.subject = subject;
    }
    if (!out.number.empty() && out.number[0] == '+') out.number.erase(0, 1);
    return out;
}

std::shared_ptr<NgnAVSession>
NgnAVSession::makeAudioVideoCallWithRemoteParty(const std::string& party,
                                                const std::shared_ptr<NgnSipStack>& stack) {
    return makeCallWithRemoteParty(party, stack, MediaType_AudioVideo);
}

std::shared_ptr<NgnAVSession>
NgnAVSession::makeAudioCallWithRemoteParty(const std::string& party,
                                           const std::shared_ptr<NgnSipStack>& stack) {
    return makeCallWithRemoteParty(party, stack, MediaType_Audio);
}

std::shared_ptr<NgnAVSession>
NgnAVSession::makeAudioCallWithRemoteParty(const std::string& party,
                                           const std::shared_ptr<NgnSipStack>& stack, bool noHistory) {
    return makeCallWithRemoteParty(party, stack, MediaType_Audio, noHistory);
}

// Goes from party text to placed call. The URI is checked before a session is built, so a bad
// party leaves neither a registered session nor a history event behind.
std::shared_ptr<NgnAVSession> NgnAVSession::makeCallWithRemoteParty(const std::string& party,
                                                                    const std::shared_ptr<NgnSipStack>& stack,
                                                                    int mediaType, bool noHistory) {
    auto sip = NgnEngine::getInstance()->getSipService();
    const PartyText text = splitParty(party, sip ? sip->getXTARNID() : std::nullopt);
    const std::string uri = NgnUriUtils::makeValidSipUri(text.number);
    // The fallback URI is tested by itself because it stands for a number that could not be used;
    // without the test the call could go out to that URI.
    if (uri == NgnUriUtils::fallbackUri() || !NgnUriUtils::isValidSipUri(uri)) return nullptr;
    auto session = createOutgoingSessionWithSipStack(stack, mediaType, noHistory);
    if (!session) return nullptr;
    if (!session->makeCallWithSubject(NgnUriUtils::makeValidSipUri(uri), text.subject)) {
        // A refused INVITE is a failed call: no dialog will end this session, so let it go here.
        session->keepAlive(false);
        return nullptr;
    }
    return session;
}

std::shared_ptr<NgnAVSession>
NgnAVSession::createOutgoingSessionWithSipStack(const std::shared_ptr<NgnSipStack>& stack, int mediaType,
                                                bool noHistory) {
    // Both pointers are needed: the constructor dereferences the stack and builds the
    // call-interface session from what getStack returns.
    if (!stack || !stack->getStack()) {
        TSK_DEBUG_ERROR("Null Sip Stack");
        return nullptr;
    }
    // Uses new because the constructor is private, which std::make_shared cannot reach.
    std::shared_ptr<NgnAVSession> session(
        new NgnAVSession(stack, nullptr, mediaType, INVITE_STATE_INPROGRESS, noHistory));
    // A zero id cannot serve as a registry key. Returning before keepAlive lets the local pointer
    // free the session.
    if (!session->getId()) return nullptr;
    // From here the session holds itself, so a caller that gives up on it must call
    // keepAlive(false), as makeCallWithRemoteParty does; dropping the pointer is not enough.
    session->keepAlive(true);
    registerSession(session);
    return session;
}

std::shared_ptr<NgnAVSession>
NgnAVSession::takeIncomingSessionWithSipStack(const std::shared_ptr<NgnSipStack>& stack,
                                              std::unique_ptr<CallSession>& taken, int mediaType,
                                              const SipMessage* message) {
    // On this return the caller's pointer is untouched and still owns the incoming session; past
    // it, ownership has moved and the caller's pointer is null.
    if (mediaType < MediaType_Audio || mediaType > MediaType_AudioVideo || !stack || !taken) return nullptr;
    std::shared_ptr<NgnAVSession> session(
        new NgnAVSession(stack, std::move(taken), mediaType, INVITE_STATE_INCOMING, false));
    if (message) {
        if (auto from = sipHeaderValue(message, "f")) session->setRemotePartyUri(*from);
        session->takeHeaders(message);
    }
    // Comes after the headers are read, so whoever finds the call through the registry already
    // sees its remote party, subject and Call-ID.
    session->keepAlive(true);
    registerSession(session);
    return session;
}

// A header that is absent leaves the earlier value in place, so an answer without a Subject does
// not wipe the one the call was placed with. A Subject that is present replaces the meeting id
// too.
void NgnAVSession::takeHeaders(const SipMessage* message) {
    if (auto subject = subjectOf(message)) setSessionSubject(subject);
    if (auto callId = sipHeaderValue(message, "call-id")) setCallId(*callId);
    if (auto conference = sipHeaderValue(message, "X-Conference")) setConf_id(conference);
    // Stored in lower case, so code that compares remoteUserAgent must use lower-case text.
    if (auto agent = sipHeaderValue(message, "User-Agent")) setRemoteUserAgent(lowerCase(agent));
}

bool NgnAVSession::modifySessionInfo(const SipMessage* message) {
    // A null message changes nothing and still counts as success.
    if (message) takeHeaders(message);
    return true;
}

std::shared_ptr<NgnAVSession>
NgnAVSession::getSessionWithPredicate(const std::function<bool(NgnAVSession&)>& predicate) {
    // Stops at the first match in the registry's order. The returned pointer shares ownership, so
    // the session outlives its removal from the registry while the caller holds it.
    for (auto& session : getAllSessions())
        if (predicate(*session)) return session;
    return nullptr;
}

bool NgnAVSession::hasActiveSession() {
    return getSessionWithPredicate([](NgnAVSession& s) { return s.isActive(); }) != nullptr;
}

std::shared_ptr<NgnAVSession> NgnAVSession::getFirstActiveCallAndNot(long id) {
    return getSessionWithPredicate([id](NgnAVSession& s) {
        return s.getId() != id && s.isActive() && !s.isLocalHeld() && !s.isRemoteHeld();
    });
}

// With three active calls, one of them held by either side, the result is 3 when countHeld is true
// and 2 when it is false.
int NgnAVSession::getNumberOfActiveCalls(bool countHeld) {
    int n = 0;
    for (auto& s : getAllSessions())
        if (s->isActive() && (countHeld || (!s->isLocalHeld() && !s->isRemoteHeld()))) ++n;
    return n;
}

// Asks every registered call to end, whether active or not. The result is true whatever the single
// hang-ups return.
bool NgnAVSession::hangupAll() {
    for (auto& s : getAllSessions())
        s->hangUpCall();
    return true;
}

// Drops the caller's pointer only. The call is not hung up, and the session lives on while it
// holds itself or has another holder.
void NgnAVSession::releaseSession(std::shared_ptr<NgnAVSession>* session) {
    if (session) session->reset();
}

// ---- signalling -----------------------------------------------------------------------------------------

bool NgnAVSession::makeCall(const std::string& uri) {
    return makeCallWithSubject(uri, std::nullopt);
}

// Records the target, history party and subject first, then sets the transport, then sends the
// INVITE. A missing configuration means no TCP for either medium.
bool NgnAVSession::makeCallWithSubject(const std::string& uri, const std::optional<std::string>& subject) {
    if (!mSession) {
        TSK_DEBUG_ERROR("Null embedded session");
        return false;
    }
    auto config = configuration();
    bool videoTcp = config && config->getBoolWithKey("MEDIA_VIDEO_TRANSPORT_TCP_2");
    bool audioTcp = config && config->getBoolWithKey("MEDIA_AUDIO_TRANSPORT_TCP_2");
    mOutgoing = true;
    setToUri(uri);
    if (mHistoryEvent) mHistoryEvent->setRemotePartyWithValidUri(uri);
    setSessionSubject(subject);
    ActionConfig action;
    if (subject && !subject->empty()) {
        // The subject of a push-to-talk call stays on the session, where sessionSubject returns
        // it, but the peer does not get it as a header.
        if (subject->find(kPushToTalkMark) != std::string::npos) {
            videoTcp = audioTcp = false; // push-to-talk always goes direct
        } else {
            action.addHeader("Subject", subject->c_str());
        }
    }
    // The transport choice is this call's only, so the next call does not inherit it.
    mSession->setMediaTcp(videoTcp, audioTcp);
    const bool sent = (getMediaType() & MediaType_Video) ? mSession->callAudioVideo(uri.c_str(), &action)
                                                         : mSession->callAudio(uri.c_str(), &action);
    // Placing the call may have created the media, so a mute chosen beforehand has to reach them
    // now. After a failed send the flag simply stays kept.
    if (sent) applyKeptMute();
    return sent;
}

// Offers video alone. Unlike makeCallWithSubject it leaves the subject, the history event and the
// media transport as they were.
bool NgnAVSession::makeVideoSharingCall(const std::string& uri) {
    if (!mSession) {
        TSK_DEBUG_ERROR("Null embedded session");
        return false;
    }
    mOutgoing = true;
    setToUri(uri);
    const bool sent = mSession->callVideo(uri.c_str());
    if (sent) applyKeptMute();
    return sent;
}

bool NgnAVSession::acceptCall(const ActionConfig* config) {
    if (!mSession) {
        TSK_DEBUG_ERROR("Null embedded session");
        return false;
    }
    const bool accepted = mSession->accept(config);
    if (accepted) applyKeptMute();
    return accepted;
}

bool NgnAVSession::hangUpCall(const ActionConfig* config) {
    if (!mSession) {
        TSK_DEBUG_ERROR("Null embedded session");
        return false;
    }
    // An outgoing call that is not answered yet is cancelled: refusing is for calls we receive.
    return isConnected() || isOutgoing() ? mSession->hangup(config) : mSession->reject(config);
}

bool NgnAVSession::holdCall(const ActionConfig* config) {
    if (!mSession) {
        TSK_DEBUG_ERROR("Null embedded session");
        return false;
    }
    // Goes through the override below, so the camera pauses at once and does not wait for the peer
    // to confirm the hold.
    setLocalHold(true);
    return mSession->hold(config);
}

bool NgnAVSession::resumeCall(const ActionConfig* config) {
    if (!mSession) {
        TSK_DEBUG_ERROR("Null embedded session");
        return false;
    }
    return mSession->resume(config);
}

bool NgnAVSession::toggleHoldResume(const ActionConfig* config) {
    // The flag is set when the hold is requested but cleared only once the peer confirms the
    // resume, so a second toggle in between sends another resume, not a hold.
    return isLocalHeld() ? resumeCall(config) : holdCall(config);
}

bool NgnAVSession::updateSession(int mediaType) {
    if (!mSession) {
        TSK_DEBUG_ERROR("Null embedded session");
        return false;
    }
    // The re-INVITE goes to the peer: the To of a call we placed, the From of one we took.
    const std::string to = getRemotePartyUri();
    // The argument decides only what is offered; the session's own media type is not changed here
    // but through setMediaType. Without the video bit the offer is audio.
    const bool sent = (mediaType & MediaType_Video) ? mSession->callAudioVideo(to.c_str())
                                                    : mSession->callAudio(to.c_str());
    if (sent) applyKeptMute(); // the offer may bring audio the call did not have
    return sent;
}

bool NgnAVSession::setMediaProtocol(bool videoTcp, bool audioTcp) {
    if (!mSession) {
        TSK_DEBUG_ERROR("Null embedded session");
        return false;
    }
    return mSession->setMediaProtocol(videoTcp, audioTcp);
}

bool NgnAVSession::sendDTMF(int digit) {
    if (!mSession) {
        TSK_DEBUG_ERROR("Null embedded session");
        return false;
    }
    return mSession->sendDTMF(digit);
}

// ---- media parameters -----------------------------------------------------------------------------------

bool NgnAVSession::setProducerInt(const char* key, int value, int mediaType) {
    // The producer side is what this end sends, the consumer side below is what it plays or shows.
    // False covers both a call without a media manager and a refused parameter.
    MediaSessionMgr* mgr = getMediaSessionMgr();
    return mgr && mgr->producerSetInt32(mediaType, key, value);
}

bool NgnAVSession::setConsumerInt(const char* key, int value, int mediaType) {
    MediaSessionMgr* mgr = getMediaSessionMgr();
    return mgr && mgr->consumerSetInt32(mediaType, key, value);
}

// Reaches the media without touching mMuted. If the flag is true and this is called with false,
// the microphone opens, but the next applyKeptMute shuts it again.
bool NgnAVSession::justSetKernalMute(bool mute) {
    if (setProducerInt("mute", mute ? 1 : 0, twrap_media_audio)) return true;
    TSK_DEBUG_ERROR("Failed to mute/unmute the session");
    return false;
}

// The flag is stored before the media are looked for, and the lock is held throughout, so an
// applyKeptMute running at the same time waits and then sees the new value. For example,
// setMute(true) on a ringing call without media returns true, and acceptCall later shuts the
// microphone. If existing media refuse, the old flag is put back and the result is false.
bool NgnAVSession::setMute(bool mute) {
    std::lock_guard lock(mMuteMutex);
    const bool before = mMuted.exchange(mute);
    // No media yet, or none any more (a push-to-talk room that refused the call before the screen shut
    // its microphone): there is no sound to shut. The mute is kept for the media's start.
    if (!getMediaSessionMgr()) {
        TSK_DEBUG_INFO("The call has no media now: its mute (%d) is kept for their start", mute ? 1 : 0);
        return true;
    }
    if (justSetKernalMute(mute)) return true;
    mMuted = before;
    return false;
}

// Sends nothing when the call is not muted, and repeating it only sends the same value again. It
// takes mMuteMutex, which is not recursive, so it must not be called from code that holds that
// lock.
void NgnAVSession::applyKeptMute() {
    std::lock_guard lock(mMuteMutex);
    if (mMuted && getMediaSessionMgr()) justSetKernalMute(true);
}

bool NgnAVSession::justSetKernalAudioPaused(bool paused) {
    if (setConsumerInt("mute", paused ? 1 : 0, twrap_media_audio)) return true;
    TSK_DEBUG_ERROR("Failed to pause/resume the session");
    return false;
}

// Unlike a mute, a pause is not kept for later: without media this returns false and the flag
// stays as it was.
bool NgnAVSession::setAudioPaused(bool paused) {
    if (!justSetKernalAudioPaused(paused)) return false;
    mAudioPaused = paused;
    return true;
}

bool NgnAVSession::isSecure() {
    MediaSessionMgr* mgr = getMediaSessionMgr();
    if (!mgr) return false;
    MediaSessionMgr* m = mgr;
    return m->sessionGetInt32(twrap_media_audio, "srtp-enabled") != 0 &&
           m->sessionGetInt32(twrap_media_video, "srtp-enabled") != 0;
}

// Works on the producer, so it changes the picture the peer receives; setFlipDecodedVideo does the
// same for the picture shown here.
bool NgnAVSession::setFlipEncodedVideo(bool flip) {
    if (!getMediaSessionMgr()) {
        TSK_DEBUG_ERROR("Failed to find session manager");
        return false;
    }
    return setProducerInt("flip", flip ? 1 : 0, twrap_media_video);
}

bool NgnAVSession::setFlipDecodedVideo(bool flip) {
    if (!getMediaSessionMgr()) {
        TSK_DEBUG_ERROR("Failed to find session manager");
        return false;
    }
    return setConsumerInt("flip", flip ? 1 : 0, twrap_media_video);
}

// ---- video ----------------------------------------------------------------------------------------------

std::shared_ptr<NgnCallVideoProducer> NgnAVSession::getVideoProducer() const {
    // Returns a counted copy, so callers use the producer without holding mVideoMutex, and it
    // stays alive even if a new wiring replaces it meanwhile.
    std::lock_guard lock(mVideoMutex);
    return mVideoProducer;
}

std::shared_ptr<NgnCallVideoConsumer> NgnAVSession::getVideoConsumer() const {
    std::lock_guard lock(mVideoMutex);
    return mVideoConsumer;
}

bool NgnAVSession::isVideoWired() const {
    std::lock_guard lock(mVideoMutex);
    return mConsumersAndProducersInitialzed;
}

bool NgnAVSession::setOrientation(int orientation) {
    // Translates the device orientation to the consumer's numbering, where the two landscapes are
    // swapped: 3 reads index 2 and gives 3, while 4 reads index 3 and gives 2. Values outside 1 to
    // 4 skip the consumer but still go to the producer, which alone decides the result.
    static const int kConsumerOrientation[] = {0, 1, 3, 2};
    if (auto consumer = getVideoConsumer(); consumer && orientation >= 1 && orientation <= 4)
        consumer->setOrientation(kConsumerOrientation[orientation - 1]);
    auto producer = getVideoProducer();
    if (!producer) return false;
    producer->setOrientation(orientation);
    return true;
}

bool NgnAVSession::setRemoteVideoDisplay(std::shared_ptr<ui::VideoView> view) const {
    // The view is not remembered when there is no consumer yet, so after false the caller has to
    // set it again once the video is wired.
    auto consumer = getVideoConsumer();
    if (!consumer) return false;
    consumer->setDisplay(std::move(view));
    return true;
}

bool NgnAVSession::setLocalVideoDisplay(std::shared_ptr<ui::View> view) const {
    auto producer = getVideoProducer();
    if (!producer) return false;
    producer->setPreview(std::move(view));
    return true;
}

bool NgnAVSession::toggleCamera() {
    auto producer = getVideoProducer();
    return producer && producer->toggleCamera();
}

bool NgnAVSession::setVideoBandwidth(int kbps) {
    // The rate goes both to the application's producer and to the media session; the result speaks
    // for the media session only.
    if (auto producer = getVideoProducer()) producer->setBitrate(kbps);
    if (setProducerInt("bps", kbps, twrap_media_video)) return true;
    TSK_DEBUG_ERROR("Failed to setVideoBandwidth the session");
    return false;
}

bool NgnAVSession::setVideoSize(int width, int height) {
    auto producer = getVideoProducer();
    return producer && producer->setVideoSize(width, height);
}

// Keeps camera and flag together: a hold pauses the pictures, and clearing the hold lets them run
// again.
void NgnAVSession::setLocalHold(bool held) {
    if (auto producer = getVideoProducer()) producer->setPaused(held);
    NgnInviteSession::setLocalHold(held);
}

bool NgnAVSession::initializeConsumersAndProducers() {
    // True here means there is nothing to do, either because the current media type is already
    // wired or because the call has no video. When the manager is missing below, the flag stays
    // false, so a later change of state or media type tries again.
    if (isVideoWired() || !(getMediaType() & MediaType_Video)) return true;
    MediaSessionMgr* mgr = getMediaSessionMgr();
    if (!mgr) {
        TSK_DEBUG_ERROR("Cannot find media session manager");
        return false;
    }
    MediaSessionMgr* m = mgr;
    // The video was taken away meanwhile (turned into an audio call right after Accept): nothing to
    // wire until a new offer brings video back, which wires it then.
    if (!m->hasSession(twrap_media_video)) return true;
    auto plugins = videoPlugins();
    std::shared_ptr<NgnCallVideoConsumer> consumer;
    std::shared_ptr<NgnCallVideoProducer> producer;
    if (const ProxyPlugin* plugin = m->findProxyPlugin(twrap_media_video, true); plugin && plugins)
        consumer = plugins->consumerWithId(plugin->getId());
    // A missing end is logged but does not stop the wiring; the settings then go only to what
    // exists.
    if (!consumer) TSK_DEBUG_ERROR("Failed to find video consumer");
    if (const ProxyPlugin* plugin = m->findProxyPlugin(twrap_media_video, false); plugin && plugins)
        producer = plugins->producerWithId(plugin->getId());
    if (!producer) TSK_DEBUG_ERROR("Failed to find video producer");
    {
        // Locked just for the assignment. The setters called below lock mVideoMutex again through
        // getVideoProducer, and it is not recursive, so holding it across them would deadlock.
        std::lock_guard lock(mVideoMutex);
        mVideoConsumer = consumer;
        mVideoProducer = producer;
    }

    auto config = configuration();
    const bool cellular = onCellular();
    int kbps =
        config ? config->getIntWithKey(cellular ? "3G_MEDIA_VIDEO_BANDWIDTH" : "WLAN_MEDIA_VIDEO_BANDWIDTH")
               : 0;
    // Zero, from the setting or from a missing configuration, selects a default for the network.
    if (kbps == 0) kbps = cellular ? 64 : 192;
    const int encoder = config ? config->getIntWithKey("MEDIA_VIDEO_HARDWARE_ENCODER") : 0;
    if (producer) producer->setUseHardwareEncoder(encoder != 0);
    setVideoBandwidth(kbps);
    // Encoder setting 2 selects Main, 3 selects High and any other non-zero value Baseline. With 0
    // the producer's profile is left alone.
    if (encoder != 0 && producer) producer->setProfile(encoder == 2 ? 77 : encoder == 3 ? 100 : 66);
    const int sizeValue =
        config ? config->getIntWithKey(cellular ? "3G_MEDIA_VIDEO_SIZE" : "WLAN_MEDIA_VIDEO_SIZE") : 0;
    // Uses the rate chosen above. With nothing configured, Wi-Fi has 192 kbps and gets 480x360, or
    // 192x144 on a small device, while cellular has 64 kbps and gets 192x144.
    const VideoSize size = videoSizeOf(sizeValue, kbps, NgnEngine::getInstance()->deviceType());
    setVideoSize(size.width, size.height);

    std::lock_guard lock(mVideoMutex);
    // Set last, so the flag goes up only after the ends have been given their settings.
    mConsumersAndProducersInitialzed = true;
    return true;
}

void NgnAVSession::scheduleWiring() {
    // The dispatch runs on the SIP thread, but the wiring may restart the camera, which the screens also
    // drive: it runs on the main thread, after the state change that asked for it.
    std::weak_ptr<NgnAVSession> weak = std::static_pointer_cast<NgnAVSession>(shared_from_this());
    // The task holds a weak pointer, so a waiting wiring does not prolong the life of a finished
    // call; if the session is gone it does nothing. The lock inside keeps the session alive while
    // the wiring runs.
    foundation::dispatchMain([weak] {
        if (auto session = weak.lock()) session->initializeConsumersAndProducers();
    });
}

void NgnAVSession::setState(int state) {
    // A repeated report of the same state must not queue another wiring or send the mute again.
    if (getState() == state) return;
    applyState(state);
    // Early media bring sound before the call is answered, so a kept mute has to be applied in
    // that state too and not only once in call.
    if (state == INVITE_STATE_EARLY_MEDIA || state == INVITE_STATE_INCALL) applyKeptMute();
    // The earlier states may come before there are media to wire; the attempt then ends without
    // setting the flag, and the in-call state makes another.
    if (state == INVITE_STATE_INCALL || state == INVITE_STATE_INPROGRESS || state == INVITE_STATE_INCOMING)
        scheduleWiring();
}

void NgnAVSession::setMediaType(int mediaType) {
    {
        std::lock_guard lock(mVideoMutex);
        // Only a real change of type asks for a new wiring; an offer with the same type keeps the
        // current ends and settings. The comparison must come before the base class stores the new
        // type.
        if (mediaType != getMediaType()) mConsumersAndProducersInitialzed = false;
    }
    NgnInviteSession::setMediaType(mediaType);
    applyKeptMute(); // the new offer may have made a new audio session
    scheduleWiring();
}

// ---- texts ----------------------------------------------------------------------------------------------

std::optional<std::string> NgnAVSession::sessionSubject() const {
    std::lock_guard lock(mInfoMutex);
    return mSubject;
}

void NgnAVSession::setSessionSubject(const std::optional<std::string>& subject) {
    std::lock_guard lock(mInfoMutex);
    mSubject = subject;
    // Without a "#", find gives npos and the whole subject becomes the meeting id; "room#77" gives
    // "room". An absent subject clears both. Any value from setSessionMeetingId is overwritten
    // here.
    mMeetingId = subject ? std::optional<std::string>(subject->substr(0, subject->find('#'))) : std::nullopt;
}

std::optional<std::string> NgnAVSession::sessionMeetingId() const {
    std::lock_guard lock(mInfoMutex);
    return mMeetingId;
}

void NgnAVSession::setSessionMeetingId(const std::optional<std::string>& meetingId) {
    std::lock_guard lock(mInfoMutex);
    mMeetingId = meetingId;
}

std::string NgnAVSession::conf_id() const {
    {
        // The inner scope frees the lock before getCallId is called. An empty conference id counts
        // as missing.
        std::lock_guard lock(mInfoMutex);
        if (mConfId && !mConfId->empty()) return *mConfId;
    }
    return getCallId();
}

void NgnAVSession::setConf_id(const std::optional<std::string>& confId) {
    std::lock_guard lock(mInfoMutex);
    mConfId = confId;
}

std::optional<std::string> NgnAVSession::remoteUserAgent() const {
    std::lock_guard lock(mInfoMutex);
    return mUserAgent;
}

void NgnAVSession::setRemoteUserAgent(const std::optional<std::string>& userAgent) {
    std::lock_guard lock(mInfoMutex);
    mUserAgent = userAgent;
}

// The session keeps ownership: the pointer, like the one from getInviteSession, is valid only
// while this object lives and must not be deleted.
SipSession* NgnAVSession::getSession() const {
    return mSession.get();
}

InviteSession* NgnAVSession::getInviteSession() const {
    return mSession.get();
}

} // namespace zavrel::engine

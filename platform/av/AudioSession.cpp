/*
 * Keeps the audio state of the process behind one mutex and reports route changes and
 * interruptions to registered listeners. A setter that can alter the route notes the route name
 * before its change and hands it to notifyRoute, which works out the new name and calls the
 * listeners only when the two differ. Listeners are copied under the lock and called after its
 * release, so a listener can query or change the session without deadlock.
 */
#include "platform/av/AudioSession.h"

#include <algorithm>

#include "kit/base/tsk_debug.h"

namespace zavrel::av {

AudioSession& AudioSession::sharedInstance() {
    static AudioSession session;
    return session;
}

void AudioSession::setActive(bool active) {
    std::lock_guard<std::mutex> guard(mutex_);
    active_ = active;
}

bool AudioSession::isActive() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return active_;
}

void AudioSession::setCategory(AudioSessionCategory category) {
    std::lock_guard<std::mutex> guard(mutex_);
    category_ = category;
    // Media playback ends voice chat, while PlayAndRecord leaves the flag as it was; setVoiceChat
    // therefore has to come after a switch to playback to have effect.
    if (category == AudioSessionCategory::MediaPlayback) voiceChat_ = false;
}

AudioSessionCategory AudioSession::category() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return category_;
}

void AudioSession::setVoiceChat() {
    std::lock_guard<std::mutex> guard(mutex_);
    voiceChat_ = true;
}

bool AudioSession::isVoiceChat() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return voiceChat_;
}

void AudioSession::setPreferredIOBufferDuration(double seconds) {
    std::lock_guard<std::mutex> guard(mutex_);
    // The client pace may be longer than the device buffer but not shorter: 0.02 gives 0.01 and
    // 0.02, 0.001 gives 0.0025 for both, 0.5 gives 0.01 and 0.1.
    ioBufferDuration_ = std::clamp(seconds, 0.0025, 0.01);
    preferredIOBufferDuration_ = std::clamp(seconds, ioBufferDuration_, 0.1);
}

double AudioSession::preferredIOBufferDuration() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return preferredIOBufferDuration_;
}

double AudioSession::ioBufferDuration() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return ioBufferDuration_;
}

void AudioSession::setSpeakerOverride(bool speaker) {
    std::string before;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (speakerOverride_ == speaker) return;
        // Read under the same lock as the change, so no other thread's change slips in between the
        // old name and the new flag.
        before = routeLocked();
        speakerOverride_ = speaker;
    }
    notifyRoute(before, AudioRouteChangeReasonOverride);
}

bool AudioSession::speakerOverride() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return speakerOverride_;
}

std::string AudioSession::currentRoute() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return routeLocked();
}

// The caller holds mutex_, which is not recursive. The forced loudspeaker wins; the default
// loudspeaker replaces only ReceiverAndMicrophone, so a headset route passes through.
std::string AudioSession::routeLocked() const {
    if (speakerOverride_) return "Speaker";
    if (defaultToSpeaker_ && deviceRoute_ == "ReceiverAndMicrophone") return "SpeakerAndMicrophone";
    return deviceRoute_;
}

void AudioSession::setDefaultToSpeaker(bool on) {
    std::string before;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (defaultToSpeaker_ == on) return;
        before = routeLocked();
        defaultToSpeaker_ = on;
    }
    notifyRoute(before, AudioRouteChangeReasonOverride);
}

bool AudioSession::defaultToSpeaker() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return defaultToSpeaker_;
}

void AudioSession::setDeviceRoute(const std::string& route, int reason) {
    std::string before;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (deviceRoute_ == route) return;
        before = routeLocked();
        deviceRoute_ = route;
    }
    notifyRoute(before, reason);
}

void AudioSession::notifyRoute(const std::string& before, int reason) {
    std::vector<Entry<RouteListener>> listeners;
    std::string now;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        now = routeLocked();
        listeners = routeListeners_;
    }
    // A changed field need not change the name: while the loudspeaker is forced, a new device
    // route still reads Speaker and no listener is called.
    if (now == before) return;
    TSK_DEBUG_INFO("Audio route: %s -> %s (reason %d)", before.c_str(), now.c_str(), reason);
    for (const auto& entry : listeners)
        entry.listener(now, reason);
}

int AudioSession::addRouteChangeListener(RouteListener listener) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Both listener lists draw ids from one counter, so an id passed to the other kind's remove
    // function matches nothing.
    routeListeners_.push_back({nextId_, std::move(listener)});
    return nextId_++;
}

void AudioSession::removeRouteChangeListener(int id) {
    std::lock_guard<std::mutex> guard(mutex_);
    // A notification already under way works on its own copy of the list and can still call this
    // listener after the return.
    std::erase_if(routeListeners_, [id](const auto& e) { return e.id == id; });
}

int AudioSession::addInterruptionListener(InterruptionListener listener) {
    std::lock_guard<std::mutex> guard(mutex_);
    interruptionListeners_.push_back({nextId_, std::move(listener)});
    return nextId_++;
}

void AudioSession::removeInterruptionListener(int id) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::erase_if(interruptionListeners_, [id](const auto& e) { return e.id == id; });
}

void AudioSession::beginInterruption() {
    std::vector<Entry<InterruptionListener>> listeners;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Interruptions are a flag, not a count: a second begin is ignored, and one end closes
        // them both.
        if (interrupted_) return;
        interrupted_ = true;
        listeners = interruptionListeners_;
    }
    TSK_DEBUG_INFO("Audio session interrupted");
    for (const auto& entry : listeners)
        entry.listener(true);
}

void AudioSession::endInterruption() {
    std::vector<Entry<InterruptionListener>> listeners;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!interrupted_) return;
        interrupted_ = false;
        listeners = interruptionListeners_;
    }
    TSK_DEBUG_INFO("Audio session interruption ended");
    for (const auto& entry : listeners)
        entry.listener(false);
}

bool AudioSession::isInterrupted() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return interrupted_;
}

// Registered listeners and the id counter stay as they are, and no listener hears of the change.
void AudioSession::reset() {
    std::lock_guard<std::mutex> guard(mutex_);
    active_ = false;
    category_ = AudioSessionCategory::MediaPlayback;
    voiceChat_ = false;
    ioBufferDuration_ = 0.01;
    preferredIOBufferDuration_ = 0.01;
    speakerOverride_ = false;
    defaultToSpeaker_ = false;
    deviceRoute_ = "ReceiverAndMicrophone";
    interrupted_ = false;
}

} // namespace zavrel::av

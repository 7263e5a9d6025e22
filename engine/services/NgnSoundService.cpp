/*
 * Plays the engine's tones and keeps track of the loudspeaker and headset state. Looping tones use
 * one lazily created player each, while key, message and vibration sounds go through the system
 * sound calls. The constructor reads the current route and then listens for changes, which
 * notifyAudioRoute either accepts or answers by restoring the chosen loudspeaker state. Whether a
 * call is active comes from a process-wide probe shared by the services.
 */
#include "engine/services/NgnSoundService.h"

#include <strings.h>

#include <atomic>
#include <mutex>

#include "kit/base/tsk_debug.h"
#include "platform/av/AudioPlayer.h"
#include "platform/av/AudioSession.h"
#include "platform/av/SystemSound.h"
#include "platform/foundation/FileLocations.h"

namespace zavrel::engine {
namespace {

constexpr const char* kSoundServiceTag = "NgnSoundService///: ";

std::mutex g_probe_mutex; // guards g_active_call_probe
std::function<bool()> g_active_call_probe;

// The probe runs with the mutex held, so it must not call setActiveCallProbe itself, which would
// deadlock. In return, once setActiveCallProbe has returned, the previous probe is no longer
// running. Without a probe no call counts as active.
bool hasActiveCall() {
    std::lock_guard<std::mutex> guard(g_probe_mutex);
    return g_active_call_probe && g_active_call_probe();
}

// Set while a service puts its loudspeaker state back: the route change that this causes is its own
// and is not answered again (two services with different states would otherwise answer each other).
thread_local int t_reapplying = 0;

// Compares whole names without regard to case, so a route that merely contains "Speaker" does not
// match.
bool isSpeakerRoute(const std::string& route) {
    return strcasecmp(route.c_str(), "SpeakerAndMicrophone") == 0 ||
           strcasecmp(route.c_str(), "Speaker") == 0;
}

// A missing route counts as a headset, as the phone reports none while one is being plugged.
bool isHeadsetRoute(const std::string& route) {
    return route.empty() || route.find("Headset") != std::string::npos ||
           route.find("Headphone") != std::string::npos;
}

} // namespace

NgnSoundService::NgnSoundService() {
    av::AudioSession& session = av::AudioSession::sharedInstance();
    const std::string route = session.currentRoute();
    // Both states are set before the listener is added, because notifyAudioRoute compares each
    // change with them.
    mSpeakerOn = isSpeakerRoute(route);
    mHasHeadset = isHeadsetRoute(route);
    mRouteListener = session.addRouteChangeListener(
        [this](const std::string& changed, int reason) { notifyAudioRoute(changed, reason); });
}

NgnSoundService::~NgnSoundService() {
    // The listener captures this, so it has to be removed before the object goes away.
    av::AudioSession::sharedInstance().removeRouteChangeListener(mRouteListener);
    av::disposeSystemSounds();
}

std::unique_ptr<av::AudioPlayer> NgnSoundService::initPlayerWithPath(const std::string& name) {
    const std::string path = foundation::resourcesDirectory() + "/sounds/" + name;
    std::string error;
    auto player = av::AudioPlayer::create(path, &error);
    if (!player) tsk_system_warn("Failed to create audio player(%s): %s", name.c_str(), error.c_str());
    return player;
}

void NgnSoundService::setActiveCallProbe(std::function<bool()> probe) {
    std::lock_guard<std::mutex> guard(g_probe_mutex);
    g_active_call_probe = std::move(probe);
}

bool NgnSoundService::start() {
    tsk_system_log("%sStart()\n", kSoundServiceTag);
    return true;
}

bool NgnSoundService::stop() {
    tsk_system_log("%sStop()\n", kSoundServiceTag);
    return true;
}

bool NgnSoundService::setSpeakerEnabled(bool on) {
    av::AudioSession& session = av::AudioSession::sharedInstance();
    session.setCategory(av::AudioSessionCategory::PlayAndRecord);
    session.setVoiceChat();
    // Preferring a Bluetooth hands-free input has no counterpart here: the system's sound server picks
    // the input.
    static std::once_flag bluetooth_logged;
    std::call_once(bluetooth_logged, [] {
        TSK_DEBUG_INFO("No Bluetooth input preference on this machine; the sound server chooses");
    });
    // mSpeakerOn records the wanted state, which notifyAudioRoute restores when the route changes
    // outside a call.
    session.setSpeakerOverride(on);
    mSpeakerOn = on;
    return true;
}

// False means that the loudspeaker was already on and nothing was changed, so a caller can tell
// whether this call switched it.
bool NgnSoundService::setKeytoneToSpeaker() {
    if (mSpeakerOn) return false;
    return setSpeakerEnabled(true);
}

bool NgnSoundService::setSpeakerToDefault(bool on) {
    av::AudioSession::sharedInstance().setDefaultToSpeaker(on);
    return true;
}

// The player is created on first use and kept in the caller's field; after a failed creation the
// field stays null and the next call tries again. A tone that is already playing is stopped and
// rewound, so it starts from the beginning.
bool NgnSoundService::playLooping(std::unique_ptr<av::AudioPlayer>& player, const char* file) {
    if (!player && !(player = initPlayerWithPath(file))) return false;
    player->setNumberOfLoops(-1);
    if (player->isPlaying()) player->stop();
    player->setCurrentTime(0);
    return player->play();
}

// Keeps the player for the next use, and returns true also when nothing was playing.
bool NgnSoundService::stopPlayer(std::unique_ptr<av::AudioPlayer>& player) {
    if (player && player->isPlaying()) player->stop();
    return true;
}

bool NgnSoundService::playRingTone() {
    vibrate();
    return playLooping(playerRingTone_, "ringtone.mp3");
}

bool NgnSoundService::stopRingTone() {
    return stopPlayer(playerRingTone_);
}

bool NgnSoundService::playRingBackTone() {
    return playLooping(playerRingBackTone_, "ringbacktone.wav");
}

bool NgnSoundService::stopRingBackTone() {
    return stopPlayer(playerRingBackTone_);
}

bool NgnSoundService::playMeetingNotifyTone() {
    vibrate();
    // Uses the same sound file as the ring tone but its own player, so stopping one does not stop
    // the other.
    return playLooping(playerMeetingNotifyTone_, "ringtone.mp3");
}

bool NgnSoundService::stopMeetingNotifyTone() {
    return stopPlayer(playerMeetingNotifyTone_);
}

bool NgnSoundService::playDtmf(int digit) {
    // The digit is an offset from the first key tone: 0 plays that one, 5 the fifth after it.
    av::playSystemSound(av::kSystemSoundFirstKeyTone + (uint32_t)digit, foundation::resourcesDirectory());
    return true;
}

bool NgnSoundService::playMessageTone() {
    av::playSystemSound(av::kSystemSoundMessage, foundation::resourcesDirectory());
    return true;
}

bool NgnSoundService::vibrate() {
    av::playSystemSound(av::kSystemSoundVibrate, foundation::resourcesDirectory());
    return true;
}

bool NgnSoundService::playKeepAwakeSoundLooping(bool loop) {
    if (!playerKeepAwake_ && !(playerKeepAwake_ = initPlayerWithPath("keepawake.wav"))) return false;
    playerKeepAwake_->setNumberOfLoops(loop ? -1 : 1);
    return playerKeepAwake_->play();
}

bool NgnSoundService::stopKeepAwakeSound() {
    return stopPlayer(playerKeepAwake_);
}

// Takes the present route as the whole answer, unlike notifyAudioRoute, which also weighs the
// earlier state and the reason.
bool NgnSoundService::checkHeadset() {
    mHasHeadset = isHeadsetRoute(av::AudioSession::sharedInstance().currentRoute());
    return mHasHeadset.load();
}

void NgnSoundService::notifyAudioRoute(const std::string& route, int reason) {
    const bool newSpeaker = isSpeakerRoute(route);
    const bool headset = isHeadsetRoute(route);
    tsk_system_log("Speaker Change To: %s", route.c_str());
    // During a call the new route is accepted as the user's state. Otherwise the stored one is put
    // back: with mSpeakerOn true and a change to "Headphone", the loudspeaker is switched on
    // again. The counter stops a route change reported within that call from being answered in
    // turn.
    if (newSpeaker != mSpeakerOn) {
        if (hasActiveCall()) {
            mSpeakerOn = newSpeaker;
        } else if (!t_reapplying) {
            ++t_reapplying;
            setSpeakerEnabled(mSpeakerOn.load());
            --t_reapplying;
        }
    }
    // A known headset is forgotten only when its device became unavailable. A change to "Speaker"
    // for another reason keeps mHasHeadset true, since the headset may still be plugged in.
    if (headset || !mHasHeadset) {
        mHasHeadset = headset;
    } else if (reason == av::AudioRouteChangeReasonOldDeviceUnavailable) {
        mHasHeadset = false;
    }
}

} // namespace zavrel::engine

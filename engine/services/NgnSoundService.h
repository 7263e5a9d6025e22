// The application's tones (ring, ring-back, meeting notification, keep-awake loop, key and message
// tones), the loudspeaker switch, and the headset state that follows the audio route. Tones play
// from resources/sounds through the same sound devices as calls. Meant for the main thread; the
// route listener runs on the thread that changed the route.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "engine/services/NgnBaseService.h"

namespace zavrel::av {
class AudioPlayer;
}

namespace zavrel::engine {

class NgnSoundService : public NgnBaseService {
public:
    // Reads the current route and starts following its changes.
    NgnSoundService();
    ~NgnSoundService() override;
    NgnSoundService(const NgnSoundService&) = delete;
    NgnSoundService& operator=(const NgnSoundService&) = delete;

    // A player of resources/sounds/<name>; none (after the log line "Failed to create audio
    // player(<name>): <reason>") when it cannot be read.
    static std::unique_ptr<av::AudioPlayer> initPlayerWithPath(const std::string& name);
    // Whether a call is active (the route listener keeps a route change made during a call). Until the
    // session wrappers exist the application installs it; none means no call.
    static void setActiveCallProbe(std::function<bool()> probe);

    bool start() override;
    bool stop() override;

    bool setSpeakerEnabled(bool on);
    bool isSpeakerEnabled() const { return mSpeakerOn.load(); }
    // Turns the loudspeaker on for key tones; false when it was already on.
    bool setKeytoneToSpeaker();
    bool setSpeakerToDefault(bool on);

    bool playRingTone();
    bool stopRingTone();
    bool playRingBackTone();
    bool stopRingBackTone();
    bool playMeetingNotifyTone();
    bool stopMeetingNotifyTone();
    bool playDtmf(int digit);
    bool playMessageTone();
    bool vibrate();
    bool playKeepAwakeSoundLooping(bool loop);
    bool stopKeepAwakeSound();

    bool hasHeadset() const { return mHasHeadset.load(); }
    bool checkHeadset();
    // The route changed to `route` for `reason` (the route-change listener's call).
    void notifyAudioRoute(const std::string& route, int reason);

    // The players, once made (tests).
    const av::AudioPlayer* playerRingTone() const { return playerRingTone_.get(); }
    const av::AudioPlayer* playerRingBackTone() const { return playerRingBackTone_.get(); }
    const av::AudioPlayer* playerMeetingNotifyTone() const { return playerMeetingNotifyTone_.get(); }
    const av::AudioPlayer* playerKeepAwake() const { return playerKeepAwake_.get(); }

private:
    // Creates the player on first use, loops it endlessly, restarts it from the beginning.
    bool playLooping(std::unique_ptr<av::AudioPlayer>& player, const char* file);
    static bool stopPlayer(std::unique_ptr<av::AudioPlayer>& player);

    // Written by the audio session's route-change listener on its own thread, read on the main thread.
    std::atomic<bool> mHasHeadset{false};
    std::atomic<bool> mSpeakerOn{false}; // written by the route listener on the media thread too
    int mRouteListener = 0;
    std::unique_ptr<av::AudioPlayer> playerKeepAwake_;
    std::unique_ptr<av::AudioPlayer> playerRingBackTone_;
    std::unique_ptr<av::AudioPlayer> playerRingTone_;
    std::unique_ptr<av::AudioPlayer> playerMeetingNotifyTone_;
};

} // namespace zavrel::engine

// Plays a sound file through a voice-processing unit of its own on the configured device, once or
// in loops. The file is decoded whole when the player is made; play, stop and rewind are cheap.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "kit/dav/audio/tdav_wav.h"
#include "platform/av/VoiceProcessingUnit.h"

namespace zavrel::av {

class AudioPlayer {
public:
    // Null with the reason in *error when the file cannot be read.
    static std::unique_ptr<AudioPlayer> create(const std::string& path, std::string* error = nullptr);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // -1: endless; n >= 0: the sound plays n + 1 times.
    void setNumberOfLoops(int loops) { loops_ = loops; }
    int numberOfLoops() const { return loops_; }
    // Starts (or goes on) from the current time. False when no device would open.
    bool play();
    // Stops where it is; play goes on from there.
    void stop();
    bool isPlaying() const { return playing_; }
    // Seconds from the start of the sound; setting it rewinds or skips.
    double currentTime() const;
    void setCurrentTime(double seconds);
    double duration() const;
    // Times the end of the sound was reached since creation.
    int completedPlays() const { return completed_; }

private:
    explicit AudioPlayer(tdav_wav_pcm audio);
    static int render(void* user, void* buffer, uint32_t size);

    tdav_wav_pcm audio_;
    std::mutex unitMutex_; // guards unit_ (created by the first play)
    std::unique_ptr<VoiceProcessingUnit> unit_;
    std::atomic<size_t> position_{0}; // next sample
    std::atomic<int> loops_{0};
    std::atomic<int> playedLoops_{0}; // repetitions done in the current play
    std::atomic<int> completed_{0};
    std::atomic<bool> playing_{false};
};

} // namespace zavrel::av

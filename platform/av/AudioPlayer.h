// Plays a sound file through a voice-processing unit of its own on the configured device, once or
// in loops. The file is decoded whole when the player is made; play, stop and rewind are cheap. The
// unit is opened by play and closed again, off the caller's thread, once the sound ended or was
// stopped and the device played what was rendered ahead: an idle player holds no device and no thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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
    // Starts (or goes on) from the current time. A player already playing goes on in the same device
    // stream, so a restart is heard without a gap. False when no device would open.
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
    // Replaces the sound by the file's and rewinds, in the same device stream when the rates agree
    // (the next sound of a run of key tones). False with the reason in *error when the file cannot be
    // read; the player keeps its sound then.
    bool setSound(const std::string& path, std::string* error = nullptr);
    // Whether the player holds an open unit (it is playing, or closing after the end).
    bool hasOpenUnit() const;

private:
    explicit AudioPlayer(tdav_wav_pcm audio);
    static int render(void* user, void* buffer, uint32_t size);
    // On the render thread or under unitMutex_: the sound ended or stopped; the unit may close.
    void markEnded();
    // The closing thread: closes the unit once no play came for `idle` after the end.
    void closeWhenIdle(std::chrono::duration<double> idle);

    tdav_wav_pcm audio_; // read by render under the unit's callback lock; replaced with render detached
    mutable std::mutex unitMutex_; // guards unit_ and closer_
    std::unique_ptr<VoiceProcessingUnit> unit_;
    std::thread closer_; // runs while unit_ is open
    // Guards ended_, plays_ and quit_. Never held while the unit starts, stops or closes: the render
    // thread takes it.
    std::mutex endMutex_;
    std::condition_variable endChanged_;
    bool ended_ = false;
    uint64_t plays_ = 0;
    bool quit_ = false;
    std::atomic<size_t> position_{0}; // next sample
    std::atomic<int> loops_{0};
    std::atomic<int> playedLoops_{0}; // repetitions done in the current play
    std::atomic<int> completed_{0};
    std::atomic<bool> playing_{false};
};

} // namespace zavrel::av

// Private: a movie's sound, decoded whole to mono 16-bit PCM at the sound device's rate and played
// through the configured audio device. Its clock (the samples handed to the device) leads the
// movie's pictures.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/av/AudioDevice.h"

namespace ui {

class MovieSound : public zavrel::av::AudioDeviceClient {
public:
    static constexpr double kMaxSeconds = 600; // a longer track is cut there

    MovieSound();
    ~MovieSound() override;
    MovieSound(const MovieSound&) = delete;
    MovieSound& operator=(const MovieSound&) = delete;

    // Reads the movie's first sound stream. False when it has none, or with error() set when it
    // cannot be decoded; the pictures play without sound then.
    bool open(const std::string& path);
    void close();
    bool hasSound() const { return !pcm_.empty(); }
    const std::string& error() const { return error_; }
    double duration() const { return rate_ ? double(pcm_.size()) / rate_ : 0; }

    // Plays from the time on (opening the device the first time); false when the device refuses.
    bool start(double seconds);
    // Stops the device where it is.
    void stop();
    bool isRunning() const { return running_; }
    // The sound's time: the samples handed to the device so far.
    double position() const;
    bool finished() const { return next_.load() >= pcm_.size(); }

    void processAudio(const int16_t* input, int16_t* output, uint32_t frames) override;

private:
    std::vector<int16_t> pcm_; // written on the main thread only while the device is stopped
    uint32_t rate_ = 0;
    std::atomic<size_t> next_{0}; // the next sample to play; the device's thread advances it
    std::unique_ptr<zavrel::av::AudioDevice> device_;
    bool opened_ = false, running_ = false;
    std::string error_;
};

} // namespace ui

// Voice notes: the microphone (the configured audio device) recorded into an MPEG-4 file of AAC at
// 16000 Hz, two channels. Samples are kept in memory while recording (a three-minute note is a few
// megabytes) and encoded by FFmpeg when the note is finished, so the device's thread only copies.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/av/AudioDevice.h"

namespace zavrel::av {

// Writes 16-bit samples (interleaved channels, any rate) as AAC at 16000 Hz, two channels, in an
// MPEG-4 file (replacing one there). False with the reason when it cannot.
bool writeVoiceNote(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate,
                    uint16_t channels, std::string* error = nullptr);

class VoiceNoteRecorder : private AudioDeviceClient {
public:
    static constexpr uint32_t kRate = 16000;
    static constexpr uint16_t kChannels = 2;

    // The configured device when none is given.
    explicit VoiceNoteRecorder(std::unique_ptr<AudioDevice> device = nullptr);
    ~VoiceNoteRecorder() override;
    VoiceNoteRecorder(const VoiceNoteRecorder&) = delete;
    VoiceNoteRecorder& operator=(const VoiceNoteRecorder&) = delete;

    // A device that hears nothing (the null device) is no microphone: the person's "denied".
    bool hasMicrophone() const;
    // Starts capturing; false with the reason when the device does not open.
    bool record(std::string* error = nullptr);
    bool isRecording() const;
    // Seconds captured so far.
    double seconds() const;
    // Stops and writes the note to path; false with the reason (nothing captured, encoder errors).
    bool stop(const std::string& path, std::string* error = nullptr);
    // Stops and drops what was captured.
    void cancel();
    // While paused the microphone stays open and nothing is kept; resume goes on with the same note.
    void pause();
    void resume();
    bool isPaused() const;

private:
    void processAudio(const int16_t* input, int16_t* output, uint32_t frames) override;
    void halt();

    std::unique_ptr<AudioDevice> device_;
    uint32_t rate_ = kRate;
    uint16_t channels_ = 1;
    bool open_ = false;
    mutable std::mutex mutex_; // guards samples_, frames_ and paused_
    std::vector<int16_t> samples_;
    uint64_t frames_ = 0;
    bool paused_ = false;
};

} // namespace zavrel::av

// Base of the devices without hardware (null, file): a thread that keeps the device's clock with
// absolute deadlines and calls the client for every buffer, as a sound card's interrupt would; it
// wakes once per `buffersPerWake` buffers and exchanges them in a row, as a card with buffers that
// long would, since nobody listens to its timing within them.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include "platform/av/AudioDevice.h"

namespace zavrel::av {

class ClockedAudioDevice : public AudioDevice {
public:
    ~ClockedAudioDevice() override;
    int open(const AudioDeviceFormat& format, AudioDeviceClient* client) override;
    int start() override;
    int stop() override;
    void close() override;

protected:
    // On the clock thread, before the client: fills `input` (frames x input channels).
    virtual void capture(int16_t* input, uint32_t frames) = 0;
    // On the clock thread, after the client: takes `output` (frames x output channels).
    virtual void play(const int16_t* output, uint32_t frames) = 0;
    // Called by start before the clock runs, and by stop after it stopped (not on the clock thread).
    virtual void onStart() {}
    virtual void onStop() {}

    AudioDeviceFormat format_;

private:
    void run();

    AudioDeviceClient* client_ = nullptr;
    std::vector<int16_t> input_;
    std::vector<int16_t> output_;
    std::thread thread_;
    std::atomic<bool> running_{false};
};

} // namespace zavrel::av

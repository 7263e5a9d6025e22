// The voice-processing unit of a call: one duplex device stream, with the call's formats on each side.
// The device's real-time thread only moves samples between the device and two lock-free rings; the
// unit's processing thread converts them (channels, sample rate) and calls the render and input
// callbacks, so a callback that waits on a lock or does heavy work never stalls the device: the
// device then plays silence and the captured audio waits in its ring. The device wakes the processing
// thread only when a callback period of audio was captured or the output ring runs short, so short
// device buffers (little delay) do not cost a thread wake-up each.
// A unit may instead do that work on the device's thread, right where it would wake the processing
// thread: one thread per period instead of two waking each other (a call's audio does). Once such a
// pass runs longer than a callback period (a callback waited, or the machine is slow), the unit hands
// its work back to the processing thread for the rest of the stream, so that the device keeps its pace.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/av/AudioDevice.h"
#include "platform/av/AudioRingBuffer.h"
#include "platform/av/WakeSignal.h"

struct SpeexResamplerState_;

namespace zavrel::av {

class VoiceProcessingUnit final : private AudioDeviceClient {
public:
    enum Bus { Output = 0, Input = 1 };
    // Fill `size` bytes to play / take `size` captured bytes, in the format of their bus.
    using RenderCallback = int (*)(void* user, void* buffer, uint32_t size);
    using InputCallback = int (*)(void* user, const void* buffer, uint32_t size);

    struct Statistics {
        uint64_t deviceBuffers = 0; // real-time callbacks
        uint64_t underruns = 0;     // device buffers played (partly) as silence for want of rendered audio
        uint64_t overruns = 0;      // captured device buffers dropped for want of room
    };

    VoiceProcessingUnit();
    ~VoiceProcessingUnit() override;
    VoiceProcessingUnit(const VoiceProcessingUnit&) = delete;
    VoiceProcessingUnit& operator=(const VoiceProcessingUnit&) = delete;

    // Before initialize. 0, or -EINVAL (rate 0, channels 0 or above 2) / -EBUSY (initialised).
    int enableIO(Bus bus, bool enable);
    int setFormat(Bus bus, uint32_t rate, uint16_t channels);
    void setRenderCallback(RenderCallback callback, void* user);
    void setInputCallback(InputCallback callback, void* user);
    // Runs fn while no callback runs, so that it may change what the callbacks read.
    void runWithCallbacksHeld(const std::function<void()>& fn);

    // Opens the device that the configuration names (falling back to the null device) with buffers
    // of `ioBufferSeconds`. The callbacks then run once per `callbackSeconds` (rounded to whole device
    // buffers; at least one): the packet time of a call, whose frames need no audio sooner. 0,
    // -EINVAL (no bus enabled), or the device's error.
    int initialize(const AudioDeviceConfiguration& configuration, double ioBufferSeconds,
                   double callbackSeconds = 0);
    int uninitialize();
    bool isInitialized() const { return device_ != nullptr; }
    int start();
    int stop();
    bool isRunning() const { return running_; }
    // Before start: whether the callbacks run on the device's thread (see above); off by default.
    void setWorkOnDeviceThread(bool on) { workOnDeviceThread_ = on; }
    // Whether they do now (false once a slow pass handed the work back to the processing thread).
    bool worksOnDeviceThread() const { return onDeviceThread_.load(std::memory_order_relaxed); }
    // While muted the input callback receives silence.
    void setInputMuted(bool muted) { inputMuted_ = muted; }
    bool isInputMuted() const { return inputMuted_; }

    Statistics statistics() const;
    // The sums over every unit of the process since it started (diagnostics of a whole call).
    static Statistics processTotals();
    // The device and its rate (valid while initialised).
    const AudioDevice* device() const { return device_.get(); }
    uint32_t deviceRate() const { return deviceFormat_.rate; }
    // Seconds of rendered output the unit may hold ahead of the device (valid while initialised).
    double outputAheadSeconds() const;
    // Called when the device is lost (after the unit stopped it).
    void setDeviceLostHandler(void (*handler)(void* user), void* user);

private:
    struct Side {
        bool enabled = false;
        uint32_t rate = 0;
        uint16_t channels = 1;
        SpeexResamplerState_* resampler = nullptr; // device rate <-> unit rate; null when equal
        std::unique_ptr<AudioRingBuffer> ring;     // device thread <-> processing thread
        std::vector<int16_t> device;               // one device buffer, device channels
        std::vector<int16_t> mono;                 // one device buffer, mono, device rate
        std::vector<int16_t> converted;            // mono at the unit's rate
        std::vector<int16_t> unit;                 // the unit's format
        uint32_t unitFrames = 0;                   // frames per callback period at the unit's rate
    };

    void processAudio(const int16_t* input, int16_t* output, uint32_t frames) override;
    bool needsProcessing() const;
    void deviceLost() override;
    void processingLoop();
    void processOnDeviceThread();
    void processInput();
    void processInputBuffer();
    void processOutput();
    void releaseResources();

    Side input_, output_;
    // Held while a callback runs, so that once a setter returns the old callback is neither running
    // nor called again (its owner may then go away). Processing thread and setters only.
    std::mutex callbackMutex_;
    RenderCallback render_ = nullptr; // guarded by callbackMutex_
    void* renderUser_ = nullptr;
    InputCallback inputCallback_ = nullptr;
    void* inputUser_ = nullptr;
    void (*lostHandler_)(void*) = nullptr;
    void* lostUser_ = nullptr;

    std::unique_ptr<AudioDevice> device_;
    AudioDeviceFormat deviceFormat_;
    size_t deviceBytesIn_ = 0, deviceBytesOut_ = 0; // bytes of one device buffer on each ring
    uint32_t buffersPerCallback_ = 1;               // device buffers per callback period
    std::thread processing_;
    // Released by the device's thread when there is work (neither blocks nor allocates).
    WakeSignal wake_;
    std::atomic<bool> running_{false};
    std::atomic<bool> inputMuted_{false};
    bool workOnDeviceThread_ = false;
    std::atomic<bool> onDeviceThread_{false}; // set by start, cleared by the device's thread
    std::atomic<uint64_t> deviceBuffers_{0}, underruns_{0}, overruns_{0};
    // Device buffers rendered ahead: written by the processing thread, read by the device's.
    std::atomic<size_t> outputLead_{1};
    uint64_t seenUnderruns_ = 0; // processing thread only
};

} // namespace zavrel::av

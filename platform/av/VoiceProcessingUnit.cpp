#include "platform/av/VoiceProcessingUnit.h"

#include <pthread.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>

#include "kit/base/tsk_debug.h"
#include "platform/av/AudioSession.h"
#include "platform/av/CallSoundTap.h"
#include "platform/av/RealtimeSection.h"

namespace zavrel::av {
namespace {

// Rings hold this many device buffers beyond two callback periods; the output ring is kept filled to
// kOutputLead of them.
constexpr size_t kRingBuffers = 8;
// Device buffers rendered ahead: one (each one adds its duration to the call's delay), and one more
// after each underrun up to kMaxOutputLead (a machine that woke the processing thread late once will
// do it again).
constexpr size_t kOutputLead = 1;
constexpr size_t kMaxOutputLead = 6;
constexpr int kResamplerQuality = 5;

std::atomic<uint64_t> g_device_buffers{0}, g_underruns{0}, g_overruns{0}; // every unit's

void toMono(const int16_t* in, uint16_t channels, uint32_t frames, int16_t* out) {
    if (channels == 1) {
        std::copy_n(in, frames, out);
        return;
    }
    for (uint32_t f = 0; f < frames; ++f) {
        int sum = 0;
        for (uint16_t c = 0; c < channels; ++c)
            sum += in[f * channels + c];
        out[f] = (int16_t)(sum / channels);
    }
}

void fromMono(const int16_t* in, uint32_t frames, uint16_t channels, int16_t* out) {
    for (uint32_t f = 0; f < frames; ++f)
        for (uint16_t c = 0; c < channels; ++c)
            out[f * channels + c] = in[f];
}

// Resamples mono `in` into `out` (capacity `room`); the count produced.
uint32_t resample(SpeexResamplerState_* state, const int16_t* in, uint32_t count, int16_t* out,
                  uint32_t room) {
    if (!state) {
        const uint32_t n = std::min(count, room);
        std::copy_n(in, n, out);
        return n;
    }
    spx_uint32_t in_len = count, out_len = room;
    speex_resampler_process_int(state, 0, in, &in_len, out, &out_len);
    return out_len;
}

} // namespace

VoiceProcessingUnit::VoiceProcessingUnit() = default;

VoiceProcessingUnit::~VoiceProcessingUnit() {
    uninitialize();
}

int VoiceProcessingUnit::enableIO(Bus bus, bool enable) {
    if (device_) return -EBUSY;
    (bus == Input ? input_ : output_).enabled = enable;
    return 0;
}

int VoiceProcessingUnit::setFormat(Bus bus, uint32_t rate, uint16_t channels) {
    if (!rate || !channels || channels > 2) return -EINVAL;
    if (device_) return -EBUSY;
    Side& side = bus == Input ? input_ : output_;
    side.rate = rate;
    side.channels = channels;
    return 0;
}

void VoiceProcessingUnit::setRenderCallback(RenderCallback callback, void* user) {
    std::lock_guard<std::mutex> guard(callbackMutex_);
    render_ = callback;
    renderUser_ = user;
}

void VoiceProcessingUnit::setInputCallback(InputCallback callback, void* user) {
    std::lock_guard<std::mutex> guard(callbackMutex_);
    inputCallback_ = callback;
    inputUser_ = user;
}

void VoiceProcessingUnit::runWithCallbacksHeld(const std::function<void()>& fn) {
    std::lock_guard<std::mutex> guard(callbackMutex_);
    fn();
}

double VoiceProcessingUnit::outputAheadSeconds() const {
    if (!output_.ring || !deviceFormat_.rate) return 0;
    return (double)output_.ring->capacity() / (sizeof(int16_t) * deviceFormat_.rate);
}

void VoiceProcessingUnit::setDeviceLostHandler(void (*handler)(void*), void* user) {
    lostHandler_ = handler;
    lostUser_ = user;
}

int VoiceProcessingUnit::initialize(const AudioDeviceConfiguration& configuration, double ioBufferSeconds,
                                    double callbackSeconds) {
    if (device_) return 0;
    if (!input_.enabled && !output_.enabled) return -EINVAL;
    for (Side* side : {&input_, &output_}) {
        if (side->enabled && !side->rate) return -EINVAL;
    }
    auto device = createAudioDevice(configuration);
    const uint32_t preferred = output_.enabled ? output_.rate : input_.rate;
    deviceFormat_.rate = device->nativeRate(std::max<uint32_t>(preferred, 8000));
    deviceFormat_.inputChannels = input_.enabled ? device->nativeInputChannels(1) : 0;
    deviceFormat_.outputChannels = 1;
    deviceFormat_.framesPerBuffer =
        std::max<uint32_t>(1, (uint32_t)std::lround(deviceFormat_.rate * ioBufferSeconds));
    const uint32_t frames = deviceFormat_.framesPerBuffer;
    buffersPerCallback_ = std::max<uint32_t>(1, (uint32_t)std::lround(callbackSeconds / ioBufferSeconds));
    // A device without hardware may hand over a whole callback period at once: one wake-up of its
    // clock per period instead of one per buffer.
    deviceFormat_.buffersPerWake = buffersPerCallback_;
    const uint32_t period = frames * buffersPerCallback_; // device frames per callback period

    for (Side* side : {&input_, &output_}) {
        if (!side->enabled) continue;
        const bool is_input = side == &input_;
        const uint16_t device_channels = is_input ? std::max<uint16_t>(deviceFormat_.inputChannels, 1) : 1;
        if (side->rate != deviceFormat_.rate) {
            int err = 0;
            side->resampler =
                is_input ? speex_resampler_init(1, deviceFormat_.rate, side->rate, kResamplerQuality, &err)
                         : speex_resampler_init(1, side->rate, deviceFormat_.rate, kResamplerQuality, &err);
            if (!side->resampler) {
                TSK_DEBUG_ERROR("Audio unit: no resampler from %u to %u (%d)", deviceFormat_.rate, side->rate,
                                err);
                releaseResources();
                return -ENOMEM;
            }
        }
        side->unitFrames =
            (uint32_t)(((uint64_t)side->rate * period + deviceFormat_.rate - 1) / deviceFormat_.rate);
        const size_t device_bytes = (size_t)frames * device_channels * sizeof(int16_t);
        side->ring =
            std::make_unique<AudioRingBuffer>(device_bytes * (kRingBuffers + 2 * buffersPerCallback_));
        side->device.assign((size_t)frames * device_channels, 0);
        // Room for the resampler's uneven output on top of the nominal counts.
        side->mono.assign((size_t)std::max(period, side->unitFrames) * 2 + 64, 0);
        side->converted.assign((size_t)std::max(period, side->unitFrames) * 2 + 64, 0);
        side->unit.assign(side->converted.size() * side->channels, 0);
        (is_input ? deviceBytesIn_ : deviceBytesOut_) = device_bytes;
    }
    if (!input_.enabled) deviceFormat_.inputChannels = 0;

    if (int ret = device->open(deviceFormat_, this)) {
        TSK_DEBUG_ERROR("Audio unit: the %s device refused %u Hz, %u frames (%d)", device->kindName(),
                        deviceFormat_.rate, frames, ret);
        releaseResources();
        return ret;
    }
    device_ = std::move(device);
    // The session's route follows the device the call opened (a headset, or the machine's own).
    AudioSession::sharedInstance().setDeviceRoute(device_->route(), AudioRouteChangeReasonNewDeviceAvailable);
    return 0;
}

void VoiceProcessingUnit::releaseResources() {
    for (Side* side : {&input_, &output_}) {
        if (side->resampler) speex_resampler_destroy(side->resampler);
        side->resampler = nullptr;
        side->ring.reset();
    }
}

int VoiceProcessingUnit::uninitialize() {
    stop();
    if (device_) {
        device_->close();
        device_.reset();
    }
    releaseResources();
    return 0;
}

int VoiceProcessingUnit::start() {
    if (!device_) return -EINVAL;
    if (running_) return 0;
    for (Side* side : {&input_, &output_}) {
        if (side->ring) side->ring->clear();
        if (side->resampler) speex_resampler_reset_mem(side->resampler);
    }
    outputLead_.store(kOutputLead, std::memory_order_relaxed);
    seenUnderruns_ = underruns_.load();
    onDeviceThread_ = workOnDeviceThread_;
    running_ = true;
    // Render ahead before the device asks, so that its first buffers are not silence.
    processOutput();
    processing_ = std::thread([this] { processingLoop(); });
    if (int ret = device_->start()) {
        running_ = false;
        wake_.signal();
        processing_.join();
        return ret;
    }
    return 0;
}

int VoiceProcessingUnit::stop() {
    if (!running_.exchange(false)) return 0;
    if (device_) device_->stop();
    wake_.signal();
    if (processing_.joinable()) processing_.join();
    return 0;
}

VoiceProcessingUnit::Statistics VoiceProcessingUnit::statistics() const {
    return {deviceBuffers_.load(), underruns_.load(), overruns_.load()};
}

VoiceProcessingUnit::Statistics VoiceProcessingUnit::processTotals() {
    return {g_device_buffers.load(), g_underruns.load(), g_overruns.load()};
}

void VoiceProcessingUnit::processAudio(const int16_t* input, int16_t* output, uint32_t frames) {
    deviceBuffers_.fetch_add(1, std::memory_order_relaxed);
    g_device_buffers.fetch_add(1, std::memory_order_relaxed);
    if (output) {
        const size_t bytes = (size_t)frames * deviceFormat_.outputChannels * sizeof(int16_t);
        size_t got = output_.ring && running_ ? output_.ring->read(output, bytes) : 0;
        if (got < bytes) {
            std::fill((uint8_t*)output + got, (uint8_t*)output + bytes, 0);
            if (output_.enabled && running_) {
                underruns_.fetch_add(1, std::memory_order_relaxed);
                g_underruns.fetch_add(1, std::memory_order_relaxed);
            }
        }
    }
    if (input && input_.ring && running_) {
        const size_t bytes = (size_t)frames * deviceFormat_.inputChannels * sizeof(int16_t);
        if (input_.ring->space() >= bytes) {
            input_.ring->write(input, bytes);
        } else {
            overruns_.fetch_add(1, std::memory_order_relaxed);
            g_overruns.fetch_add(1, std::memory_order_relaxed);
        }
    }
    if (!needsProcessing()) return;
    if (onDeviceThread_.load(std::memory_order_relaxed) && running_) {
        processOnDeviceThread();
    } else {
        wake_.signal();
    }
}

// On the device's thread: the processing thread's work, done here instead of waking it.
void VoiceProcessingUnit::processOnDeviceThread() {
    OutsideRealtimeSection callbacks; // they may allocate, as they may on the processing thread
    const auto began = std::chrono::steady_clock::now();
    processInput();
    processOutput();
    const auto took = std::chrono::steady_clock::now() - began;
    const auto period = std::chrono::nanoseconds((uint64_t)deviceFormat_.framesPerBuffer *
                                                 buffersPerCallback_ * 1000000000ull / deviceFormat_.rate);
    if (took > period) {
        onDeviceThread_.store(false, std::memory_order_relaxed);
        TSK_DEBUG_WARN("Audio unit: a pass on the %s device's thread took %lld us: the processing thread "
                       "takes over",
                       device_ ? device_->kindName() : "",
                       (long long)std::chrono::duration_cast<std::chrono::microseconds>(took).count());
    }
}

// On the device's thread: whether a callback period was captured or the output ring holds less than
// the lead, so that the processing thread sleeps through the device buffers in between.
bool VoiceProcessingUnit::needsProcessing() const {
    if (input_.ring && input_.ring->available() >= deviceBytesIn_ * buffersPerCallback_) return true;
    return output_.enabled && output_.ring &&
           output_.ring->available() < deviceBytesOut_ * outputLead_.load(std::memory_order_relaxed);
}

void VoiceProcessingUnit::deviceLost() {
    TSK_DEBUG_WARN("Audio unit: the %s device was lost", device_ ? device_->kindName() : "");
    AudioSession::sharedInstance().setDeviceRoute("ReceiverAndMicrophone",
                                                  AudioRouteChangeReasonOldDeviceUnavailable);
    if (lostHandler_) lostHandler_(lostUser_);
}

void VoiceProcessingUnit::processingLoop() {
    pthread_setname_np(pthread_self(), "audio-unit");
    raiseToRealtimePriority(10);
    while (running_) {
        wake_.wait();
        if (!running_) break;
        processInput();
        processOutput();
    }
}

// Hands captured audio on in whole callback periods, so that the callbacks keep the phase of the
// device's wake-ups (a period split over two wake-ups would wait a device buffer for its end).
void VoiceProcessingUnit::processInput() {
    if (!input_.enabled || !input_.ring) return;
    while (input_.ring->available() >= deviceBytesIn_ * buffersPerCallback_) {
        for (uint32_t b = 0; b < buffersPerCallback_; ++b)
            processInputBuffer();
    }
}

void VoiceProcessingUnit::processInputBuffer() {
    const uint32_t frames = deviceFormat_.framesPerBuffer;
    const uint16_t channels = std::max<uint16_t>(deviceFormat_.inputChannels, 1);
    input_.ring->read(input_.device.data(), deviceBytesIn_);
    toMono(input_.device.data(), channels, frames, input_.mono.data());
    const uint32_t n = resample(input_.resampler, input_.mono.data(), frames, input_.converted.data(),
                                (uint32_t)input_.converted.size());
    if (inputMuted_) std::fill_n(input_.converted.data(), n, 0);
    if (CallSoundTap::active()) {
        if (inputMuted_) std::fill_n(input_.mono.data(), frames, 0);
        CallSoundTap::captured(input_.mono.data(), frames, deviceFormat_.rate);
    }
    fromMono(input_.converted.data(), n, input_.channels, input_.unit.data());
    std::lock_guard<std::mutex> guard(callbackMutex_);
    if (inputCallback_ && n)
        inputCallback_(inputUser_, input_.unit.data(), n * input_.channels * sizeof(int16_t));
}

void VoiceProcessingUnit::processOutput() {
    if (!output_.enabled || !output_.ring) return;
    const uint32_t frames = output_.unitFrames;
    const uint64_t underruns = underruns_.load(std::memory_order_relaxed);
    if (underruns != seenUnderruns_) {
        seenUnderruns_ = underruns;
        outputLead_.store(std::min(outputLead_.load(std::memory_order_relaxed) + 1, kMaxOutputLead),
                          std::memory_order_relaxed);
    }
    // Enough to last until the next callback period is captured, so that the device wakes this thread
    // for both directions at once: a ring refilled only once it ran below the lead (a lead grown by an
    // underrun) would run short between two captured periods and cost a second wake-up per period.
    const size_t target = deviceBytesOut_ * (outputLead_.load(std::memory_order_relaxed) +
                                             (input_.enabled ? buffersPerCallback_ - 1 : 0));
    while (running_ && output_.ring->available() < target) {
        const size_t bytes = (size_t)frames * output_.channels * sizeof(int16_t);
        std::fill_n(output_.unit.data(), (size_t)frames * output_.channels, 0);
        {
            std::lock_guard<std::mutex> guard(callbackMutex_);
            if (render_) render_(renderUser_, output_.unit.data(), (uint32_t)bytes);
        }
        toMono(output_.unit.data(), output_.channels, frames, output_.converted.data());
        const uint32_t n = resample(output_.resampler, output_.converted.data(), frames, output_.mono.data(),
                                    (uint32_t)output_.mono.size());
        if (output_.ring->space() < n * sizeof(int16_t)) break;
        output_.ring->write(output_.mono.data(), n * sizeof(int16_t));
        if (CallSoundTap::active()) CallSoundTap::played(output_.mono.data(), n, deviceFormat_.rate);
    }
}

} // namespace zavrel::av

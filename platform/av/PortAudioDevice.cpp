// The sound card through PortAudio (ALSA, and PipeWire or PulseAudio through their ALSA plug-ins).
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/base/tsk_debug.h"
#include "platform/av/AudioDevice.h"
#include "platform/av/RealtimeSection.h"
#include "platform/av/SoundLibraryMessages.h"

namespace zavrel::av {
namespace {

// Held during initialisation as well, so a second caller waits until PortAudio is ready instead of
// finding it half set up.
std::mutex g_pa_mutex; // guards g_pa_users and PortAudio's global initialisation
int g_pa_users = 0;

// PortAudio is initialised while at least one device object lives.
bool acquirePortAudio(std::string* why) {
    // Each success must be matched by one releasePortAudio(). A failed initialisation leaves the
    // count at 0, so the next call tries again.
    std::lock_guard<std::mutex> guard(g_pa_mutex);
    if (g_pa_users == 0) {
        // Loads PortAudio, with ALSA and JACK, so that their messages can be routed before the search.
        Pa_GetErrorText(paNoError);
        routeSoundLibraryMessagesToDebugLog();
        const PaError err = Pa_Initialize();
        if (err != paNoError) {
            if (why) *why = std::string("PortAudio: ") + Pa_GetErrorText(err);
            return false;
        }
    }
    ++g_pa_users;
    return true;
}

void releasePortAudio() {
    std::lock_guard<std::mutex> guard(g_pa_mutex);
    if (--g_pa_users == 0) Pa_Terminate();
}

// Substring search that ignores case; a null name matches nothing.
bool contains(const char* name, const char* part) {
    if (!name) return false;
    std::string a(name), b(part);
    std::transform(a.begin(), a.end(), a.begin(), ::tolower);
    std::transform(b.begin(), b.end(), b.begin(), ::tolower);
    return a.find(b) != std::string::npos;
}

// An empty name means the system default. Otherwise the first device whose name contains the text
// and which has channels in the wanted direction wins, so one name can give different devices for
// input and output. An error from Pa_GetDeviceCount() is negative and ends in paNoDevice.
PaDeviceIndex findDevice(const std::string& name, bool input) {
    if (name.empty()) return input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info && contains(info->name, name.c_str()) &&
            (input ? info->maxInputChannels : info->maxOutputChannels) > 0)
            return i;
    }
    return paNoDevice;
}

// Each object holds one use of PortAudio, acquired by createPortAudioDevice() before construction
// and given back in the destructor. input_ may be paNoDevice, which makes an output-only stream.
class PortAudioDevice final : public AudioDevice {
public:
    PortAudioDevice(PaDeviceIndex input, PaDeviceIndex output) : input_(input), output_(output) {}
    ~PortAudioDevice() override {
        // The stream has to be closed first, since the release may shut PortAudio down.
        close();
        releasePortAudio();
    }

    const char* kindName() const override { return "portaudio"; }

    // Asks with one channel each way whether the preferred rate works. If 16000 is refused and the
    // output device's default is 48000, the answer is 48000; without device information it stays
    // the preferred rate.
    uint32_t nativeRate(uint32_t preferred) const override {
        PaStreamParameters out = parameters(output_, 1);
        PaStreamParameters in = parameters(input_, 1);
        if (Pa_IsFormatSupported(input_ != paNoDevice ? &in : nullptr, &out, preferred) ==
            paFormatIsSupported)
            return preferred;
        const PaDeviceInfo* info = Pa_GetDeviceInfo(output_);
        return info ? (uint32_t)info->defaultSampleRate : preferred;
    }

    int open(const AudioDeviceFormat& format, AudioDeviceClient* client) override {
        // An open stream must be closed before another open(). The client is kept as a plain
        // pointer and not owned, so it has to outlive the stream that calls it.
        if (!client || stream_) return -EINVAL;
        client_ = client;
        format_ = format;
        PaStreamParameters out = parameters(output_, format.outputChannels);
        PaStreamParameters in = parameters(input_, format.inputChannels);
        const bool with_input = input_ != paNoDevice && format.inputChannels > 0;
        const PaError err =
            Pa_OpenStream(&stream_, with_input ? &in : nullptr, &out, format.rate, format.framesPerBuffer,
                          paClipOff, &PortAudioDevice::callback, this);
        if (err != paNoError) {
            TSK_DEBUG_ERROR("PortAudio: cannot open the stream (%s)", Pa_GetErrorText(err));
            // Stays null after a failure, so start() refuses, close() does nothing and open() can
            // be tried again.
            stream_ = nullptr;
            return -EIO;
        }
        // Zero tells the callback that no input was asked for, so the client gets a null input
        // rather than silence.
        if (!with_input) format_.inputChannels = 0;
        // One buffer of zeros, for example 480 frames × 2 channels = 960 samples, allocated here
        // so that the audio callback need not allocate.
        silence_.assign((size_t)format.framesPerBuffer * std::max<uint16_t>(format.inputChannels, 1), 0);
        Pa_SetStreamFinishedCallback(stream_, &PortAudioDevice::finished);
        return 0;
    }

    int start() override {
        if (!stream_) return -EINVAL;
        if (Pa_IsStreamActive(stream_) == 1) return 0;
        // Cleared before starting, so that an end right after the start already counts as a loss.
        stopping_ = false;
        const PaError err = Pa_StartStream(stream_);
        if (err != paNoError) {
            TSK_DEBUG_ERROR("PortAudio: cannot start the stream (%s)", Pa_GetErrorText(err));
            return -EIO;
        }
        return 0;
    }

    int stop() override {
        if (!stream_) return 0;
        // Set before Pa_StopStream(), during which finished() can run; otherwise a wanted stop
        // would be reported as a lost device.
        stopping_ = true;
        // A stream that ended by itself is inactive but does not count as stopped, so it still
        // gets its Pa_StopStream().
        if (Pa_IsStreamStopped(stream_) == 0) Pa_StopStream(stream_);
        return 0;
    }

    void close() override {
        if (!stream_) return;
        stop();
        Pa_CloseStream(stream_);
        stream_ = nullptr;
    }

    // Guesses the route from words in the output device's name: "USB Headset" gives HeadsetInOut.
    // A missing or other name gives the last value.
    std::string route() const override {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(output_);
        const char* name = info ? info->name : nullptr;
        if (contains(name, "headset")) return "HeadsetInOut";
        if (contains(name, "headphone")) return "Headphone";
        return "ReceiverAndMicrophone";
    }

private:
    static PaStreamParameters parameters(PaDeviceIndex device, uint16_t channels) {
        PaStreamParameters p{};
        p.device = device;
        // PortAudio takes no zero channel count, so 0 becomes 1; whether input is used at all is
        // decided by the caller passing null instead.
        p.channelCount = channels ? channels : 1;
        p.sampleFormat = paInt16;
        const PaDeviceInfo* info = device != paNoDevice ? Pa_GetDeviceInfo(device) : nullptr;
        p.suggestedLatency = info ? info->defaultLowOutputLatency : 0.02;
        return p;
    }

    static int callback(const void* input, void* output, unsigned long frames,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
        RealtimeSection realtime;
        auto* self = static_cast<PortAudioDevice*>(user);
        const int16_t* in = static_cast<const int16_t*>(input);
        // Replaces a missing input buffer by silence when input was configured. A block larger
        // than silence_ would be read past its end, so then the null is passed on.
        if (!in && self->format_.inputChannels && frames <= self->format_.framesPerBuffer)
            in = self->silence_.data();
        self->client_->processAudio(in, static_cast<int16_t*>(output), (uint32_t)frames);
        return paContinue;
    }

    // The stream ended without a stop: the device went away.
    static void finished(void* user) {
        auto* self = static_cast<PortAudioDevice*>(user);
        if (!self->stopping_) {
            // Not on the real-time thread: tell the client from a thread of our own.
            std::thread([client = self->client_] { client->deviceLost(); }).detach();
        }
    }

    PaDeviceIndex input_, output_;
    PaStream* stream_ = nullptr;
    AudioDeviceClient* client_ = nullptr;
    AudioDeviceFormat format_;
    std::vector<int16_t> silence_;
    // Written by the thread that starts or stops, read in finished() on a PortAudio thread, hence
    // atomic.
    std::atomic<bool> stopping_{false};
};

} // namespace

// A missing output is an error, a missing input is not. On success the new device takes over the
// use acquired here; when no output is found it is released before returning.
std::unique_ptr<AudioDevice> createPortAudioDevice(const AudioDeviceConfiguration& configuration,
                                                   std::string* why) {
    if (!acquirePortAudio(why)) return nullptr;
    const PaDeviceIndex output = findDevice(configuration.portAudioDevice, false);
    if (output == paNoDevice) {
        if (why)
            *why = configuration.portAudioDevice.empty() ? "PortAudio has no output device"
                                                         : "PortAudio has no output device named like \"" +
                                                               configuration.portAudioDevice + "\"";
        releasePortAudio();
        return nullptr;
    }
    return std::make_unique<PortAudioDevice>(findDevice(configuration.portAudioDevice, true), output);
}

} // namespace zavrel::av

// A sound device: one duplex stream of 16-bit PCM driven by the device's own clock. The device calls
// its client on its real-time thread for every buffer; the client must neither block nor allocate.
// Three kinds: PortAudio (which reaches PipeWire, PulseAudio and ALSA), a null device (silence in,
// output dropped) and a file device (a WAV file in, a WAV file out); the null and file devices run in
// real time too, so tests and machines without sound hardware take the same code paths.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zavrel::av {

struct AudioDeviceFormat {
    uint32_t rate = 48000;
    uint16_t inputChannels = 1; // 0: output only
    uint16_t outputChannels = 1;
    uint32_t framesPerBuffer = 480;
    // How many buffers in a row a device without hardware (null, file) may exchange per wake-up of its
    // clock: the client needs none sooner. A sound card keeps its own period.
    uint32_t buffersPerWake = 1;
};

class AudioDeviceClient {
public:
    virtual ~AudioDeviceClient() = default;
    // On the real-time thread: `input` holds frames x inputChannels captured samples (null without
    // input); `output` takes frames x outputChannels samples.
    virtual void processAudio(const int16_t* input, int16_t* output, uint32_t frames) = 0;
    // The device stopped on its own (unplugged, server gone); not on the real-time thread.
    virtual void deviceLost() {}
};

enum class AudioDeviceKind { PortAudio, Null, File };

// Which device the units open. Set by the application from its configuration; the default comes from
// the environment: ZAVREL_AUDIO_DEVICE = "portaudio" (default), "null" or "file", with
// ZAVREL_AUDIO_INPUT / ZAVREL_AUDIO_OUTPUT naming the WAV files of the file device.
struct AudioDeviceConfiguration {
    AudioDeviceKind kind = AudioDeviceKind::PortAudio;
    std::string portAudioDevice;     // part of a device name; empty: the system's default devices
    std::string inputFile;           // file device: played into the microphone; empty: silence
    std::string outputFile;          // file device: receives what is played; empty: dropped
    uint32_t fileRate = 16000;       // file device rate when there is no input file
    uint32_t maxOutputSeconds = 600; // file device: longer output is dropped

    static AudioDeviceConfiguration fromEnvironment();
    // "portaudio", "portaudio:<name>", "null", "file:<input.wav>:<output.wav>" (either file may be empty).
    static bool parse(const std::string& text, AudioDeviceConfiguration& out);

    // The configuration new units use (process-wide, guarded).
    static AudioDeviceConfiguration current();
    static void setCurrent(const AudioDeviceConfiguration& configuration);
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual const char* kindName() const = 0;
    // The rate the device will run at when asked for `preferred`.
    virtual uint32_t nativeRate(uint32_t preferred) const { return preferred; }
    // Input channels the device delivers (the file device: its file's).
    virtual uint16_t nativeInputChannels(uint16_t preferred) const { return preferred; }
    // 0, or a negative errno-style code. The client must outlive the device's stream.
    virtual int open(const AudioDeviceFormat& format, AudioDeviceClient* client) = 0;
    virtual int start() = 0;
    virtual int stop() = 0;
    virtual void close() = 0;
    // The route the device offers: "HeadsetInOut", "Headphone" or "ReceiverAndMicrophone" (the
    // device's own output, not forced to the loudspeaker).
    virtual std::string route() const { return "ReceiverAndMicrophone"; }
};

std::unique_ptr<AudioDevice> createNullAudioDevice();
std::unique_ptr<AudioDevice> createFileAudioDevice(const AudioDeviceConfiguration& configuration);
// Null when PortAudio has no usable device (or no device matching the configured name).
std::unique_ptr<AudioDevice> createPortAudioDevice(const AudioDeviceConfiguration& configuration,
                                                   std::string* why);

// The configured device, or the null device with one log line saying why the configured one is not
// there.
std::unique_ptr<AudioDevice> createAudioDevice(const AudioDeviceConfiguration& configuration);

} // namespace zavrel::av

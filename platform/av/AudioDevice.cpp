/*
 * Picks the sound device for the process and builds it. The choice is one shared configuration
 * under a mutex: current() fills it from the environment on first use unless setCurrent() has
 * already stored one. Environment text goes through parse(), and createAudioDevice() turns the
 * resulting kind into a device, with the null device standing in when PortAudio yields none.
 */
#include "platform/av/AudioDevice.h"

#include <cstdlib>
#include <mutex>

#include "kit/base/tsk_debug.h"

namespace zavrel::av {
namespace {

std::mutex g_configuration_mutex; // guards g_configuration and g_configured
AudioDeviceConfiguration g_configuration;
bool g_configured = false;

} // namespace

// Fills a local configuration first, so out stays as it was on false; on success, fields the text
// does not name return to their defaults. Empty text means PortAudio, and ":USB" means PortAudio
// with the device name "USB".
bool AudioDeviceConfiguration::parse(const std::string& text, AudioDeviceConfiguration& out) {
    AudioDeviceConfiguration c;
    const size_t colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    const std::string rest = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    if (kind == "portaudio" || kind.empty()) {
        c.kind = AudioDeviceKind::PortAudio;
        c.portAudioDevice = rest;
    } else if (kind == "null") {
        c.kind = AudioDeviceKind::Null;
    } else if (kind == "file") {
        c.kind = AudioDeviceKind::File;
        // Splits at the first remaining colon: "file::b.wav" leaves rest as ":b.wav", so the input
        // is empty and the output is "b.wav".
        const size_t second = rest.find(':');
        c.inputFile = rest.substr(0, second);
        if (second != std::string::npos) c.outputFile = rest.substr(second + 1);
    } else {
        return false;
    }
    out = c;
    return true;
}

AudioDeviceConfiguration AudioDeviceConfiguration::fromEnvironment() {
    AudioDeviceConfiguration c;
    if (const char* kind = std::getenv("ZAVREL_AUDIO_DEVICE")) {
        if (!parse(kind, c))
            TSK_DEBUG_WARN("ZAVREL_AUDIO_DEVICE=%s is not a known device; using PortAudio", kind);
    }
    // These override files named in ZAVREL_AUDIO_DEVICE and leave the kind alone.
    if (const char* in = std::getenv("ZAVREL_AUDIO_INPUT")) c.inputFile = in;
    if (const char* out = std::getenv("ZAVREL_AUDIO_OUTPUT")) c.outputFile = out;
    return c;
}

AudioDeviceConfiguration AudioDeviceConfiguration::current() {
    std::lock_guard<std::mutex> guard(g_configuration_mutex);
    if (!g_configured) {
        g_configuration = fromEnvironment();
        g_configured = true;
    }
    return g_configuration;
}

void AudioDeviceConfiguration::setCurrent(const AudioDeviceConfiguration& configuration) {
    std::lock_guard<std::mutex> guard(g_configuration_mutex);
    g_configuration = configuration;
    g_configured = true;
}

std::unique_ptr<AudioDevice> createAudioDevice(const AudioDeviceConfiguration& configuration) {
    switch (configuration.kind) {
    case AudioDeviceKind::Null:
        return createNullAudioDevice();
    case AudioDeviceKind::File:
        return createFileAudioDevice(configuration);
    case AudioDeviceKind::PortAudio: {
        std::string why;
        if (auto device = createPortAudioDevice(configuration, &why)) return device;
        TSK_DEBUG_WARN("No sound device (%s): audio goes to the null device", why.c_str());
        return createNullAudioDevice();
    }
    }
    return createNullAudioDevice();
}

} // namespace zavrel::av

// PortAudio's search for devices leaves the terminal to zavrel's own log: what ALSA and JACK say while
// it looks (on a machine without a sound card, dozens of lines) goes to the debug level.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "kit/base/tsk_debug.h"
#include "platform/av/AudioDevice.h"

namespace {

// What the process writes to its standard error while `f` runs.
template <typename F> std::string soundLibraryStderrOf(F&& f) {
    std::fflush(stderr);
    char path[] = "/tmp/zavrel-stderr-XXXXXX";
    const int file = ::mkstemp(path);
    const int saved = ::dup(2);
    ::dup2(file, 2);
    f();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    ::unlink(path);
    return text.str();
}

TEST(SoundLibraryMessages, ThePortAudioSearchPrintsNothingOfAlsaOrJack) {
    // The level of a default start: warnings and errors.
    const int level = tsk_debug_get_level();
    tsk_debug_set_level(TSK_DEBUG_LEVEL_WARN);
    const std::string printed = soundLibraryStderrOf([] {
        zavrel::av::AudioDeviceConfiguration configuration;
        configuration.kind = zavrel::av::AudioDeviceKind::PortAudio;
        // A device or the null one, whatever this machine has.
        EXPECT_NE(zavrel::av::createAudioDevice(configuration), nullptr);
    });
    tsk_debug_set_level(level);
    for (const char* own : {"ALSA lib", "jack server", "Cannot connect to server", "JackShm"})
        EXPECT_EQ(printed.find(own), std::string::npos) << own << " in:\n" << printed;
}

} // namespace

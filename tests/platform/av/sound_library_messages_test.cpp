// PortAudio's search for devices leaves the terminal to zavrel's own log: what ALSA and JACK say while
// it looks (on a machine without a sound card, dozens of lines) goes to the debug level.
#include <gtest/gtest.h>

#include <dlfcn.h>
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
    if (file < 0) {
        ADD_FAILURE() << "no temporary file for the standard error";
        return {};
    }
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

// ALSA's message function as the library itself calls it (its `snd_lib_error`), or null.
using AlsaMessage = void (*)(const char*, int, const char*, int, const char*, ...);
AlsaMessage alsaMessageFunction() {
    void* library = ::dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (!library) return nullptr;
    auto* function = static_cast<AlsaMessage*>(::dlsym(library, "snd_lib_error"));
    ::dlclose(library);
    return function ? *function : nullptr;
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
    for (const char* own : {"ALSA lib", "jack server", "Cannot connect to server", "JackShm"})
        EXPECT_EQ(printed.find(own), std::string::npos) << own << " in:\n" << printed;

    // What ALSA says from now on is kept for the debug level, not dropped.
    const AlsaMessage alsa = alsaMessageFunction();
    ASSERT_NE(alsa, nullptr) << "PortAudio did not bring ALSA in";
    const auto say = [&] { alsa("pcm.c", 12, "snd_pcm_open", 0, "probe %d of the sound card", 7); };
    EXPECT_EQ(soundLibraryStderrOf(say), "");
    tsk_debug_set_level(TSK_DEBUG_LEVEL_INFO);
    EXPECT_NE(soundLibraryStderrOf(say).find("ALSA pcm.c:12 (snd_pcm_open): probe 7 of the sound card"),
              std::string::npos);
    tsk_debug_set_level(level);
}

} // namespace

#include "platform/av/SystemSound.h"

#include <memory>
#include <mutex>

#include "kit/base/tsk_debug.h"
#include "platform/av/AudioPlayer.h"

namespace zavrel::av {
namespace {

std::mutex g_mutex; // guards g_current_id, g_current and g_vibration_logged
// The player of the sound last played, kept for the next (key tones come in runs): the next sound
// replaces its sound in the same device stream. Its unit closes by itself once a sound ended.
uint32_t g_current_id = 0;
std::unique_ptr<AudioPlayer> g_current;
bool g_vibration_logged = false;

} // namespace

std::string systemSoundFile(uint32_t id) {
    static const char* const kKeys[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "star", "pound"};
    if (id >= kSystemSoundFirstKeyTone && id < kSystemSoundFirstKeyTone + 12)
        return std::string("keytone_") + kKeys[id - kSystemSoundFirstKeyTone] + ".wav";
    if (id == kSystemSoundMessage) return "message.wav";
    return {};
}

bool playSystemSound(uint32_t id, const std::string& resourcesDirectory) {
    std::lock_guard<std::mutex> guard(g_mutex);
    if (id == kSystemSoundVibrate) {
        if (!g_vibration_logged) {
            TSK_DEBUG_INFO("Vibration has no counterpart on this machine; it is left out");
            g_vibration_logged = true;
        }
        return false;
    }
    const std::string file = systemSoundFile(id);
    if (file.empty()) return false;
    const std::string path = resourcesDirectory + "/sounds/" + file;
    std::string error;
    if (g_current && g_current_id != id && !g_current->setSound(path, &error)) {
        // A sound at another rate needs a unit of its own.
        TSK_DEBUG_INFO("System sound %u (%s) needs a new player: %s", id, file.c_str(), error.c_str());
        g_current.reset();
    }
    if (!g_current && !(g_current = AudioPlayer::create(path, &error))) {
        TSK_DEBUG_ERROR("System sound %u (%s): %s", id, file.c_str(), error.c_str());
        return false;
    }
    g_current_id = id;
    // A sound still playing starts again in the same device stream, without a gap or a reopen.
    g_current->setCurrentTime(0);
    return g_current->play();
}

bool isSystemSoundPlaying() {
    std::lock_guard<std::mutex> guard(g_mutex);
    return g_current && g_current->isPlaying();
}

void disposeSystemSounds() {
    std::lock_guard<std::mutex> guard(g_mutex);
    g_current.reset();
    g_current_id = 0;
}

} // namespace zavrel::av

#include "platform/av/SystemSound.h"

#include <map>
#include <memory>
#include <mutex>

#include "kit/base/tsk_debug.h"
#include "platform/av/AudioPlayer.h"

namespace zavrel::av {
namespace {

std::mutex g_mutex; // guards g_players and g_vibration_logged
std::map<uint32_t, std::unique_ptr<AudioPlayer>> g_players;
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
    auto& player = g_players[id];
    if (!player) {
        std::string error;
        if (!(player = AudioPlayer::create(resourcesDirectory + "/sounds/" + file, &error))) {
            TSK_DEBUG_ERROR("System sound %u (%s): %s", id, file.c_str(), error.c_str());
            g_players.erase(id);
            return false;
        }
    }
    player->stop();
    player->setCurrentTime(0);
    return player->play();
}

void disposeSystemSounds() {
    std::lock_guard<std::mutex> guard(g_mutex);
    g_players.clear();
}

} // namespace zavrel::av

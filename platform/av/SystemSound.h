// Short system sounds by number, as the phone plays them: key tones 1200-1211 (keys 0-9, "*", "#"),
// the message tone 1007, and vibration 4095, which a desktop cannot do (logged once).
#pragma once

#include <cstdint>
#include <string>

namespace zavrel::av {

inline constexpr uint32_t kSystemSoundMessage = 1007;
inline constexpr uint32_t kSystemSoundFirstKeyTone = 1200;
inline constexpr uint32_t kSystemSoundVibrate = 4095;

// The resource file of a sound id ("keytone_5.wav", "message.wav"), empty for ids without one.
std::string systemSoundFile(uint32_t id);
// Plays the sound from `resourcesDirectory`/sounds; false when the id has no sound here.
bool playSystemSound(uint32_t id, const std::string& resourcesDirectory);
// Whether the last sound is still playing.
bool isSystemSoundPlaying();
// Stops and releases the player of the last sound (tests, shutdown).
void disposeSystemSounds();

} // namespace zavrel::av

// Gives the kit its sound device: registers the audio driver whose units are VoiceProcessingUnits on
// the configured device and whose session is the AudioSession, and pauses and resumes every call's
// unit on an audio-session interruption. Called once at start-up, before the first call.
#pragma once

namespace zavrel::av {

void registerKitAudioDriver();

} // namespace zavrel::av

/*
 * Generates the speech-like signal at the shared rate with constant settings, then returns the WAV
 * writer's own result.
 */
#include "bench/engine/sip/call_speech.h"

#include "kit/dav/audio/tdav_wav.h"
#include "tests/support/audio_signals.h"

namespace zavrel::bench {

bool writeCallSpeech(const std::string& path, int seconds) {
    tdav_wav_pcm pcm;
    pcm.rate = kCallSpeechRate;
    pcm.samples = zavrel_test::speechLike(pcm.rate, seconds, 7);
    return tdav_wav_write(path, pcm);
}

} // namespace zavrel::bench

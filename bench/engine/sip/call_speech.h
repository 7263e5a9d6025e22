// The sound both sides of the audio call rows send, ours and baresip's: the same speech-like file.
// A tone would not do for Opus: the library classifies a steady sine as music and codes it with CELT
// alone when the application leaves the signal type to it (baresip), while our encoder is told it
// carries voice and runs SILK and CELT together, so the two would not do the same work.
#pragma once

#include <string>

namespace zavrel::bench {

// Its sample rate (mono): baresip's file source needs its own rate set to the file's.
constexpr unsigned kCallSpeechRate = 16000;

// Writes `seconds` of the speech-like signal to a WAV file at `path`; false when it cannot.
bool writeCallSpeech(const std::string& path, int seconds);

} // namespace zavrel::bench

// Reads a whole audio file (WAV directly, anything else FFmpeg decodes, such as MP3) as mono 16-bit
// PCM at the file's own rate.
#pragma once

#include <string>

#include "kit/dav/audio/tdav_wav.h"

namespace zavrel::av {

// False with the reason in *error when the file cannot be read or decoded.
bool decodeAudioFile(const std::string& path, tdav_wav_pcm& mono, std::string* error);

} // namespace zavrel::av

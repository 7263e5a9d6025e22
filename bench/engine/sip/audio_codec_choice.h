// The audio codec of the call benchmarks' audio-only calls, shared by the caller and its callee
// program.
#pragma once

#include <string>

namespace zavrel::bench {

// Turns every audio codec off but the one of that setting (MEDIA_CODEC_USE_PCMU...), as a user would
// in the settings.
void useOnlyAudioCodec(const std::string& key);

} // namespace zavrel::bench

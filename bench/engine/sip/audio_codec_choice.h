// The codecs of the call benchmarks' calls, shared by the caller and its callee programs.
#pragma once

#include <string>

namespace zavrel::bench {

// Turns every audio codec off but the one of that setting (MEDIA_CODEC_USE_PCMU...), as a user would
// in the settings.
void useOnlyAudioCodec(const std::string& key);
// The same for a video call: PCMU for the sound (G.711, as baresip's video calls) and only the video
// codec of that setting (MEDIA_CODEC_USE_VP8, MEDIA_CODEC_USE_H264BP...).
void useOnlyVideoCodec(const std::string& key);

} // namespace zavrel::bench

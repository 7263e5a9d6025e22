// libFuzzer target: RTP payloads (see fuzz_video_depay.h) fed to the MP4V-ES depacketiser and decoder.
#include "kit/dav/codecs/mp4ves/tdav_codec_mp4ves.h"
#include "tests/kit/dav/fuzz_video_depay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tmedia_codec_t* codec = fuzz_video::open_codec(tdav_codec_mp4ves_plugin_def_t, "121");
    if (!codec) return 0;
    auto* self = (tdav_codec_mp4ves_t*)codec;
    self->decoder.accumulator.size = 0;
    fuzz_video::feed(codec, 121, data, size);
    return 0;
}

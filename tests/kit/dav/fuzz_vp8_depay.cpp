// libFuzzer target: RTP payloads (see fuzz_video_depay.h) fed to the VP8 depacketiser and decoder.
#include "kit/dav/codecs/vp8/tdav_codec_vp8.h"
#include "tests/kit/dav/fuzz_video_depay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A fresh codec each time would open libvpx's encoder per input; one codec sees every input.
    static tmedia_codec_t* codec = fuzz_video::open_codec(tdav_codec_vp8_plugin_def_t, "125");
    if (codec) fuzz_video::feed(codec, 125, data, size);
    return 0;
}

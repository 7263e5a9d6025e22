// libFuzzer target: RTP payloads (see fuzz_video_depay.h) fed to the Theora depacketiser: data and
// configuration packets, whole or in fragments, and an SDP configuration taken from the first bytes.
// The configuration buffer must stay within its bound.
#include <string>

#include "kit/dav/codecs/theora/tdav_codec_theora.h"
#include "tests/kit/dav/fuzz_video_depay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tmedia_codec_t* codec = fuzz_video::open_codec(tdav_codec_theora_plugin_def_t, "126");
    if (!codec) return 0;
    auto* self = (tdav_codec_theora_t*)codec;
    self->decoder.conf_pkt_size = 0;
    self->decoder.accumulator.size = 0;
    // Inputs that start with '=' give their first line as the fmtp's configuration value.
    if (size && data[0] == '=') {
        size_t end = 1;
        while (end < size && data[end] != '\n')
            ++end;
        const std::string fmtp = "configuration=" + std::string((const char*)data + 1, end - 1);
        codec->plugin->sdp_att_match(codec, "fmtp", fmtp.c_str());
        data += end;
        size -= end;
    }
    fuzz_video::feed(codec, 126, data, size);
    if (self->decoder.conf_pkt_size > TDAV_THEORA_CONF_MAX) __builtin_trap();
    return 0;
}

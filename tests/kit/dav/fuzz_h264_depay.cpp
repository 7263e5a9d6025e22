// libFuzzer target: bytes cut into RTP payloads (each prefixed by a length byte and a flags byte: the
// marker, a sequence gap, a new timestamp) fed to the H.264 depacketiser and decoder. Nothing may crash,
// leak or grow the frame accumulator past its limit.
#include <cstdint>
#include <cstring>
#include <vector>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/dav/codecs/h264/tdav_codec_h264_p.h"
#include "kit/dav/codecs/h264/tdav_codec_h264_rtp.h"
#include "kit/rtp/trtp_rtp_header.h"

static int quiet(const void*, const char*, ...) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool init = [] {
        tsk_debug_set_error_cb(quiet);
        tsk_debug_set_warn_cb(quiet);
        tsk_debug_set_info_cb(quiet);
        tmedia_codec_plugin_register(tdav_codec_h264_base_plugin_def_t);
        return true;
    }();
    (void)init;
    auto* codec = (tdav_codec_h264_t*)tmedia_codec_create("104");
    if (!codec) return 0;
    TMEDIA_CODEC_VIDEO(codec)->in.width = TMEDIA_CODEC_VIDEO(codec)->out.width = 64;
    TMEDIA_CODEC_VIDEO(codec)->in.height = TMEDIA_CODEC_VIDEO(codec)->out.height = 48;
    if (tmedia_codec_open(TMEDIA_CODEC(codec)) != 0) {
        tsk_object_unref(codec);
        return 0;
    }
    void* out = nullptr;
    tsk_size_t out_size = 0;
    uint16_t seq = 1;
    uint32_t timestamp = 3000;
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t len = data[at];
        const uint8_t flags = data[at + 1];
        at += 2;
        const size_t n = len < size - at ? len : size - at;
        std::vector<uint8_t> payload(data + at, data + at + n);
        at += n;
        if (payload.empty()) continue;
        seq = (uint16_t)(seq + 1 + ((flags & 2) ? 1 : 0));
        if (flags & 4) timestamp += 3000;
        trtp_rtp_header_t* h = trtp_rtp_header_create(1, seq, timestamp, 104, (flags & 1) != 0);
        TMEDIA_CODEC(codec)->plugin->decode(TMEDIA_CODEC(codec), payload.data(), payload.size(), &out,
                                            &out_size, h);
        tsk_object_unref(h);
        if (codec->decoder.accumulator_size > TDAV_H264_ACCUMULATOR_MAX + 65536) __builtin_trap();
    }
    tsk_free(&out);
    tsk_object_unref(codec);
    return 0;
}

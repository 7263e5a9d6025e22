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

extern "C" {
#include <libavcodec/avcodec.h>
}

static int quiet(const void*, const char*, ...) {
    return 0;
}

// One codec for the whole run (opening x264 per input would starve the fuzzer); its decoder starts
// every input afresh.
static tdav_codec_h264_t* shared_codec() {
    static tdav_codec_h264_t* codec = [] {
        tsk_debug_set_error_cb(quiet);
        tsk_debug_set_warn_cb(quiet);
        tsk_debug_set_info_cb(quiet);
        tmedia_codec_plugin_register(tdav_codec_h264_base_plugin_def_t);
        auto* c = (tdav_codec_h264_t*)tmedia_codec_create("104");
        if (!c) return c;
        TMEDIA_CODEC_VIDEO(c)->in.width = TMEDIA_CODEC_VIDEO(c)->out.width = 64;
        TMEDIA_CODEC_VIDEO(c)->in.height = TMEDIA_CODEC_VIDEO(c)->out.height = 48;
        if (tmedia_codec_open(TMEDIA_CODEC(c)) != 0) TSK_OBJECT_SAFE_FREE(c);
        return c;
    }();
    return codec;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tdav_codec_h264_t* codec = shared_codec();
    if (!codec) return 0;
    avcodec_flush_buffers(codec->decoder.context);
    codec->decoder.accumulator_pos = 0;
    codec->decoder.last_seq = 0;
    codec->decoder.last_timestamp = 0;
    codec->decoder.in_sync = tsk_false;
    codec->decoder.idr_requested = tsk_false;
    codec->decoder.rotation = 0;
    codec->decoder.sprop_given = tsk_false;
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
    return 0;
}

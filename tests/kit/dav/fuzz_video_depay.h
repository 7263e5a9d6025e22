// Shared by the video depacketiser fuzz targets: bytes cut into RTP payloads, each prefixed by a length
// byte and a flags byte (bit 0 the marker, bit 1 a sequence gap, bit 2 a new timestamp), fed to one
// codec's decoder. Nothing may crash or leak.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/media/tmedia_codec.h"
#include "kit/rtp/trtp_rtp_header.h"

namespace fuzz_video {

inline int quiet(const void*, const char*, ...) {
    return 0;
}

// An opened codec of `plugin` (format `format`) at 64x48, kept for the whole run: opening encoders per
// input would starve the fuzzer.
inline tmedia_codec_t* open_codec(const tmedia_codec_plugin_def_t* plugin, const char* format) {
    tsk_debug_set_error_cb(quiet);
    tsk_debug_set_warn_cb(quiet);
    tsk_debug_set_info_cb(quiet);
    tmedia_codec_plugin_register(plugin);
    tmedia_codec_t* c = tmedia_codec_create(format);
    if (!c) return c;
    TMEDIA_CODEC_VIDEO(c)->in.width = TMEDIA_CODEC_VIDEO(c)->out.width = 64;
    TMEDIA_CODEC_VIDEO(c)->in.height = TMEDIA_CODEC_VIDEO(c)->out.height = 48;
    if (tmedia_codec_open(c) != 0) TSK_OBJECT_SAFE_FREE(c);
    return c;
}

inline void feed(tmedia_codec_t* codec, uint8_t pt, const uint8_t* data, size_t size) {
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
        trtp_rtp_header_t* h = trtp_rtp_header_create(1, seq, timestamp, pt, (flags & 1) != 0);
        codec->plugin->decode(codec, payload.data(), payload.size(), &out, &out_size, h);
        tsk_object_unref(h);
    }
    tsk_free(&out);
}

} // namespace fuzz_video

// H.264 test plumbing: a codec's payloads collected as RTP packets the way the video session numbers
// them, and a receiving codec fed with packets.
#pragma once

#include <cstring>
#include <vector>

#include "kit/base/tsk_memory.h"
#include "kit/dav/codecs/h264/tdav_codec_h264_p.h"
#include "kit/dav/codecs/h264/tdav_codec_h264_rtp.h"
#include "kit/rtp/trtp_rtp_header.h"

namespace video_test {

struct RtpPayload {
    std::vector<uint8_t> bytes;
    uint16_t seq;
    uint32_t timestamp;
    bool marker;
    uint32_t duration;
};

// Numbers payloads like the session's raw callback: one sequence number each, the timestamp advancing
// by the duration after a last chunk.
struct PayloadCollector {
    std::vector<RtpPayload> payloads;
    uint16_t seq = 1000;
    uint32_t timestamp = 90000;

    static int on_payload(const tmedia_video_encode_result_xt* result) {
        auto* self = (PayloadCollector*)result->usr_data;
        const uint8_t* p = (const uint8_t*)result->buffer.ptr;
        self->payloads.push_back({std::vector<uint8_t>(p, p + result->buffer.size), self->seq++,
                                  self->timestamp, (bool)result->last_chunck, result->duration});
        if (result->last_chunck) self->timestamp += result->duration;
        return 0;
    }
    void attach(tmedia_codec_t* codec) {
        tmedia_codec_video_set_enc_callback(TMEDIA_CODEC_VIDEO(codec), on_payload, this);
    }
};

// Feeds one payload to a decoding codec; returns the decode result (a picture size, 0, or all ones).
struct DecoderFeed {
    tmedia_codec_t* codec;
    void* out = nullptr;
    tsk_size_t out_size = 0;
    explicit DecoderFeed(tmedia_codec_t* c) : codec(c) {}
    ~DecoderFeed() { tsk_free(&out); }
    DecoderFeed(const DecoderFeed&) = delete;
    DecoderFeed& operator=(const DecoderFeed&) = delete;

    tsk_size_t feed(const RtpPayload& p) {
        trtp_rtp_header_t* h = trtp_rtp_header_create(0x5678, p.seq, p.timestamp, 104, p.marker);
        std::vector<uint8_t> copy = p.bytes; // decoding may rewrite a fragment header in place
        const tsk_size_t n = codec->plugin->decode(codec, copy.data(), copy.size(), &out, &out_size, h);
        tsk_object_unref(h);
        return n;
    }
};

inline uint8_t nal_type_of_payload(const std::vector<uint8_t>& payload) {
    if (payload.empty()) return 0;
    const uint8_t t = payload[0] & 0x1F;
    return (t == 28 && payload.size() > 1) ? (payload[1] & 0x1F) : t;
}

} // namespace video_test

// Encoding the test pattern with one codec and decoding every payload with another.
#pragma once

#include <algorithm>
#include <functional>
#include <vector>

#include "kit/dav/video/tdav_producer_video_pattern.h"
#include "tests/kit/dav/h264_test_util.h"
#include "tests/kit/dav/video_test_util.h"

namespace video_test {

struct RoundTrip {
    unsigned pictures = 0;  // whole pictures decoded
    double worst_psnr = 99; // luma, of each picture against the frame just encoded
    bool encoded_all = true;
};

// `frames` pattern frames of w x h; after_frame(i, payloads, feed) runs once frame i's payloads are fed.
inline RoundTrip round_trip_pattern(
    tmedia_codec_t* sender, tmedia_codec_t* receiver, unsigned w, unsigned h, unsigned frames,
    const std::function<void(unsigned, const std::vector<RtpPayload>&, DecoderFeed&)>& after_frame = {}) {
    PayloadCollector sink;
    sink.attach(sender);
    DecoderFeed feed(receiver);
    std::vector<uint8_t> frame((size_t)w * h * 3 / 2);
    RoundTrip r;
    for (unsigned i = 0; i < frames; ++i) {
        tdav_producer_video_pattern_draw(i, w, h, frame.data());
        sink.payloads.clear();
        sender->plugin->encode(sender, frame.data(), frame.size(), nullptr, nullptr);
        r.encoded_all &= !sink.payloads.empty();
        for (const RtpPayload& p : sink.payloads) {
            if (feed.feed(p) == frame.size()) {
                ++r.pictures;
                r.worst_psnr =
                    std::min(r.worst_psnr, psnr_luma((const uint8_t*)feed.out, frame.data(), w, h));
            }
        }
        if (after_frame) after_frame(i, sink.payloads, feed);
    }
    return r;
}

} // namespace video_test

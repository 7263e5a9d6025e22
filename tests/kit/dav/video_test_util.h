// Helpers shared by the video tests: RTP packets, I420 frames and their PSNR.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "kit/base/tsk_object.h"
#include "kit/rtp/trtp_rtp_packet.h"

namespace video_test {

// Owns one reference to a kit object.
template <typename T> struct Ref {
    T* p = nullptr;
    Ref() = default;
    explicit Ref(T* obj) : p(obj) {}
    ~Ref() { tsk_object_unref(p); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* operator->() const { return p; }
    T* get() const { return p; }
};

inline trtp_rtp_packet_t* packet(uint16_t seq, uint32_t ts, bool marker = false, uint8_t pt = 104,
                                 std::vector<uint8_t> payload = {0x41, 0x9a, 0x00}) {
    trtp_rtp_packet_t* pkt = trtp_rtp_packet_create(0x1234, seq, ts, pt, marker);
    trtp_rtp_packet_set_payload(pkt, payload.data(), payload.size());
    return pkt;
}

// PSNR of the luma planes of two I420 frames of the same size (99 for identical planes).
inline double psnr_luma(const uint8_t* a, const uint8_t* b, unsigned width, unsigned height) {
    double sse = 0;
    const size_t n = (size_t)width * height;
    for (size_t i = 0; i < n; ++i) {
        const double d = (double)a[i] - (double)b[i];
        sse += d * d;
    }
    if (sse == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (sse / (double)n));
}

} // namespace video_test

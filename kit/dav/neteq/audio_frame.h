// The 10 ms output frame of the decoding jitter buffer and the RTP header it takes on input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace webrtc {

struct AudioFrame {
    // 10 ms at the highest output rate (32 kHz) in stereo, with room to spare.
    static constexpr size_t kMaxDataSizeSamples = 1920;

    int16_t data_[kMaxDataSizeSamples] = {};
    size_t samples_per_channel_ = 0;
    int sample_rate_hz_ = 0;
    size_t num_channels_ = 1;
    uint32_t timestamp_ = 0; // RTP timestamp of the first sample (meaningful for decoded speech only)

    // What produced this frame, for the statistics of callers and tests.
    enum class Kind { kSilence, kNormal, kConcealed, kComfortNoise, kStretched };
    Kind kind_ = Kind::kSilence;
    // Samples of this frame that concealment, comfort noise or time stretching produced.
    size_t concealed_samples_ = 0;
    size_t stretched_samples_ = 0;
};

struct WebRtcRTPHeader {
    struct {
        bool markerBit = false;
        uint8_t payloadType = 0;
        uint16_t sequenceNumber = 0;
        uint32_t timestamp = 0;
        uint32_t ssrc = 0;
    } header;
    struct {
        uint8_t channel = 1;
    } audio;
};

} // namespace webrtc

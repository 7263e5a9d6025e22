// The decoding jitter buffer: received RTP payloads go in (RecIn), jitter-compensated, loss-concealed,
// time-stretched 16-bit PCM comes out 10 ms at a time (RecOut).
//
// Inside: a packet buffer ordered by timestamp, a target delay from the measured arrival jitter, the
// codec's own loss concealment or pitch-based waveform repetition with fade-out into comfort noise, a
// merge when packets come back, and WSOLA time stretching that moves the delay towards the target.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "kit/dav/neteq/acm_codec_database.h"
#include "kit/dav/neteq/audio_frame.h"

namespace webrtc {

enum AudioPlayoutMode { voice = 0, fax = 1, streaming = 2, off = 3 };

// Counters since Init.
struct NetEqStatistics {
    uint64_t packets_received = 0;
    uint64_t packets_late = 0; // arrived after their time had been played or skipped
    uint64_t packets_duplicate = 0;
    uint64_t packets_refused = 0; // no decoder for the payload type, or not decodable
    uint64_t packets_flushed = 0; // dropped by an overflow or a stream restart
    uint64_t frames_out = 0;      // 10 ms frames delivered after the first packet
    uint64_t frames_normal = 0;
    uint64_t frames_concealed = 0; // loss concealment (codec's own or waveform repetition)
    uint64_t frames_comfort_noise = 0;
    uint64_t frames_stretched = 0; // holding accelerated or pre-emptively expanded speech
    uint64_t frames_merged = 0;    // decoded speech joined smoothly to concealment
    int target_delay_ms = 0;
    int buffer_level_ms = 0;
};

namespace acm1 {

class ACMGenericCodec;

class ACMNetEQ {
public:
    ACMNetEQ();
    ~ACMNetEQ();
    ACMNetEQ(const ACMNetEQ&) = delete;
    ACMNetEQ& operator=(const ACMNetEQ&) = delete;

    // Clears everything but the clock. 0.
    int32_t Init();
    // Declares the decoder kinds packets may carry. 0, or -1 for a bad list.
    int32_t AllocatePacketBuffer(const NetEqDecoder* used_codecs, int16_t num_codecs);
    int32_t SetUniqueId(int32_t id);
    int32_t SetPlayoutMode(AudioPlayoutMode mode);
    AudioPlayoutMode PlayoutMode() const;
    void SetReceivedStereo(bool stereo);
    // Registers a decoder for codec_inst.pltype; the engine borrows it until it is removed or the engine
    // is destroyed. 0, or -1 (no buffer allocated, kind not allocated, no decoder).
    int16_t AddCodec(const CodecInst& codec_inst, ACMGenericCodec* codec);
    int16_t RemoveCodec(int payload_type);
    // Takes one payload. 0 when buffered; -1 for a bad argument, a payload type without decoder, or
    // before AllocatePacketBuffer.
    int32_t RecIn(const uint8_t* payload, int32_t length, const WebRtcRTPHeader& rtp_info);
    // Delivers the next 10 ms at the current decoder's rate (8 kHz silence before any decoder). 0 or -1.
    int32_t RecOut(AudioFrame& audio_frame);
    // Drops every buffered packet and decoded sample; the next packet starts playout afresh. 0.
    int32_t FlushBuffers();
    std::recursive_mutex* DecodeLock();

    // Arrival times come from this clock (milliseconds); by default the kit's monotonic clock.
    void SetClock(std::function<int64_t()> now_ms);
    NetEqStatistics Statistics() const;
    // RTP timestamp of the next sample RecOut will play (the last decoded position less what is
    // buffered in PCM).
    uint32_t PlayoutTimestamp() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace acm1
} // namespace webrtc

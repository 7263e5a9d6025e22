// Replays a network trace through the decoding jitter-buffer engine on a virtual clock: packets go in
// at their arrival times (on a 10 ms or a 1 ms step), 10 ms frames come out every 10 ms.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kit/dav/neteq/acm_codecs.h"
#include "kit/dav/neteq/acm_neteq.h"
#include "tests/support/network_trace.h"

namespace zavrel::test {

inline uint8_t linearToMuLaw(int16_t sample) {
    const int kBias = 0x84, kClip = 32635;
    int sign = (sample >> 8) & 0x80;
    int s = sample;
    if (sign) s = -s;
    if (s > kClip) s = kClip;
    s += kBias;
    int exponent = 7;
    for (int mask = 0x4000; !(s & mask) && exponent > 0; mask >>= 1)
        --exponent;
    int mantissa = (s >> (exponent + 3)) & 0x0F;
    return uint8_t(~(sign | (exponent << 4) | mantissa));
}

// 20 ms PCMU payloads of an 8 kHz signal.
inline std::vector<std::vector<uint8_t>> muLawPayloads(const std::vector<int16_t>& pcm,
                                                       size_t samplesPerPacket = 160) {
    std::vector<std::vector<uint8_t>> out;
    for (size_t at = 0; at + samplesPerPacket <= pcm.size(); at += samplesPerPacket) {
        std::vector<uint8_t> payload(samplesPerPacket);
        for (size_t i = 0; i < samplesPerPacket; ++i)
            payload[i] = linearToMuLaw(pcm[at + i]);
        out.push_back(std::move(payload));
    }
    return out;
}

struct ReplayResult {
    std::vector<int16_t> pcm;
    std::vector<webrtc::AudioFrame::Kind> kinds;
    std::vector<double> frameMs; // when each frame started playing
    std::vector<double> delayMs; // per frame of real audio: playout time less send time; -1 otherwise
    std::vector<int> targetMs;   // the engine's target after each frame
    std::vector<size_t> concealedSamples, stretchedSamples;
    webrtc::NetEqStatistics stats;
    double meanDelayMs = 0;
    uint64_t frames = 0;    // frames from the first played audio on
    uint64_t concealed = 0; // of those: concealment or comfort noise
    uint64_t stretched = 0;
    double concealedShare = 0; // of the samples in those frames
    double stretchedShare = 0;
};

struct ReplayOptions {
    int payloadType = 0;
    int ticksPerPacket = 160;
    int clockRate = 8000;
    double drift = 0; // as in the trace, to map RTP time to send time
    double tailMs = 500;
    uint32_t timestampBase = 1000;
    uint32_t ssrc = 0x1234;
    // How often arrivals are handed in (ms): 10 with each pull, 1 for the millisecond clock other
    // buffers are compared on. Frames come out every 10 ms either way.
    int putStepMs = 10;
};

// codec: a wrapper from the database (the replay owns it). payloads[i] is packet i's payload.
inline ReplayResult replayNetEq(const std::vector<TracePacket>& trace,
                                const std::vector<std::vector<uint8_t>>& payloads,
                                webrtc::acm1::ACMGenericCodec* codecPtr, const ReplayOptions& options) {
    using namespace webrtc;
    using namespace webrtc::acm1;
    std::unique_ptr<ACMGenericCodec> codec(codecPtr);
    ACMNetEQ neteq;
    double now = 0;
    neteq.Init();
    neteq.SetClock([&now] { return int64_t(now); });
    neteq.AllocatePacketBuffer(ACMCodecDB::NetEQDecoders(), ACMCodecDB::kNumCodecs);
    CodecInst inst;
    ACMCodecDB::Codec(codec->CodecId(), &inst);
    inst.pltype = options.payloadType;
    WebRtcACMCodecParams params;
    params.codecInstant = inst;
    codec->SetNetEqDecodeLock(neteq.DecodeLock());
    codec->InitDecoder(&params, true);
    codec->RegisterInNetEq(&neteq, inst);

    std::vector<TracePacket> order = arrivals(trace);
    double endMs = 0;
    for (const TracePacket& p : order)
        endMs = std::max(endMs, p.arrivalMs);
    endMs += options.tailMs;
    ReplayResult result;
    size_t next = 0;
    AudioFrame frame;
    double delaySum = 0;
    uint64_t delayCount = 0;
    bool playing = false;
    const int step = options.putStepMs > 0 && 10 % options.putStepMs == 0 ? options.putStepMs : 10;
    for (int64_t ms = 0; double(ms) <= endMs; ms += step) {
        now = double(ms);
        while (next < order.size() && order[next].arrivalMs <= now) {
            const TracePacket& p = order[next++];
            if (p.index >= payloads.size()) continue;
            WebRtcRTPHeader header;
            header.header.payloadType = uint8_t(options.payloadType);
            header.header.sequenceNumber = uint16_t(p.index);
            header.header.timestamp = options.timestampBase + p.index * uint32_t(options.ticksPerPacket);
            header.header.ssrc = options.ssrc;
            neteq.RecIn(payloads[p.index].data(), int32_t(payloads[p.index].size()), header);
        }
        if (ms % 10) continue;
        neteq.RecOut(frame);
        result.pcm.insert(result.pcm.end(), frame.data_, frame.data_ + frame.samples_per_channel_);
        result.kinds.push_back(frame.kind_);
        result.frameMs.push_back(now);
        result.targetMs.push_back(neteq.Statistics().target_delay_ms);
        result.concealedSamples.push_back(frame.concealed_samples_);
        result.stretchedSamples.push_back(frame.stretched_samples_);
        const bool audio =
            frame.kind_ == AudioFrame::Kind::kNormal || frame.kind_ == AudioFrame::Kind::kStretched;
        double delay = -1;
        if (audio) {
            double rtpMs =
                double(uint32_t(frame.timestamp_ - options.timestampBase)) * 1000.0 / options.clockRate;
            delay = now - rtpMs / (1.0 + options.drift);
            delaySum += delay;
            ++delayCount;
        }
        result.delayMs.push_back(delay);
    }
    // Count from the first frame of audio to the last one (the tail after the last packet is not the
    // buffer's doing).
    size_t first = 0, last = 0;
    for (size_t i = 0; i < result.delayMs.size(); ++i) {
        if (result.delayMs[i] < 0) continue;
        if (!playing) first = i, playing = true;
        last = i;
    }
    double concealedSamples = 0, stretchedSamples = 0;
    const double frameSamples = double(codec->OutputRate()) / 100;
    for (size_t i = first; playing && i <= last; ++i) {
        ++result.frames;
        concealedSamples += double(result.concealedSamples[i]);
        stretchedSamples += double(result.stretchedSamples[i]);
        if (result.kinds[i] == AudioFrame::Kind::kConcealed ||
            result.kinds[i] == AudioFrame::Kind::kComfortNoise)
            ++result.concealed;
        if (result.kinds[i] == AudioFrame::Kind::kStretched) ++result.stretched;
    }
    if (result.frames) {
        result.concealedShare = concealedSamples / (frameSamples * double(result.frames));
        result.stretchedShare = stretchedSamples / (frameSamples * double(result.frames));
    }
    result.stats = neteq.Statistics();
    result.meanDelayMs = delayCount ? delaySum / double(delayCount) : 0;
    return result;
}

inline webrtc::acm1::ACMGenericCodec* newCodec(int row) {
    webrtc::CodecInst inst;
    webrtc::acm1::ACMCodecDB::Codec(row, &inst);
    return webrtc::acm1::ACMCodecDB::CreateCodecInstance(&inst);
}

} // namespace zavrel::test

// Synthetic network traces for jitter-buffer tests and benchmarks: when each 20 ms packet was sent and
// when (if at all) it arrives.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace zavrel::test {

struct TracePacket {
    uint32_t index;   // packet number; its RTP time is index x packet duration
    double sentMs;    // on the receiver's clock
    double arrivalMs; // on the receiver's clock; < 0 when lost
};

struct TraceSpec {
    double seconds = 30;
    double packetMs = 20;
    double baseDelayMs = 30;
    double jitterMs = 0;    // each packet waits an extra delay in [0, jitterMs] (triangular, may reorder)
    double lossRate = 0;    // share of packets lost
    bool bursty = false;    // losses come in bursts (two-state Markov chain, mean burst 3 packets)
    double drift = 0;       // the sender's clock runs this much fast (0.001 = +0.1 %)
    double gapStartMs = -1; // a talk-spurt gap: nothing is sent for gapMs from here
    double gapMs = 0;
    double spikeAtMs = -1; // the network stalls for spikeMs from here, then delivers everything
    double spikeMs = 300;
    double jitterFromMs = 0; // jitter applies from this time on (a jitter spike when > 0)
    uint32_t seed = 1;
};

inline std::vector<TracePacket> makeTrace(const TraceSpec& spec) {
    std::mt19937 rng(spec.seed);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    std::vector<TracePacket> out;
    const uint32_t count = uint32_t(spec.seconds * 1000 / spec.packetMs);
    // Markov chain for bursty loss: p(good -> bad) and p(bad -> good) giving the mean rate.
    const double burst = 3.0;
    const double toGood = 1.0 / burst;
    const double toBad = spec.lossRate > 0 ? spec.lossRate * toGood / (1 - spec.lossRate) : 0;
    bool bad = false;
    for (uint32_t i = 0; i < count; ++i) {
        TracePacket p;
        p.index = i;
        p.sentMs = i * spec.packetMs / (1.0 + spec.drift);
        if (spec.gapStartMs >= 0 && p.sentMs >= spec.gapStartMs && p.sentMs < spec.gapStartMs + spec.gapMs)
            continue;
        bool lost;
        if (spec.bursty) {
            bad = bad ? uni(rng) >= toGood : uni(rng) < toBad;
            lost = bad;
        } else {
            lost = uni(rng) < spec.lossRate;
        }
        double extra = p.sentMs >= spec.jitterFromMs ? spec.jitterMs * (uni(rng) + uni(rng)) / 2 : 0;
        double arrival = p.sentMs + spec.baseDelayMs + extra;
        if (spec.spikeAtMs >= 0 && arrival >= spec.spikeAtMs && arrival < spec.spikeAtMs + spec.spikeMs) {
            arrival = spec.spikeAtMs + spec.spikeMs + (arrival - spec.spikeAtMs) * 0.01;
        }
        p.arrivalMs = lost ? -1 : arrival;
        out.push_back(p);
    }
    return out;
}

// The trace's packets that arrive, in arrival order.
inline std::vector<TracePacket> arrivals(const std::vector<TracePacket>& trace) {
    std::vector<TracePacket> out;
    for (const TracePacket& p : trace)
        if (p.arrivalMs >= 0) out.push_back(p);
    std::stable_sort(out.begin(), out.end(),
                     [](const TracePacket& a, const TracePacket& b) { return a.arrivalMs < b.arrivalMs; });
    return out;
}

} // namespace zavrel::test

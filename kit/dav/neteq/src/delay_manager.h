// The target delay: how much audio to hold so that late packets still arrive in time.
//
// Each packet's relative delay is its transit time (arrival less the RTP time) above the smallest transit
// seen in the last few seconds; the sliding minimum follows a peer's clock drift. Relative delays go
// into a histogram that forgets old packets exponentially; the target is a high quantile of it, so it
// starts low, rises within a few packets of a jitter spike and falls back over seconds when the network
// calms down.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace webrtc::acm1 {

class DelayManager {
public:
    DelayManager();
    void Reset();
    // A packet of RTP time rtp_ms arrived at arrival_ms (both in milliseconds, any origin).
    void Update(double rtp_ms, int64_t arrival_ms, int packet_ms);
    // The relative delay the buffer should absorb, in milliseconds.
    int TargetMs() const { return target_ms_; }
    int PacketMs() const { return packet_ms_; }
    // The smallest transit (arrival less RTP time, ms) of the last few seconds: the playout delay of a
    // sample is measured from it.
    double MinTransitMs() const { return minimum_.empty() ? 0.0 : minimum_.front().transit_ms; }
    bool HasEstimate() const { return !minimum_.empty(); }

private:
    static constexpr int kBinMs = 5;
    static constexpr int kBins = 400;          // relative delays up to 2 s
    static constexpr double kQuantile = 0.985; // share of packets that must be on time
    static constexpr int64_t kMinWindowMs = 4000;

    struct Transit {
        int64_t arrival_ms;
        double transit_ms;
    };
    std::deque<Transit> minimum_; // increasing transits: the front is the sliding minimum
    std::vector<double> histogram_;
    double forget_ = 0.0;
    int packets_ = 0;
    int packet_ms_ = 20;
    int target_ms_ = 0;
    double peak_ms_ = 0; // a recent spike held for a short while even if the histogram forgets it
    int64_t peak_until_ms_ = 0;
};

} // namespace webrtc::acm1

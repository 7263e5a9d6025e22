#include "kit/dav/neteq/src/delay_manager.h"

#include <algorithm>
#include <cmath>

namespace webrtc::acm1 {

namespace {
// Forgetting factor per packet once settled: a weight halves in about 350 packets (7 s of 20 ms
// packets). The first packets use a faster factor so the first estimate is not stuck at zero.
constexpr double kSettledForget = 0.998;
constexpr int64_t kPeakHoldMs = 5000;
} // namespace

DelayManager::DelayManager() {
    Reset();
}

void DelayManager::Reset() {
    minimum_.clear();
    histogram_.assign(kBins, 0.0);
    histogram_[0] = 1.0;
    forget_ = 0.9;
    packets_ = 0;
    target_ms_ = 0;
    peak_ms_ = 0;
    peak_until_ms_ = 0;
}

void DelayManager::Update(double rtp_ms, int64_t arrival_ms, int packet_ms) {
    if (packet_ms > 0) packet_ms_ = packet_ms;
    const double transit = double(arrival_ms) - rtp_ms;
    while (!minimum_.empty() && minimum_.back().transit_ms >= transit)
        minimum_.pop_back();
    minimum_.push_back({arrival_ms, transit});
    while (minimum_.size() > 1 && minimum_.front().arrival_ms < arrival_ms - kMinWindowMs)
        minimum_.pop_front();
    const double relative = std::max(0.0, transit - minimum_.front().transit_ms);

    ++packets_;
    forget_ = std::min(kSettledForget, 1.0 - 1.0 / (packets_ + 10.0));
    for (double& bin : histogram_)
        bin *= forget_;
    int bin = std::min(kBins - 1, int(relative / kBinMs));
    histogram_[bin] += 1.0 - forget_;

    double total = 0;
    for (double b : histogram_)
        total += b;
    double sum = 0;
    int quantile_bin = kBins - 1;
    for (int i = 0; i < kBins; ++i) {
        sum += histogram_[i];
        if (sum >= kQuantile * total) {
            quantile_bin = i;
            break;
        }
    }
    // A relative delay far above the current target is a spike: hold it for a while so that the next
    // packets of the spike find room, even before the histogram has enough weight there.
    if (relative > (quantile_bin + 1) * kBinMs + 2 * packet_ms_) {
        peak_ms_ = arrival_ms <= peak_until_ms_ ? std::max(peak_ms_, relative) : relative;
        peak_until_ms_ = arrival_ms + kPeakHoldMs;
    } else if (arrival_ms > peak_until_ms_) {
        peak_ms_ = 0;
    }
    // The middle of the quantile's bin: its top end would hold every packet up to half a bin longer.
    target_ms_ = int(std::max<double>((quantile_bin + 0.5) * kBinMs, peak_ms_));
}

} // namespace webrtc::acm1

#include "kit/dav/neteq/src/time_stretch.h"

#include <algorithm>

#include "kit/dav/neteq/src/signal_tools.h"

namespace webrtc::acm1 {

namespace {
constexpr double kMinCorrelation = 0.6;

int MinLag(int fs) {
    return fs / 400;
} // 2.5 ms
int MaxLag(int fs) {
    return fs * 15 / 1000;
} // 15 ms
int Window(int fs) {
    return fs * 5 / 1000;
} // 5 ms compared at each lag

// The longest period the samples allow: two periods and the compared window must fit.
int UsableMaxLag(const std::vector<int16_t>& samples, int fs) {
    return std::min(MaxLag(fs), (int(samples.size()) - Window(fs)) / 2);
}

// The period to work with, or 0 when the start of samples is voiced but does not repeat well.
int ChoosePeriod(const std::vector<int16_t>& samples, int fs, double quiet_rms) {
    const int max_lag = UsableMaxLag(samples, fs);
    if (max_lag < 2 * MinLag(fs)) return 0;
    double score = 0;
    int lag = BestLag(samples.data(), Window(fs), MinLag(fs), max_lag, &score);
    if (score >= kMinCorrelation) return lag;
    if (Rms(samples.data(), size_t(2 * max_lag)) < quiet_rms) return max_lag;
    return 0;
}
} // namespace

int MinStretchInput(int fs) {
    return 4 * MinLag(fs) + Window(fs);
}

int Accelerate(std::vector<int16_t>& samples, std::vector<uint8_t>& kinds, int fs, double quiet_rms,
               uint8_t stretched_kind) {
    if (int(samples.size()) < MinStretchInput(fs)) return 0;
    const int lag = ChoosePeriod(samples, fs, quiet_rms);
    if (!lag) return 0;
    // y[0, lag) fades x[0, lag) into x[lag, 2 lag); then x continues from 2 lag.
    for (int i = 0; i < lag; ++i) {
        double w = double(i + 1) / double(lag + 1);
        samples[i] = Saturate(samples[i] * (1.0 - w) + samples[lag + i] * w);
    }
    samples.erase(samples.begin() + lag, samples.begin() + 2 * lag);
    kinds.erase(kinds.begin() + lag, kinds.begin() + 2 * lag);
    for (int i = 0; i < lag; ++i)
        kinds[i] = stretched_kind;
    return lag;
}

int PreemptiveExpand(std::vector<int16_t>& samples, std::vector<uint8_t>& kinds, int fs, double quiet_rms,
                     uint8_t stretched_kind) {
    if (int(samples.size()) < MinStretchInput(fs)) return 0;
    const int lag = ChoosePeriod(samples, fs, quiet_rms);
    if (!lag) return 0;
    // x[0, lag), then x[lag, 2 lag) fading into x[0, lag), then x again from lag: one period longer.
    std::vector<int16_t> inserted(static_cast<size_t>(lag));
    for (int i = 0; i < lag; ++i) {
        double w = double(i + 1) / double(lag + 1);
        inserted[i] = Saturate(samples[lag + i] * (1.0 - w) + samples[i] * w);
    }
    samples.insert(samples.begin() + lag, inserted.begin(), inserted.end());
    kinds.insert(kinds.begin() + lag, size_t(lag), stretched_kind);
    for (int i = 0; i < lag; ++i)
        kinds[i] = stretched_kind;
    return lag;
}

} // namespace webrtc::acm1

#include "kit/dav/neteq/src/expand.h"

#include <algorithm>
#include <cmath>

#include "kit/dav/neteq/src/signal_tools.h"

namespace webrtc::acm1 {

namespace {
constexpr int kHistoryMs = 60;
constexpr int kFullGainMs = 20;     // the repeated period plays at full level this long...
constexpr double kHalvingMs = 20.0; // ...then halves every this many milliseconds
constexpr int kMergeMs = 5;
constexpr double kMaxBackground = 400.0; // comfort noise never louder than about -38 dBov
} // namespace

void Expand::Reset(int sample_rate) {
    fs_ = sample_rate > 0 ? sample_rate : 8000;
    history_.clear();
    active_ = false;
    run_ = 0;
    period_.clear();
    phase_ = 0;
    gain_ = 1.0;
    background_ = 30.0;
    noise_state_ = 0;
}

void Expand::RecordPlayed(const int16_t* samples, size_t n) {
    history_.insert(history_.end(), samples, samples + n);
    const size_t keep = size_t(fs_) * kHistoryMs / 1000;
    if (history_.size() > keep) history_.erase(history_.begin(), history_.end() - keep);
    // The background is the quietest level heard lately: follow it down quickly, up slowly.
    double rms = Rms(samples, n);
    if (rms < background_)
        background_ = 0.7 * background_ + 0.3 * rms;
    else
        background_ *= 1.003;
    background_ = std::clamp(background_, 2.0, kMaxBackground);
}

void Expand::Start() {
    active_ = true;
    run_ = 0;
    phase_ = 0;
    gain_ = 1.0;
    const int min_lag = fs_ / 400;       // 2.5 ms: 400 Hz
    const int max_lag = fs_ * 15 / 1000; // 15 ms: 67 Hz
    const int window = fs_ / 100;
    const int n = int(history_.size());
    if (n >= max_lag + window) {
        int lag = PitchOfTail(history_.data(), n, window, min_lag, max_lag, &voiced_);
        // Unvoiced sound has no period worth repeating: repeat a longer stretch, which sounds less buzzy.
        if (voiced_ < 0.4) lag = std::min(n, fs_ * 20 / 1000);
        period_.assign(history_.end() - lag, history_.end());
    } else if (n > 0) {
        voiced_ = 0;
        period_.assign(history_.begin(), history_.end());
    } else {
        voiced_ = 0;
        period_.assign(size_t(fs_ / 100), 0);
    }
}

double Expand::NextNoise() {
    // Gently low-passed white noise: closer to the room noise of a call than flat white noise.
    std::normal_distribution<double> normal(0.0, 1.0);
    noise_state_ = 0.5 * noise_state_ + normal(rng_);
    return noise_state_ * 0.866; // unit variance after the filter
}

void Expand::Generate(size_t n, std::vector<int16_t>& out) {
    if (!active_) Start();
    const size_t full = size_t(fs_) * kFullGainMs / 1000;
    const double decay = std::pow(0.5, 1000.0 / (kHalvingMs * fs_));
    // Less periodic signals fade faster: repeating them is a poorer guess.
    const double step = voiced_ >= 0.4 ? decay : decay * decay;
    for (size_t i = 0; i < n; ++i, ++run_) {
        if (run_ >= full) gain_ *= step;
        double periodic = period_[phase_];
        phase_ = (phase_ + 1) % period_.size();
        double noise = NextNoise() * background_;
        out.push_back(Saturate(gain_ * periodic + (1.0 - gain_) * noise));
    }
}

void Expand::ComfortNoise(size_t n, std::vector<int16_t>& out) {
    for (size_t i = 0; i < n; ++i)
        out.push_back(Saturate(NextNoise() * background_));
}

void Expand::Merge(std::vector<int16_t>& decoded, size_t from) {
    if (!active_ || from >= decoded.size()) {
        active_ = false;
        return;
    }
    const size_t m = std::min(size_t(fs_) * kMergeMs / 1000, decoded.size() - from);
    std::vector<int16_t> continuation;
    continuation.reserve(m);
    Generate(m, continuation);
    for (size_t i = 0; i < m; ++i) {
        double w = double(i + 1) / double(m + 1);
        decoded[from + i] = Saturate(continuation[i] * (1.0 - w) + decoded[from + i] * w);
    }
    active_ = false;
}

} // namespace webrtc::acm1

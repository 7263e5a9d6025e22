/*
 * Measures how alike two stretches of samples are and finds the lag where they match best. Both
 * lag finders hand Search their own scoring lambda; Search tries spaced lags first and then the
 * neighbours of the winner. The score tells the caller whether the match is worth using.
 */
#include "kit/dav/neteq/src/signal_tools.h"

#include <cmath>

namespace webrtc::acm1 {

namespace {
double Correlation(const int16_t* a, const int16_t* b, int len) {
    double ab = 0, aa = 0, bb = 0;
    for (int i = 0; i < len; ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    // Silence has no energy to divide by, so it scores 0.
    if (aa <= 0 || bb <= 0) return 0;
    return ab / std::sqrt(aa * bb);
}

// Coarse search on every `step`-th lag, then a fine search around the best.
template <typename Score> int Search(int min_lag, int max_lag, int step, Score score, double* best_score) {
    int best = min_lag;
    // Below the lowest possible correlation of -1, so the first lag tried is accepted.
    double best_value = -2;
    for (int lag = min_lag; lag <= max_lag; lag += step) {
        double v = score(lag);
        if (v > best_value) best_value = v, best = lag;
    }
    // With min_lag 40, step 4 and a coarse best of 48, lags 45 to 51 are scored; a best of 40
    // gives 40 to 43.
    int lo = best - step + 1 < min_lag ? min_lag : best - step + 1;
    int hi = best + step - 1 > max_lag ? max_lag : best + step - 1;
    for (int lag = lo; lag <= hi; ++lag) {
        double v = score(lag);
        if (v > best_value) best_value = v, best = lag;
    }
    if (best_score) *best_score = best_value;
    return best;
}
} // namespace

int BestLag(const int16_t* x, int len, int min_lag, int max_lag, double* score) {
    int step = min_lag >= 40 ? 4 : 2;
    return Search(
        min_lag, max_lag, step, [&](int lag) { return Correlation(x, x + lag, len); }, score);
}

int PitchOfTail(const int16_t* x, int n, int window, int min_lag, int max_lag, double* score) {
    const int16_t* tail = x + n - window;
    int step = min_lag >= 40 ? 4 : 2;
    return Search(
        min_lag, max_lag, step, [&](int lag) { return Correlation(tail - lag, tail, window); }, score);
}

double Rms(const int16_t* x, size_t n) {
    if (!n) return 0;
    double sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(n));
}

} // namespace webrtc::acm1

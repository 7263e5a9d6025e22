// Small signal helpers shared by concealment and time stretching.
#pragma once

#include <cstddef>
#include <cstdint>

namespace webrtc::acm1 {

// Lag in [min_lag, max_lag] that best matches x[0, len) with x[lag, lag + len) (normalised cross
// correlation); *score gets the correlation (-1..1). x must hold max_lag + len samples.
int BestLag(const int16_t* x, int len, int min_lag, int max_lag, double* score);
// Lag in [min_lag, max_lag] whose period best repeats the end of x[0, n): the last `window` samples
// against those lag earlier. n must be at least max_lag + window.
int PitchOfTail(const int16_t* x, int n, int window, int min_lag, int max_lag, double* score);
double Rms(const int16_t* x, size_t n);
inline int16_t Saturate(double v) {
    return v > 32767.0 ? 32767 : v < -32768.0 ? -32768 : int16_t(v);
}

} // namespace webrtc::acm1

// Test signals and measurements for audio paths: speech-like sources, echo paths, levels and delays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zavrel_test {

using Samples = std::vector<int16_t>;

// A speech-like signal: voiced bursts (a pitch pulse train through two formant resonators) of 150-400 ms
// separated by short pauses, peak near `peak`. Deterministic for a seed.
Samples speechLike(uint32_t rate, double seconds, uint32_t seed, double peak = 12000.0);
// A sine of `hz` with amplitude `amplitude`.
Samples sine(uint32_t rate, double seconds, double hz, double amplitude);
// `signal` delayed by `delay` samples, scaled by `gain`, through a short decaying room response.
Samples echoOf(const Samples& signal, uint32_t delay, double gain);
// Element-wise sum, clipped to 16 bits; the result has the length of `a`.
Samples mix(const Samples& a, const Samples& b);

// Mean power in dB (relative to a full-scale sample of 1) of samples [begin, end).
double powerDb(const Samples& s, size_t begin, size_t end);
// The lag (0 .. max_lag) at which `out` best matches `in` (normalised cross-correlation), and the
// correlation there.
struct Alignment {
    long lag = 0;
    double correlation = 0;
};
Alignment align(const Samples& in, const Samples& out, long max_lag);
// Alignment of each `window`-sample window of `in` (lag 0 .. max_lag) in `out`: a loaded machine that
// stalls the whole process shifts later audio, so whole-signal measures undersell the path.
std::vector<Alignment> alignWindows(const Samples& in, const Samples& out, size_t window, long max_lag);
// The share of windows whose correlation exceeds `floor`, over windows that carry signal.
double shareAbove(const std::vector<Alignment>& windows, double floor);
// The median lag of the windows that exceed `floor`.
long medianLag(const std::vector<Alignment>& windows, double floor);
// Signal-to-noise ratio of `out` against `in` delayed by `lag`, after the best gain, over [begin, end) of in.
double snrDb(const Samples& in, const Samples& out, long lag, size_t begin, size_t end);

} // namespace zavrel_test

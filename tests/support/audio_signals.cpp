/*
 * Builds reproducible 16-bit signals and measures how a path changed them. Generators work in
 * double and round to samples only at the end through one clipping helper. The measuring side
 * compares a source with a received signal: a lag search by normalised correlation, over the whole
 * signal or window by window, yields alignments that are then condensed into a share and a median
 * lag. That lag can be passed to the signal-to-noise measure, which needs the delay to be known
 * already. Apart from a constant table nothing is shared between calls.
 */
#include "tests/support/audio_signals.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace zavrel_test {
namespace {

int16_t clip(double v) {
    // The L suffixes matter: std::clamp needs one common type and lround returns long.
    return (int16_t)std::clamp(std::lround(v), -32768L, 32767L);
}

// Two-pole resonator at `hz` with bandwidth `bw`.
struct Resonator {
    double a1, a2, g, y1 = 0, y2 = 0;
    Resonator(double hz, double bw, uint32_t rate) {
        // The pole radius stays below 1 for a positive bandwidth, so the ringing dies out; 90 Hz
        // at rate 8000 gives about 0.965.
        const double r = std::exp(-M_PI * bw / rate);
        a1 = 2 * r * std::cos(2 * M_PI * hz / rate);
        a2 = -r * r;
        g = 1 - r;
    }
    double step(double x) {
        const double y = g * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

} // namespace

Samples speechLike(uint32_t rate, double seconds, uint32_t seed, double peak) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(0, 1);
    const size_t n = (size_t)(rate * seconds);
    std::vector<double> v(n, 0.0);
    size_t pos = 0;
    while (pos < n) {
        // The order of the random draws is part of the result: adding or moving one changes the
        // signal for every seed.
        const size_t burst = (size_t)(rate * (0.15 + 0.25 * uni(rng)));
        const size_t pause = (size_t)(rate * (0.04 + 0.12 * uni(rng)));
        const double pitch = 90 + 140 * uni(rng);
        Resonator f1(300 + 500 * uni(rng), 90, rate), f2(900 + 1400 * uni(rng), 120, rate);
        const double noise_mix = 0.15 + 0.3 * uni(rng);
        double phase = 0;
        for (size_t i = 0; i < burst && pos + i < n; ++i) {
            phase += (pitch * (1 + 0.1 * std::sin(2 * M_PI * 3 * i / rate))) / rate;
            double excitation = 0;
            if (phase >= 1) {
                // Keeping the fraction instead of resetting to 0 stops rounding from shifting the
                // pitch. At 100 Hz and rate 8000 a pulse falls about every 80 samples.
                phase -= 1;
                excitation = 1;
            }
            excitation += noise_mix * (uni(rng) - 0.5);
            // Fades each burst in from zero and back out, so its edges do not click.
            const double envelope = std::sin(M_PI * i / burst);
            v[pos + i] = envelope * (f1.step(excitation) + 0.6 * f2.step(excitation));
        }
        // The pause is skipped, not written: those samples keep their initial zero.
        pos += burst + pause;
    }
    // The tiny start value avoids a division by zero when every sample is 0.
    double max = 1e-9;
    for (double x : v)
        max = std::max(max, std::fabs(x));
    Samples out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = clip(v[i] * peak / max);
    return out;
}

Samples sine(uint32_t rate, double seconds, double hz, double amplitude) {
    Samples out((size_t)(rate * seconds));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = clip(amplitude * std::sin(2 * M_PI * hz * i / rate));
    return out;
}

Samples echoOf(const Samples& signal, uint32_t delay, double gain) {
    static const double kRoom[] = {1.0, 0.0, 0.35, -0.2, 0.12, 0.0, -0.07, 0.04};
    Samples out(signal.size(), 0);
    for (size_t i = delay; i < out.size(); ++i) {
        double acc = 0;
        // The second condition keeps the index from going below 0: with delay 100 and i 102, only
        // taps 0 to 2 contribute.
        for (size_t k = 0; k < std::size(kRoom) && k + delay <= i; ++k)
            acc += kRoom[k] * signal[i - delay - k];
        out[i] = clip(gain * acc);
    }
    return out;
}

Samples mix(const Samples& a, const Samples& b) {
    Samples out(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        out[i] = clip((double)a[i] + (i < b.size() ? b[i] : 0));
    return out;
}

double powerDb(const Samples& s, size_t begin, size_t end) {
    end = std::min(end, s.size());
    if (begin >= end) return -200;
    double acc = 0;
    for (size_t i = begin; i < end; ++i)
        acc += (double)s[i] * s[i];
    // Scaled so that a constant full-scale signal gives 0 dB and a full-scale sine about -3 dB;
    // silence ends at -200, the same as an empty range.
    acc /= (double)(end - begin) * 32768.0 * 32768.0;
    return 10 * std::log10(acc + 1e-20);
}

Alignment align(const Samples& in, const Samples& out, long max_lag) {
    Alignment best;
    const size_t n = std::min(in.size(), out.size());
    for (long lag = 0; lag <= max_lag; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = 0; i + lag < n; ++i) {
            const double x = in[i], y = out[i + lag];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        const double c = (xx > 0 && yy > 0) ? xy / std::sqrt(xx * yy) : 0;
        // Strictly greater, so the smallest lag wins a tie, and a signal with no positive
        // correlation keeps lag 0 and correlation 0.
        if (c > best.correlation) best = {lag, c};
    }
    return best;
}

std::vector<Alignment> alignWindows(const Samples& in, const Samples& out, size_t window, long max_lag) {
    std::vector<Alignment> result;
    // `window` must be above 0, as it is also the step; a shorter remainder at the end is ignored.
    for (size_t begin = 0; begin + window <= in.size(); begin += window) {
        if (powerDb(in, begin, begin + window) < -50) continue; // a pause: nothing to match
        Alignment best{-1, 0};
        for (long lag = 0; lag <= max_lag && begin + lag + window <= out.size(); ++lag) {
            double xy = 0, xx = 0, yy = 0;
            for (size_t i = 0; i < window; ++i) {
                const double x = in[begin + i], y = out[begin + lag + i];
                xy += x * y;
                xx += x * x;
                yy += y * y;
            }
            const double c = (xx > 0 && yy > 0) ? xy / std::sqrt(xx * yy) : 0;
            if (c > best.correlation) best = {lag, c};
        }
        // A window without a match is still recorded, as lag -1 with correlation 0, so lost audio
        // lowers the share above a floor.
        result.push_back(best);
    }
    return result;
}

double shareAbove(const std::vector<Alignment>& windows, double floor) {
    if (windows.empty()) return 0;
    size_t n = 0;
    for (const Alignment& a : windows)
        n += a.correlation > floor;
    return (double)n / windows.size();
}

long medianLag(const std::vector<Alignment>& windows, double floor) {
    std::vector<long> lags;
    for (const Alignment& a : windows)
        if (a.correlation > floor) lags.push_back(a.lag);
    if (lags.empty()) return -1;
    // For an even count this picks the upper middle value: 3, 5, 8, 9 gives 8.
    std::nth_element(lags.begin(), lags.begin() + lags.size() / 2, lags.end());
    return lags[lags.size() / 2];
}

double snrDb(const Samples& in, const Samples& out, long lag, size_t begin, size_t end) {
    end = std::min(end, in.size());
    double xy = 0, xx = 0;
    for (size_t i = begin; i < end && i + lag < out.size(); ++i) {
        xy += (double)in[i] * out[i + lag];
        xx += (double)in[i] * in[i];
    }
    // Least-squares gain: a copy at half volume gives 0.5 and leaves no error, so a plain level
    // change does not count as noise.
    const double g = xx > 0 ? xy / xx : 0;
    double sig = 0, err = 0;
    for (size_t i = begin; i < end && i + lag < out.size(); ++i) {
        const double e = out[i + lag] - g * in[i];
        sig += g * in[i] * g * in[i];
        err += e * e;
    }
    return 10 * std::log10((sig + 1e-9) / (err + 1e-9));
}

} // namespace zavrel_test

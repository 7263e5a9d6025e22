// A deterministic speech-like test signal: syllables of voiced sound (a glottal harmonic series shaped
// by vowel formants, with a gliding pitch), unvoiced noise bursts and short pauses. It has what real
// speech gives a codec or a concealment: pitch periods, formants, onsets and silence.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace zavrel::test {

inline std::vector<int16_t> speechLikeSignal(int sampleRate, double seconds, uint32_t seed = 7,
                                             double level = 8000) {
    const size_t total = size_t(sampleRate * seconds);
    std::vector<int16_t> out;
    out.reserve(total);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    // First two formants of a few vowels (Hz).
    const double vowels[][2] = {{730, 1090}, {270, 2290}, {530, 1840}, {570, 840}, {300, 870}, {660, 1720}};
    const double nyquist = sampleRate / 2.0;
    double phase = 0;
    double noiseState = 0;
    while (out.size() < total) {
        const double kind = uni(rng);
        if (kind < 0.15) { // pause
            size_t n = size_t(sampleRate * (0.05 + 0.15 * uni(rng)));
            for (size_t i = 0; i < n && out.size() < total; ++i)
                out.push_back(int16_t(normal(rng) * level * 0.003));
            continue;
        }
        if (kind < 0.35) { // unvoiced burst: high-passed noise with an envelope
            size_t n = size_t(sampleRate * (0.04 + 0.08 * uni(rng)));
            for (size_t i = 0; i < n && out.size() < total; ++i) {
                double env = std::sin(M_PI * double(i) / double(n));
                double white = normal(rng);
                double hp = white - noiseState;
                noiseState = white * 0.7;
                out.push_back(int16_t(std::clamp(hp * env * level * 0.25, -32000.0, 32000.0)));
            }
            continue;
        }
        // Voiced syllable.
        size_t n = size_t(sampleRate * (0.12 + 0.15 * uni(rng)));
        const double* f = vowels[size_t(uni(rng) * 6) % 6];
        const double f0Start = 100 + 120 * uni(rng), f0End = f0Start * (0.8 + 0.4 * uni(rng));
        for (size_t i = 0; i < n && out.size() < total; ++i) {
            double t = double(i) / double(n);
            double f0 = f0Start + (f0End - f0Start) * t;
            phase += 2 * M_PI * f0 / sampleRate;
            if (phase > 2 * M_PI * 1000) phase -= 2 * M_PI * 1000;
            double v = 0;
            for (int k = 1; k * f0 < std::min(nyquist * 0.9, 3800.0); ++k) {
                double fk = k * f0;
                double shape = std::exp(-std::pow((fk - f[0]) / 150, 2)) +
                               0.6 * std::exp(-std::pow((fk - f[1]) / 200, 2)) + 0.05;
                v += shape / std::sqrt(double(k)) * std::sin(k * phase);
            }
            double env = std::min(1.0, std::min(t, 1 - t) * 8);
            out.push_back(int16_t(std::clamp(v * env * level * 0.5, -32000.0, 32000.0)));
        }
    }
    return out;
}

// Normalised correlation of a and b at the lag (shift of b against a, in samples) in [-maxLag, maxLag]
// where it is highest; *bestLag gets that lag.
inline double bestCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int maxLag,
                              int* bestLag = nullptr) {
    double best = -2;
    int bestAt = 0;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            long j = long(i) + lag;
            if (j < 0 || j >= long(b.size())) continue;
            ab += double(a[i]) * b[size_t(j)];
            aa += double(a[i]) * a[i];
            bb += double(b[size_t(j)]) * b[size_t(j)];
        }
        double c = aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
        if (c > best) best = c, bestAt = lag;
    }
    if (bestLag) *bestLag = bestAt;
    return best;
}

// Signal-to-noise ratio (dB) of decoded against reference, aligned by lag (decoded[i + lag] ~ reference[i]).
inline double snrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded, int lag) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        long j = long(i) + lag;
        if (j < 0 || j >= long(decoded.size())) continue;
        double e = double(reference[i]) - decoded[size_t(j)];
        signal += double(reference[i]) * reference[i];
        noise += e * e;
    }
    if (noise <= 0) return 99;
    return 10 * std::log10(signal / noise);
}

} // namespace zavrel::test

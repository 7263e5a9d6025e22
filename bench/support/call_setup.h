// Call set-up measured from the caller's INVITE until each side has received the other's first RTP
// packet of audio, through a kamailio on loopback: the figures of a benchmark row, and the same
// measurement between two baresip instances (the reference), whose control connections report the
// moments.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zavrel::bench {

// Microseconds of the steady clock.
int64_t nowUs();

// Until cond holds or timeoutMs passed, looking every 50 us (the moments a set-up row notes must not
// wait for a coarse sleep); cond's value.
bool spinUntil(const std::function<bool()>& cond, int timeoutMs);

// The per-call times of a row (ms from the INVITE).
class SetupFigures {
public:
    void add(double callerHeardMs, double calleeHeardMs);
    // Sets the row's counters: each side's median, both sides' median and 95th percentile, the load.
    void report(benchmark::State& state, double load1min) const;
    // Both sides' median; -1 without calls.
    double bothMedianMs() const;

private:
    std::vector<double> caller_, callee_, both_;
};

// The WAV files (mono, 16-bit, at `rate`) the two baresip sides send: those our row's caller and
// callee send, so that both rows start from the same sound source.
struct BaresipSounds {
    std::string caller, callee;
    unsigned rate = 8000;
};

// Runs the row's iterations as calls between two baresip instances (users "<prefix>a" calling
// "<prefix>b") registered at the kamailio on kamailioPort, PCMU with their file source and player;
// each call is hung up and the next placed as soon as the callee saw it close, without waiting for the
// ended dialog's timers. Sets the row's counters and, when oursMedianMs > 0, "ours_over_baresip".
void runBaresipCallSetup(benchmark::State& state, int kamailioPort, const char* prefix, double oursMedianMs,
                         const BaresipSounds& sounds);

} // namespace zavrel::bench

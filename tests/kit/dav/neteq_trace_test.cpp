// The decoding jitter buffer replaying network traces: in order, reordered, random and bursty loss,
// clock drift, a talk-spurt gap, a delay spike and a jitter spike.
#include <gtest/gtest.h>

#include <cmath>

#include "kit/dav/neteq/src/signal_tools.h"
#include "tests/kit/dav/neteq_replay.h"
#include "tests/support/speech_signal.h"

namespace zavrel::test {
namespace {

using Kind = webrtc::AudioFrame::Kind;
using webrtc::acm1::ACMCodecDB;

struct Scenario {
    const char* name;
    TraceSpec spec;
};

// Makes the trace from the spec and replays it over one shared signal. The statics are built on
// the first call and reused, since 75 s of speech need coding just once; that length covers the
// longest trace here, 70 s. The drift goes to the replay through its options as well as to
// makeTrace inside the spec.
ReplayResult run(const TraceSpec& spec) {
    static const std::vector<int16_t> signal = speechLikeSignal(8000, 75.0);
    static const std::vector<std::vector<uint8_t>> payloads = muLawPayloads(signal);
    ReplayOptions options;
    options.drift = spec.drift;
    return replayNetEq(makeTrace(spec), payloads, newCodec(ACMCodecDB::kPCMU), options);
}

// A negative arrival time marks a lost packet. The trace is made again from the spec, so the count
// fits the replayed one as long as equal specs give equal traces.
size_t lostIn(const TraceSpec& spec) {
    size_t lost = 0;
    for (const TracePacket& p : makeTrace(spec))
        lost += p.arrivalMs < 0;
    return lost;
}

// Averages over frames with fromMs <= time < toMs and leaves out negative delays, which would pull
// the mean down. The result is -1 when no frame is left to average.
double meanDelayBetween(const ReplayResult& r, double fromMs, double toMs) {
    double sum = 0;
    int n = 0;
    for (size_t i = 0; i < r.delayMs.size(); ++i) {
        if (r.frameMs[i] < fromMs || r.frameMs[i] >= toMs || r.delayMs[i] < 0) continue;
        sum += r.delayMs[i];
        ++n;
    }
    return n ? sum / n : -1;
}

// Gives the loss that the trace really has, not the rate asked for; 60 lost of 1500 packets give
// 0.04. An empty trace gives 0 instead of a division by zero.
double lostShare(const TraceSpec& spec) {
    auto trace = makeTrace(spec);
    return trace.empty() ? 0 : double(lostIn(spec)) / double(trace.size());
}

// Counts played frames, which are 10 ms or 80 samples long, not packets. The window is half open,
// so a frame on the border of two adjacent windows counts once, and the defaults take in the whole
// replay.
size_t countKind(const ReplayResult& r, Kind kind, double fromMs = 0, double toMs = 1e12) {
    size_t n = 0;
    for (size_t i = 0; i < r.kinds.size(); ++i)
        n += r.kinds[i] == kind && r.frameMs[i] >= fromMs && r.frameMs[i] < toMs;
    return n;
}

TEST(NetEqTrace, InOrderPlaysEveryPacketWithoutConcealment) {
    ReplayResult r = run({.seconds = 20});
    EXPECT_EQ(r.concealed, 0u);
    EXPECT_EQ(r.stats.packets_late, 0u);
    EXPECT_EQ(r.stats.packets_duplicate, 0u);
    EXPECT_LE(r.meanDelayMs, 30 + 25) << "base delay 30 ms, no jitter";
    // The played audio is the sent audio, shifted by the playout delay.
    std::vector<int16_t> sent = speechLikeSignal(8000, 20.0);
    // The sent window is 1 s to 5 s, 32000 samples. The played range starts at the same point but
    // holds 40000, which leaves room to find the window at its later place.
    std::vector<int16_t> window(sent.begin() + 8000, sent.begin() + 40000);
    int lag = 0;
    EXPECT_GT(bestCorrelation(window, std::vector<int16_t>(r.pcm.begin() + 8000, r.pcm.begin() + 48000), 4000,
                              &lag),
              0.95);
}

TEST(NetEqTrace, ReorderedPacketsAreWaitedFor) {
    // Up to 40 ms of jitter on 20 ms packets: some overtake one another.
    TraceSpec spec{.seconds = 30, .jitterMs = 40, .seed = 3};
    size_t reordered = 0;
    auto order = arrivals(makeTrace(spec));
    // A packet counts when its index is below that of the packet that arrived just before it:
    // arrivals 5, 7, 6, 8 count once.
    for (size_t i = 1; i < order.size(); ++i)
        reordered += order[i].index < order[i - 1].index;
    // Without enough overtaking in the trace, the checks below would pass and show nothing about
    // reordering.
    ASSERT_GT(reordered, 40u);
    ReplayResult r = run(spec);
    EXPECT_LE(r.stats.packets_late, 3u);
    EXPECT_LT(r.concealedShare, 0.005);
    EXPECT_LT(r.meanDelayMs, 30 + 40 + 15);
}

TEST(NetEqTrace, LossIsConcealedAboutOneForOne) {
    const TraceSpec random{.seconds = 30, .jitterMs = 10, .lossRate = 0.05, .seed = 5};
    const TraceSpec bursty{.seconds = 30, .jitterMs = 10, .lossRate = 0.05, .bursty = true, .seed = 6};
    for (const TraceSpec& spec : {random, bursty}) {
        ReplayResult r = run(spec);
        // The bounds follow the loss drawn for this trace. For exactly 5 % lost they are 4.5 % and
        // 6.3 %; the added 0.003 leaves room for a few concealed frames that no lost packet
        // explains.
        const double lost = lostShare(spec);
        EXPECT_GT(r.concealedShare, lost * 0.9) << (spec.bursty ? "bursty" : "random");
        EXPECT_LT(r.concealedShare, lost * 1.2 + 0.003) << (spec.bursty ? "bursty" : "random");
        EXPECT_GT(r.stats.frames_merged, 0u);
        EXPECT_EQ(r.stats.packets_late, 0u);
        EXPECT_LT(r.meanDelayMs, 30 + 10 + 15) << "losses must not push the delay up";
    }
}

TEST(NetEqTrace, ClockDriftIsAbsorbedByTimeStretching) {
    // The two signs need opposite corrections, playing faster and playing slower, so both are run.
    for (double drift : {0.001, -0.001}) {
        TraceSpec spec{.seconds = 70, .jitterMs = 10, .drift = drift, .seed = 8};
        ReplayResult r = run(spec);
        // 70 s at 0.1 % is 70 ms of drift: without stretching the delay would grow or the buffer starve.
        double early = meanDelayBetween(r, 5000, 15000), late = meanDelayBetween(r, 60000, 70000);
        // The windows are centred on 10 s and 65 s. Over those 55 s a drift of 0.1 % adds up to 55
        // ms, well above the 20 ms allowed here.
        EXPECT_LT(std::fabs(late - early), 20.0) << "drift " << drift << ": " << early << " -> " << late;
        EXPECT_GT(r.stretched, 3u) << "drift " << drift;
        EXPECT_LT(r.concealedShare, 0.01) << "drift " << drift;
        EXPECT_EQ(r.stats.packets_late, 0u) << "drift " << drift;
    }
}

TEST(NetEqTrace, TalkSpurtGapPlaysComfortNoiseThenResumes) {
    TraceSpec spec{.seconds = 20, .jitterMs = 10, .gapStartMs = 8000, .gapMs = 2000, .seed = 9};
    ReplayResult r = run(spec);
    // The window opens 200 ms into the gap, after the buffered speech has run out, and holds 180
    // frames of 10 ms, of which 150 must be comfort noise.
    EXPECT_GE(countKind(r, Kind::kComfortNoise, 8200, 10000), 150u);
    // Comfort noise is quiet: far below the speech around it.
    std::vector<int16_t> gap(r.pcm.begin() + 8 * 8500, r.pcm.begin() + 8 * 9800);
    // At 8 samples a millisecond the slice runs from 8.5 s to 9.8 s, clear of the speech at both
    // ends of the gap.
    EXPECT_LT(webrtc::acm1::Rms(gap.data(), gap.size()), 500.0);
    EXPECT_EQ(r.stats.packets_late, 0u);
    // The second window opens 500 ms after the gap ends, so the restart itself does not count.
    double before = meanDelayBetween(r, 4000, 8000), after = meanDelayBetween(r, 10500, 14000);
    EXPECT_LT(after, before + 20) << before << " -> " << after;
    EXPECT_GT(countKind(r, Kind::kNormal, 10500, 20000), 800u);
}

TEST(NetEqTrace, DelaySpikeLosesNothingAndRecovers) {
    TraceSpec spec{.seconds = 30, .jitterMs = 10, .spikeAtMs = 10000, .spikeMs = 300, .seed = 10};
    ReplayResult r = run(spec);
    EXPECT_EQ(r.stats.packets_late, 0u) << "every delayed packet is still played";
    // The stall itself must be concealed: about 300 ms of it.
    size_t concealed =
        countKind(r, Kind::kConcealed, 9900, 10800) + countKind(r, Kind::kComfortNoise, 9900, 10800);
    // Comfort noise is counted too because a long concealment fades into it. In 10 ms frames the
    // bounds are 200 ms and 450 ms around a stall of 300 ms.
    EXPECT_GE(concealed, 20u);
    EXPECT_LE(concealed, 45u);
    int peak = 0;
    for (size_t i = 0; i < r.targetMs.size(); ++i)
        if (r.frameMs[i] >= 10000 && r.frameMs[i] < 11300) peak = std::max(peak, r.targetMs[i]);
    EXPECT_GE(peak, 250) << "the target follows the spike within a second";
    EXPECT_GT(r.stretched, 10u) << "the extra delay is played out faster, not dropped";
    EXPECT_LT(meanDelayBetween(r, 22000, 30000), 30 + 10 + 40) << "back near the calm delay";
}

TEST(NetEqTrace, TargetReactsWithinASecondToJitter) {
    TraceSpec spec{.seconds = 20, .jitterMs = 60, .jitterFromMs = 8000, .seed = 11};
    ReplayResult r = run(spec);
    int before = 0, reached = 0;
    for (size_t i = 0; i < r.targetMs.size(); ++i) {
        // The first 5 s are skipped so that the target has settled before its calm peak is taken.
        if (r.frameMs[i] > 5000 && r.frameMs[i] < 8000) before = std::max(before, r.targetMs[i]);
        if (r.frameMs[i] >= 8000 && r.frameMs[i] < 9030) reached = std::max(reached, r.targetMs[i]);
    }
    EXPECT_LE(before, 15) << "starts low on a calm network";
    EXPECT_GE(reached, 40) << "within a second of the jitter starting";
}

// A steady voiced sound: repeated pitch periods conceal a lost packet closely, and a long loss fades
// into quiet comfort noise instead of buzzing on.
TEST(NetEqConcealment, PitchRepetitionAndFade) {
    std::vector<int16_t> tone(8000 * 6);
    // The three parts are multiples of 150 Hz, so they share one period of about 53 samples and
    // repeating it continues them all. Their amplitudes add up to at most 8700, which fits in 16
    // bits.
    for (size_t i = 0; i < tone.size(); ++i) {
        double t = double(i) / 8000;
        tone[i] = int16_t(5000 * std::sin(2 * M_PI * 150 * t) + 2500 * std::sin(2 * M_PI * 300 * t + 0.5) +
                          1200 * std::sin(2 * M_PI * 450 * t + 1.0));
    }
    auto payloads = muLawPayloads(tone);
    TraceSpec spec{.seconds = 5};
    auto trace = makeTrace(spec);
    // Packet 100 starts at 2 s and the long loss at 3 s, so the first merge is over well before
    // the second loss.
    trace[100].arrivalMs = -1; // one packet
    for (int i = 150; i < 170; ++i)
        trace[size_t(i)].arrivalMs = -1; // 400 ms
    ReplayResult r = replayNetEq(trace, payloads, newCodec(ACMCodecDB::kPCMU), ReplayOptions());
    // Find where packet 100 played: the frames around the first concealment.
    size_t first = 0;
    while (first < r.kinds.size() && r.kinds[first] != Kind::kConcealed)
        ++first;
    ASSERT_LT(first, r.kinds.size());
    // A 20 ms packet plays as two frames of 80 samples. The comparison searches for a lag because
    // playout is shifted against the sent tone.
    std::vector<int16_t> concealed(r.pcm.begin() + long(first) * 80, r.pcm.begin() + long(first + 2) * 80);
    std::vector<int16_t> truth(tone.begin() + 100 * 160, tone.begin() + 101 * 160);
    EXPECT_GT(bestCorrelation(concealed, truth, 80), 0.8);
    // The end of the 400 ms loss is comfort noise, quiet next to the tone.
    size_t longStart = first + 40;
    while (longStart < r.kinds.size() && r.kinds[longStart] == Kind::kNormal)
        ++longStart;
    // These eight frames lie 300 to 380 ms into the loss, before decoded audio returns at 400 ms.
    std::vector<int16_t> tail(r.pcm.begin() + long(longStart + 30) * 80,
                              r.pcm.begin() + long(longStart + 38) * 80);
    EXPECT_LT(webrtc::acm1::Rms(tail.data(), tail.size()), 0.05 * webrtc::acm1::Rms(tone.data(), 8000));
    // The merge back into decoded audio has no jump bigger than the tone's own steepest step.
    int maxStep = 0;
    for (size_t i = 1; i < 8000; ++i)
        maxStep = std::max(maxStep, std::abs(tone[i] - tone[i - 1]));
    // The range starts in the second concealed frame, so it crosses the seam to decoded audio.
    // Twice the tone's steepest step leaves room for coding error.
    for (size_t i = (first + 1) * 80; i < (first + 6) * 80; ++i)
        EXPECT_LE(std::abs(r.pcm[i] - r.pcm[i - 1]), maxStep * 2) << i;
}

} // namespace
} // namespace zavrel::test

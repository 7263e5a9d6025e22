// Replays synthetic network traces (jitter 20, 40 and 80 ms; loss 0, 2, 5 and 10 %, random and bursty)
// through our decoding jitter buffer, the SpeakUp buffer, and two references in the same run: a fixed
// 100 ms buffer and speexdsp's adaptive jitter buffer. Every buffer runs on the same 1 ms virtual clock:
// each packet goes in at the first millisecond at or after its arrival, and frames come out on the
// buffer's own period (ours 10 ms, the others 20 ms). One benchmark per trace prints, for each buffer,
// the mean playout delay (play time less send time, ms), the share of the trace's duration that was
// concealed and the share that was stretched (%; speexdsp: its inserted frames; SpeakUp: the pieces it
// dropped to shrink), our delay over each reference's, and "wins" (1 when ours has the lowest delay of
// ours, speexdsp and fixed100 at no more concealment than either of them, to within one frame).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <speex/speex_jitter.h>
#include <string>

#include "kit/dav/audio/tdav_speakup_jitterbuffer.h"
#include "kit/dav/codecs/g711/tdav_codec_g711.h"
#include "kit/rtp/trtp_rtp_header.h"
#include "tests/kit/dav/neteq_replay.h"
#include "tests/support/speech_signal.h"

namespace {

using namespace zavrel::test;

constexpr double kSeconds = 60;
constexpr double kPacketMs = 20;

// The first tick of the 1 ms clock at or after an arrival.
int64_t tickOf(double arrivalMs) {
    return int64_t(std::ceil(arrivalMs));
}

// Walks the 1 ms clock from 0 to the last arrival plus tailMs: hands each packet to put at its tick,
// then calls pull on every multiple of pullMs.
template <typename Put, typename Pull>
void driveClock(const std::vector<TracePacket>& trace, int64_t pullMs, int64_t tailMs, Put put, Pull pull) {
    const std::vector<TracePacket> order = arrivals(trace);
    const int64_t end = order.empty() ? 0 : tickOf(order.back().arrivalMs) + tailMs;
    size_t next = 0;
    for (int64_t ms = 0; ms <= end; ++ms) {
        while (next < order.size() && tickOf(order[next].arrivalMs) <= ms)
            put(order[next++], ms);
        if (ms % pullMs == 0) pull(ms);
    }
}

struct Outcome {
    double delayMs = 0;
    double concealedPct = 0;
    double stretchedPct = 0;
};

const std::vector<std::vector<uint8_t>>& payloads() {
    static const std::vector<std::vector<uint8_t>> p = muLawPayloads(speechLikeSignal(8000, kSeconds + 1));
    return p;
}

Outcome runOurs(const std::vector<TracePacket>& trace) {
    ReplayOptions options;
    options.putStepMs = 1;
    ReplayResult r = replayNetEq(trace, payloads(), newCodec(webrtc::acm1::ACMCodecDB::kPCMU), options);
    Outcome o;
    o.delayMs = r.meanDelayMs;
    // Shares of the trace's duration, the same yardstick for every buffer.
    const double traceMs = double(trace.size()) * kPacketMs;
    o.concealedPct = 100.0 * r.concealedShare * double(r.frames) * 10.0 / traceMs;
    o.stretchedPct = 100.0 * r.stretchedShare * double(r.frames) * 10.0 / traceMs;
    return o;
}

// The simplest correct buffer: playout starts 100 ms after the first packet came in and goes on on the
// sender's schedule, one 20 ms frame per 20 ms; a packet that is not in by its turn is concealed.
Outcome runFixed(const std::vector<TracePacket>& trace) {
    std::set<uint32_t> in;
    bool started = false;
    int64_t nextPlay = 0;
    uint32_t nextIndex = 0;
    const uint32_t last = trace.empty() ? 0 : trace.back().index;
    double delaySum = 0;
    uint64_t concealed = 0, played = 0;
    driveClock(
        trace, 1, 100 + 20,
        [&](const TracePacket& p, int64_t ms) {
            if (!started) started = true, nextPlay = ms + 100, nextIndex = p.index;
            in.insert(p.index);
        },
        [&](int64_t ms) {
            if (!started || ms != nextPlay || nextIndex > last) return;
            if (in.count(nextIndex)) {
                delaySum += double(ms) - trace[nextIndex].sentMs;
                ++played;
            } else {
                ++concealed;
            }
            ++nextIndex;
            nextPlay += int64_t(kPacketMs);
        });
    return {played ? delaySum / double(played) : 0, 100.0 * double(concealed) / double(trace.size()), 0};
}

// speexdsp's jitter buffer in its usual loop: packets go in as they come; every 20 ms get one frame, tick.
Outcome runSpeex(const std::vector<TracePacket>& trace) {
    JitterBuffer* jb = jitter_buffer_init(160);
    double delaySum = 0;
    uint64_t concealed = 0, inserted = 0, played = 0;
    bool started = false;
    char buffer[8];
    driveClock(
        trace, int64_t(kPacketMs), 0,
        [&](const TracePacket& p, int64_t) {
            JitterBufferPacket packet = {};
            uint32_t index = p.index;
            packet.data = reinterpret_cast<char*>(&index);
            packet.len = sizeof(index);
            packet.timestamp = p.index * 160;
            packet.span = 160;
            packet.sequence = uint16_t(p.index);
            jitter_buffer_put(jb, &packet);
        },
        [&](int64_t ms) {
            JitterBufferPacket out = {};
            out.data = buffer;
            out.len = sizeof(buffer);
            spx_int32_t offset = 0;
            const int r = jitter_buffer_get(jb, &out, 160, &offset);
            if (r == JITTER_BUFFER_OK) {
                uint32_t index;
                std::memcpy(&index, out.data, sizeof(index));
                started = true;
                delaySum += double(ms) - trace[index].sentMs;
                ++played;
            } else if (started) {
                if (r == JITTER_BUFFER_INSERTION)
                    ++inserted;
                else
                    ++concealed;
            }
            jitter_buffer_tick(jb);
        });
    jitter_buffer_destroy(jb);
    return {played ? delaySum / double(played) : 0, 100.0 * double(concealed) / double(trace.size()),
            100.0 * double(inserted) / double(trace.size())};
}

// A packet number in two mu-law bytes of 0x80..0xFE, which decode to distinct non-zero samples (0xFF
// is silence): the decoded pull shows what played.
constexpr uint8_t kTagBase = 0x80;
constexpr uint32_t kTagDigits = 127;

void writeTag(uint8_t* at, uint32_t tag) {
    at[0] = uint8_t(kTagBase + tag / kTagDigits);
    at[1] = uint8_t(kTagBase + tag % kTagDigits);
}

// 0 when the samples carry no tag.
uint32_t readTag(const int16_t* at) {
    static const std::map<int16_t, uint32_t> digits = [] {
        std::map<int16_t, uint32_t> m;
        for (uint32_t d = 0; d < kTagDigits; ++d)
            m[tdav_codec_g711_ulaw2linear(uint8_t(kTagBase + d))] = d;
        return m;
    }();
    const auto high = digits.find(at[0]), low = digits.find(at[1]);
    return high == digits.end() || low == digits.end() ? 0 : high->second * kTagDigits + low->second;
}

// The SpeakUp plugin as the consumer drives it: a 20 ms pull every 20 ms. Its payloads are PCMU, silent
// but for the packet number at the start of each 10 ms piece.
Outcome runSpeakUp(const std::vector<TracePacket>& trace) {
    const tmedia_jitterbuffer_plugin_def_t* def = tdav_speakup_jitterbuffer_plugin_def_t;
    tmedia_jitterbuffer_t* jb = (tmedia_jitterbuffer_t*)tsk_object_new(def->objdef);
    jb->plugin = def;
    uint64_t now = 1000000;
    tdav_speakup_jitterbuffer_set_clock(jb, [&now] { return now; });
    def->open(jb, 20, 8000);
    double delaySum = 0;
    uint64_t concealed = 0, played = 0;
    bool started = false;
    std::vector<uint8_t> payload(160, 0xFF);
    std::vector<int16_t> out(160);
    driveClock(
        trace, int64_t(kPacketMs), 0,
        [&](const TracePacket& p, int64_t ms) {
            now = 1000000 + uint64_t(ms);
            writeTag(payload.data(), p.index + 1);
            writeTag(payload.data() + 80, p.index + 1);
            trtp_rtp_header_t* header =
                trtp_rtp_header_create(1, uint16_t(p.index), p.index * 160, 0, tsk_false);
            def->put(jb, payload.data(), payload.size(), header);
            tsk_object_unref(header);
        },
        [&](int64_t ms) {
            now = 1000000 + uint64_t(ms);
            def->get(jb, out.data(), out.size() * sizeof(int16_t));
            for (int piece = 0; piece < 2; ++piece) {
                const uint32_t tag = readTag(out.data() + piece * 80);
                if (tag) {
                    started = true;
                    delaySum += double(ms + piece * 10) - trace[tag - 1].sentMs;
                    ++played;
                } else if (started) {
                    ++concealed;
                }
            }
        });
    const jb_buffer* core = tdav_speakup_jitterbuffer_core(jb);
    double dropped = core ? double(core->info.frames_dropped) : 0;
    tsk_object_unref(jb);
    // Pieces are 10 ms, packets 20 ms.
    return {played ? delaySum / double(played) : 0, 100.0 * double(concealed) / (2.0 * double(trace.size())),
            100.0 * dropped / (2.0 * double(trace.size()))};
}

void Replay(benchmark::State& state, TraceSpec spec) {
    const std::vector<TracePacket> trace = makeTrace(spec);
    Outcome ours, speakup, fixed, speex;
    for (auto _ : state) {
        ours = runOurs(trace);
        speakup = runSpeakUp(trace);
        fixed = runFixed(trace);
        speex = runSpeex(trace);
        benchmark::DoNotOptimize(ours);
    }
    const std::pair<const char*, const Outcome*> all[] = {
        {"ours", &ours}, {"speakup", &speakup}, {"fixed100", &fixed}, {"speexdsp", &speex}};
    for (const auto& [name, o] : all) {
        state.counters[std::string(name) + "_delay_ms"] = o->delayMs;
        state.counters[std::string(name) + "_concealed_pct"] = o->concealedPct;
        state.counters[std::string(name) + "_stretched_pct"] = o->stretchedPct;
    }
    state.counters["delay_vs_speexdsp"] = speex.delayMs > 0 ? ours.delayMs / speex.delayMs : 0;
    state.counters["delay_vs_fixed100"] = fixed.delayMs > 0 ? ours.delayMs / fixed.delayMs : 0;
    // Ours conceals by the sample, the references by the 20 ms frame: less than one frame of the trace
    // apart counts as equal.
    const double frame = 100.0 * kPacketMs / (kSeconds * 1000.0);
    auto noMoreConcealed = [&](const Outcome& ref) { return ours.concealedPct <= ref.concealedPct + frame; };
    const bool wins = ours.delayMs < speex.delayMs && ours.delayMs < fixed.delayMs &&
                      noMoreConcealed(speex) && noMoreConcealed(fixed);
    state.counters["wins"] = wins ? 1 : 0;
}

int registerAll() {
    tmedia_codec_plugin_register(tdav_codec_pcmu_plugin_def_t); // the SpeakUp buffer decodes with it
    for (double jitter : {20.0, 40.0, 80.0}) {
        for (double loss : {0.0, 0.02, 0.05, 0.10}) {
            for (bool bursty : {false, true}) {
                if (loss == 0 && bursty) continue;
                TraceSpec spec;
                spec.seconds = kSeconds;
                spec.jitterMs = jitter;
                spec.lossRate = loss;
                spec.bursty = bursty;
                spec.seed = uint32_t(jitter * 100 + loss * 1000 + bursty);
                std::string label = "jitter" + std::to_string(int(jitter)) + "/loss" +
                                    std::to_string(int(loss * 100)) + (bursty ? "_bursty" : "_random");
                benchmark::RegisterBenchmark(label.c_str(), Replay, spec)
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(1);
            }
        }
    }
    return 0;
}
const int registered = registerAll();

} // namespace

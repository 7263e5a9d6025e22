// Replays synthetic network traces (jitter 20, 40 and 80 ms; loss 0, 2, 5 and 10 %, random and bursty)
// through our decoding jitter buffer, the SpeakUp buffer, and two references in the same run: a fixed
// 100 ms buffer and speexdsp's adaptive jitter buffer. Counters per trace: mean playout delay (play
// time less send time, ms), the share of the trace's duration that was concealed and the share that
// was stretched (%; speexdsp: its inserted frames; SpeakUp: the pieces it dropped to shrink).
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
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
    ReplayResult r =
        replayNetEq(trace, payloads(), newCodec(webrtc::acm1::ACMCodecDB::kPCMU), ReplayOptions());
    Outcome o;
    o.delayMs = r.meanDelayMs;
    // Shares of the trace's duration, the same yardstick for every buffer.
    const double traceMs = double(trace.size()) * kPacketMs;
    o.concealedPct = 100.0 * r.concealedShare * double(r.frames) * 10.0 / traceMs;
    o.stretchedPct = 100.0 * r.stretchedShare * double(r.frames) * 10.0 / traceMs;
    return o;
}

// The simplest correct buffer: every packet plays 100 ms after the first one arrived, on the sender's
// schedule; a packet that is not there in time is concealed.
Outcome runFixed(const std::vector<TracePacket>& trace) {
    std::vector<TracePacket> order = arrivals(trace);
    if (order.empty()) return {};
    const double start = order.front().arrivalMs + 100;
    const uint32_t first = order.front().index;
    std::map<uint32_t, double> arrival;
    for (const TracePacket& p : order)
        arrival[p.index] = p.arrivalMs;
    uint32_t last = trace.back().index;
    double delaySum = 0;
    uint64_t frames = 0, concealed = 0, played = 0;
    for (uint32_t i = first; i <= last; ++i) {
        double playAt = start + (i - first) * kPacketMs;
        auto it = arrival.find(i);
        ++frames;
        if (it == arrival.end() || it->second > playAt) {
            ++concealed;
            continue;
        }
        delaySum += playAt - trace[i].sentMs;
        ++played;
    }
    (void)frames;
    return {played ? delaySum / double(played) : 0, 100.0 * double(concealed) / double(trace.size()), 0};
}

// speexdsp's jitter buffer in its usual loop: every 20 ms put what arrived, get one frame, tick.
Outcome runSpeex(const std::vector<TracePacket>& trace) {
    std::vector<TracePacket> order = arrivals(trace);
    JitterBuffer* jb = jitter_buffer_init(160);
    size_t next = 0;
    double endMs = order.empty() ? 0 : order.back().arrivalMs;
    double delaySum = 0;
    uint64_t frames = 0, concealed = 0, inserted = 0, played = 0;
    bool started = false;
    char buffer[8];
    uint32_t lastIndex = 0;
    for (double now = 0; now <= endMs; now += kPacketMs) {
        while (next < order.size() && order[next].arrivalMs <= now) {
            const TracePacket& p = order[next++];
            JitterBufferPacket packet = {};
            uint32_t index = p.index;
            packet.data = reinterpret_cast<char*>(&index);
            packet.len = sizeof(index);
            packet.timestamp = p.index * 160;
            packet.span = 160;
            packet.sequence = uint16_t(p.index);
            jitter_buffer_put(jb, &packet);
        }
        JitterBufferPacket out = {};
        out.data = buffer;
        out.len = sizeof(buffer);
        spx_int32_t offset = 0;
        int r = jitter_buffer_get(jb, &out, 160, &offset);
        if (r == JITTER_BUFFER_OK) {
            uint32_t index;
            std::memcpy(&index, out.data, sizeof(index));
            started = true;
            lastIndex = index;
            delaySum += now - trace[index].sentMs;
            ++played;
            ++frames;
        } else if (started) {
            ++frames;
            if (r == JITTER_BUFFER_INSERTION)
                ++inserted;
            else
                ++concealed;
        }
        jitter_buffer_tick(jb);
    }
    (void)lastIndex;
    jitter_buffer_destroy(jb);
    (void)frames;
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
    std::vector<TracePacket> order = arrivals(trace);
    const tmedia_jitterbuffer_plugin_def_t* def = tdav_speakup_jitterbuffer_plugin_def_t;
    tmedia_jitterbuffer_t* jb = (tmedia_jitterbuffer_t*)tsk_object_new(def->objdef);
    jb->plugin = def;
    uint64_t now = 1000000;
    tdav_speakup_jitterbuffer_set_clock(jb, [&now] { return now; });
    def->open(jb, 20, 8000);
    size_t next = 0;
    double endMs = order.empty() ? 0 : order.back().arrivalMs;
    double delaySum = 0;
    uint64_t frames = 0, concealed = 0, played = 0;
    bool started = false;
    std::vector<uint8_t> payload(160, 0xFF);
    std::vector<int16_t> out(160);
    for (double t = 0; t <= endMs; t += kPacketMs) {
        now = 1000000 + uint64_t(t);
        while (next < order.size() && order[next].arrivalMs <= t) {
            const TracePacket& p = order[next++];
            writeTag(payload.data(), p.index + 1);
            writeTag(payload.data() + 80, p.index + 1);
            trtp_rtp_header_t* header =
                trtp_rtp_header_create(1, uint16_t(p.index), p.index * 160, 0, tsk_false);
            def->put(jb, payload.data(), payload.size(), header);
            tsk_object_unref(header);
        }
        def->get(jb, out.data(), out.size() * sizeof(int16_t));
        for (int piece = 0; piece < 2; ++piece) {
            const uint32_t tag = readTag(out.data() + piece * 80);
            if (tag) {
                started = true;
                delaySum += t + piece * 10 - trace[tag - 1].sentMs;
                ++played;
                ++frames;
            } else if (started) {
                ++frames;
                ++concealed;
            }
        }
    }
    const jb_buffer* core = tdav_speakup_jitterbuffer_core(jb);
    double dropped = core ? double(core->info.frames_dropped) : 0;
    tsk_object_unref(jb);
    (void)frames;
    // Pieces are 10 ms, packets 20 ms.
    return {played ? delaySum / double(played) : 0, 100.0 * double(concealed) / (2.0 * double(trace.size())),
            100.0 * dropped / (2.0 * double(trace.size()))};
}

void Replay(benchmark::State& state, TraceSpec spec, Outcome (*run)(const std::vector<TracePacket>&)) {
    const std::vector<TracePacket> trace = makeTrace(spec);
    Outcome o;
    for (auto _ : state) {
        o = run(trace);
        benchmark::DoNotOptimize(o);
    }
    state.counters["delay_ms"] = o.delayMs;
    state.counters["concealed_pct"] = o.concealedPct;
    state.counters["stretched_pct"] = o.stretchedPct;
}

int registerAll() {
    tmedia_codec_plugin_register(tdav_codec_pcmu_plugin_def_t); // the SpeakUp buffer decodes with it
    const std::pair<const char*, Outcome (*)(const std::vector<TracePacket>&)> buffers[] = {
        {"ours", runOurs}, {"speakup", runSpeakUp}, {"fixed100", runFixed}, {"speexdsp", runSpeex}};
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
                for (const auto& [name, run] : buffers) {
                    std::string label = "jitter" + std::to_string(int(jitter)) + "/loss" +
                                        std::to_string(int(loss * 100)) + (bursty ? "_bursty" : "_random") +
                                        "/" + name;
                    benchmark::RegisterBenchmark(label.c_str(), Replay, spec, run)
                        ->Unit(benchmark::kMillisecond)
                        ->Iterations(1);
                }
            }
        }
    }
    return 0;
}
const int registered = registerAll();

} // namespace

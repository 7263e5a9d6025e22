// Parsing and serialising typical SIP traffic (REGISTER with its 401 and 200, INVITE with SDP, 180,
// MESSAGE, NOTIFY), next to two established SIP parsers reading the same bytes in the same run: libre's
// sip_msg_decode and sofia-sip's msg_make. Each iteration handles the whole set once.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kit/sip/tsip_parser.h"
#include "tests/kit/sip/sip_samples.h"

#if ZAVREL_BENCH_LIBRE
#include <re.h>
#endif
#if ZAVREL_BENCH_SOFIA
#include <sofia-sip/msg.h>
#include <sofia-sip/sip_header.h>
#endif

namespace {

// Runs one shared message set through several SIP implementations so that their rates can be
// compared. The set is filled during static initialisation, before any benchmark runs, and is only
// read afterwards. The parse benchmarks walk all of it in each iteration and discard each message
// at once, while the serialise benchmark parses it beforehand and times only the writing. All of
// them report bytes and messages per second from the same totals.
const std::vector<std::string> kSet = sip_samples::all();

int64_t set_bytes() {
    int64_t n = 0;
    for (const auto& m : kSet)
        n += (int64_t)m.size();
    return n;
}

void BM_Zavrel_Parse(benchmark::State& state) {
    for (auto _ : state) {
        for (const auto& text : kSet) {
            // The result owns the parsed message and dies at the end of this pass, so the measured
            // time covers releasing the message as well as building it.
            tsip_parse_result_t r = tsip_message_parse(text.data(), text.size(), false);
            if (!r.message) {
                state.SkipWithError(r.error.c_str());
                return;
            }
            benchmark::DoNotOptimize(r.message.get());
        }
    }
    state.SetBytesProcessed(state.iterations() * set_bytes());
    state.SetItemsProcessed(state.iterations() * (int64_t)kSet.size());
}
BENCHMARK(BM_Zavrel_Parse);

void BM_Zavrel_Serialize(benchmark::State& state) {
    // Filled before the timed loop, so parsing stays out of the figure; the references keep the
    // messages alive throughout.
    std::vector<tsip_ref<tsip_message_t>> parsed;
    for (const auto& text : kSet)
        parsed.push_back(tsip_message_parse(text.data(), text.size(), false).message);
    // One string serves every message: clear() in practice keeps its capacity, which avoids timing
    // a fresh allocation for each message.
    std::string out;
    for (auto _ : state) {
        for (const auto& m : parsed) {
            out.clear();
            tsip_message_serialize(m.get(), &out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * set_bytes());
    state.SetItemsProcessed(state.iterations() * (int64_t)kSet.size());
}
BENCHMARK(BM_Zavrel_Serialize);

#if ZAVREL_BENCH_LIBRE
void BM_Libre_Parse(benchmark::State& state) {
    std::vector<struct mbuf*> buffers;
    for (const auto& text : kSet) {
        struct mbuf* mb = mbuf_alloc(text.size());
        mbuf_write_mem(mb, (const uint8_t*)text.data(), text.size());
        buffers.push_back(mb);
    }
    for (auto _ : state) {
        for (struct mbuf* mb : buffers) {
            // Decoding starts at pos and moves it forward, and writing the text left it at the
            // end. Without this rewind the decoder would find nothing to read.
            mb->pos = 0;
            struct sip_msg* msg = nullptr;
            if (sip_msg_decode(&msg, mb) != 0) {
                state.SkipWithError("libre refused a message");
                return;
            }
            benchmark::DoNotOptimize(msg);
            // Frees the decoded message only; the buffer keeps the reference from mbuf_alloc and
            // is decoded again in the next iteration.
            mem_deref(msg);
        }
    }
    for (struct mbuf* mb : buffers)
        mem_deref(mb);
    state.SetBytesProcessed(state.iterations() * set_bytes());
    state.SetItemsProcessed(state.iterations() * (int64_t)kSet.size());
}
BENCHMARK(BM_Libre_Parse);
#endif

#if ZAVREL_BENCH_SOFIA
void BM_Sofia_Parse(benchmark::State& state) {
    msg_mclass_t const* mclass = sip_default_mclass();
    for (auto _ : state) {
        for (const auto& text : kSet) {
            msg_t* msg = msg_make(mclass, 0, text.data(), (ssize_t)text.size());
            if (!msg) {
                state.SkipWithError("sofia-sip refused a message");
                return;
            }
            benchmark::DoNotOptimize(msg);
            msg_destroy(msg);
        }
    }
    state.SetBytesProcessed(state.iterations() * set_bytes());
    state.SetItemsProcessed(state.iterations() * (int64_t)kSet.size());
}
BENCHMARK(BM_Sofia_Parse);
#endif

} // namespace

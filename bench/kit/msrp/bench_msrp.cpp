// Parsing a 1 MiB message that arrives as 2048-byte SEND chunks in 1448-byte TCP segments, against a
// reference that only searches the same bytes for the end lines (memmem), measured in the same run:
// compare the times of the pair. Serialising the chunks is measured beside them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/base/tsk_debug.h"
#include "kit/msrp/tmsrp_message.h"
#include "kit/msrp/tmsrp_parser.h"

namespace {

// Measures parsing and serialising of one large message cut into SEND chunks. make_chunks() builds
// the messages and wire_of() joins their serialised bytes into one stream, both ahead of the timed
// loops. The parse run and the memmem reference walk identical streams and report bytes per second
// over the same length, so their rates compare directly.
constexpr size_t kMessage = 1024 * 1024;
// kMessage has to stay a multiple of this, since every chunk carries a full kChunk bytes; here
// that makes 512 chunks.
constexpr size_t kChunk = 2048;
constexpr size_t kSegment = 1448;

// The caller owns the returned messages and has to release each one.
std::vector<tmsrp_message_t*> make_chunks() {
    std::vector<tmsrp_message_t*> chunks;
    // The 34 is the length of the literal, here and in the next line, and has to change with the
    // text.
    tmsrp_header_Path_t* to = tmsrp_header_Path_parse("msrp://127.0.0.1:2855/peer0001;tcp", 34);
    tmsrp_header_Path_t* from = tmsrp_header_Path_parse("msrp://127.0.0.1:2856/self0001;tcp", 34);
    const std::string content(kChunk, 'x');
    for (size_t sent = 0; sent < kMessage; sent += kChunk) {
        tmsrp_message_t* m = tmsrp_request_create(nullptr, "SEND");
        // Each chunk takes its own reference to the shared paths, so the two releases after the
        // loop leave them alive.
        m->To = (tmsrp_header_Path_t*)tsk_object_ref(to);
        m->From = (tmsrp_header_Path_t*)tsk_object_ref(from);
        m->MessageID = tmsrp_header_Message_ID_create("bench0001");
        // Byte ranges count from 1 and include their end: 1-2048, then 2049-4096, up to
        // 1046529-1048576.
        m->ByteRange = tmsrp_header_Byte_Range_create((int64_t)sent + 1, (int64_t)(sent + kChunk), kMessage);
        // '+' announces more chunks and '$' ends the message; only the chunk that reaches kMessage
        // gets '$'.
        m->end_line_flag = sent + kChunk < kMessage ? '+' : '$';
        tmsrp_message_add_content(m, "application/octet-stream", content.data(), content.size());
        chunks.push_back(m);
    }
    tsk_object_unref(to);
    tsk_object_unref(from);
    return chunks;
}

std::string wire_of(const std::vector<tmsrp_message_t*>& chunks) {
    std::string wire;
    for (tmsrp_message_t* m : chunks) {
        tsk_buffer_t* b = tmsrp_message_tobuffer(m);
        wire.append((const char*)b->data, b->size);
        tsk_object_unref(b);
    }
    return wire;
}

void BM_ParseChunkStream(benchmark::State& state) {
    auto chunks = make_chunks();
    const std::string wire = wire_of(chunks);
    for (tmsrp_message_t* m : chunks)
        tsk_object_unref(m);
    for (auto _ : state) {
        // A new parser for every pass, so no state carries over; its creation and release are
        // timed too.
        tmsrp_parser_t* parser = tmsrp_parser_create(0);
        size_t messages = 0;
        for (size_t pos = 0; pos < wire.size(); pos += kSegment) {
            // Segments ignore chunk borders, so a chunk is usually split over pushes. The last
            // segment is cut to what remains.
            tmsrp_parser_push(parser, wire.data() + pos, std::min(kSegment, wire.size() - pos));
            tmsrp_message_t* m = nullptr;
            // One push may complete no message or several, so the parser is emptied before the
            // next one. Each pulled message is released here.
            while (tmsrp_parser_pull(parser, &m) == 0) {
                ++messages;
                tsk_object_unref(m);
            }
        }
        benchmark::DoNotOptimize(messages);
        tsk_object_unref(parser);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * wire.size()));
}
BENCHMARK(BM_ParseChunkStream)->Unit(benchmark::kMillisecond);

void BM_ReferenceFindEndLines(benchmark::State& state) {
    auto chunks = make_chunks();
    const std::string wire = wire_of(chunks);
    for (tmsrp_message_t* m : chunks)
        tsk_object_unref(m);
    for (auto _ : state) {
        size_t found = 0;
        const char* p = wire.data();
        const char* end = wire.data() + wire.size();
        // The pattern is CR LF and seven dashes, 2 + 7 = 9 bytes. The content is all 'x', so it
        // cannot match inside a body. The search resumes behind each hit and ends when memmem
        // returns null.
        while (const void* hit = memmem(p, (size_t)(end - p), "\r\n-------", 9)) {
            ++found;
            p = (const char*)hit + 9;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * wire.size()));
}
BENCHMARK(BM_ReferenceFindEndLines)->Unit(benchmark::kMillisecond);

void BM_SerialiseChunks(benchmark::State& state) {
    auto chunks = make_chunks();
    for (auto _ : state) {
        size_t bytes = 0;
        for (tmsrp_message_t* m : chunks) {
            tsk_buffer_t* b = tmsrp_message_tobuffer(m);
            bytes += b->size;
            tsk_object_unref(b);
        }
        benchmark::DoNotOptimize(bytes);
    }
    // Released only after the loop, because every pass serialises the same messages again.
    for (tmsrp_message_t* m : chunks)
        tsk_object_unref(m);
}
BENCHMARK(BM_SerialiseChunks)->Unit(benchmark::kMillisecond);

} // namespace

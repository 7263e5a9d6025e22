// RTP and RTCP parsing speed, each next to the copy of the same bytes it cannot beat.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "kit/rtp/trtp.h"

namespace {

// Measures reading and writing of RTP and RTCP packets against a plain allocate-and-copy.
// make_rtp() and make_rtcp() build valid datagrams with the library itself, once per run and
// outside the timed loop. The runs then parse or serialise those bytes over and over and report
// bytes per second over the datagram's length, so that rows of the same payload size can be
// compared.
std::vector<uint8_t> make_rtp(size_t payload_size) {
    trtp_rtp_packet_t* packet = trtp_rtp_packet_create(0x01020304, 4242, 123456, 96, tsk_true);
    std::vector<uint8_t> payload(payload_size, 0x5A);
    trtp_rtp_packet_set_payload(packet, payload.data(), payload.size());
    // The vector keeps the guessed size, so the lengths the runs parse and report rest on that
    // guess.
    std::vector<uint8_t> bytes(trtp_rtp_packet_guess_serialbuff_size(packet));
    trtp_rtp_packet_serialize_to(packet, bytes.data(), bytes.size());
    tsk_object_unref(packet);
    return bytes;
}

// Builds a compound of a sender report with one report block and a source description with a
// CNAME, both for the same source 0x01020304.
std::vector<uint8_t> make_rtcp() {
    trtp_rtcp_compound_t* compound = trtp_rtcp_compound_create();
    trtp_rtcp_report_sr_t* sr = trtp_rtcp_report_sr_create(0x01020304);
    const trtp_rtcp_rblock_t block = {0x05060708, 12, 34, 56789, 10, 0x12345678, 0x10000};
    trtp_rtcp_report_sr_add_block(sr, &block);
    trtp_rtcp_report_sdes_t* sdes = trtp_rtcp_report_sdes_create();
    // 16 is the length of the text without its terminating zero and has to change with it.
    trtp_rtcp_report_sdes_add_item(sdes, 0x01020304, trtp_rtcp_sdes_item_type_cname, "user@example.org", 16);
    // The sender report goes first, since RTCP requires a compound to begin with a report.
    trtp_rtcp_compound_add_packet(compound, TRTP_RTCP_PACKET(sr));
    trtp_rtcp_compound_add_packet(compound, TRTP_RTCP_PACKET(sdes));
    std::vector<uint8_t> bytes(trtp_rtcp_compound_guess_serialbuff_size(compound));
    trtp_rtcp_compound_serialize_to(compound, bytes.data(), bytes.size());
    // Adding a packet leaves the caller's reference in place, so the two reports are released as
    // well as the compound.
    tsk_object_unref(sr);
    tsk_object_unref(sdes);
    tsk_object_unref(compound);
    return bytes;
}

// The reference: copying the datagram into a fresh buffer, as any parser that keeps the payload must.
void BM_Reference_MallocMemcpy(benchmark::State& state) {
    const auto bytes = make_rtp((size_t)state.range(0));
    for (auto _ : state) {
        void* copy = malloc(bytes.size());
        memcpy(copy, bytes.data(), bytes.size());
        // Makes the copy count as used; without it the compiler could drop the allocation and the
        // copy altogether.
        benchmark::DoNotOptimize(copy);
        free(copy);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
}
// The three RTP runs take the same two payload sizes, so each row has its counterpart.
BENCHMARK(BM_Reference_MallocMemcpy)->Arg(160)->Arg(1200);

void BM_RtpDeserialize(benchmark::State& state) {
    const auto bytes = make_rtp((size_t)state.range(0));
    for (auto _ : state) {
        trtp_rtp_packet_t* packet = trtp_rtp_packet_deserialize(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(packet);
        // Releasing is timed with parsing, just as free is in the reference.
        tsk_object_unref(packet);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
}
BENCHMARK(BM_RtpDeserialize)->Arg(160)->Arg(1200);

void BM_RtpSerialize(benchmark::State& state) {
    const auto bytes = make_rtp((size_t)state.range(0));
    // The packet is parsed once ahead of the loop, and out has the datagram's size, so a pass only
    // writes into memory that is already there.
    trtp_rtp_packet_t* packet = trtp_rtp_packet_deserialize(bytes.data(), bytes.size());
    std::vector<uint8_t> out(bytes.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(trtp_rtp_packet_serialize_to(packet, out.data(), out.size()));
    }
    tsk_object_unref(packet);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
}
BENCHMARK(BM_RtpSerialize)->Arg(160)->Arg(1200);

void BM_RtcpCompoundDeserialize(benchmark::State& state) {
    const auto bytes = make_rtcp();
    // As with RTP, the time includes releasing the compound and what it holds.
    for (auto _ : state) {
        trtp_rtcp_compound_t* compound = trtp_rtcp_compound_deserialize(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(compound);
        tsk_object_unref(compound);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
}
BENCHMARK(BM_RtcpCompoundDeserialize);

} // namespace

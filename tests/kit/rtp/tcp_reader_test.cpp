// Reassembly of "RTP_TCP" frames: split and packed reads, framing errors and the ring's wrap and growth.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/rtp/trtp_manager.h"
#include "kit/rtp/trtp_tcp_reader.h"
#include "tests/kit/base/log_capture.h"

namespace {

std::vector<uint8_t> frame(const std::vector<uint8_t>& body, int check_delta = 0) {
    std::vector<uint8_t> out(4);
    trtp_tcp_frame_header(out.data(), (uint16_t)body.size());
    out[3] = (uint8_t)(out[3] + check_delta);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> body_of(size_t size, uint8_t seed) {
    std::vector<uint8_t> body(size);
    for (size_t i = 0; i < size; ++i)
        body[i] = (uint8_t)(seed + i * 7);
    if (!body.empty()) body[0] = 0x80; // never the marker, so bodies do not look like frames
    return body;
}

struct Collector {
    std::vector<std::vector<uint8_t>> frames;
    trtp_tcp_reader::deliver_f fn() {
        return [this](const uint8_t* data, size_t size) {
            frames.emplace_back(data, data + size);
            return 0;
        };
    }
};

TEST(TcpFrame, HeaderOfA172BytePacket) {
    uint8_t header[4];
    trtp_tcp_frame_header(header, 172);
    EXPECT_EQ(header[0], 0x4E);
    EXPECT_EQ(header[1], 0xAC);
    EXPECT_EQ(header[2], 0x00);
    EXPECT_EQ(header[3], 0xFA);
}

// Cuts of one stream of frames: every cut point must deliver the same frames in the same order.
struct SplitCase {
    const char* name;
    std::vector<size_t> cuts; // read sizes; the rest goes in a last read
};

class TcpReaderSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(TcpReaderSplit, DeliversEveryFrameOnceInOrder) {
    const auto a = body_of(172, 1), b = body_of(12, 2), c = body_of(1400, 3);
    std::vector<uint8_t> stream;
    for (const auto& body : {a, b, c}) {
        const auto f = frame(body);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    trtp_tcp_reader reader;
    Collector got;
    size_t offset = 0;
    for (size_t cut : GetParam().cuts) {
        reader.push(stream.data() + offset, cut, got.fn());
        offset += cut;
    }
    reader.push(stream.data() + offset, stream.size() - offset, got.fn());
    ASSERT_EQ(got.frames.size(), 3u);
    EXPECT_EQ(got.frames[0], a);
    EXPECT_EQ(got.frames[1], b);
    EXPECT_EQ(got.frames[2], c);
    EXPECT_EQ(reader.stored(), 0u);
    EXPECT_EQ(reader.framing_errors(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cuts, TcpReaderSplit,
                         testing::Values(SplitCase{"all_in_one_read", {}},
                                         SplitCase{"one_then_two_bytes", {1, 2}},
                                         SplitCase{"inside_the_first_body", {100}},
                                         SplitCase{"at_a_frame_boundary", {176}},
                                         SplitCase{"header_split_across_frames", {178, 1, 1}},
                                         SplitCase{"byte_by_byte_start", {1, 1, 1, 1, 1, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TcpReader, EveryCutPointAndByteByByteDeliverTheSameFrames) {
    const auto a = body_of(172, 1), b = body_of(12, 2), c = body_of(300, 3);
    std::vector<uint8_t> stream;
    for (const auto& body : {a, b, c}) {
        const auto f = frame(body);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    const std::vector<std::vector<uint8_t>> expected = {a, b, c};
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        trtp_tcp_reader reader(600); // small, so that the cuts also fall across the ring's end
        Collector got;
        for (int round = 0; round < 2; ++round) { // the second round starts where the first left the ring
            reader.push(stream.data(), cut, got.fn());
            reader.push(stream.data() + cut, stream.size() - cut, got.fn());
        }
        ASSERT_EQ(got.frames.size(), 6u) << "cut " << cut;
        for (size_t i = 0; i < 6; ++i)
            ASSERT_EQ(got.frames[i], expected[i % 3]) << "cut " << cut;
    }
    trtp_tcp_reader reader;
    Collector got;
    for (uint8_t byte : stream)
        reader.push(&byte, 1, got.fn());
    EXPECT_EQ(got.frames, expected);
}

TEST(TcpReader, FrameArrivingInThreeReadsIsDeliveredAfterTheThird) {
    const auto f = frame(body_of(50, 9));
    trtp_tcp_reader reader;
    Collector got;
    reader.push(f.data(), 1, got.fn());
    reader.push(f.data() + 1, 2, got.fn());
    EXPECT_TRUE(got.frames.empty());
    reader.push(f.data() + 3, f.size() - 3, got.fn());
    ASSERT_EQ(got.frames.size(), 1u);
}

TEST(TcpReader, GarbageBeforeAFrameIsSkippedInOneStepAndLogged) {
    kitbase_test::LogCapture log;
    std::vector<uint8_t> stream(37, 0x11);
    const auto f = frame(body_of(20, 4));
    stream.insert(stream.end(), f.begin(), f.end());
    trtp_tcp_reader reader;
    Collector got;
    reader.push(stream.data(), stream.size(), got.fn());
    ASSERT_EQ(got.frames.size(), 1u);
    EXPECT_EQ(reader.framing_errors(), 1u);
    EXPECT_EQ(reader.skipped_bytes(), 37u);
    EXPECT_TRUE(log.errorLogged("*******TCP transport problem************: 37"));
}

TEST(TcpReader, LengthOver1400IsAFramingErrorAndTheNextFrameStillArrives) {
    kitbase_test::LogCapture log;
    std::vector<uint8_t> stream = {0x4E, 0x79, 0x05, 0x00}; // announces 1401 bytes
    stream.insert(stream.end(), 10, 0x22);
    const auto f = frame(body_of(30, 5));
    stream.insert(stream.end(), f.begin(), f.end());
    trtp_tcp_reader reader;
    Collector got;
    reader.push(stream.data(), stream.size(), got.fn());
    ASSERT_EQ(got.frames.size(), 1u);
    EXPECT_EQ(got.frames[0], body_of(30, 5));
    EXPECT_TRUE(log.errorLogged("RTP_TCP Data Wrong: 14"));
}

TEST(TcpReader, WrongCheckByteIsDeliveredAnyway) {
    const auto f = frame(body_of(40, 6), 3);
    trtp_tcp_reader reader;
    Collector got;
    reader.push(f.data(), f.size(), got.fn());
    EXPECT_EQ(got.frames.size(), 1u);
}

TEST(TcpReader, FrameCrossingTheEndOfTheRingIsDeliveredWhole) {
    trtp_tcp_reader reader(1000);
    Collector got;
    // Advance the ring close to its end with frames of 400 + 4 bytes, then one that wraps.
    for (int i = 0; i < 2; ++i) {
        const auto f = frame(body_of(400, (uint8_t)i));
        reader.push(f.data(), f.size(), got.fn());
    }
    const auto wrapping = frame(body_of(300, 77));
    reader.push(wrapping.data(), 10, got.fn()); // header near the end, body wraps
    reader.push(wrapping.data() + 10, wrapping.size() - 10, got.fn());
    ASSERT_EQ(got.frames.size(), 3u);
    EXPECT_EQ(got.frames[2], body_of(300, 77));
    EXPECT_EQ(reader.capacity(), 1000u);
}

TEST(TcpReader, OneLargeReadGrowsTheRing) {
    kitbase_test::LogCapture log;
    std::vector<uint8_t> stream;
    while (stream.size() + 1004 <= 60000) {
        const auto f = frame(body_of(1000, (uint8_t)stream.size()));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    const size_t frames = stream.size() / 1004;
    stream.resize(60000, 0x4E); // a partial header at the end
    trtp_tcp_reader reader;
    Collector got;
    reader.push(stream.data(), stream.size(), got.fn());
    EXPECT_EQ(reader.capacity(), 60000u);
    EXPECT_TRUE(log.errorLogged("TCP Buffer capacity is small: 60000"));
    EXPECT_EQ(got.frames.size(), frames);
}

TEST(TcpReader, RandomGarbageKeepsMemoryBoundedAndNeverDeliversPastTheData) {
    trtp_tcp_reader reader;
    Collector got;
    uint32_t state = 12345;
    std::vector<uint8_t> chunk(4096);
    for (int round = 0; round < 200; ++round) {
        for (auto& b : chunk) {
            state = state * 1103515245u + 12345u;
            b = (uint8_t)(state >> 16);
        }
        reader.push(chunk.data(), chunk.size(), got.fn());
        ASSERT_LE(reader.stored(), 1404u + 4u); // at most one incomplete frame is kept
    }
    EXPECT_LE(reader.capacity(), 50000u);
    for (const auto& f : got.frames)
        EXPECT_LE(f.size(), (size_t)TRTP_TCP_FRAME_MAX);
}

TEST(ProxySetup, AudioMessageForCallABC) {
    uint8_t buffer[TRTP_PROXY_SETUP_BUFFER_SIZE];
    const int size = trtp_manager_build_proxy_setup("a", "b", "c", tsk_true, buffer);
    ASSERT_EQ(size, 108);
    EXPECT_EQ(buffer[0], 0x68);
    EXPECT_EQ(buffer[1], 0);
    EXPECT_EQ(buffer[2], 0);
    EXPECT_EQ(buffer[3], 0);
    EXPECT_EQ(
        std::string((const char*)buffer + 4, 104),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root callID=\"a\" from=\"b\" to=\"c\" media=\"audio\" "
        "channel=\"0\"></root>");
    ASSERT_EQ(trtp_manager_build_proxy_setup("a", "b", "c", tsk_false, buffer), 108);
    EXPECT_NE(std::string((const char*)buffer + 4, 104).find("media=\"video\""), std::string::npos);
}

TEST(ProxySetup, TextOverTheLimitIsRefusedNotTruncated) {
    uint8_t buffer[TRTP_PROXY_SETUP_BUFFER_SIZE];
    const int base =
        trtp_manager_build_proxy_setup("x", "", "", tsk_true, buffer) - 4; // text with a 1-char id
    const std::string fits(TRTP_PROXY_SETUP_TEXT_MAX - base + 1, 'i');
    EXPECT_EQ(trtp_manager_build_proxy_setup(fits.c_str(), "", "", tsk_true, buffer),
              TRTP_PROXY_SETUP_TEXT_MAX + 4);
    const std::string too_long = fits + "i";
    EXPECT_EQ(trtp_manager_build_proxy_setup(too_long.c_str(), "", "", tsk_true, buffer), -1);
    EXPECT_EQ(trtp_manager_build_proxy_setup(nullptr, "b", "c", tsk_true, buffer), -1);
}

} // namespace

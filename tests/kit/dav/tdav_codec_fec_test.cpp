/*
 * Tests two ways of repairing RTP loss: RED, which carries older blocks beside the current one,
 * and ULPFEC, which sends parity over several packets. The Red fixture feeds raw bytes to the
 * codec's decode, and the unpacked blocks come back through the collect callback into the
 * fixture's out vector. The ULPFEC test is one chain on a single codec: protect packets, serialise
 * the parity, rebuild a missing packet from it, then reset.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kit/base/tsk_memory.h"
#include "kit/dav/codecs/fec/tdav_codec_red.h"
#include "kit/dav/codecs/fec/tdav_codec_ulpfec.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/dav/video_test_util.h"

using video_test::packet;
using video_test::Ref;

namespace {

struct Unpacked {
    uint8_t pt;
    uint32_t timestamp;
    std::vector<uint8_t> payload;
};

// data is the fixture's out vector, as handed over in SetUp. The payload is copied so that it
// stays readable independently of the packet.
int collect(const void* data, const trtp_rtp_packet_t* pkt) {
    auto* out = (std::vector<Unpacked>*)data;
    const uint8_t* p = (const uint8_t*)pkt->payload.data_const;
    out->push_back(
        {pkt->header->payload_type, pkt->header->timestamp, std::vector<uint8_t>(p, p + pkt->payload.size)});
    return 0;
}

class Red : public ::testing::Test {
protected:
    void SetUp() override {
        tmedia_codec_plugin_register(tdav_codec_red_plugin_def_t);
        codec.p = tmedia_codec_create("123");
        ASSERT_NE(codec.get(), nullptr);
        tdav_codec_red_set_callback((tdav_codec_red_t*)codec.get(), collect, &out);
    }
    void decode(const std::vector<uint8_t>& red) {
        // Redundant blocks count their offsets back from this timestamp, 100000. Type 123 is that
        // of the RED payload itself; the blocks' types are in the bytes.
        Ref<trtp_rtp_header_t> h(trtp_rtp_header_create(1, 77, 100000, 123, tsk_true));
        codec->plugin->decode(codec.get(), red.data(), red.size(), nullptr, nullptr, h.get());
    }
    Ref<tmedia_codec_t> codec;
    std::vector<Unpacked> out;
    kitbase_test::LogCapture log;
};

TEST_F(Red, PrimaryBlockOnly) {
    decode({96, 1, 2, 3, 4});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].pt, 96);
    EXPECT_EQ(out[0].timestamp, 100000u);
    EXPECT_EQ(out[0].payload, (std::vector<uint8_t>{1, 2, 3, 4}));
}

// A redundant header is four bytes: a set top bit with the type, 14 bits of offset, 10 bits of
// length. For 3000 the offset is split into 46 and 56, as 46 * 64 + 56 = 3000. The primary's
// header is one byte with the top bit clear.
TEST_F(Red, RedundantBlocksInHeaderOrder) {
    // Two redundant blocks (20 and 30 bytes, offsets 3000 and 1500) and a primary of 5 bytes.
    std::vector<uint8_t> red = {0x80 | 97, (uint8_t)(3000 >> 6), (uint8_t)(((3000 & 0x3F) << 2) | 0), 20,
                                0x80 | 98, (uint8_t)(1500 >> 6), (uint8_t)(((1500 & 0x3F) << 2) | 0), 30,
                                99};
    red.insert(red.end(), 20, 0xA1);
    red.insert(red.end(), 30, 0xB2);
    red.insert(red.end(), 5, 0xC3);
    decode(red);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].pt, 97);
    EXPECT_EQ(out[0].timestamp, 100000u - 3000);
    EXPECT_EQ(out[0].payload.size(), 20u);
    EXPECT_EQ(out[1].timestamp, 100000u - 1500);
    EXPECT_EQ(out[1].payload.size(), 30u);
    EXPECT_EQ(out[2].pt, 99);
    EXPECT_EQ(out[2].payload, std::vector<uint8_t>(5, 0xC3));
}

TEST_F(Red, BadInputIsRefused) {
    // The block claims 200 bytes, but only 3 follow the headers.
    std::vector<uint8_t> too_long = {0x80 | 97, 0, 0, 200, 99, 1, 2, 3};
    decode(too_long);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(log.errorLogged("Invalid 'block length'"));
    decode({0x80, 0x80, 0x80, 0x80, 0x80}); // headers run off the end
    EXPECT_TRUE(log.errorLogged("Invalid data"));
    decode({96, 1});
    // out is not cleared between the calls, so this check covers all three inputs.
    EXPECT_TRUE(out.empty());
}

TEST_F(Red, EncodeWritesThePrimaryHeader) {
    void* buf = nullptr;
    tsk_size_t size = 0;
    const uint8_t in[] = {5, 6, 7};
    // One header byte plus the three input bytes; the buffer is the caller's to free.
    ASSERT_EQ(codec->plugin->encode(codec.get(), in, sizeof in, &buf, &size), 4u);
    EXPECT_EQ(((uint8_t*)buf)[0], 0);
    EXPECT_EQ(((uint8_t*)buf)[3], 7);
    tsk_free(&buf);
}

TEST(Ulpfec, ProtectSerialiseAndRecoverOneLostPacket) {
    tmedia_codec_plugin_register(tdav_codec_ulpfec_plugin_def_t);
    Ref<tmedia_codec_t> codec(tmedia_codec_create("122"));
    ASSERT_NE(codec.get(), nullptr);
    auto* fec = (tdav_codec_ulpfec_t*)codec.get();
    Ref<trtp_rtp_packet_t> p100(packet(100, 9000, false, 104, {1, 2, 3, 4, 5, 6}));
    Ref<trtp_rtp_packet_t> p101(packet(101, 9000, false, 104, {9, 9}));
    Ref<trtp_rtp_packet_t> p103(packet(103, 9000, true, 104, {7, 7, 7, 7, 7, 7, 7, 7}));
    for (auto* p : {p100.get(), p101.get(), p103.get()})
        ASSERT_EQ(tdav_codec_ulpfec_enc_protect(fec, p), 0);
    EXPECT_EQ(tdav_codec_ulpfec_guess_serialbuff_size(fec), 14u + 8u);
    void* buf = nullptr;
    tsk_size_t cap = 0;
    const tsk_size_t n = tdav_codec_ulpfec_enc_serialize(fec, &buf, &cap);
    ASSERT_EQ(n, 22u);
    const uint8_t* b = (const uint8_t*)buf;
    EXPECT_EQ((b[2] << 8) | b[3], 100); // SN base
    EXPECT_EQ((b[10] << 8) | b[11], 8); // protection length: the largest payload
    // 0xD0 is 1101 0000, counted from SN base 100, so the clear third bit is the unprotected 102.
    EXPECT_EQ(b[12], 0xD0);             // mask: 100, 101, 103
    EXPECT_EQ(b[13], 0x00);

    // Packet 101 lost: rebuilt from the FEC payload and the two others.
    const trtp_rtp_packet_t* got[] = {p100.get(), p103.get()};
    // The parity is an XOR: the first payload bytes give 1 ^ 9 ^ 7 = 15, and 15 ^ 1 ^ 7 brings
    // back 9. Lengths work the same way: 6 ^ 2 ^ 8 = 12, then 12 ^ 6 ^ 8 = 2.
    Ref<trtp_rtp_packet_t> rebuilt(tdav_codec_ulpfec_recover(buf, n, 0x1234, got, 2));
    ASSERT_NE(rebuilt.get(), nullptr);
    EXPECT_EQ(rebuilt->header->seq_num, 101);
    EXPECT_EQ(rebuilt->header->timestamp, 9000u);
    EXPECT_FALSE(rebuilt->header->marker);
    ASSERT_EQ(rebuilt->payload.size, 2u);
    EXPECT_EQ(((const uint8_t*)rebuilt->payload.data_const)[0], 9);
    // Two lost: nothing can be rebuilt; truncated FEC payloads are refused.
    const trtp_rtp_packet_t* one[] = {p100.get()};
    EXPECT_EQ(tdav_codec_ulpfec_recover(buf, n, 0x1234, one, 1), nullptr);
    // 13 bytes is one short of the 14 that precede the parity bytes.
    EXPECT_EQ(tdav_codec_ulpfec_recover(buf, 13, 0x1234, got, 2), nullptr);

    ASSERT_EQ(tdav_codec_ulpfec_enc_reset(fec), 0); // the level stays, emptied
    EXPECT_EQ(tdav_codec_ulpfec_guess_serialbuff_size(fec), 12u);
    tsk_free(&buf);
}

} // namespace

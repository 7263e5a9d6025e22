// RTP packets against hand-built bytes laid out as RFC 3550 section 5.1 draws them.
#include <gtest/gtest.h>

#include <cstring>

#include "kit/rtp/trtp_rtp_packet.h"
#include "tests/kit/rtp/rtp_test_util.h"

using rtp_test::hex;
using rtp_test::Obj;

namespace {

struct RtpCase {
    const char* name;
    uint8_t payload_type;
    bool marker;
    uint16_t seq;
    uint32_t timestamp;
    uint32_t ssrc;
    std::vector<uint32_t> csrc;
    bool extension;
    uint16_t ext_profile;
    std::string ext_hex;
    std::string payload_hex;
    uint8_t padding;
    std::string wire_hex;
};

const RtpCase kRtpCases[] = {
    {"plain",
     0,
     false,
     0x1234,
     0xDEADBEEF,
     0x01020304,
     {},
     false,
     0,
     "",
     "a1 a2 a3",
     0,
     "80 00 12 34 de ad be ef 01 02 03 04 a1 a2 a3"},
    {"marker and dynamic type",
     96,
     true,
     0xFFFF,
     0,
     0xCAFEBABE,
     {},
     false,
     0,
     "",
     "00",
     0,
     "80 e0 ff ff 00 00 00 00 ca fe ba be 00"},
    {"two csrc",
     8,
     false,
     1,
     160,
     0x11111111,
     {0x22222222, 0x33333333},
     false,
     0,
     "",
     "55 66",
     0,
     "82 08 00 01 00 00 00 a0 11 11 11 11 22 22 22 22 33 33 33 33 55 66"},
    {"one-word extension",
     100,
     true,
     7,
     90000,
     0x0A0B0C0D,
     {},
     true,
     0xBEDE,
     "10 ff 00 00",
     "01 02",
     0,
     "90 e4 00 07 00 01 5f 90 0a 0b 0c 0d be de 00 01 10 ff 00 00 01 02"},
    {"empty extension",
     0,
     false,
     2,
     3,
     4,
     {},
     true,
     0x1000,
     "",
     "",
     0,
     "90 00 00 02 00 00 00 03 00 00 00 04 10 00 00 00"},
    {"padding",
     0,
     false,
     9,
     10,
     11,
     {},
     false,
     0,
     "",
     "aa bb cc",
     5,
     "a0 00 00 09 00 00 00 0a 00 00 00 0b aa bb cc 00 00 00 00 05"},
    {"everything",
     127,
     true,
     0x8000,
     0xFFFFFFFF,
     0xFFFFFFFF,
     {0x01},
     true,
     0xABCD,
     "01 02 03 04 05 06 07 08",
     "ee",
     3,
     "b1 ff 80 00 ff ff ff ff ff ff ff ff 00 00 00 01 ab cd 00 02 01 02 03 04 05 06 07 08 ee 00 00 03"},
};

class RtpPacketBytes : public ::testing::TestWithParam<RtpCase> {};

TEST_P(RtpPacketBytes, SerialisesToTheReferenceBytes) {
    const RtpCase& c = GetParam();
    Obj<trtp_rtp_packet_t> packet(
        trtp_rtp_packet_create(c.ssrc, c.seq, c.timestamp, c.payload_type, c.marker));
    ASSERT_TRUE(packet);
    for (uint32_t csrc : c.csrc)
        ASSERT_EQ(0, trtp_rtp_header_add_csrc(packet->header, csrc));
    const auto ext = hex(c.ext_hex);
    if (c.extension) {
        ASSERT_EQ(0, trtp_rtp_packet_set_extension(packet.get(), c.ext_profile, ext.data(), ext.size()));
    }
    const auto payload = hex(c.payload_hex);
    ASSERT_EQ(0, trtp_rtp_packet_set_payload(packet.get(), payload.data(), payload.size()));
    ASSERT_EQ(0, trtp_rtp_packet_set_padding(packet.get(), c.padding));

    const auto wire = hex(c.wire_hex);
    EXPECT_EQ(wire.size(), trtp_rtp_packet_guess_serialbuff_size(packet.get()));
    Obj<tsk_buffer_t> bytes(trtp_rtp_packet_serialize(packet.get()));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(wire, std::vector<uint8_t>((uint8_t*)bytes->data, (uint8_t*)bytes->data + bytes->size));

    // A buffer one byte short is refused rather than overrun.
    std::vector<uint8_t> small(wire.size() - 1);
    EXPECT_EQ(0u, trtp_rtp_packet_serialize_to(packet.get(), small.data(), small.size()));
}

TEST_P(RtpPacketBytes, ParsesTheReferenceBytes) {
    const RtpCase& c = GetParam();
    const auto wire = hex(c.wire_hex);
    Obj<trtp_rtp_packet_t> packet(trtp_rtp_packet_deserialize(wire.data(), wire.size()));
    ASSERT_TRUE(packet);
    const trtp_rtp_header_t* h = packet->header;
    EXPECT_EQ(2, h->version);
    EXPECT_EQ(c.payload_type, h->payload_type);
    EXPECT_EQ(c.marker, (bool)h->marker);
    EXPECT_EQ(c.seq, h->seq_num);
    EXPECT_EQ(c.timestamp, h->timestamp);
    EXPECT_EQ(c.ssrc, h->ssrc);
    ASSERT_EQ(c.csrc.size(), h->csrc_count);
    for (size_t i = 0; i < c.csrc.size(); ++i)
        EXPECT_EQ(c.csrc[i], h->csrc[i]);
    EXPECT_EQ(c.extension, (bool)h->extension);
    if (c.extension) {
        EXPECT_EQ(c.ext_profile, packet->extension.profile);
        const auto ext = hex(c.ext_hex);
        ASSERT_EQ(ext.size(), packet->extension.size);
        if (!ext.empty()) {
            EXPECT_EQ(0, memcmp(ext.data(), packet->extension.data, ext.size()));
        }
    }
    const auto payload = hex(c.payload_hex);
    ASSERT_EQ(payload.size(), packet->payload.size);
    if (!payload.empty()) {
        EXPECT_EQ(0, memcmp(payload.data(), packet->payload.data_const, payload.size()));
    }
    EXPECT_EQ(c.padding, packet->padding_size);

    // Parsing and serialising again gives the same bytes.
    Obj<tsk_buffer_t> again(trtp_rtp_packet_serialize(packet.get()));
    ASSERT_TRUE(again);
    EXPECT_EQ(wire, std::vector<uint8_t>((uint8_t*)again->data, (uint8_t*)again->data + again->size));
}

INSTANTIATE_TEST_SUITE_P(Layouts, RtpPacketBytes, ::testing::ValuesIn(kRtpCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!isalnum((unsigned char)ch)) ch = '_';
    return name;
});

TEST(RtpPacket, MalformedBytesAreRejected) {
    const struct {
        const char* why;
        std::string wire_hex;
    } cases[] = {
        {"empty", ""},
        {"eleven bytes", "80 00 00 01 00 00 00 02 00 00 00"},
        {"version 1", "40 00 00 01 00 00 00 02 00 00 00 03"},
        {"version 0", "00 00 00 01 00 00 00 02 00 00 00 03"},
        {"csrc beyond the end", "83 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05"},
        {"extension header missing", "90 00 00 01 00 00 00 02 00 00 00 03 be de"},
        {"extension longer than the packet", "90 00 00 01 00 00 00 02 00 00 00 03 be de 00 02 00 00 00 00"},
        {"padding count zero", "a0 00 00 01 00 00 00 02 00 00 00 03 aa 00"},
        {"padding beyond the payload", "a0 00 00 01 00 00 00 02 00 00 00 03 aa 03"},
        {"padding over the extension", "b0 00 00 01 00 00 00 02 00 00 00 03 be de 00 00 08"},
        {"padding with no byte after the header", "a0 00 00 01 00 00 00 02 00 00 00 0d"},
    };
    for (const auto& c : cases) {
        const auto wire = hex(c.wire_hex);
        Obj<trtp_rtp_packet_t> packet(
            trtp_rtp_packet_deserialize(wire.empty() ? nullptr : wire.data(), wire.size()));
        EXPECT_FALSE(packet) << c.why;
    }
}

TEST(RtpPacket, PaddingMayFillTheWholeBody) {
    const auto wire = hex("a0 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04");
    Obj<trtp_rtp_packet_t> packet(trtp_rtp_packet_deserialize(wire.data(), wire.size()));
    ASSERT_TRUE(packet);
    EXPECT_EQ(0u, packet->payload.size);
    EXPECT_EQ(4, packet->padding_size);
}

TEST(RtpPacket, ReferencedPayloadIsNotCopied) {
    static const uint8_t frame[] = {1, 2, 3, 4, 5};
    Obj<trtp_rtp_packet_t> packet(trtp_rtp_packet_create(1, 2, 3, 96, tsk_false));
    ASSERT_EQ(0, trtp_rtp_packet_set_payload_ref(packet.get(), frame, sizeof(frame)));
    EXPECT_EQ(frame, packet->payload.data_const);
    EXPECT_EQ(nullptr, packet->payload.data);
    uint8_t out[32];
    ASSERT_EQ(17u, trtp_rtp_packet_serialize_to(packet.get(), out, sizeof(out)));
    EXPECT_EQ(0, memcmp(out + 12, frame, sizeof(frame)));
}

TEST(RtpPacket, InvalidExtensionsAndCsrcOverflowAreRefused) {
    Obj<trtp_rtp_packet_t> packet(trtp_rtp_packet_create(1, 2, 3, 96, tsk_false));
    const uint8_t three[3] = {1, 2, 3};
    EXPECT_EQ(-1, trtp_rtp_packet_set_extension(packet.get(), 0xBEDE, three, sizeof(three)));
    EXPECT_FALSE(packet->header->extension);
    for (uint32_t i = 0; i < TRTP_RTP_CSRC_MAX; ++i)
        ASSERT_EQ(0, trtp_rtp_header_add_csrc(packet->header, i));
    EXPECT_EQ(-1, trtp_rtp_header_add_csrc(packet->header, 99));
    EXPECT_EQ(12u + 4 * 15, trtp_rtp_packet_guess_serialbuff_size(packet.get()));
    EXPECT_EQ(-1, trtp_rtp_packet_set_payload(nullptr, three, 3));
    EXPECT_EQ(0u, trtp_rtp_packet_guess_serialbuff_size(nullptr));
}

TEST(RtpPacket, PayloadTypeKeepsSevenBits) {
    Obj<trtp_rtp_packet_t> packet(trtp_rtp_packet_create(1, 2, 3, 0xE0, tsk_true));
    uint8_t out[12];
    ASSERT_EQ(12u, trtp_rtp_packet_serialize_to(packet.get(), out, sizeof(out)));
    EXPECT_EQ(0xE0, out[1]); // marker set, payload type 0x60
}

TEST(RtpSequence, ComparesAcrossTheWrap) {
    const struct {
        uint16_t a, b;
        int cmp;
        int16_t diff;
    } cases[] = {
        {100, 100, 0, 0},        {101, 100, 1, 1},        {100, 101, -1, -1},      {0, 65535, 1, 1},
        {65535, 0, -1, -1},      {5, 65530, 1, 11},       {65530, 5, -1, -11},     {0x7FFF, 0, 1, 32767},
        {0x8000, 0, -1, -32768}, {0, 0x8000, -1, -32768}, {0x8001, 0, -1, -32767},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.cmp, trtp_rtp_seq_cmp(c.a, c.b)) << c.a << " vs " << c.b;
        EXPECT_EQ(c.diff, trtp_rtp_seq_diff(c.a, c.b)) << c.a << " - " << c.b;
    }
}

} // namespace

// RTCP packets and compounds against hand-built bytes laid out as RFC 3550 (SR, RR, SDES, BYE, APP),
// RFC 4585 (generic NACK, PLI) and RFC 5104 (FIR) draw them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "kit/rtp/trtp.h"
#include "tests/kit/rtp/rtp_test_util.h"

using rtp_test::hex;
using rtp_test::Obj;

namespace {

// Copies the bytes so that EXPECT_EQ compares contents and prints them on a mismatch. b must not
// be null; callers assert that first.
std::vector<uint8_t> to_vector(const tsk_buffer_t* b) {
    return std::vector<uint8_t>((const uint8_t*)b->data, (const uint8_t*)b->data + b->size);
}

// The arguments follow the order of the struct's fields, which the brace initialisation relies on.
trtp_rtcp_rblock_t block(uint32_t ssrc, uint8_t fraction, int32_t lost, uint32_t last_seq, uint32_t jitter,
                         uint32_t lsr, uint32_t dlsr) {
    return trtp_rtcp_rblock_t{ssrc, fraction, lost, last_seq, jitter, lsr, dlsr};
}

// Compares field by field so that a failure names the field that differs.
void expect_block(const trtp_rtcp_rblock_t& got, const trtp_rtcp_rblock_t& want) {
    EXPECT_EQ(want.ssrc, got.ssrc);
    EXPECT_EQ(want.fraction, got.fraction);
    EXPECT_EQ(want.cumulative_no_lost, got.cumulative_no_lost);
    EXPECT_EQ(want.last_seq, got.last_seq);
    EXPECT_EQ(want.jitter, got.jitter);
    EXPECT_EQ(want.lsr, got.lsr);
    EXPECT_EQ(want.dlsr, got.dlsr);
}

// One packet in both directions: build makes it through the API and must give wire_hex, and check
// inspects what the parser made of wire_hex. A null build marks a packet that is only parsed.
struct RtcpCase {
    const char* name;
    std::string wire_hex;
    std::function<trtp_rtcp_packet_t*()> build;
    std::function<void(const trtp_rtcp_packet_t*)> check;
};

// The loss count is a signed 24-bit field, so -1 travels as ff ff ff. last_seq holds one wrap of
// the sequence number in its upper half and number 5 in the lower. dlsr counts 1/65536 seconds:
// 0x00018000 is 1.5 s.
const trtp_rtcp_rblock_t kBlockA = block(0x55667788, 0x40, -1, 0x00010005, 0x20, 0x2F3A4B80, 0x00018000);
// Holds the largest positive loss count, 0x7FFFFF, next to a zero fraction, so a spill between the
// two fields that share a word would show as a wrong byte.
const trtp_rtcp_rblock_t kBlockB = block(0x99AABBCC, 0, 0x7FFFFF, 0xFFFF, 0, 0, 0);

// In each wire string the first byte is version 2 in the top bits (0x80) plus a count or format in
// the low five, and bytes three and four are the length in words minus one. The sender report has
// 4 + 4 + 20 + 24 = 52 bytes, or 13 words, hence 00 0c.
const RtcpCase kRtcpCases[] = {
    {"sender report with a block",
     "81 c8 00 0c 11 22 33 44 e1 2f 3a 4b 80 00 00 00 00 01 e2 40 00 00 00 64 00 00 3e 80"
     " 55 66 77 88 40 ff ff ff 00 01 00 05 00 00 00 20 2f 3a 4b 80 00 01 80 00",
     [] {
         trtp_rtcp_report_sr_t* sr = trtp_rtcp_report_sr_create(0x11223344);
         // Given in wire order: both NTP halves, RTP timestamp, packet count, octet count. 123456
         // appears as 00 01 e2 40 and 16000 as 00 00 3e 80.
         sr->sender_info = {0xE12F3A4B, 0x80000000, 123456, 100, 16000};
         trtp_rtcp_report_sr_add_block(sr, &kBlockA);
         return TRTP_RTCP_PACKET(sr);
     },
     [](const trtp_rtcp_packet_t* p) {
         const auto* sr = (const trtp_rtcp_report_sr_t*)p;
         EXPECT_EQ(0x11223344u, sr->ssrc);
         EXPECT_EQ(0xE12F3A4Bu, sr->sender_info.ntp_msw);
         EXPECT_EQ(0x80000000u, sr->sender_info.ntp_lsw);
         EXPECT_EQ(123456u, sr->sender_info.rtp_timestamp);
         EXPECT_EQ(100u, sr->sender_info.sender_pcount);
         EXPECT_EQ(16000u, sr->sender_info.sender_ocount);
         ASSERT_EQ(1, sr->block_count);
         expect_block(sr->blocks[0], kBlockA);
     }},
    {"receiver report with two blocks",
     "82 c9 00 0d 11 22 33 44"
     " 55 66 77 88 40 ff ff ff 00 01 00 05 00 00 00 20 2f 3a 4b 80 00 01 80 00"
     " 99 aa bb cc 00 7f ff ff 00 00 ff ff 00 00 00 00 00 00 00 00 00 00 00 00",
     [] {
         // Each block adds 24 bytes: 8 + 2 * 24 = 56 bytes, or 14 words, so the length field is
         // 0d. Blocks keep the order in which they were added.
         trtp_rtcp_report_rr_t* rr = trtp_rtcp_report_rr_create(0x11223344);
         trtp_rtcp_report_rr_add_block(rr, &kBlockA);
         trtp_rtcp_report_rr_add_block(rr, &kBlockB);
         return TRTP_RTCP_PACKET(rr);
     },
     [](const trtp_rtcp_packet_t* p) {
         const auto* rr = (const trtp_rtcp_report_rr_t*)p;
         EXPECT_EQ(0x11223344u, rr->ssrc);
         ASSERT_EQ(2, rr->block_count);
         expect_block(rr->blocks[0], kBlockA);
         expect_block(rr->blocks[1], kBlockB);
         EXPECT_EQ(&rr->blocks[1], trtp_rtcp_report_find_block(p, 0x99AABBCC));
         // The search goes by the source a block is about; the reporter's own ssrc is not a match.
         EXPECT_EQ(nullptr, trtp_rtcp_report_find_block(p, 0x11223344));
     }},
    {"empty receiver report", "80 c9 00 01 11 22 33 44",
     [] { return TRTP_RTCP_PACKET(trtp_rtcp_report_rr_create(0x11223344)); },
     [](const trtp_rtcp_packet_t* p) { EXPECT_EQ(0, ((const trtp_rtcp_report_rr_t*)p)->block_count); }},
    {"source description with two chunks",
     "82 ca 00 08 11 22 33 44 01 02 61 62 00 00 00 00"
     " 55 66 77 88 01 09 75 73 65 72 40 68 6f 73 74 02 01 58 00 00",
     [] {
         // Items of the same ssrc share a chunk, so three calls give two chunks. Each chunk ends
         // with at least one zero byte and is filled to a whole word: "ab" already ends on a word
         // and gets four zeros, while the second chunk has 18 bytes and gets two.
         trtp_rtcp_report_sdes_t* sdes = trtp_rtcp_report_sdes_create();
         trtp_rtcp_report_sdes_add_item(sdes, 0x11223344, trtp_rtcp_sdes_item_type_cname, "ab", 2);
         trtp_rtcp_report_sdes_add_item(sdes, 0x55667788, trtp_rtcp_sdes_item_type_cname, "user@host", 9);
         trtp_rtcp_report_sdes_add_item(sdes, 0x55667788, trtp_rtcp_sdes_item_type_name, "X", 1);
         return TRTP_RTCP_PACKET(sdes);
     },
     [](const trtp_rtcp_packet_t* p) {
         const auto* sdes = (const trtp_rtcp_report_sdes_t*)p;
         ASSERT_EQ(2u, sdes->chunk_count);
         const auto* cname =
             trtp_rtcp_report_sdes_find_item(sdes, 0x55667788, trtp_rtcp_sdes_item_type_cname);
         ASSERT_TRUE(cname);
         // On the wire the next item's type byte follows this text directly, so the comparison
         // holds only because the parser stores a terminated copy.
         EXPECT_STREQ("user@host", cname->data);
         const auto* name = trtp_rtcp_report_sdes_find_item(sdes, 0x55667788, trtp_rtcp_sdes_item_type_name);
         ASSERT_TRUE(name);
         EXPECT_STREQ("X", name->data);
         EXPECT_STREQ("ab", trtp_rtcp_report_sdes_find_item(sdes, 0x11223344, 1)->data);
         // The other chunk does have a name item, so this shows that the search stays within the
         // chunk of the given ssrc.
         EXPECT_EQ(nullptr, trtp_rtcp_report_sdes_find_item(sdes, 0x11223344, trtp_rtcp_sdes_item_type_name));
     }},
    {"goodbye with a reason", "81 cb 00 02 11 22 33 44 03 62 79 65",
     [] { return TRTP_RTCP_PACKET(trtp_rtcp_report_bye_create(0x11223344, "bye")); },
     [](const trtp_rtcp_packet_t* p) {
         // A reason is one length byte plus text, filled with zeros to a whole word. "bye" takes 1
         // + 3 bytes and needs no filling; "left" in the next case takes 1 + 4 and gets three
         // zeros.
         const auto* bye = (const trtp_rtcp_report_bye_t*)p;
         ASSERT_EQ(1, bye->ssrc_count);
         EXPECT_EQ(0x11223344u, bye->ssrcs[0]);
         EXPECT_STREQ("bye", bye->reason);
     }},
    {"goodbye with a word-long reason", "81 cb 00 03 11 22 33 44 04 6c 65 66 74 00 00 00",
     [] { return TRTP_RTCP_PACKET(trtp_rtcp_report_bye_create(0x11223344, "left")); },
     [](const trtp_rtcp_packet_t* p) { EXPECT_STREQ("left", ((const trtp_rtcp_report_bye_t*)p)->reason); }},
    {"goodbye of two sources", "82 cb 00 02 11 22 33 44 55 66 77 88",
     [] {
         trtp_rtcp_report_bye_t* bye = trtp_rtcp_report_bye_create(0x11223344, nullptr);
         trtp_rtcp_report_bye_add_ssrc(bye, 0x55667788);
         return TRTP_RTCP_PACKET(bye);
     },
     [](const trtp_rtcp_packet_t* p) {
         const auto* bye = (const trtp_rtcp_report_bye_t*)p;
         ASSERT_EQ(2, bye->ssrc_count);
         EXPECT_EQ(0x55667788u, bye->ssrcs[1]);
         // No bytes follow the two sources, and a missing reason is read as null, not as an empty
         // string.
         EXPECT_EQ(nullptr, bye->reason);
     }},
    {"application defined", "81 cc 00 03 11 22 33 44 5a 41 56 52 00 00 00 2a",
     [] {
         // The data must fill whole words, since the length field cannot express anything else;
         // three bytes are refused in BuildersRefuseWhatTheWireCannotCarry.
         const uint8_t data[] = {0, 0, 0, 42};
         return TRTP_RTCP_PACKET(trtp_rtcp_report_app_create(0x11223344, 1, "ZAVR", data, sizeof(data)));
     },
     [](const trtp_rtcp_packet_t* p) {
         const auto* app = (const trtp_rtcp_report_app_t*)p;
         EXPECT_EQ(1, app->subtype);
         // The subtype travels in the five bits that other packets use for their count, so subtype
         // 1 is seen in the common header as rc 1.
         EXPECT_EQ(1, p->header.rc);
         EXPECT_EQ(3, p->header.length_in_words_minus1);
         EXPECT_EQ(0, memcmp("ZAVR", app->name, 4));
         ASSERT_EQ(4u, app->size);
         EXPECT_EQ(42, app->data[3]);
     }},
    {"generic nack", "81 cd 00 03 11 22 33 44 55 66 77 88 00 64 00 01",
     [] {
         // The first lost number becomes pid (00 64) and the one right after it sets bit 0 of blp
         // (00 01), so two losses fit in one entry.
         const uint16_t lost[] = {100, 101};
         return TRTP_RTCP_PACKET(trtp_rtcp_report_rtpfb_create_nack(0x11223344, 0x55667788, lost, 2));
     },
     [](const trtp_rtcp_packet_t* p) {
         const auto* fb = (const trtp_rtcp_report_rtpfb_t*)p;
         EXPECT_EQ(trtp_rtcp_rtpfb_fmt_nack, fb->fmt);
         EXPECT_EQ(0x11223344u, fb->ssrc_sender);
         EXPECT_EQ(0x55667788u, fb->ssrc_media);
         ASSERT_EQ(1u, fb->nack.count);
         EXPECT_EQ(100, fb->nack.pid[0]);
         EXPECT_EQ(1, fb->nack.blp[0]);
     }},
    {"picture loss indication", "81 ce 00 02 11 22 33 44 55 66 77 88",
     [] { return TRTP_RTCP_PACKET(trtp_rtcp_report_psfb_create_pli(0x11223344, 0x55667788)); },
     [](const trtp_rtcp_packet_t* p) {
         // The format sits in the low five bits of the first byte, here 1, and the packet ends
         // after the two ssrcs because this format has no further data.
         const auto* fb = (const trtp_rtcp_report_psfb_t*)p;
         EXPECT_EQ(trtp_rtcp_psfb_fmt_pli, fb->fmt);
         EXPECT_EQ(0x55667788u, fb->ssrc_media);
     }},
    {"full intra request", "84 ce 00 04 11 22 33 44 00 00 00 00 55 66 77 88 07 00 00 00",
     [] { return TRTP_RTCP_PACKET(trtp_rtcp_report_psfb_create_fir(0x11223344, 0x55667788, 7)); },
     [](const trtp_rtcp_packet_t* p) {
         const auto* fb = (const trtp_rtcp_report_psfb_t*)p;
         EXPECT_EQ(trtp_rtcp_psfb_fmt_fir, fb->fmt);
         // The source asked for a new frame is named in the entry, not in the media ssrc field,
         // which stays 0. Code that looks only at ssrc_media would miss the target.
         EXPECT_EQ(0u, fb->ssrc_media);
         ASSERT_EQ(1u, fb->fir.count);
         EXPECT_EQ(0x55667788u, fb->fir.entries[0].ssrc);
         EXPECT_EQ(7, fb->fir.entries[0].seq_num);
     }},
    {"other payload-specific format keeps its bytes", "8f ce 00 03 11 22 33 44 00 00 00 00 52 45 4d 42",
     nullptr,
     [](const trtp_rtcp_packet_t* p) {
         const auto* fb = (const trtp_rtcp_report_psfb_t*)p;
         // 0x8f is 0x80 plus format 15, for which the parser has no fields of its own. It keeps
         // the four bytes after the ssrcs as they came, so the packet can still be written back
         // unchanged.
         EXPECT_EQ(15, fb->fmt);
         ASSERT_EQ(4u, fb->fci_size);
         EXPECT_EQ(0, memcmp("REMB", fb->fci, 4));
     }},
};

// Has no state of its own; both tests below run once for each entry of kRtcpCases.
class RtcpPacketBytes : public ::testing::TestWithParam<RtcpCase> {};

TEST_P(RtcpPacketBytes, BuiltPacketSerialisesToTheReferenceBytes) {
    const RtcpCase& c = GetParam();
    // Calling an empty std::function would throw, so parse-only cases leave here.
    if (!c.build) GTEST_SKIP() << "parsed only";
    Obj<trtp_rtcp_packet_t> packet(c.build());
    ASSERT_TRUE(packet);
    const auto wire = hex(c.wire_hex);
    // The guess has to be exact, padding included, and not merely an upper bound.
    EXPECT_EQ(wire.size(), trtp_rtcp_packet_guess_serialbuff_size(packet.get()));
    Obj<tsk_buffer_t> bytes(trtp_rtcp_packet_serialize(packet.get()));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(wire, to_vector(bytes.get()));
}

TEST_P(RtcpPacketBytes, ReferenceBytesParseAndSerialiseBack) {
    const RtcpCase& c = GetParam();
    const auto wire = hex(c.wire_hex);
    // A single packet is parsed as a compound of one. The packet checked below is reached through
    // compound, which therefore has to outlive it.
    Obj<trtp_rtcp_compound_t> compound(trtp_rtcp_compound_deserialize(wire.data(), wire.size()));
    ASSERT_TRUE(compound);
    ASSERT_EQ(1u, compound->count);
    const trtp_rtcp_packet_t* packet = compound->packets[0];
    EXPECT_EQ(wire[1], packet->header.type);
    // For the 52-byte sender report this is 52 / 4 - 1 = 12.
    EXPECT_EQ(wire.size() / 4 - 1, packet->header.length_in_words_minus1);
    c.check(packet);
    Obj<tsk_buffer_t> again(trtp_rtcp_compound_serialize(compound.get()));
    ASSERT_TRUE(again);
    // The output is made from the parsed packet alone, so a field that the parser dropped or
    // changed would show here even if check does not look at it.
    EXPECT_EQ(wire, to_vector(again.get()));
}

// GoogleTest takes only letters, digits and underscores in these names and wants them unique, so
// "generic nack" becomes "generic_nack". Two case names that differ only in punctuation would
// clash.
INSTANTIATE_TEST_SUITE_P(Layouts, RtcpPacketBytes, ::testing::ValuesIn(kRtcpCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can hold.
        if (!isalnum((unsigned char)ch)) ch = '_';
    }
    return name;
});

// Packets lie back to back in the order they were added, with nothing between them: 8 + 16 + 8 =
// 32 bytes.
TEST(RtcpCompound, ReportDescriptionAndGoodbyeByteForByte) {
    const auto wire = hex("80 c9 00 01 11 22 33 44"
                          " 81 ca 00 03 11 22 33 44 01 02 61 62 00 00 00 00"
                          " 81 cb 00 01 11 22 33 44");
    Obj<trtp_rtcp_compound_t> compound(trtp_rtcp_compound_create());
    Obj<trtp_rtcp_report_rr_t> rr(trtp_rtcp_report_rr_create(0x11223344));
    Obj<trtp_rtcp_report_sdes_t> sdes(trtp_rtcp_report_sdes_create());
    ASSERT_EQ(
        0, trtp_rtcp_report_sdes_add_item(sdes.get(), 0x11223344, trtp_rtcp_sdes_item_type_cname, "ab", 2));
    Obj<trtp_rtcp_report_bye_t> bye(trtp_rtcp_report_bye_create(0x11223344, nullptr));
    ASSERT_EQ(0, trtp_rtcp_compound_add_packet(compound.get(), TRTP_RTCP_PACKET(rr.get())));
    ASSERT_EQ(0, trtp_rtcp_compound_add_packet(compound.get(), TRTP_RTCP_PACKET(sdes.get())));
    ASSERT_EQ(0, trtp_rtcp_compound_add_packet(compound.get(), TRTP_RTCP_PACKET(bye.get())));
    Obj<tsk_buffer_t> bytes(trtp_rtcp_compound_serialize(compound.get()));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(wire, to_vector(bytes.get()));

    // Parses the hand-written bytes and not the output above, so the same mistake in writer and
    // reader cannot cancel out.
    Obj<trtp_rtcp_compound_t> parsed(trtp_rtcp_compound_deserialize(wire.data(), wire.size()));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(3u, parsed->count);
    const uint8_t types[] = {trtp_rtcp_packet_type_rr, trtp_rtcp_packet_type_sdes, trtp_rtcp_packet_type_bye};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(types[i], trtp_rtcp_compound_get_packet_at(parsed.get(), i)->header.type);
    tsk_size_t index = 0;
    EXPECT_TRUE(trtp_rtcp_compound_find_packet(parsed.get(), trtp_rtcp_packet_type_bye, &index));
    // The index counts packets from zero, so the goodbye in third place is at 2.
    EXPECT_EQ(2u, index);
    index = 0;
    EXPECT_FALSE(trtp_rtcp_compound_find_packet(parsed.get(), trtp_rtcp_packet_type_psfb, &index));
}

TEST(RtcpCompound, UnknownTypesAreSkippedAndTrailingPaddingAccepted) {
    // The first packet is stepped over by its length field: 1 + 1 words, 8 bytes. In the second,
    // a0 is 0x80 plus the padding bit 0x20, and its last byte, 4, counts the padding with itself
    // included, so 12 - 4 = 8 bytes remain for the report.
    const auto wire = hex("80 cf 00 01 de ad be ef"                // extended report: not known here
                          " a0 c9 00 02 11 22 33 44 00 00 00 04"); // RR padded by one word
    Obj<trtp_rtcp_compound_t> compound(trtp_rtcp_compound_deserialize(wire.data(), wire.size()));
    ASSERT_TRUE(compound);
    // The skipped packet leaves no entry behind, so count can be lower than the number of packets
    // in the datagram.
    ASSERT_EQ(1u, compound->count);
    EXPECT_EQ(trtp_rtcp_packet_type_rr, compound->packets[0]->header.type);
    EXPECT_TRUE(compound->packets[0]->header.padding);
    EXPECT_EQ(0x11223344u, ((const trtp_rtcp_report_rr_t*)compound->packets[0])->ssrc);
}

// One bad packet rejects the whole datagram: the last case starts with a valid receiver report and
// still gives no compound.
TEST(RtcpCompound, MalformedBytesAreRejected) {
    const struct {
        const char* why;
        std::string wire_hex;
    } cases[] = {
        {"empty", ""},
        {"three bytes", "80 c9 00"},
        {"not a whole word", "80 c9 00 01 11 22 33 44 00"},
        {"version 1", "40 c9 00 01 11 22 33 44"},
        {"length beyond the datagram", "80 c9 00 05 11 22 33 44"},
        {"receiver report without its block", "81 c9 00 01 11 22 33 44"},
        {"receiver report without ssrc", "80 c9 00 00"},
        {"sender report without sender info", "80 c8 00 01 11 22 33 44"},
        {"padding before the last packet", "a0 c9 00 01 11 22 33 01 80 c9 00 01 11 22 33 44"},
        {"padding count zero", "a0 c9 00 02 11 22 33 44 00 00 00 00"},
        {"padding count beyond the body", "a0 c9 00 01 11 22 33 09"},
        {"sdes chunk without terminator", "81 ca 00 02 11 22 33 44 01 02 61 62"},
        {"sdes item beyond the packet", "81 ca 00 02 11 22 33 44 01 09 61 62"},
        {"sdes with a missing chunk", "82 ca 00 02 11 22 33 44 00 00 00 00"},
        {"bye with a missing source", "82 cb 00 01 11 22 33 44"},
        {"bye reason beyond the packet", "81 cb 00 02 11 22 33 44 09 62 79 65"},
        {"app without name", "81 cc 00 01 11 22 33 44"},
        {"feedback without media ssrc", "81 cd 00 01 11 22 33 44"},
        {"fir entry cut short", "84 ce 00 03 11 22 33 44 00 00 00 00 55 66 77 88"},
        {"good packet then garbage", "80 c9 00 01 11 22 33 44 00 00 00 00"},
    };
    // Some of the sums: length 5 claims 6 words, 24 bytes, where only 8 came; padding count 9
    // exceeds the 4 bytes after the header; and the cut FIR entry has 4 of its 8 bytes.
    for (const auto& c : cases) {
        const auto wire = hex(c.wire_hex);
        // data() of an empty vector need not be null, so the empty case passes null explicitly,
        // with size 0.
        Obj<trtp_rtcp_compound_t> compound(
            trtp_rtcp_compound_deserialize(wire.empty() ? nullptr : wire.data(), wire.size()));
        EXPECT_FALSE(compound) << c.why;
    }
}

TEST(RtcpFeedback, NackEntriesExpandToSequenceNumbers) {
    // Bit i of blp stands for pid + i + 1. So 0x8000, bit 15, with pid 100 gives 116, and the sum
    // wraps at 16 bits: 65535 with bits 0 and 1 gives 0 and 1.
    const struct {
        uint16_t pid, blp;
        std::vector<uint16_t> seqs;
    } cases[] = {
        {100, 0x0000, {100}},
        {100, 0x0001, {100, 101}},
        {100, 0x8000, {100, 116}},
        {65535, 0x0003, {65535, 0, 1}},
        {7, 0xFFFF, {7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
    };
    for (const auto& c : cases) {
        // pid itself plus one number for each of the 16 bits; the 0xFFFF case fills the array to
        // its last element.
        uint16_t out[17];
        const tsk_size_t n = trtp_rtcp_nack_expand(c.pid, c.blp, out);
        EXPECT_EQ(c.seqs, std::vector<uint16_t>(out, out + n)) << c.pid << "/" << c.blp;
    }
}

TEST(RtcpFeedback, NackGroupsLostNumbersWithinSixteen) {
    // Only the newest entry is tried for each number. 11 and 13 lie 1 and 3 after 10 and set bits
    // 0 and 2, which is 0x0005. 30 is too far from 10 and opens an entry, as does 65535. 40 then
    // opens a fourth because it is 41 after 65535, although it lies within 16 of the earlier entry
    // for 30. The order of the losses therefore affects the result.
    const uint16_t lost[] = {10, 11, 13, 30, 65535, 0, 15, 40};
    Obj<trtp_rtcp_report_rtpfb_t> fb(trtp_rtcp_report_rtpfb_create_nack(1, 2, lost, 8));
    ASSERT_TRUE(fb);
    ASSERT_EQ(4u, fb->nack.count);
    EXPECT_EQ(10, fb->nack.pid[0]);
    EXPECT_EQ(0x0005, fb->nack.blp[0]);
    EXPECT_EQ(30, fb->nack.pid[1]);
    EXPECT_EQ(0, fb->nack.blp[1]);
    EXPECT_EQ(65535, fb->nack.pid[2]);
    EXPECT_EQ(0x8001, fb->nack.blp[2]); // 0 and 15 both lie within 16 after 65535
    EXPECT_EQ(40, fb->nack.pid[3]);
    // A count of zero gives no packet at all, not one without entries.
    EXPECT_FALSE(trtp_rtcp_report_rtpfb_create_nack(1, 2, lost, 0));
}

TEST(RtcpPackets, BuildersRefuseWhatTheWireCannotCarry) {
    // The name field is exactly four bytes wide, so a longer name is refused and not cut.
    EXPECT_FALSE(trtp_rtcp_report_app_create(1, 0, "TOOLONG", nullptr, 0));
    const uint8_t three[3] = {1, 2, 3};
    EXPECT_FALSE(trtp_rtcp_report_app_create(1, 0, "ABCD", three, 3));
    // The reason's length is a single byte on the wire, so 255 characters are the limit and 256
    // are refused.
    EXPECT_FALSE(trtp_rtcp_report_bye_create(1, std::string(256, 'x').c_str()));

    Obj<trtp_rtcp_report_rr_t> rr(trtp_rtcp_report_rr_create(1));
    const trtp_rtcp_rblock_t b = kBlockB;
    // The same block is added every time, so the builder neither merges nor refuses repeated
    // sources; only the number of blocks stops it.
    for (int i = 0; i < TRTP_RTCP_RBLOCKS_MAX; ++i)
        ASSERT_EQ(0, trtp_rtcp_report_rr_add_block(rr.get(), &b));
    EXPECT_EQ(-1, trtp_rtcp_report_rr_add_block(rr.get(), &b));

    Obj<trtp_rtcp_report_sdes_t> sdes(trtp_rtcp_report_sdes_create());
    // The end type marks the end of a chunk's item list; stored as an item, it would hide whatever
    // follows it from a reader.
    EXPECT_EQ(-1, trtp_rtcp_report_sdes_add_item(sdes.get(), 1, trtp_rtcp_sdes_item_type_end, "x", 1));
    EXPECT_EQ(-1, trtp_rtcp_report_sdes_add_item(sdes.get(), 1, 1, std::string(256, 'x').data(), 256));
    // Every new ssrc opens a chunk of its own, and 0 is a valid one, so the loop uses up all the
    // chunks.
    for (uint32_t ssrc = 0; ssrc < TRTP_RTCP_SDES_CHUNKS_MAX; ++ssrc) {
        ASSERT_EQ(0, trtp_rtcp_report_sdes_add_item(sdes.get(), ssrc, 1, "x", 1));
    }
    // 999 must be an ssrc that the loop did not use. An item for a known source would join its
    // chunk and not run into the limit on chunks.
    EXPECT_EQ(-1, trtp_rtcp_report_sdes_add_item(sdes.get(), 999, 1, "x", 1));
}

TEST(RtcpPackets, CumulativeLossIsClampedToTwentyFourBits) {
    // Values outside -0x800000 to 0x7FFFFF go to the nearest limit. Simply keeping the low 24 bits
    // would turn both 0x1000000 and -0x1000000 into 0 and report no loss at all.
    const struct {
        int32_t lost;
        const char* wire;
        int32_t read_back;
    } cases[] = {
        {-1, "ff ff ff", -1},
        {0x7FFFFF, "7f ff ff", 0x7FFFFF},
        {0x1000000, "7f ff ff", 0x7FFFFF},
        {-0x800000, "80 00 00", -0x800000},
        {-0x1000000, "80 00 00", -0x800000},
    };
    for (const auto& c : cases) {
        trtp_rtcp_rblock_t b = block(1, 0, c.lost, 0, 0, 0, 0);
        uint8_t out[TRTP_RTCP_RBLOCK_SIZE];
        ASSERT_EQ((tsk_size_t)TRTP_RTCP_RBLOCK_SIZE, trtp_rtcp_rblock_serialize_to(&b, out, sizeof(out)));
        // The count follows four bytes of ssrc and one of fraction, so it occupies bytes 5 to 7.
        EXPECT_EQ(hex(c.wire), std::vector<uint8_t>(out + 5, out + 8)) << c.lost;
        trtp_rtcp_rblock_t back;
        ASSERT_EQ(0, trtp_rtcp_rblock_deserialize_to(&back, out, sizeof(out)));
        // Reading must extend the sign from bit 23: ff ff ff has to come back as -1, not as
        // 16777215.
        EXPECT_EQ(c.read_back, back.cumulative_no_lost);
    }
}

} // namespace

// Reception statistics of one source: sequence validation, loss, fraction lost and jitter.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kit/rtp/trtp_rtcp_source.h"

namespace {

struct SeqCase {
    const char* name;
    std::vector<uint16_t> seqs;
    uint32_t received;
    uint32_t expected;
    int32_t lost;
    uint32_t ext_max;
};

const SeqCase kSeqCases[] = {
    // The first packet only opens probation; counting starts with the second.
    {"in order", {100, 101, 102, 103, 104, 105, 106, 107, 108, 109}, 9, 9, 0, 109},
    {"wrap", {65534, 65535, 0, 1}, 3, 3, 0, 65537},
    {"one lost", {1, 2, 3, 5, 6}, 4, 5, 1, 6},
    {"lost across the wrap", {65533, 65534, 0, 2}, 3, 5, 2, 65538},
    {"duplicate", {1, 2, 3, 3, 4}, 4, 3, -1, 4},
    {"reordered", {1, 2, 4, 3, 5}, 4, 4, 0, 5},
    {"sender restart confirmed by two packets", {1, 2, 3, 40000, 40001, 40002}, 2, 2, 0, 40002},
    {"broken probation restarts it", {10, 12, 13, 14}, 2, 2, 0, 14},
};

class SourceSequence : public ::testing::TestWithParam<SeqCase> {};

TEST_P(SourceSequence, CountsReceivedExpectedAndLost) {
    const SeqCase& c = GetParam();
    trtp_rtcp_source source(0x1234);
    source.start(c.seqs.front());
    for (uint16_t seq : c.seqs)
        source.update_seq(seq);
    EXPECT_EQ(c.received, source.received);
    EXPECT_EQ(c.expected, source.expected());
    EXPECT_EQ(c.lost, source.cumulative_lost());
    EXPECT_EQ(c.ext_max, source.extended_max());
}

INSTANTIATE_TEST_SUITE_P(Sequences, SourceSequence, ::testing::ValuesIn(kSeqCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name) {
        if (!isalnum((unsigned char)ch)) ch = '_';
    }
    return name;
});

TEST(Source, FractionLostCoversOnlyTheLastInterval) {
    trtp_rtcp_source source(7);
    source.start(0);
    // Interval 1: 0 opens probation, then 1..20 with 4 of them lost.
    for (uint16_t seq = 0; seq <= 20; ++seq) {
        if (seq == 5 || seq == 6 || seq == 7 || seq == 15) continue;
        source.update_seq(seq);
    }
    trtp_rtcp_rblock_t block;
    source.make_block(&block, 0);
    EXPECT_EQ(7u, block.ssrc);
    EXPECT_EQ(4 * 256 / 20, block.fraction); // 4 of 20 expected
    EXPECT_EQ(4, block.cumulative_no_lost);
    EXPECT_EQ(20u, block.last_seq);
    EXPECT_EQ(0u, block.lsr);
    EXPECT_EQ(0u, block.dlsr);

    // Interval 2: nothing lost; the cumulative count stays.
    for (uint16_t seq = 21; seq <= 30; ++seq)
        source.update_seq(seq);
    source.make_block(&block, 0);
    EXPECT_EQ(0, block.fraction);
    EXPECT_EQ(4, block.cumulative_no_lost);

    // Interval 3: duplicates make more arrive than expected: fraction 0, not negative.
    source.update_seq(30);
    source.update_seq(31);
    source.make_block(&block, 0);
    EXPECT_EQ(0, block.fraction);
    EXPECT_EQ(3, block.cumulative_no_lost);

    // Interval 4: a jump of nine, eight of them lost.
    source.update_seq(40);
    source.make_block(&block, 0);
    EXPECT_EQ(8 * 256 / 9, block.fraction);
    EXPECT_EQ(11, block.cumulative_no_lost);
}

TEST(Source, DelaySinceLastSenderReport) {
    trtp_rtcp_source source(9);
    source.last_sr_ntp_middle = 0xABCD1234;
    source.last_sr_arrival_us = 1000000;
    trtp_rtcp_rblock_t block;
    source.make_block(&block, 1500000); // half a second later
    EXPECT_EQ(0xABCD1234u, block.lsr);
    EXPECT_EQ(0x8000u, block.dlsr);
}

TEST(Source, JitterIsZeroForSteadyTransit) {
    trtp_rtcp_source source(1);
    for (uint32_t i = 0; i < 50; ++i)
        source.update_jitter(i * 160, 5000 + i * 160);
    EXPECT_EQ(0u, source.jitter());
}

TEST(Source, JitterApproachesASteadyDeviation) {
    // Every packet's transit differs by 160 units from the previous one's: the estimate tends to 160
    // as 160 x (1 - (15/16)^n).
    trtp_rtcp_source source(1);
    for (uint32_t i = 0; i <= 40; ++i)
        source.update_jitter(i * 160, i * 160 + (i % 2 ? 160 : 0));
    const double expected = 160.0 * (1.0 - std::pow(15.0 / 16.0, 40));
    EXPECT_NEAR(expected, (double)source.jitter(), 2.0);
}

TEST(Source, JitterSurvivesTimestampWrap) {
    trtp_rtcp_source source(1);
    for (uint32_t i = 0; i < 20; ++i)
        source.update_jitter(0xFFFFFF00u + i * 160, 100 + i * 160);
    EXPECT_EQ(0u, source.jitter());
}

} // namespace

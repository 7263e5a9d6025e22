// Reception statistics of one remote source, after RFC 3550 appendices A.1 (sequence validation),
// A.3 (expected and lost packets) and A.8 (interarrival jitter). Private to kit/rtp; the RTCP session
// keeps one per SSRC it hears.
#pragma once

#include <cstdint>
#include <string>

#include "kit/rtp/trtp_rtcp_rblock.h"

struct trtp_rtcp_source {
    static constexpr uint32_t kMinSequential = 2; // packets in a row before a source counts
    static constexpr uint32_t kMaxDropout = 3000; // a larger forward jump is a restart candidate
    static constexpr uint32_t kMaxMisorder = 100; // a larger backward jump too
    static constexpr uint32_t kSeqMod = 1u << 16;

    uint32_t ssrc = 0;
    std::string cname;

    bool have_seq = false; // an RTP packet was seen
    uint16_t max_seq = 0;
    uint32_t cycles = 0; // shifted count of sequence number wraps
    uint32_t base_seq = 0;
    uint32_t bad_seq = 0;
    uint32_t probation = 0;
    uint32_t received = 0;
    uint32_t expected_prior = 0;
    uint32_t received_prior = 0;

    bool have_transit = false;
    int32_t transit = 0;
    uint32_t jitter_q4 = 0; // jitter x 16, as A.8 keeps it

    uint32_t last_sr_ntp_middle = 0; // LSR
    uint64_t last_sr_arrival_us = 0; // 0: no SR yet

    bool sent_since_report = false; // RTP heard since our last report (a sender)
    uint64_t last_heard_us = 0;

    explicit trtp_rtcp_source(uint32_t ssrc_ = 0) : ssrc(ssrc_) {}

    // First RTP packet of the source: starts probation.
    void start(uint16_t seq);
    // A.1 update; false when the packet does not count (probation, a jump being checked).
    bool update_seq(uint16_t seq);
    // A.8 with the arrival time already in timestamp units.
    void update_jitter(uint32_t rtp_timestamp, uint32_t arrival_ts_units);

    uint32_t extended_max() const { return cycles + max_seq; }
    uint32_t expected() const { return have_seq && !probation ? extended_max() - base_seq + 1 : 0; }
    int32_t cumulative_lost() const;
    uint32_t jitter() const { return jitter_q4 >> 4; }

    // A.3: fills a report block for this source and starts the next interval. now_us is the clock that
    // last_sr_arrival_us was taken on.
    void make_block(trtp_rtcp_rblock_t* block, uint64_t now_us);

private:
    void init_seq(uint16_t seq);
};

/*
 * Turns the RTP sequence numbers and timestamps of one source into the loss and jitter figures of
 * an RTCP report block. start puts a source on probation, and update_seq then decides packet by
 * packet what counts. update_jitter keeps its own running estimate, and make_block reads both and
 * closes the reporting interval. The object has no lock, so callers must serialize access to it.
 */
#include "kit/rtp/trtp_rtcp_source.h"

void trtp_rtcp_source::init_seq(uint16_t seq) {
    base_seq = seq;
    max_seq = seq;
    bad_seq = kSeqMod + 1; // so that seq == bad_seq is false
    cycles = 0;
    received = 0;
    received_prior = 0;
    expected_prior = 0;
}

void trtp_rtcp_source::start(uint16_t seq) {
    init_seq(seq);
    // One behind seq, so that update_seq called with this same packet sees it as consecutive and
    // takes probation from 2 to 1.
    max_seq = (uint16_t)(seq - 1);
    probation = kMinSequential;
    have_seq = true;
}

bool trtp_rtcp_source::update_seq(uint16_t seq) {
    // Modulo 65536, so a wrap looks like a small step: from 65534 to 2 gives 4, and cycles grows
    // by 65536.
    const uint16_t udelta = (uint16_t)(seq - max_seq);
    if (probation) {
        // Consecutive packets are needed before the source is valid.
        if (seq == (uint16_t)(max_seq + 1)) {
            probation--;
            max_seq = seq;
            if (probation == 0) {
                init_seq(seq);
                received++;
                return true;
            }
        } else {
            probation = kMinSequential - 1;
            max_seq = seq;
        }
        return false;
    }
    if (udelta < kMaxDropout) {
        if (seq < max_seq) cycles += kSeqMod; // wrapped
        max_seq = seq;
    } else if (udelta <= kSeqMod - kMaxMisorder) {
        // A very large jump: the sender may have restarted. Two in a row confirm it.
        if (seq == bad_seq) {
            init_seq(seq);
        } else {
            // Remembers the number that would confirm a restart: after a jump from 100 to 20000,
            // only 20001 resets the statistics.
            bad_seq = (seq + 1) & (kSeqMod - 1);
            return false;
        }
    } // else a duplicate or a packet out of order
    received++;
    return true;
}

void trtp_rtcp_source::update_jitter(uint32_t rtp_timestamp, uint32_t arrival_ts_units) {
    const int32_t new_transit = (int32_t)(arrival_ts_units - rtp_timestamp);
    if (!have_transit) {
        have_transit = true;
        transit = new_transit;
        return;
    }
    int64_t d = (int64_t)new_transit - transit;
    transit = new_transit;
    if (d < 0) d = -d;
    if (d > INT32_MAX) d = INT32_MAX;
    // Adds |D| - J/16 with J held times 16, rounding by the 8: a first difference of 160 gives
    // 160, read as jitter 10.
    jitter_q4 += (uint32_t)d - ((jitter_q4 + 8) >> 4);
}

int32_t trtp_rtcp_source::cumulative_lost() const {
    // Duplicates count as received, so the loss can be negative; both ends are clamped to 24
    // signed bits.
    const int64_t lost = (int64_t)expected() - (int64_t)received;
    if (lost > 0x7FFFFF) return 0x7FFFFF;
    if (lost < -0x800000) return -0x800000;
    return (int32_t)lost;
}

void trtp_rtcp_source::make_block(trtp_rtcp_rblock_t* block, uint64_t now_us) {
    const uint32_t exp = expected();
    const uint32_t expected_interval = exp - expected_prior;
    const uint32_t received_interval = received - received_prior;
    expected_prior = exp;
    received_prior = received;
    const int64_t lost_interval = (int64_t)expected_interval - (int64_t)received_interval;

    block->ssrc = ssrc;
    // Loss in 1/256 units: 25 lost of 100 gives 64. Losing all gives 256, hence the cap at 255.
    block->fraction = (expected_interval == 0 || lost_interval <= 0)
                          ? 0
                          : (uint8_t)TSK_MIN(255, (lost_interval << 8) / expected_interval);
    block->cumulative_no_lost = cumulative_lost();
    block->last_seq = extended_max();
    block->jitter = jitter();
    block->lsr = last_sr_arrival_us ? last_sr_ntp_middle : 0;
    // Delay since that SR in units of 1/65536 s.
    block->dlsr = last_sr_arrival_us ? (uint32_t)(((now_us - last_sr_arrival_us) << 16) / 1000000u) : 0;
}

/*
 * Converts one report block between its struct and the 24-byte wire layout. Both directions use
 * the same offsets, and both refuse null arguments or a short buffer before they touch anything.
 */
#include "kit/rtp/trtp_rtcp_rblock.h"

#include "kit/base/tsk_debug.h"
#include "kit/rtp/trtp_bytes.h"

using namespace trtp_bytes;

tsk_size_t trtp_rtcp_rblock_serialize_to(const trtp_rtcp_rblock_t* self, void* data, tsk_size_t size) {
    if (!self || !data || size < TRTP_RTCP_RBLOCK_SIZE) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    uint8_t* p = static_cast<uint8_t*>(data);
    // The wire field has 24 bits, so a count beyond the range sticks at the limit instead of
    // wrapping; 9000000 goes out as 0x7FFFFF.
    const int32_t lost = TSK_MAX(-0x800000, TSK_MIN(0x7FFFFF, self->cumulative_no_lost));
    put32(p, self->ssrc);
    p[4] = self->fraction;
    put24(p + 5, (uint32_t)lost & 0xFFFFFF);
    put32(p + 8, self->last_seq);
    put32(p + 12, self->jitter);
    put32(p + 16, self->lsr);
    put32(p + 20, self->dlsr);
    return TRTP_RTCP_RBLOCK_SIZE;
}

int trtp_rtcp_rblock_deserialize_to(trtp_rtcp_rblock_t* self, const void* data, tsk_size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!self || !p || size < TRTP_RTCP_RBLOCK_SIZE) {
        TSK_DEBUG_ERROR("Report block too short (%zu bytes)", (size_t)size);
        return -1;
    }
    self->ssrc = get32(p);
    self->fraction = p[4];
    const uint32_t lost = get24(p + 5);
    // Bit 23 is the sign and is copied upwards: 0xFFFFFE becomes 0xFFFFFFFE, which is -2.
    self->cumulative_no_lost = (lost & 0x800000) ? (int32_t)(lost | 0xFF000000u) : (int32_t)lost;
    self->last_seq = get32(p + 8);
    self->jitter = get32(p + 12);
    self->lsr = get32(p + 16);
    self->dlsr = get32(p + 20);
    return 0;
}

/*
 * Builds sender and receiver reports, fills them with report blocks and converts them to and from
 * the RTCP body that follows the common header. Each of the two packet types supplies a codec
 * table of four functions: body size, block count, writer and reader. The writer fills exactly the
 * number of bytes the size function returns, so the two must change together. Shared helpers
 * append, write and read the blocks for both types.
 */
#include "kit/rtp/trtp_rtcp_report.h"

#include "kit/base/tsk_debug.h"
#include "kit/rtp/trtp_bytes.h"
#include "kit/rtp/trtp_rtcp_codec.h"

using namespace trtp_bytes;

// Five 32-bit words; the SSRC in front of them is counted apart.
#define TRTP_RTCP_SENDER_INFO_SIZE 20

// The blocks live inside the struct, so there is nothing to allocate here or to release in the
// destructor.
static void* trtp_rtcp_report_ctor(void* self, va_list* /*app*/) {
    return self;
}
static void* trtp_rtcp_report_dtor(void* self) {
    return self;
}

static const tsk_object_def_t trtp_rtcp_report_sr_def_s = {
    sizeof(trtp_rtcp_report_sr_t), trtp_rtcp_report_ctor, trtp_rtcp_report_dtor, nullptr};
static const tsk_object_def_t trtp_rtcp_report_rr_def_s = {
    sizeof(trtp_rtcp_report_rr_t), trtp_rtcp_report_ctor, trtp_rtcp_report_dtor, nullptr};
const tsk_object_def_t* trtp_rtcp_report_sr_def_t = &trtp_rtcp_report_sr_def_s;
const tsk_object_def_t* trtp_rtcp_report_rr_def_t = &trtp_rtcp_report_rr_def_s;

// block_count is not set here, so the code depends on tsk_object_new returning zeroed memory. Null
// when the allocation fails.
trtp_rtcp_report_sr_t* trtp_rtcp_report_sr_create(uint32_t ssrc) {
    auto* sr = static_cast<trtp_rtcp_report_sr_t*>(tsk_object_new(trtp_rtcp_report_sr_def_t));
    if (sr) {
        trtp_rtcp_packet_init(TRTP_RTCP_PACKET(sr), trtp_rtcp_packet_type_sr);
        sr->ssrc = ssrc;
    }
    return sr;
}

trtp_rtcp_report_rr_t* trtp_rtcp_report_rr_create(uint32_t ssrc) {
    auto* rr = static_cast<trtp_rtcp_report_rr_t*>(tsk_object_new(trtp_rtcp_report_rr_def_t));
    if (rr) {
        trtp_rtcp_packet_init(TRTP_RTCP_PACKET(rr), trtp_rtcp_packet_type_rr);
        rr->ssrc = ssrc;
    }
    return rr;
}

// Copies the block by value, so the caller may reuse its own. A refused block leaves the array and
// the count as they were.
static int trtp_rtcp_add_block(trtp_rtcp_rblock_t* blocks, uint8_t* count, const trtp_rtcp_rblock_t* block) {
    if (!block || *count >= TRTP_RTCP_RBLOCKS_MAX) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    blocks[(*count)++] = *block;
    return 0;
}

int trtp_rtcp_report_sr_add_block(trtp_rtcp_report_sr_t* self, const trtp_rtcp_rblock_t* block) {
    return self ? trtp_rtcp_add_block(self->blocks, &self->block_count, block) : -1;
}

int trtp_rtcp_report_rr_add_block(trtp_rtcp_report_rr_t* self, const trtp_rtcp_rblock_t* block) {
    return self ? trtp_rtcp_add_block(self->blocks, &self->block_count, block) : -1;
}

// Searches the block array that the header type selects; for null or another packet type count
// stays 0 and the result is null. The pointer leads into the report and lives no longer than it.
const trtp_rtcp_rblock_t* trtp_rtcp_report_find_block(const trtp_rtcp_packet_t* report, uint32_t ssrc) {
    const trtp_rtcp_rblock_t* blocks = nullptr;
    uint8_t count = 0;
    if (report && report->header.type == trtp_rtcp_packet_type_sr) {
        blocks = reinterpret_cast<const trtp_rtcp_report_sr_t*>(report)->blocks;
        count = reinterpret_cast<const trtp_rtcp_report_sr_t*>(report)->block_count;
    } else if (report && report->header.type == trtp_rtcp_packet_type_rr) {
        blocks = reinterpret_cast<const trtp_rtcp_report_rr_t*>(report)->blocks;
        count = reinterpret_cast<const trtp_rtcp_report_rr_t*>(report)->block_count;
    }
    for (uint8_t i = 0; i < count; ++i) {
        if (blocks[i].ssrc == ssrc) return &blocks[i];
    }
    return nullptr;
}

// p must have room for count * 24 bytes, which the body size functions include.
static void trtp_rtcp_write_blocks(const trtp_rtcp_rblock_t* blocks, uint8_t count, uint8_t* p) {
    for (uint8_t i = 0; i < count; ++i)
        trtp_rtcp_rblock_serialize_to(&blocks[i], p + i * TRTP_RTCP_RBLOCK_SIZE, TRTP_RTCP_RBLOCK_SIZE);
}

// Reads rc blocks; bytes after them (profile-specific extensions) are ignored.
static bool trtp_rtcp_read_blocks(trtp_rtcp_rblock_t* blocks, uint8_t* count, uint8_t rc, const uint8_t* p,
                                  tsk_size_t size) {
    // One check covers the whole run: 2 blocks need 48 bytes, so no single read below can come up
    // short. rc must not exceed 31, the length of the array; the five-bit count of the RTCP header
    // keeps to that.
    if (size < (tsk_size_t)rc * TRTP_RTCP_RBLOCK_SIZE) {
        TSK_DEBUG_ERROR("RTCP report too short for %u blocks", (unsigned)rc);
        return false;
    }
    for (uint8_t i = 0; i < rc; ++i)
        trtp_rtcp_rblock_deserialize_to(&blocks[i], p + i * TRTP_RTCP_RBLOCK_SIZE, TRTP_RTCP_RBLOCK_SIZE);
    *count = rc;
    return true;
}

// ---- SR ----

static tsk_size_t sr_body_size(const trtp_rtcp_packet_t* self) {
    // With 2 blocks: 4 for the SSRC, 20 for the sender info and 48 for the blocks make 72.
    return 4 + TRTP_RTCP_SENDER_INFO_SIZE +
           (tsk_size_t) reinterpret_cast<const trtp_rtcp_report_sr_t*>(self)->block_count *
               TRTP_RTCP_RBLOCK_SIZE;
}
static uint8_t sr_count(const trtp_rtcp_packet_t* self) {
    return reinterpret_cast<const trtp_rtcp_report_sr_t*>(self)->block_count;
}
static void sr_write_body(const trtp_rtcp_packet_t* self, uint8_t* p) {
    // The packet header is declared first in the struct, which is what makes this cast from the
    // base pointer work.
    const auto* sr = reinterpret_cast<const trtp_rtcp_report_sr_t*>(self);
    put32(p, sr->ssrc);
    put32(p + 4, sr->sender_info.ntp_msw);
    put32(p + 8, sr->sender_info.ntp_lsw);
    put32(p + 12, sr->sender_info.rtp_timestamp);
    put32(p + 16, sr->sender_info.sender_pcount);
    put32(p + 20, sr->sender_info.sender_ocount);
    trtp_rtcp_write_blocks(sr->blocks, sr->block_count, p + 24);
}
static trtp_rtcp_packet_t* sr_read(const trtp_rtcp_header_t* header, const uint8_t* p, tsk_size_t size) {
    // Covers the fixed reads below and keeps size - 24 from going below zero.
    if (size < 4 + TRTP_RTCP_SENDER_INFO_SIZE) {
        TSK_DEBUG_ERROR("RTCP SR too short (%zu bytes)", (size_t)size);
        return nullptr;
    }
    trtp_rtcp_report_sr_t* sr = trtp_rtcp_report_sr_create(get32(p));
    if (!sr) return nullptr;
    sr->sender_info.ntp_msw = get32(p + 4);
    sr->sender_info.ntp_lsw = get32(p + 8);
    sr->sender_info.rtp_timestamp = get32(p + 12);
    sr->sender_info.sender_pcount = get32(p + 16);
    sr->sender_info.sender_ocount = get32(p + 20);
    // A body too short for the announced blocks discards the whole report; the return below relies
    // on the macro resetting sr to null.
    if (!trtp_rtcp_read_blocks(sr->blocks, &sr->block_count, header->rc, p + 24, size - 24))
        TSK_OBJECT_SAFE_FREE(sr);
    return TRTP_RTCP_PACKET(sr);
}
const trtp_rtcp_codec_t trtp_rtcp_sr_codec = {sr_body_size, sr_count, sr_write_body, sr_read};

// ---- RR ----

static tsk_size_t rr_body_size(const trtp_rtcp_packet_t* self) {
    return 4 + (tsk_size_t) reinterpret_cast<const trtp_rtcp_report_rr_t*>(self)->block_count *
                   TRTP_RTCP_RBLOCK_SIZE;
}
static uint8_t rr_count(const trtp_rtcp_packet_t* self) {
    return reinterpret_cast<const trtp_rtcp_report_rr_t*>(self)->block_count;
}
static void rr_write_body(const trtp_rtcp_packet_t* self, uint8_t* p) {
    const auto* rr = reinterpret_cast<const trtp_rtcp_report_rr_t*>(self);
    put32(p, rr->ssrc);
    trtp_rtcp_write_blocks(rr->blocks, rr->block_count, p + 4);
}
static trtp_rtcp_packet_t* rr_read(const trtp_rtcp_header_t* header, const uint8_t* p, tsk_size_t size) {
    if (size < 4) {
        TSK_DEBUG_ERROR("RTCP RR too short (%zu bytes)", (size_t)size);
        return nullptr;
    }
    trtp_rtcp_report_rr_t* rr = trtp_rtcp_report_rr_create(get32(p));
    // If the create call failed the read is skipped and null is returned, as after a failed read.
    if (rr && !trtp_rtcp_read_blocks(rr->blocks, &rr->block_count, header->rc, p + 4, size - 4)) {
        TSK_OBJECT_SAFE_FREE(rr);
    }
    return TRTP_RTCP_PACKET(rr);
}
const trtp_rtcp_codec_t trtp_rtcp_rr_codec = {rr_body_size, rr_count, rr_write_body, rr_read};

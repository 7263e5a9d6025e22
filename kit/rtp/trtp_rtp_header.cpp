/*
 * Converts RTP headers between a struct and their network bytes, and compares sequence numbers
 * across the wrap. Serializing first computes the size from the CSRC count, then writes the fixed
 * fields and the CSRC list; deserializing checks lengths and version before it allocates an
 * object. Only the header proper is handled: the padding and extension flags are carried, but the
 * bytes they announce are left to the caller.
 */
#include "kit/rtp/trtp_rtp_header.h"

#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/rtp/trtp_bytes.h"

using namespace trtp_bytes;

static void* trtp_rtp_header_ctor(void* self, va_list* /*app*/) {
    trtp_rtp_header_t* header = static_cast<trtp_rtp_header_t*>(self);
    header->version = TRTP_RTP_VERSION;
    return self;
}

static void* trtp_rtp_header_dtor(void* self) {
    return self;
}

static const tsk_object_def_t trtp_rtp_header_def_s = {sizeof(trtp_rtp_header_t), trtp_rtp_header_ctor,
                                                       trtp_rtp_header_dtor, nullptr};
const tsk_object_def_t* trtp_rtp_header_def_t = &trtp_rtp_header_def_s;

trtp_rtp_header_t* trtp_rtp_header_create_null() {
    return static_cast<trtp_rtp_header_t*>(tsk_object_new(trtp_rtp_header_def_t));
}

trtp_rtp_header_t* trtp_rtp_header_create(uint32_t ssrc, uint16_t seq_num, uint32_t timestamp,
                                          uint8_t payload_type, tsk_bool_t marker) {
    trtp_rtp_header_t* header = trtp_rtp_header_create_null();
    if (!header) {
        TSK_DEBUG_ERROR("Failed to create RTP header");
        return nullptr;
    }
    header->ssrc = ssrc;
    header->seq_num = seq_num;
    header->timestamp = timestamp;
    // The payload type has 7 bits on the wire; the eighth bit of that byte is the marker.
    header->payload_type = payload_type & 0x7F;
    header->marker = marker ? tsk_true : tsk_false;
    return header;
}

int trtp_rtp_header_add_csrc(trtp_rtp_header_t* self, uint32_t csrc) {
    if (!self || self->csrc_count >= TRTP_RTP_CSRC_MAX) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    self->csrc[self->csrc_count++] = csrc;
    return 0;
}

tsk_size_t trtp_rtp_header_guess_serialbuff_size(const trtp_rtp_header_t* self) {
    if (!self) return 0;
    // Four bytes per CSRC after the 12 fixed ones, so two CSRCs give 20. The count is capped here
    // just as in trtp_rtp_header_serialize_to, so size and written bytes agree.
    return TRTP_RTP_HEADER_MIN_SIZE + 4 * (tsk_size_t)TSK_MIN(self->csrc_count, TRTP_RTP_CSRC_MAX);
}

tsk_size_t trtp_rtp_header_serialize_to(const trtp_rtp_header_t* self, void* data, tsk_size_t size) {
    // Safe before the null check below, since a null header yields size 0.
    const tsk_size_t needed = trtp_rtp_header_guess_serialbuff_size(self);
    if (!self || !data || size < needed) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    const uint8_t cc = (uint8_t)TSK_MIN(self->csrc_count, TRTP_RTP_CSRC_MAX);
    uint8_t* p = static_cast<uint8_t*>(data);
    // Version in the top two bits, then padding, extension and the 4-bit CSRC count: version 2
    // with an extension and two CSRCs gives 0x92.
    p[0] =
        (uint8_t)((TRTP_RTP_VERSION << 6) | (self->padding ? 0x20 : 0) | (self->extension ? 0x10 : 0) | cc);
    p[1] = (uint8_t)((self->marker ? 0x80 : 0) | (self->payload_type & 0x7F));
    put16(p + 2, self->seq_num);
    put32(p + 4, self->timestamp);
    put32(p + 8, self->ssrc);
    for (uint8_t i = 0; i < cc; ++i)
        put32(p + 12 + 4 * i, self->csrc[i]);
    return needed;
}

tsk_buffer_t* trtp_rtp_header_serialize(const trtp_rtp_header_t* self) {
    // Sized for the largest header, so a result of 0 here means a null header, which becomes a
    // null buffer.
    uint8_t bytes[TRTP_RTP_HEADER_MIN_SIZE + 4 * TRTP_RTP_CSRC_MAX];
    const tsk_size_t n = trtp_rtp_header_serialize_to(self, bytes, sizeof(bytes));
    return n ? tsk_buffer_create(bytes, n) : nullptr;
}

// Returns a new object that the caller owns, or null when the bytes are rejected. Bytes after the
// CSRC list are ignored, so a whole packet may be passed.
trtp_rtp_header_t* trtp_rtp_header_deserialize(const void* data, tsk_size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!p || size < TRTP_RTP_HEADER_MIN_SIZE) {
        TSK_DEBUG_ERROR("RTP header too short (%zu bytes)", (size_t)size);
        return nullptr;
    }
    if ((p[0] >> 6) != TRTP_RTP_VERSION) {
        TSK_DEBUG_ERROR("Unsupported RTP version %u", (unsigned)(p[0] >> 6));
        return nullptr;
    }
    const uint8_t cc = p[0] & 0x0F;
    // The count comes from the packet itself, so the length is checked again before the list is
    // read: three CSRCs need 24 bytes.
    if (size < TRTP_RTP_HEADER_MIN_SIZE + 4u * cc) {
        TSK_DEBUG_ERROR("RTP header too short for %u CSRC (%zu bytes)", (unsigned)cc, (size_t)size);
        return nullptr;
    }
    trtp_rtp_header_t* header = trtp_rtp_header_create_null();
    if (!header) return nullptr;
    header->padding = (p[0] & 0x20) ? tsk_true : tsk_false;
    header->extension = (p[0] & 0x10) ? tsk_true : tsk_false;
    header->csrc_count = cc;
    header->marker = (p[1] & 0x80) ? tsk_true : tsk_false;
    header->payload_type = p[1] & 0x7F;
    header->seq_num = get16(p + 2);
    header->timestamp = get32(p + 4);
    header->ssrc = get32(p + 8);
    for (uint8_t i = 0; i < cc; ++i)
        header->csrc[i] = get32(p + 12 + 4 * i);
    return header;
}

// Signed distance from b to a modulo 65536: 2 against 65534 gives 4, not -65532. Numbers exactly
// 32768 apart give -32768 in either order.
int16_t trtp_rtp_seq_diff(uint16_t a, uint16_t b) {
    return (int16_t)(uint16_t)(a - b);
}

// Positive when a is the later number across a wrap. This is no total order over the whole 16-bit
// range, so compare only numbers less than 32768 apart.
int trtp_rtp_seq_cmp(uint16_t a, uint16_t b) {
    const int16_t d = trtp_rtp_seq_diff(a, b);
    return d == 0 ? 0 : (d > 0 ? 1 : -1);
}

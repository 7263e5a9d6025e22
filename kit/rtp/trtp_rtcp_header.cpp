/*
 * Converts the 4-byte RTCP common header between its wire form and a plain struct; both directions
 * check the buffer size before touching a byte.
 */
#include "kit/rtp/trtp_rtcp_header.h"

#include "kit/base/tsk_debug.h"
#include "kit/rtp/trtp_bytes.h"

tsk_size_t trtp_rtcp_header_serialize_to(const trtp_rtcp_header_t* self, void* data, tsk_size_t size) {
    if (!self || !data || size < TRTP_RTCP_HEADER_SIZE) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    uint8_t* p = static_cast<uint8_t*>(data);
    // The version is the constant, not self->version. With padding set and rc 5 the byte is 0x80 |
    // 0x20 | 0x05 = 0xA5.
    p[0] = (uint8_t)((TRTP_RTCP_VERSION << 6) | (self->padding ? 0x20 : 0) | (self->rc & 0x1F));
    p[1] = self->type;
    trtp_bytes::put16(p + 2, self->length_in_words_minus1);
    return TRTP_RTCP_HEADER_SIZE;
}

int trtp_rtcp_header_deserialize_to(trtp_rtcp_header_t* self, const void* data, tsk_size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!self || !p || size < TRTP_RTCP_HEADER_SIZE) {
        TSK_DEBUG_ERROR("RTCP header too short (%zu bytes)", (size_t)size);
        return -1;
    }
    // Checked before any field is stored, so a refused header leaves *self unchanged.
    if ((p[0] >> 6) != TRTP_RTCP_VERSION) {
        TSK_DEBUG_ERROR("Unsupported RTCP version %u", (unsigned)(p[0] >> 6));
        return -1;
    }
    self->version = TRTP_RTCP_VERSION;
    self->padding = (p[0] & 0x20) ? tsk_true : tsk_false;
    self->rc = p[0] & 0x1F;
    self->type = p[1];
    self->length_in_words_minus1 = trtp_bytes::get16(p + 2);
    return 0;
}

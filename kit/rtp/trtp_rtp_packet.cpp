/*
 * Converts RTP packets between wire bytes and a reference-counted packet object that owns its
 * header, its extension body and, unless it was set by reference, its payload. Writing computes
 * the exact size first, then lays down header, extension, payload and padding in that order.
 * Parsing goes the other way round: it takes the padding off the end, walks forward over the
 * header and extension, and treats the rest as payload. The setters keep the header's X and P bits
 * in step with the packet's fields, and the parser uses the same setters, so a parsed packet does
 * not depend on the datagram it came from.
 */
#include "kit/rtp/trtp_rtp_packet.h"

#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/rtp/trtp_bytes.h"

using namespace trtp_bytes;

// The extension length field counts 32-bit words in 16 bits.
static const tsk_size_t kExtensionMaxSize = 0xFFFFu * 4u;

// Sets no field, so the setters and the destructor, which free the old pointers, count on
// tsk_object_new handing over zeroed memory.
static void* trtp_rtp_packet_ctor(void* self, va_list* /*app*/) {
    return self;
}

// payload.data_const is left alone: it is either the same pointer as payload.data or memory that
// belongs to the caller. The header loses one reference, so a header shared through
// trtp_rtp_packet_create_2 lives on while another holder has it.
static void* trtp_rtp_packet_dtor(void* self) {
    trtp_rtp_packet_t* packet = static_cast<trtp_rtp_packet_t*>(self);
    TSK_OBJECT_SAFE_FREE(packet->header);
    TSK_FREE(packet->payload.data);
    TSK_FREE(packet->extension.data);
    return self;
}

static const tsk_object_def_t trtp_rtp_packet_def_s = {sizeof(trtp_rtp_packet_t), trtp_rtp_packet_ctor,
                                                       trtp_rtp_packet_dtor, nullptr};
const tsk_object_def_t* trtp_rtp_packet_def_t = &trtp_rtp_packet_def_s;

trtp_rtp_packet_t* trtp_rtp_packet_create_null() {
    return static_cast<trtp_rtp_packet_t*>(tsk_object_new(trtp_rtp_packet_def_t));
}

// The new header's reference moves into the packet without an extra ref; if the packet cannot be
// created, the header is released here.
trtp_rtp_packet_t* trtp_rtp_packet_create(uint32_t ssrc, uint16_t seq_num, uint32_t timestamp,
                                          uint8_t payload_type, tsk_bool_t marker) {
    trtp_rtp_header_t* header = trtp_rtp_header_create(ssrc, seq_num, timestamp, payload_type, marker);
    if (!header) return nullptr;
    trtp_rtp_packet_t* packet = trtp_rtp_packet_create_null();
    if (packet) {
        packet->header = header;
    } else {
        TSK_DEBUG_ERROR("Failed to create RTP packet");
        TSK_OBJECT_SAFE_FREE(header);
    }
    return packet;
}

// The caller keeps its own reference. Because the header is shared and not copied, setting an
// extension or padding on this packet also changes the X and P bits that the caller sees.
trtp_rtp_packet_t* trtp_rtp_packet_create_2(trtp_rtp_header_t* header) {
    trtp_rtp_packet_t* packet = trtp_rtp_packet_create_null();
    if (!packet) return nullptr;
    packet->header =
        header ? static_cast<trtp_rtp_header_t*>(tsk_object_ref(header)) : trtp_rtp_header_create_null();
    if (!packet->header) TSK_OBJECT_SAFE_FREE(packet);
    return packet;
}

// Works for owned and referenced payloads alike, since payload.data is null for a reference.
// trtp_rtp_packet_set_payload_ref does not write payload.data itself and relies on it being null
// after this.
static void trtp_rtp_packet_clear_payload(trtp_rtp_packet_t* self) {
    TSK_FREE(self->payload.data);
    self->payload.data_const = nullptr;
    self->payload.size = 0;
}

int trtp_rtp_packet_set_payload(trtp_rtp_packet_t* self, const void* data, tsk_size_t size) {
    if (!self || (size && !data)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // The copy is made before the old payload is released, so a failed allocation leaves the
    // packet unchanged and data may point into the current payload.
    void* copy = nullptr;
    if (size) {
        if (!(copy = tsk_malloc(size))) {
            TSK_DEBUG_ERROR("Failed to allocate %zu bytes", (size_t)size);
            return -1;
        }
        memcpy(copy, data, size);
    }
    trtp_rtp_packet_clear_payload(self);
    self->payload.data = copy;
    self->payload.data_const = copy;
    self->payload.size = size;
    return 0;
}

// The old payload is released before the new pointer is stored, so data must not point into the
// packet's own copy.
int trtp_rtp_packet_set_payload_ref(trtp_rtp_packet_t* self, const void* data, tsk_size_t size) {
    if (!self || (size && !data)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    trtp_rtp_packet_clear_payload(self);
    self->payload.data_const = size ? data : nullptr;
    self->payload.size = size;
    return 0;
}

int trtp_rtp_packet_set_extension(trtp_rtp_packet_t* self, uint16_t profile, const void* data,
                                  tsk_size_t size) {
    // size & 3 is the remainder modulo 4: 6 gives 2 and is refused, 8 gives 0 and passes. Size 0
    // is valid and yields an extension made of just its 4-byte profile and length words.
    if (!self || !self->header || (size & 3) || size > kExtensionMaxSize || (size && !data)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    void* copy = nullptr;
    if (size) {
        if (!(copy = tsk_malloc(size))) return -1;
        memcpy(copy, data, size);
    }
    TSK_FREE(self->extension.data);
    self->extension.profile = profile;
    self->extension.data = copy;
    self->extension.size = size;
    self->header->extension = tsk_true;
    return 0;
}

int trtp_rtp_packet_remove_extension(trtp_rtp_packet_t* self) {
    if (!self || !self->header) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    TSK_FREE(self->extension.data);
    self->extension.size = 0;
    self->extension.profile = 0;
    // X must be cleared along with the body, because the size calculation and the writer add the
    // 4-byte extension header on X alone, even when the size is 0.
    self->header->extension = tsk_false;
    return 0;
}

int trtp_rtp_packet_set_padding(trtp_rtp_packet_t* self, uint8_t count) {
    if (!self || !self->header) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    self->padding_size = count;
    self->header->padding = count ? tsk_true : tsk_false;
    return 0;
}

// With no CSRC, an 8-byte extension, 160 payload bytes and 4 padding bytes this gives 12 + (4 + 8)
// + 160 + 4 = 188. A packet with a header takes at least 12 bytes, so 0 can stand for an error.
tsk_size_t trtp_rtp_packet_guess_serialbuff_size(const trtp_rtp_packet_t* self) {
    if (!self || !self->header) return 0;
    tsk_size_t size = trtp_rtp_header_guess_serialbuff_size(self->header);
    if (self->header->extension) size += 4 + self->extension.size;
    return size + self->payload.size + self->padding_size;
}

tsk_size_t trtp_rtp_packet_serialize_to(const trtp_rtp_packet_t* self, void* data, tsk_size_t size) {
    const tsk_size_t needed = trtp_rtp_packet_guess_serialbuff_size(self);
    // A null self or a missing header makes needed 0, so this test must come before the first
    // access to self->extension.
    if (!needed || !data || size < needed) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    // Repeats the setter's limits because the struct's fields can also be set directly, and the
    // 16-bit word count below could not express other sizes.
    if ((self->extension.size & 3) || self->extension.size > kExtensionMaxSize) {
        TSK_DEBUG_ERROR("Invalid RTP header extension size %zu", (size_t)self->extension.size);
        return 0;
    }
    uint8_t* p = static_cast<uint8_t*>(data);
    tsk_size_t n = trtp_rtp_header_serialize_to(self->header, p, size);
    if (!n) return 0;
    // P follows the padding actually written, whatever the header says.
    p[0] = (uint8_t)((p[0] & ~0x20) | (self->padding_size ? 0x20 : 0));
    if (self->header->extension) {
        put16(p + n, self->extension.profile);
        // The length counts 32-bit words after the 4-byte extension header: an 8-byte body is
        // written as 2.
        put16(p + n + 2, (uint16_t)(self->extension.size / 4));
        if (self->extension.size) memcpy(p + n + 4, self->extension.data, self->extension.size);
        n += 4 + self->extension.size;
    }
    if (self->payload.size) {
        memcpy(p + n, self->payload.data_const, self->payload.size);
        n += self->payload.size;
    }
    if (self->padding_size) {
        // The last padding byte holds the count and the others are zero: a count of 4 gives 0, 0,
        // 0, 4. For a count of 1 the memset covers nothing.
        memset(p + n, 0, self->padding_size - 1u);
        n += self->padding_size;
        p[n - 1] = self->padding_size;
    }
    return n;
}

tsk_buffer_t* trtp_rtp_packet_serialize(const trtp_rtp_packet_t* self) {
    const tsk_size_t size = trtp_rtp_packet_guess_serialbuff_size(self);
    if (!size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    tsk_buffer_t* buffer = tsk_buffer_create(nullptr, size);
    if (buffer && trtp_rtp_packet_serialize_to(self, buffer->data, buffer->size) != size) {
        TSK_OBJECT_SAFE_FREE(buffer);
    }
    return buffer;
}

trtp_rtp_packet_t* trtp_rtp_packet_deserialize(const void* data, tsk_size_t size) {
    trtp_rtp_header_t* header = trtp_rtp_header_deserialize(data, size);
    if (!header) return nullptr;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    tsk_size_t pos = trtp_rtp_header_guess_serialbuff_size(header);
    tsk_size_t end = size;

    // The header was read in full, so pos <= size and end - pos cannot wrap. The count includes
    // its own byte, hence 0 is invalid. For 176 bytes with a 12-byte header and a count of 4, end
    // becomes 172 and 160 bytes stay for the payload.
    if (header->padding) {
        const uint8_t count = p[size - 1];
        if (count == 0 || count > end - pos) {
            TSK_DEBUG_ERROR("Invalid RTP padding count %u (%zu bytes after the header)", (unsigned)count,
                            (size_t)(end - pos));
            TSK_OBJECT_SAFE_FREE(header);
            return nullptr;
        }
        end -= count;
    }
    trtp_rtp_packet_t* packet = trtp_rtp_packet_create_null();
    if (!packet) {
        TSK_OBJECT_SAFE_FREE(header);
        return nullptr;
    }
    // From here the packet owns the header, so the error paths below release just the packet.
    packet->header = header;
    packet->padding_size = header->padding ? p[size - 1] : 0;

    if (header->extension) {
        if (end - pos < 4) {
            TSK_DEBUG_ERROR("RTP header extension beyond the packet");
            TSK_OBJECT_SAFE_FREE(packet);
            return nullptr;
        }
        const uint16_t profile = get16(p + pos);
        const tsk_size_t ext_size = 4u * get16(p + pos + 2);
        // The 4 bytes subtracted here were checked above, so the difference cannot wrap. A length
        // field of 2 asks for 8 body bytes.
        if (ext_size > end - pos - 4 ||
            trtp_rtp_packet_set_extension(packet, profile, p + pos + 4, ext_size) != 0) {
            TSK_DEBUG_ERROR("RTP header extension of %zu bytes beyond the packet", (size_t)ext_size);
            TSK_OBJECT_SAFE_FREE(packet);
            return nullptr;
        }
        pos += 4 + ext_size;
    }
    // pos may equal end, which gives an empty payload and still a valid packet.
    if (trtp_rtp_packet_set_payload(packet, p + pos, end - pos) != 0) TSK_OBJECT_SAFE_FREE(packet);
    return packet;
}

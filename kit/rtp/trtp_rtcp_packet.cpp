/*
 * Turns RTCP packet objects of any known kind into bytes and back, one at a time or as the
 * sequence in a datagram. The header type selects a codec, which handles the body, while the code
 * here handles the header, length checks and padding. Serialising measures first, then writes, and
 * treats a mismatch as failure. Parsing walks the datagram by each packet's length field. A
 * compound holds a reference to each of its packets and drops it when destroyed.
 */
#include "kit/rtp/trtp_rtcp_packet.h"

#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/rtp/trtp_rtcp_codec.h"
#include "kit/rtp/trtp_rtcp_compound.h"

// A new packet type needs a case here; without one it is skipped on reading and refused on
// writing.
static const trtp_rtcp_codec_t* trtp_rtcp_codec_of(uint8_t type) {
    switch (type) {
    case trtp_rtcp_packet_type_sr:
        return &trtp_rtcp_sr_codec;
    case trtp_rtcp_packet_type_rr:
        return &trtp_rtcp_rr_codec;
    case trtp_rtcp_packet_type_sdes:
        return &trtp_rtcp_sdes_codec;
    case trtp_rtcp_packet_type_bye:
        return &trtp_rtcp_bye_codec;
    case trtp_rtcp_packet_type_app:
        return &trtp_rtcp_app_codec;
    case trtp_rtcp_packet_type_rtpfb:
        return &trtp_rtcp_rtpfb_codec;
    case trtp_rtcp_packet_type_psfb:
        return &trtp_rtcp_psfb_codec;
    default:
        return nullptr;
    }
}

tsk_size_t trtp_rtcp_packet_guess_serialbuff_size(const trtp_rtcp_packet_t* self) {
    const trtp_rtcp_codec_t* codec = self ? trtp_rtcp_codec_of(self->header.type) : nullptr;
    return codec ? TRTP_RTCP_HEADER_SIZE + codec->body_size(self) : 0;
}

tsk_size_t trtp_rtcp_packet_serialize_to(trtp_rtcp_packet_t* self, void* data, tsk_size_t size) {
    const trtp_rtcp_codec_t* codec = self ? trtp_rtcp_codec_of(self->header.type) : nullptr;
    if (!codec || !data) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    const tsk_size_t total = TRTP_RTCP_HEADER_SIZE + codec->body_size(self);
    // The upper limit keeps total / 4 - 1 within 16 bits, and the multiple of 4 is needed because
    // the length field counts whole words. The codec writes without bounds checks, so this is
    // where the buffer size is enforced.
    if (total > TRTP_RTCP_PACKET_MAX_SIZE || (total & 3) || size < total) {
        TSK_DEBUG_ERROR("Cannot serialise RTCP packet of %zu bytes into %zu", (size_t)total, (size_t)size);
        return 0;
    }
    self->header.version = TRTP_RTCP_VERSION;
    self->header.padding = tsk_false;
    self->header.rc = codec->count(self) & 0x1F;
    // A BYE with one source and no reason is 8 bytes, so the field becomes 8 / 4 - 1 = 1.
    self->header.length_in_words_minus1 = (uint16_t)(total / 4 - 1);
    uint8_t* p = static_cast<uint8_t*>(data);
    trtp_rtcp_header_serialize_to(&self->header, p, size);
    codec->write_body(self, p + TRTP_RTCP_HEADER_SIZE);
    return total;
}

tsk_buffer_t* trtp_rtcp_packet_serialize(trtp_rtcp_packet_t* self) {
    const tsk_size_t size = trtp_rtcp_packet_guess_serialbuff_size(self);
    tsk_buffer_t* buffer = size ? tsk_buffer_create(nullptr, size) : nullptr;
    // A failed or short write discards the buffer, so callers get a complete packet or null.
    if (buffer && trtp_rtcp_packet_serialize_to(self, buffer->data, buffer->size) != size) {
        TSK_OBJECT_SAFE_FREE(buffer);
    }
    return buffer;
}

trtp_rtcp_packet_t* trtp_rtcp_packet_deserialize(const void* data, tsk_size_t size, tsk_size_t* consumed,
                                                 tsk_bool_t last) {
    // Cleared first so that every early return below reads as an error; only a parsed or a skipped
    // packet sets it.
    if (consumed) *consumed = 0;
    trtp_rtcp_header_t header;
    if (!consumed || trtp_rtcp_header_deserialize_to(&header, data, size) != 0) return nullptr;
    const tsk_size_t total = TRTP_RTCP_HEADER_PACKET_SIZE(&header);
    // After this check the packet, including its last byte, lies inside data. total is at least 4,
    // as a length field of 0 means the header alone.
    if (total > size) {
        TSK_DEBUG_ERROR("RTCP packet length %zu beyond the %zu bytes left", (size_t)total, (size_t)size);
        return nullptr;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    tsk_size_t body_size = total - TRTP_RTCP_HEADER_SIZE;
    if (header.padding) {
        // The last byte of a padded packet says how many bytes to drop, itself included.
        const uint8_t count = p[total - 1];
        if (!last) {
            TSK_DEBUG_ERROR("RTCP padding before the last packet of a compound");
            return nullptr;
        }
        // Dropping more than the body would wrap body_size. With a 12-byte body, a count of 4
        // leaves 8 bytes for the codec and a count of 13 is refused.
        if (count == 0 || count > body_size) {
            TSK_DEBUG_ERROR("Invalid RTCP padding count %u", (unsigned)count);
            return nullptr;
        }
        body_size -= count;
    }
    const trtp_rtcp_codec_t* codec = trtp_rtcp_codec_of(header.type);
    if (!codec) {
        TSK_DEBUG_INFO("Skipping RTCP packet of type %u", (unsigned)header.type);
        *consumed = total;
        return nullptr;
    }
    trtp_rtcp_packet_t* packet = codec->read(&header, p + TRTP_RTCP_HEADER_SIZE, body_size);
    if (packet) {
        // Replaces the header set up by the codec, so the packet shows the length, count and
        // padding bit as received.
        packet->header = header;
        *consumed = total;
    }
    return packet;
}

// ---- compound packets ----

static void* trtp_rtcp_compound_ctor(void* self, va_list* /*app*/) {
    return self;
}

static void* trtp_rtcp_compound_dtor(void* self) {
    trtp_rtcp_compound_t* compound = static_cast<trtp_rtcp_compound_t*>(self);
    // The references go before the array that holds them.
    for (tsk_size_t i = 0; i < compound->count; ++i)
        TSK_OBJECT_SAFE_FREE(compound->packets[i]);
    TSK_FREE(compound->packets);
    compound->count = 0;
    return self;
}

static const tsk_object_def_t trtp_rtcp_compound_def_s = {
    sizeof(trtp_rtcp_compound_t), trtp_rtcp_compound_ctor, trtp_rtcp_compound_dtor, nullptr};
const tsk_object_def_t* trtp_rtcp_compound_def_t = &trtp_rtcp_compound_def_s;

trtp_rtcp_compound_t* trtp_rtcp_compound_create() {
    return static_cast<trtp_rtcp_compound_t*>(tsk_object_new(trtp_rtcp_compound_def_t));
}

int trtp_rtcp_compound_add_packet(trtp_rtcp_compound_t* self, trtp_rtcp_packet_t* packet) {
    if (!self || !packet) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // The array grows before the reference is taken, so a failed allocation leaves both the
    // compound and the packet's reference count as they were.
    void* grown = tsk_realloc(self->packets, (self->count + 1) * sizeof(trtp_rtcp_packet_t*));
    if (!grown) return -1;
    self->packets = static_cast<trtp_rtcp_packet_t**>(grown);
    self->packets[self->count++] = static_cast<trtp_rtcp_packet_t*>(tsk_object_ref(packet));
    return 0;
}

const trtp_rtcp_packet_t* trtp_rtcp_compound_get_packet_at(const trtp_rtcp_compound_t* self,
                                                           tsk_size_t index) {
    return (self && index < self->count) ? self->packets[index] : nullptr;
}

const trtp_rtcp_packet_t* trtp_rtcp_compound_find_packet(const trtp_rtcp_compound_t* self, uint8_t type,
                                                         tsk_size_t* index) {
    if (!self || !index) return nullptr;
    // The search includes *index itself, so a caller looking for the next match must pass the
    // found position plus one. Without a match *index is unchanged.
    for (tsk_size_t i = *index; i < self->count; ++i) {
        if (self->packets[i]->header.type == type) {
            *index = i;
            return self->packets[i];
        }
    }
    return nullptr;
}

tsk_size_t trtp_rtcp_compound_guess_serialbuff_size(const trtp_rtcp_compound_t* self) {
    tsk_size_t size = 0;
    // A null compound gives 0, and a packet of unknown type adds 0.
    for (tsk_size_t i = 0; self && i < self->count; ++i)
        size += trtp_rtcp_packet_guess_serialbuff_size(self->packets[i]);
    return size;
}

tsk_size_t trtp_rtcp_compound_serialize_to(trtp_rtcp_compound_t* self, void* data, tsk_size_t size) {
    if (!self || !data || !self->count) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    uint8_t* p = static_cast<uint8_t*>(data);
    tsk_size_t written = 0;
    for (tsk_size_t i = 0; i < self->count; ++i) {
        const tsk_size_t n = trtp_rtcp_packet_serialize_to(self->packets[i], p + written, size - written);
        // One packet that cannot be written fails the whole compound, though earlier packets are
        // already in the buffer.
        if (!n) return 0;
        written += n;
    }
    return written;
}

tsk_buffer_t* trtp_rtcp_compound_serialize(trtp_rtcp_compound_t* self) {
    const tsk_size_t size = trtp_rtcp_compound_guess_serialbuff_size(self);
    tsk_buffer_t* buffer = size ? tsk_buffer_create(nullptr, size) : nullptr;
    if (buffer && trtp_rtcp_compound_serialize_to(self, buffer->data, buffer->size) != size) {
        TSK_OBJECT_SAFE_FREE(buffer);
    }
    return buffer;
}

trtp_rtcp_compound_t* trtp_rtcp_compound_deserialize(const void* data, tsk_size_t size) {
    // Packet lengths are whole 32-bit words, so a datagram that is not a multiple of 4 cannot be
    // split exactly.
    if (!data || size < TRTP_RTCP_HEADER_SIZE || (size & 3)) {
        TSK_DEBUG_ERROR("Invalid RTCP datagram of %zu bytes", (size_t)size);
        return nullptr;
    }
    trtp_rtcp_compound_t* compound = trtp_rtcp_compound_create();
    if (!compound) return nullptr;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    tsk_size_t pos = 0;
    while (pos < size) {
        // A packet is the last when its length reaches the end of the datagram.
        trtp_rtcp_header_t header;
        if (trtp_rtcp_header_deserialize_to(&header, p + pos, size - pos) != 0) {
            TSK_OBJECT_SAFE_FREE(compound);
            return nullptr;
        }
        // The header is parsed here just to find the packet's end. In a 20-byte datagram with
        // packets of 8 and 12 bytes, the second gives 8 + 12 == 20 and may carry padding.
        const tsk_bool_t last = (pos + TRTP_RTCP_HEADER_PACKET_SIZE(&header) == size) ? tsk_true : tsk_false;
        tsk_size_t consumed = 0;
        trtp_rtcp_packet_t* packet = trtp_rtcp_packet_deserialize(p + pos, size - pos, &consumed, last);
        // consumed, not packet, signals an error: a skipped unknown type also returns null but has
        // consumed set. A datagram of unknown types alone therefore yields an empty compound.
        if (!consumed) {
            TSK_OBJECT_SAFE_FREE(compound);
            return nullptr;
        }
        if (packet) {
            const int rc = trtp_rtcp_compound_add_packet(compound, packet);
            // The compound took its own reference, so the one from parsing is released whether or
            // not the add succeeded.
            TSK_OBJECT_SAFE_FREE(packet);
            if (rc != 0) {
                TSK_OBJECT_SAFE_FREE(compound);
                return nullptr;
            }
        }
        // consumed is at least 4 here, so the loop advances each time round.
        pos += consumed;
    }
    return compound;
}

/*
 * Keeps source descriptions as a growable array of chunks, one per SSRC, each with its own
 * growable array of items, and converts them to and from the RTCP body. Adding an item directly
 * and reading a packet from the wire go through the same chunk lookup and append, so the same
 * limits hold on both paths. Appending may move an array, which invalidates chunk and item
 * pointers obtained earlier. The packet owns all of this memory until its destructor runs.
 */
#include "kit/rtp/trtp_rtcp_sdes.h"

#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/rtp/trtp_bytes.h"
#include "kit/rtp/trtp_rtcp_codec.h"

using namespace trtp_bytes;

static void* sdes_ctor(void* self, va_list* /*app*/) {
    return self;
}

static void* sdes_dtor(void* self) {
    auto* sdes = static_cast<trtp_rtcp_report_sdes_t*>(self);
    // Freed from the inside out, since each level is reached through the one above it.
    for (tsk_size_t i = 0; i < sdes->chunk_count; ++i) {
        trtp_rtcp_sdes_chunk_t* chunk = &sdes->chunks[i];
        for (tsk_size_t j = 0; j < chunk->item_count; ++j)
            TSK_FREE(chunk->items[j].data);
        TSK_FREE(chunk->items);
    }
    TSK_FREE(sdes->chunks);
    sdes->chunk_count = 0;
    return self;
}

static const tsk_object_def_t trtp_rtcp_report_sdes_def_s = {sizeof(trtp_rtcp_report_sdes_t), sdes_ctor,
                                                             sdes_dtor, nullptr};
const tsk_object_def_t* trtp_rtcp_report_sdes_def_t = &trtp_rtcp_report_sdes_def_s;

trtp_rtcp_report_sdes_t* trtp_rtcp_report_sdes_create() {
    auto* sdes = static_cast<trtp_rtcp_report_sdes_t*>(tsk_object_new(trtp_rtcp_report_sdes_def_t));
    if (sdes) trtp_rtcp_packet_init(TRTP_RTCP_PACKET(sdes), trtp_rtcp_packet_type_sdes);
    return sdes;
}

// With create false this only searches and changes nothing, which lets the const lookup share it.
static trtp_rtcp_sdes_chunk_t* sdes_chunk_of(trtp_rtcp_report_sdes_t* self, uint32_t ssrc, bool create) {
    for (tsk_size_t i = 0; i < self->chunk_count; ++i) {
        if (self->chunks[i].ssrc == ssrc) return &self->chunks[i];
    }
    // 31 is the most the five-bit count in the RTCP header can announce.
    if (!create || self->chunk_count >= TRTP_RTCP_SDES_CHUNKS_MAX) return nullptr;
    // The result goes to a separate pointer first: on failure the old array is still intact and
    // owned by the packet.
    void* grown = tsk_realloc(self->chunks, (self->chunk_count + 1) * sizeof(trtp_rtcp_sdes_chunk_t));
    if (!grown) return nullptr;
    self->chunks = static_cast<trtp_rtcp_sdes_chunk_t*>(grown);
    trtp_rtcp_sdes_chunk_t* chunk = &self->chunks[self->chunk_count++];
    // Memory added by a realloc is uninitialised, and the destructor walks items and item_count.
    memset(chunk, 0, sizeof(*chunk));
    chunk->ssrc = ssrc;
    return chunk;
}

int trtp_rtcp_report_sdes_add_item(trtp_rtcp_report_sdes_t* self, uint32_t ssrc, uint8_t type,
                                   const void* data, tsk_size_t size) {
    // The length travels in one byte, hence 255. Type 0 ends a chunk on the wire, so an item of
    // that type would cut the list short.
    if (!self || type == trtp_rtcp_sdes_item_type_end || size > 255 || (size && !data)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    trtp_rtcp_sdes_chunk_t* chunk = sdes_chunk_of(self, ssrc, true);
    if (!chunk) {
        TSK_DEBUG_ERROR("No room for another SDES chunk");
        return -1;
    }
    // The extra zeroed byte terminates the text, and even an empty item gets a buffer.
    char* copy = static_cast<char*>(tsk_calloc(size + 1, 1));
    void* grown =
        copy ? tsk_realloc(chunk->items, (chunk->item_count + 1) * sizeof(trtp_rtcp_sdes_item_t)) : nullptr;
    // Both allocations must succeed before the item list changes, so a failure leaves the existing
    // items as they were.
    if (!grown) {
        TSK_FREE(copy);
        return -1;
    }
    if (size) memcpy(copy, data, size);
    chunk->items = static_cast<trtp_rtcp_sdes_item_t*>(grown);
    chunk->items[chunk->item_count++] = trtp_rtcp_sdes_item_t{type, (uint8_t)size, copy};
    return 0;
}

const trtp_rtcp_sdes_item_t* trtp_rtcp_report_sdes_find_item(const trtp_rtcp_report_sdes_t* self,
                                                             uint32_t ssrc, uint8_t type) {
    if (!self) return nullptr;
    const trtp_rtcp_sdes_chunk_t* chunk =
        sdes_chunk_of(const_cast<trtp_rtcp_report_sdes_t*>(self), ssrc, false);
    for (tsk_size_t j = 0; chunk && j < chunk->item_count; ++j) {
        if (chunk->items[j].type == type) return &chunk->items[j];
    }
    return nullptr;
}

// Rounds up to whole 32-bit words: a lone 6-byte CNAME takes 4 + 1 + 2 + 6 = 13, so 16; a chunk
// without items takes 8.
static tsk_size_t chunk_size(const trtp_rtcp_sdes_chunk_t* chunk) {
    tsk_size_t n = 4 + 1; // SSRC and the terminating null octet
    for (tsk_size_t j = 0; j < chunk->item_count; ++j)
        n += 2 + chunk->items[j].size;
    return trtp_rtcp_align4(n);
}

static tsk_size_t sdes_body_size(const trtp_rtcp_packet_t* self) {
    const auto* sdes = reinterpret_cast<const trtp_rtcp_report_sdes_t*>(self);
    tsk_size_t n = 0;
    for (tsk_size_t i = 0; i < sdes->chunk_count; ++i)
        n += chunk_size(&sdes->chunks[i]);
    return n;
}

static uint8_t sdes_count(const trtp_rtcp_packet_t* self) {
    return (uint8_t) reinterpret_cast<const trtp_rtcp_report_sdes_t*>(self)->chunk_count;
}

static void sdes_write_body(const trtp_rtcp_packet_t* self, uint8_t* p) {
    const auto* sdes = reinterpret_cast<const trtp_rtcp_report_sdes_t*>(self);
    for (tsk_size_t i = 0; i < sdes->chunk_count; ++i) {
        const trtp_rtcp_sdes_chunk_t* chunk = &sdes->chunks[i];
        const tsk_size_t size = chunk_size(chunk);
        // Zeroing the chunk first supplies both the terminating null octet and the padding.
        memset(p, 0, size);
        put32(p, chunk->ssrc);
        tsk_size_t pos = 4;
        for (tsk_size_t j = 0; j < chunk->item_count; ++j) {
            p[pos] = chunk->items[j].type;
            p[pos + 1] = chunk->items[j].size;
            if (chunk->items[j].size) memcpy(p + pos + 2, chunk->items[j].data, chunk->items[j].size);
            pos += 2 + chunk->items[j].size;
        }
        p += size;
    }
}

// Reads header->rc chunks and ignores bytes after the last one. pos stays within size at each
// check, so the subtractions cannot wrap. A failure discards everything read so far.
static trtp_rtcp_packet_t* sdes_read(const trtp_rtcp_header_t* header, const uint8_t* p, tsk_size_t size) {
    trtp_rtcp_report_sdes_t* sdes = trtp_rtcp_report_sdes_create();
    if (!sdes) return nullptr;
    tsk_size_t pos = 0;
    for (uint8_t c = 0; c < header->rc; ++c) {
        if (size - pos < 4) goto malformed;
        {
            const uint32_t ssrc = get32(p + pos);
            pos += 4;
            // A chunk listed twice is kept as one; a chunk without items still counts.
            if (!sdes_chunk_of(sdes, ssrc, true)) goto malformed;
            for (;;) {
                if (pos >= size) goto malformed; // no terminating null octet
                const uint8_t type = p[pos];
                if (type == trtp_rtcp_sdes_item_type_end) {
                    // Padding is measured from the start of the body: a terminator at offset 12
                    // moves pos to 16, where the next chunk begins.
                    pos = trtp_rtcp_align4(pos + 1);
                    if (pos > size) goto malformed;
                    break;
                }
                // The two-byte item head is checked first, because p[pos + 1] may be read only
                // once it is known to be there.
                if (size - pos < 2 || size - pos - 2 < p[pos + 1]) goto malformed;
                if (trtp_rtcp_report_sdes_add_item(sdes, ssrc, type, p + pos + 2, p[pos + 1]) != 0)
                    goto malformed;
                pos += 2 + p[pos + 1];
            }
        }
    }
    return TRTP_RTCP_PACKET(sdes);
malformed:
    TSK_DEBUG_ERROR("Malformed RTCP SDES packet");
    TSK_OBJECT_SAFE_FREE(sdes);
    return nullptr;
}

const trtp_rtcp_codec_t trtp_rtcp_sdes_codec = {sdes_body_size, sdes_count, sdes_write_body, sdes_read};

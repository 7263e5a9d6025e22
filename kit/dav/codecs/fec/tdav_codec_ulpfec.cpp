/*
 * Folds RTP packets into one parity payload by XOR and rebuilds a single lost packet from such a
 * payload. When sending, tdav_codec_ulpfec_enc_protect gathers header fields and payload bytes in
 * self->fec, tdav_codec_ulpfec_enc_serialize writes them out without changing them, and
 * tdav_codec_ulpfec_enc_reset has to run before the next group. tdav_codec_ulpfec_recover needs no
 * codec object: it XORs the received packets out of the parity, which leaves the fields of the
 * missing one. The encode and decode entries of the plugin table only log an error.
 */
#include "kit/dav/codecs/fec/tdav_codec_ulpfec.h"

#include <cstring>
#include <vector>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"

namespace {

// Two bytes of flags, count and payload type, two of sequence base, four of timestamp and two of
// length.
constexpr tsk_size_t kFecHeaderSize = 10;

// One protection level: only level 0 is used.
struct fec_level {
    // Longest payload in the current group, which is also the number of parity bytes written.
    uint16_t length;
    // The highest of the mask_size bits stands for sn_base, the next one for sn_base + 1, and so
    // on.
    uint64_t mask;
    uint8_t mask_size; // bits: 16, or 48 with L
    // Can be longer than length, because a reset zeroes the bytes but keeps the vector's size.
    std::vector<uint8_t> xor_bytes;
};

} // namespace

struct tdav_codec_ulpfec_s {
    TMEDIA_DECLARE_CODEC_VIDEO;
    // p, x, m, cc, pt, ts and length are running XORs over the group, not values of one packet:
    // two packets with the marker set leave m false.
    struct {
        bool e, l, p, x, m;
        uint8_t cc;
        uint8_t pt;
        uint16_t sn_base;
        bool sn_base_set;
        uint32_t ts;
        uint16_t length;
        // Owned by the codec: fec_ctor allocates it and fec_dtor deletes it.
        std::vector<fec_level>* levels;
    } fec;
};

namespace {

int tdav_codec_ulpfec_open(tmedia_codec_t*) {
    return 0;
}
int tdav_codec_ulpfec_close(tmedia_codec_t*) {
    return 0;
}
tsk_size_t tdav_codec_ulpfec_encode(tmedia_codec_t*, const void*, tsk_size_t, void**, tsk_size_t*) {
    TSK_DEBUG_ERROR("Not expected to be called");
    return 0;
}
tsk_size_t tdav_codec_ulpfec_decode(tmedia_codec_t*, const void*, tsk_size_t, void**, tsk_size_t*,
                                    const tsk_object_t*) {
    TSK_DEBUG_ERROR("Not expected to be called");
    return 0;
}
tsk_bool_t tdav_codec_ulpfec_sdp_att_match(const tmedia_codec_t*, const char*, const char*) {
    return tsk_true;
}
char* tdav_codec_ulpfec_sdp_att_get(const tmedia_codec_t*, const char*) {
    return nullptr;
}

void* fec_ctor(void* obj, va_list*) {
    auto* self = (tdav_codec_ulpfec_t*)obj;
    self->fec.levels = new (std::nothrow) std::vector<fec_level>();
    if (!self->fec.levels) {
        TSK_DEBUG_ERROR("Failed to create FEC packet");
        return nullptr;
    }
    return obj;
}
void* fec_dtor(void* obj) {
    auto* self = (tdav_codec_ulpfec_t*)obj;
    tmedia_codec_deinit(TMEDIA_CODEC(self));
    delete self->fec.levels;
    self->fec.levels = nullptr;
    return obj;
}

const tsk_object_def_t kFecDef = {sizeof(tdav_codec_ulpfec_t), fec_ctor, fec_dtor, tmedia_codec_cmp};
const tmedia_codec_plugin_def_t kFecPlugin = {&kFecDef,
                                              tmedia_video,
                                              "ulpfec",
                                              "ulpfec codec",
                                              "122",
                                              tsk_true,
                                              90000,
                                              {0, 0},
                                              {176, 144, 15},
                                              nullptr,
                                              tdav_codec_ulpfec_open,
                                              tdav_codec_ulpfec_close,
                                              tdav_codec_ulpfec_encode,
                                              tdav_codec_ulpfec_decode,
                                              tdav_codec_ulpfec_sdp_att_match,
                                              tdav_codec_ulpfec_sdp_att_get};

// Most significant byte first, the network order that get16 reads back.
void put16(uint8_t* p, uint16_t v) {
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, (uint16_t)(v >> 16));
    put16(p + 2, (uint16_t)v);
}
uint16_t get16(const uint8_t* p) {
    return (uint16_t)((p[0] << 8) | p[1]);
}
uint32_t get32(const uint8_t* p) {
    return ((uint32_t)get16(p) << 16) | get16(p + 2);
}

} // namespace

const tmedia_codec_plugin_def_t* tdav_codec_ulpfec_plugin_def_t = &kFecPlugin;

int tdav_codec_ulpfec_enc_reset(tdav_codec_ulpfec_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("invalid parameter");
        return -1;
    }
    std::vector<fec_level>* levels = self->fec.levels;
    // This also nulls levels, so the pointer is saved before and put back after; otherwise the
    // vector would be lost.
    self->fec = {};
    self->fec.levels = levels;
    for (fec_level& level : *levels) {
        level.length = 0;
        level.mask = 0;
        level.mask_size = 0;
        std::fill(level.xor_bytes.begin(), level.xor_bytes.end(), 0);
    }
    return 0;
}

int tdav_codec_ulpfec_enc_protect(tdav_codec_ulpfec_t* self, const trtp_rtp_packet_t* rtp_packet) {
    if (!self || !rtp_packet || !rtp_packet->header) {
        TSK_DEBUG_ERROR("invalid parameter");
        return -1;
    }
    const trtp_rtp_header_t* h = rtp_packet->header;
    self->fec.p ^= (bool)h->padding;
    self->fec.x ^= (bool)h->extension;
    self->fec.cc ^= h->csrc_count;
    self->fec.m ^= (bool)h->marker;
    self->fec.pt ^= h->payload_type;
    if (!self->fec.sn_base_set) {
        self->fec.sn_base = h->seq_num;
        self->fec.sn_base_set = true;
    } else if (h->seq_num < self->fec.sn_base) {
        self->fec.sn_base = h->seq_num;
    }
    self->fec.ts ^= h->timestamp;
    // Counts what follows the fixed RTP header, so a packet of 172 bytes contributes 160. This
    // lets the receiver recover the size of the lost packet.
    self->fec.length ^=
        (uint16_t)(trtp_rtp_packet_guess_serialbuff_size(rtp_packet) - TRTP_RTP_HEADER_MIN_SIZE);
    try {
        // A level made here starts with length, mask and mask_size at 0.
        if (self->fec.levels->empty()) self->fec.levels->emplace_back();
    } catch (...) {
        TSK_DEBUG_ERROR("Failed to create level");
        return -2;
    }
    fec_level& level = self->fec.levels->front();
    const tsk_size_t size = rtp_packet->payload.size;
    // Shorter payloads count as padded with zeros: added bytes start at 0, and XOR with 0 leaves
    // the longer payload's bytes unchanged.
    if (level.xor_bytes.size() < size) {
        try {
            level.xor_bytes.resize(size, 0);
        } catch (...) {
            TSK_DEBUG_ERROR("Failed to realloc size %u", (unsigned)size);
            return -3;
        }
    }
    const uint8_t* payload = (const uint8_t*)rtp_packet->payload.data_const;
    for (tsk_size_t i = 0; i < size; ++i)
        level.xor_bytes[i] ^= payload[i];
    // Set again for each packet because a reset clears it. A reset also clears l and nothing here
    // sets it afterwards, which gives 16 bits.
    level.mask_size = self->fec.l ? 48 : 16;
    const unsigned bit = (uint16_t)(h->seq_num - self->fec.sn_base);
    // With sn_base 100 and a 16-bit mask, packet 102 has bit 2 and sets 1 << 13 = 0x2000.
    if (bit < level.mask_size) level.mask |= (uint64_t)1 << (level.mask_size - 1 - bit);
    if (size > level.length) level.length = (uint16_t)size;
    return 0;
}

tsk_size_t tdav_codec_ulpfec_guess_serialbuff_size(const tdav_codec_ulpfec_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    // One level with a 16-bit mask and a longest payload of 100 bytes takes 10 + 2 + 2 + 100 = 114
    // bytes.
    tsk_size_t size = kFecHeaderSize;
    for (const fec_level& level : *self->fec.levels)
        size += 2 + level.mask_size / 8 + level.length;
    return size;
}

tsk_size_t tdav_codec_ulpfec_enc_serialize(const tdav_codec_ulpfec_t* self, void** out_data,
                                           tsk_size_t* out_max_size) {
    if (!self || !out_data || !out_max_size || !self->fec.levels) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    const tsk_size_t size = tdav_codec_ulpfec_guess_serialbuff_size(self);
    if (*out_max_size < size || !*out_data) {
        void* bigger = tsk_realloc(*out_data, size);
        if (!bigger) {
            TSK_DEBUG_ERROR("Failed to reallocate buffer with size =%u", (unsigned)size);
            *out_max_size = 0;
            return 0;
        }
        *out_data = bigger;
        *out_max_size = size;
    }
    uint8_t* p = (uint8_t*)*out_data;
    // The recover function reads the flags from these same bit positions, so both sides have to
    // change together.
    p[0] = (uint8_t)((self->fec.e << 7) | (self->fec.l << 6) | (self->fec.p << 5) | (self->fec.x << 4) |
                     (self->fec.cc & 0x0F));
    p[1] = (uint8_t)((self->fec.m << 7) | (self->fec.pt & 0x7F));
    put16(p + 2, self->fec.sn_base);
    put32(p + 4, self->fec.ts);
    put16(p + 8, self->fec.length);
    tsk_size_t at = kFecHeaderSize;
    for (const fec_level& level : *self->fec.levels) {
        put16(p + at, level.length);
        at += 2;
        // Writes the mask from its highest byte down, so the bit for sn_base comes first. A level
        // that was only reset has mask_size 0 and writes no mask bytes.
        for (int byte = level.mask_size / 8 - 1; byte >= 0; --byte)
            p[at++] = (uint8_t)(level.mask >> (8 * byte));
        memset(p + at, 0, level.length);
        memcpy(p + at, level.xor_bytes.data(), std::min<size_t>(level.length, level.xor_bytes.size()));
        at += level.length;
    }
    return at;
}

trtp_rtp_packet_t* tdav_codec_ulpfec_recover(const void* fec_payload, tsk_size_t fec_size, uint32_t ssrc,
                                             const trtp_rtp_packet_t* const* protected_pkts,
                                             tsk_size_t count) {
    const uint8_t* p = (const uint8_t*)fec_payload;
    // The shortest valid payload is 14 bytes: the header, a 2-byte protection length and a 2-byte
    // mask.
    if (!p || fec_size < kFecHeaderSize + 4 || (p[0] & 0x40)) return nullptr; // 16-bit masks only
    const uint16_t sn_base = get16(p + 2);
    const uint16_t prot_len = get16(p + 10);
    const uint16_t mask = get16(p + 12);
    if ((tsk_size_t)kFecHeaderSize + 4 + prot_len > fec_size) return nullptr;
    uint16_t seen = 0;
    bool x = p[0] & 0x10, pad = p[0] & 0x20, m = p[1] & 0x80;
    uint8_t cc = p[0] & 0x0F, pt = p[1] & 0x7F;
    uint32_t ts = get32(p + 4);
    uint16_t length = get16(p + 8);
    // Starts as a copy of the parity bytes; XOR with the received payloads turns it into the lost
    // payload.
    std::vector<uint8_t> body(p + 14, p + 14 + prot_len);
    // A packet may appear only once in protected_pkts, since a second XOR would cancel the first.
    for (tsk_size_t i = 0; i < count; ++i) {
        const trtp_rtp_packet_t* pkt = protected_pkts[i];
        if (!pkt || !pkt->header) return nullptr;
        // The 16-bit cast keeps the distance right across a sequence wrap: packet 2 with base
        // 65534 gives 4.
        const unsigned bit = (uint16_t)(pkt->header->seq_num - sn_base);
        if (bit >= 16 || !(mask & (1u << (15 - bit)))) continue; // not in this group
        seen |= (uint16_t)(1u << (15 - bit));
        x ^= (bool)pkt->header->extension;
        pad ^= (bool)pkt->header->padding;
        m ^= (bool)pkt->header->marker;
        cc ^= pkt->header->csrc_count;
        pt ^= pkt->header->payload_type;
        ts ^= pkt->header->timestamp;
        length ^= (uint16_t)(trtp_rtp_packet_guess_serialbuff_size(pkt) - TRTP_RTP_HEADER_MIN_SIZE);
        const uint8_t* payload = (const uint8_t*)pkt->payload.data_const;
        for (tsk_size_t j = 0; j < pkt->payload.size && j < body.size(); ++j)
            body[j] ^= payload[j];
    }
    const uint16_t missing = (uint16_t)(mask & ~seen);
    // Clearing the lowest set bit leaves 0 only when one bit was set. With mask 0xE000 and base
    // 100, receiving 100 and 102 makes seen 0xA000 and missing 0x4000, so bit becomes 1 and packet
    // 101 is rebuilt.
    if (!missing || (missing & (missing - 1))) return nullptr; // none or more than one lost
    unsigned bit = 0;
    while (!(missing & (1u << (15 - bit))))
        ++bit;
    // With no extension, padding or CSRC entries, the recovered length counts payload bytes alone
    // and can serve as the payload size below. It must also fit in the bytes that the parity
    // covers.
    if (x || pad || cc || length > body.size()) return nullptr; // only plain packets are rebuilt
    // The SSRC is not part of the parity, so the caller has to supply it.
    trtp_rtp_packet_t* out = trtp_rtp_packet_create(ssrc, (uint16_t)(sn_base + bit), ts, pt & 0x7F, m);
    if (!out) return nullptr;
    if (trtp_rtp_packet_set_payload(out, body.data(), length) != 0) TSK_OBJECT_SAFE_FREE(out);
    return out;
}

/*
 * Builds, writes and parses the two RTCP feedback packet kinds, transport-layer and
 * payload-specific. In both, the format number decides which part of the object is live: the NACK
 * arrays, the FIR entries, nothing beyond the two SSRCs for PLI, or a raw copy of the FCI bytes.
 * The size and write functions must branch on the format in the same way, since the writer fills a
 * buffer measured by the size function. The readers build their entries through the same add
 * functions that callers use, and free the half-built object when one fails.
 */
#include "kit/rtp/trtp_rtcp_fb.h"

#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/rtp/trtp_bytes.h"
#include "kit/rtp/trtp_rtcp_codec.h"

using namespace trtp_bytes;

// On the wire an entry is a 4-byte SSRC, a 1-byte sequence number and 3 zero bytes.
#define TRTP_RTCP_FIR_ENTRY_SIZE 8

// Shared by both kinds. It sets nothing, so null pointers and zero counts in a new object rely on
// zeroed memory.
static void* fb_ctor(void* self, va_list* /*app*/) {
    return self;
}

// Frees all three buffers whatever the format is; those the format does not use are expected to be
// null.
static void* rtpfb_dtor(void* self) {
    auto* fb = static_cast<trtp_rtcp_report_rtpfb_t*>(self);
    TSK_FREE(fb->nack.pid);
    TSK_FREE(fb->nack.blp);
    TSK_FREE(fb->fci);
    return self;
}

static void* psfb_dtor(void* self) {
    auto* fb = static_cast<trtp_rtcp_report_psfb_t*>(self);
    TSK_FREE(fb->fir.entries);
    TSK_FREE(fb->fci);
    return self;
}

static const tsk_object_def_t trtp_rtcp_report_rtpfb_def_s = {sizeof(trtp_rtcp_report_rtpfb_t), fb_ctor,
                                                              rtpfb_dtor, nullptr};
static const tsk_object_def_t trtp_rtcp_report_psfb_def_s = {sizeof(trtp_rtcp_report_psfb_t), fb_ctor,
                                                             psfb_dtor, nullptr};
const tsk_object_def_t* trtp_rtcp_report_rtpfb_def_t = &trtp_rtcp_report_rtpfb_def_s;
const tsk_object_def_t* trtp_rtcp_report_psfb_def_t = &trtp_rtcp_report_psfb_def_s;

static trtp_rtcp_report_rtpfb_t* rtpfb_new(uint8_t fmt, uint32_t ssrc_sender, uint32_t ssrc_media) {
    auto* fb = static_cast<trtp_rtcp_report_rtpfb_t*>(tsk_object_new(trtp_rtcp_report_rtpfb_def_t));
    if (fb) {
        trtp_rtcp_packet_init(TRTP_RTCP_PACKET(fb), trtp_rtcp_packet_type_rtpfb);
        // The format travels in the header's 5-bit count field, so only the low 5 bits are kept.
        fb->fmt = fmt & 0x1F;
        fb->ssrc_sender = ssrc_sender;
        fb->ssrc_media = ssrc_media;
    }
    return fb;
}

static trtp_rtcp_report_psfb_t* psfb_new(uint8_t fmt, uint32_t ssrc_sender, uint32_t ssrc_media) {
    auto* fb = static_cast<trtp_rtcp_report_psfb_t*>(tsk_object_new(trtp_rtcp_report_psfb_def_t));
    if (fb) {
        trtp_rtcp_packet_init(TRTP_RTCP_PACKET(fb), trtp_rtcp_packet_type_psfb);
        fb->fmt = fmt & 0x1F;
        fb->ssrc_sender = ssrc_sender;
        fb->ssrc_media = ssrc_media;
    }
    return fb;
}

// Keeps a copy of raw FCI bytes.
static bool fb_keep_fci(uint8_t** fci, tsk_size_t* fci_size, const uint8_t* p, tsk_size_t size) {
    // An empty FCI counts as success and leaves the pointer and size untouched.
    if (!size) return true;
    // On failure the size is not set, so it never describes a buffer that does not exist.
    if (!(*fci = static_cast<uint8_t*>(tsk_malloc(size)))) return false;
    memcpy(*fci, p, size);
    *fci_size = size;
    return true;
}

int trtp_rtcp_report_rtpfb_add_nack(trtp_rtcp_report_rtpfb_t* self, uint16_t pid, uint16_t blp) {
    // Other formats keep their content in fci, and entries added to them would not be written.
    if (!self || self->fmt != trtp_rtcp_rtpfb_fmt_nack) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    const tsk_size_t count = self->nack.count + 1;
    void* pids = tsk_realloc(self->nack.pid, count * sizeof(uint16_t));
    // Stored at once, before the second array is grown, because the old pid block may already be
    // gone. If growing blp then fails, count is unchanged and the longer pid array is merely spare
    // room.
    if (pids) self->nack.pid = static_cast<uint16_t*>(pids);
    void* blps = pids ? tsk_realloc(self->nack.blp, count * sizeof(uint16_t)) : nullptr;
    if (!blps) return -1;
    self->nack.blp = static_cast<uint16_t*>(blps);
    self->nack.pid[self->nack.count] = pid;
    self->nack.blp[self->nack.count] = blp;
    self->nack.count = count;
    return 0;
}

trtp_rtcp_report_rtpfb_t* trtp_rtcp_report_rtpfb_create_nack(uint32_t ssrc_sender, uint32_t ssrc_media,
                                                             const uint16_t* seq_nums, tsk_size_t count) {
    if (!seq_nums || !count) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    trtp_rtcp_report_rtpfb_t* fb = rtpfb_new(trtp_rtcp_rtpfb_fmt_nack, ssrc_sender, ssrc_media);
    for (tsk_size_t i = 0; fb && i < count; ++i) {
        // Each number is compared with the latest entry only, so ascending input packs best. 100,
        // 101, 116, 117 gives (100, 0x8001) and (117, 0), as 117 is 17 away from 100.
        if (fb->nack.count) {
            const tsk_size_t last = fb->nack.count - 1;
            // The cast to 16 bits makes the distance survive sequence wraparound: from PID 65535
            // to number 5 it is 6. A number slightly before the PID gets a huge distance and so
            // starts a new entry.
            const uint16_t distance = (uint16_t)(seq_nums[i] - fb->nack.pid[last]);
            // A repeat of the entry's own PID adds nothing. A repeat covered by the bitmask sets
            // the same bit again, which is harmless.
            if (distance == 0) continue;
            if (distance <= 16) {
                // Bit 0 stands for PID + 1, so a distance of 16 lands in bit 15, the last one
                // available.
                fb->nack.blp[last] |= (uint16_t)(1u << (distance - 1));
                continue;
            }
        }
        // After a failure fb is expected to be null, which ends the loop and makes the function
        // return null instead of a partial list.
        if (trtp_rtcp_report_rtpfb_add_nack(fb, seq_nums[i], 0) != 0) TSK_OBJECT_SAFE_FREE(fb);
    }
    return fb;
}

tsk_size_t trtp_rtcp_nack_expand(uint16_t pid, uint16_t blp, uint16_t out[17]) {
    tsk_size_t n = 0;
    out[n++] = pid;
    for (unsigned k = 0; k < 16; ++k) {
        // The cast wraps past 65535: PID 65535 with BLP 0x21 (bits 0 and 5) yields 65535, 0 and 5.
        if (blp & (1u << k)) out[n++] = (uint16_t)(pid + k + 1);
    }
    return n;
}

trtp_rtcp_report_psfb_t* trtp_rtcp_report_psfb_create_pli(uint32_t ssrc_sender, uint32_t ssrc_media) {
    return psfb_new(trtp_rtcp_psfb_fmt_pli, ssrc_sender, ssrc_media);
}

int trtp_rtcp_report_psfb_add_fir_entry(trtp_rtcp_report_psfb_t* self, uint32_t ssrc, uint8_t seq_num) {
    if (!self || self->fmt != trtp_rtcp_psfb_fmt_fir) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // count goes up only after the new slot is filled, so a failed allocation leaves the existing
    // entries valid and owned by the packet.
    void* grown = tsk_realloc(self->fir.entries, (self->fir.count + 1) * sizeof(trtp_rtcp_fir_entry_t));
    if (!grown) return -1;
    self->fir.entries = static_cast<trtp_rtcp_fir_entry_t*>(grown);
    self->fir.entries[self->fir.count++] = trtp_rtcp_fir_entry_t{ssrc, seq_num};
    return 0;
}

trtp_rtcp_report_psfb_t* trtp_rtcp_report_psfb_create_fir(uint32_t ssrc_sender, uint32_t ssrc_target,
                                                          uint8_t seq_num) {
    // The target's SSRC goes into the FIR entry, and the media SSRC of the common part stays 0.
    trtp_rtcp_report_psfb_t* fb = psfb_new(trtp_rtcp_psfb_fmt_fir, ssrc_sender, 0);
    if (fb && trtp_rtcp_report_psfb_add_fir_entry(fb, ssrc_target, seq_num) != 0) TSK_OBJECT_SAFE_FREE(fb);
    return fb;
}

// ---- RTPFB ----

static tsk_size_t rtpfb_body_size(const trtp_rtcp_packet_t* self) {
    const auto* fb = reinterpret_cast<const trtp_rtcp_report_rtpfb_t*>(self);
    // The 8 bytes are the sender and media SSRCs. A NACK with 3 entries takes 8 + 4 * 3 = 20
    // bytes.
    return 8 + (fb->fmt == trtp_rtcp_rtpfb_fmt_nack ? 4 * fb->nack.count : fb->fci_size);
}
static uint8_t rtpfb_count(const trtp_rtcp_packet_t* self) {
    return reinterpret_cast<const trtp_rtcp_report_rtpfb_t*>(self)->fmt;
}
static void rtpfb_write_body(const trtp_rtcp_packet_t* self, uint8_t* p) {
    const auto* fb = reinterpret_cast<const trtp_rtcp_report_rtpfb_t*>(self);
    put32(p, fb->ssrc_sender);
    put32(p + 4, fb->ssrc_media);
    if (fb->fmt == trtp_rtcp_rtpfb_fmt_nack) {
        for (tsk_size_t i = 0; i < fb->nack.count; ++i) {
            put16(p + 8 + 4 * i, fb->nack.pid[i]);
            put16(p + 10 + 4 * i, fb->nack.blp[i]);
        }
    } else if (fb->fci_size) {
        // Skipped when the size is 0, where fci may be null.
        memcpy(p + 8, fb->fci, fb->fci_size);
    }
}
static trtp_rtcp_packet_t* rtpfb_read(const trtp_rtcp_header_t* header, const uint8_t* p, tsk_size_t size) {
    // The size test comes first so that size - 8 cannot wrap. NACK entries are 4 bytes each, and a
    // leftover part would make the loop below read past the body.
    if (size < 8 || (header->rc == trtp_rtcp_rtpfb_fmt_nack && ((size - 8) & 3))) {
        TSK_DEBUG_ERROR("Malformed RTCP RTPFB packet (%zu bytes, format %u)", (size_t)size,
                        (unsigned)header->rc);
        return nullptr;
    }
    trtp_rtcp_report_rtpfb_t* fb = rtpfb_new(header->rc, get32(p), get32(p + 4));
    if (!fb) return nullptr;
    bool ok = true;
    if (fb->fmt == trtp_rtcp_rtpfb_fmt_nack) {
        // A body of exactly 8 bytes is accepted and gives a NACK without entries.
        for (tsk_size_t pos = 8; ok && pos < size; pos += 4)
            ok = trtp_rtcp_report_rtpfb_add_nack(fb, get16(p + pos), get16(p + pos + 2)) == 0;
    } else {
        ok = fb_keep_fci(&fb->fci, &fb->fci_size, p + 8, size - 8);
    }
    if (!ok) TSK_OBJECT_SAFE_FREE(fb);
    return TRTP_RTCP_PACKET(fb);
}
const trtp_rtcp_codec_t trtp_rtcp_rtpfb_codec = {rtpfb_body_size, rtpfb_count, rtpfb_write_body, rtpfb_read};

// ---- PSFB ----

static tsk_size_t psfb_body_size(const trtp_rtcp_packet_t* self) {
    const auto* fb = reinterpret_cast<const trtp_rtcp_report_psfb_t*>(self);
    switch (fb->fmt) {
    case trtp_rtcp_psfb_fmt_pli:
        // Must match psfb_write_body, which writes just the two SSRCs for a PLI.
        return 8;
    case trtp_rtcp_psfb_fmt_fir:
        return 8 + TRTP_RTCP_FIR_ENTRY_SIZE * fb->fir.count;
    default:
        return 8 + fb->fci_size;
    }
}
static uint8_t psfb_count(const trtp_rtcp_packet_t* self) {
    return reinterpret_cast<const trtp_rtcp_report_psfb_t*>(self)->fmt;
}
static void psfb_write_body(const trtp_rtcp_packet_t* self, uint8_t* p) {
    const auto* fb = reinterpret_cast<const trtp_rtcp_report_psfb_t*>(self);
    put32(p, fb->ssrc_sender);
    put32(p + 4, fb->ssrc_media);
    if (fb->fmt == trtp_rtcp_psfb_fmt_fir) {
        for (tsk_size_t i = 0; i < fb->fir.count; ++i) {
            uint8_t* e = p + 8 + TRTP_RTCP_FIR_ENTRY_SIZE * i;
            put32(e, fb->fir.entries[i].ssrc);
            e[4] = fb->fir.entries[i].seq_num;
            // Reserved bytes are cleared explicitly because the caller's buffer may hold old data.
            e[5] = e[6] = e[7] = 0;
        }
    } else if (fb->fmt != trtp_rtcp_psfb_fmt_pli && fb->fci_size) {
        memcpy(p + 8, fb->fci, fb->fci_size);
    }
}
static trtp_rtcp_packet_t* psfb_read(const trtp_rtcp_header_t* header, const uint8_t* p, tsk_size_t size) {
    // The FIR loop reads p[pos + 4] and steps by 8, so the part after the SSRCs must be whole
    // entries: a 24-byte body holds 2, a 20-byte one is refused.
    if (size < 8 || (header->rc == trtp_rtcp_psfb_fmt_fir && ((size - 8) % TRTP_RTCP_FIR_ENTRY_SIZE))) {
        TSK_DEBUG_ERROR("Malformed RTCP PSFB packet (%zu bytes, format %u)", (size_t)size,
                        (unsigned)header->rc);
        return nullptr;
    }
    trtp_rtcp_report_psfb_t* fb = psfb_new(header->rc, get32(p), get32(p + 4));
    if (!fb) return nullptr;
    bool ok = true;
    if (fb->fmt == trtp_rtcp_psfb_fmt_fir) {
        for (tsk_size_t pos = 8; ok && pos < size; pos += TRTP_RTCP_FIR_ENTRY_SIZE) {
            ok = trtp_rtcp_report_psfb_add_fir_entry(fb, get32(p + pos), p[pos + 4]) == 0;
        }
    } else if (fb->fmt != trtp_rtcp_psfb_fmt_pli) {
        ok = fb_keep_fci(&fb->fci, &fb->fci_size, p + 8, size - 8);
    } // a PLI carries no FCI; anything there is ignored
    if (!ok) TSK_OBJECT_SAFE_FREE(fb);
    return TRTP_RTCP_PACKET(fb);
}
const trtp_rtcp_codec_t trtp_rtcp_psfb_codec = {psfb_body_size, psfb_count, psfb_write_body, psfb_read};

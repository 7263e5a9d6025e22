/*
 * Puts a one-byte RED header before a payload on encoding and splits a RED payload into its blocks
 * on decoding. Decoding produces no output bytes: blocks go through hand_block, as RTP packets, to
 * the callback that tdav_codec_red_set_callback has to install first. In the payload all block
 * headers come before the block data, so decoding counts the headers before it can locate the
 * first data byte.
 */
#include "kit/dav/codecs/fec/tdav_codec_red.h"

#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"

struct tdav_codec_red_s {
    TMEDIA_DECLARE_CODEC_VIDEO;
    // While this is null, decoding drops the payload with a warning.
    tdav_codec_red_rtppacket_cb_f callback;
    const void* callback_data;
};

namespace {

int tdav_codec_red_open(tmedia_codec_t*) {
    return 0;
}
int tdav_codec_red_close(tmedia_codec_t*) {
    return 0;
}

// The primary block only: a 1-byte header (F clear) before the data.
tsk_size_t tdav_codec_red_encode(tmedia_codec_t*, const void* in_data, tsk_size_t in_size, void** out_data,
                                 tsk_size_t* out_max_size) {
    if (!in_data || !out_data || !out_max_size) return 0;
    const tsk_size_t size = in_size + 1;
    if (*out_max_size < size || !*out_data) {
        // in_data must lie outside *out_data, because the reallocation can move that block before
        // the copy reads in_data.
        void* bigger = tsk_realloc(*out_data, size);
        if (!bigger) {
            TSK_DEBUG_ERROR("Failed to realloc data");
            *out_max_size = 0;
            return 0;
        }
        *out_data = bigger;
        *out_max_size = size;
    }
    uint8_t* out = (uint8_t*)*out_data;
    out[0] = 0;
    memcpy(out + 1, in_data, in_size);
    return size;
}

// The new packet takes SSRC, sequence number and marker from the RED packet, so the blocks of one
// payload differ only in payload type, timestamp and data. This function drops its reference once
// the callback returns, and it ignores the callback's result.
void hand_block(tdav_codec_red_t* self, const trtp_rtp_header_t* red, uint8_t pt, uint32_t timestamp,
                const uint8_t* data, tsk_size_t size) {
    trtp_rtp_packet_t* pkt = trtp_rtp_packet_create(red->ssrc, red->seq_num, timestamp, pt, red->marker);
    if (!pkt) {
        TSK_DEBUG_ERROR("Failed to create RTP packet");
        return;
    }
    if (trtp_rtp_packet_set_payload(pkt, data, size) == 0) self->callback(self->callback_data, pkt);
    TSK_OBJECT_SAFE_FREE(pkt);
}

tsk_size_t tdav_codec_red_decode(tmedia_codec_t* codec, const void* in_data, tsk_size_t in_size, void**,
                                 tsk_size_t*, const tsk_object_t* proto_hdr) {
    auto* self = (tdav_codec_red_t*)codec;
    const auto* red = (const trtp_rtp_header_t*)proto_hdr;
    if (!red || !self || !in_data || in_size <= 3) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    if (!self->callback) {
        TSK_DEBUG_WARN("Not callback installed for RED data");
        return 0;
    }
    const uint8_t* p = (const uint8_t*)in_data;
    tsk_size_t redundant = 0;
    tsk_size_t at = 0;
    // A set top bit marks a 4-byte redundant header with another header after it; the primary
    // header has the bit clear and is one byte long. The step of 4 can pass the end of a truncated
    // payload, hence the check after the loop.
    while (at < in_size && (p[at] & 0x80)) {
        at += 4;
        ++redundant;
    }
    if (at >= in_size) {
        TSK_DEBUG_ERROR("Invalid data");
        return 0;
    }
    // Two redundant blocks give 4 * 2 + 1 = 9 header bytes. A payload with no data after its
    // headers is dropped.
    const tsk_size_t header_len = 4 * redundant + 1;
    if (header_len >= in_size) return 0;
    const uint8_t* data = p + header_len;
    tsk_size_t remaining = in_size - header_len;
    for (tsk_size_t block = 0; block <= redundant; ++block) {
        const uint8_t* h = p + 4 * block;
        const uint8_t pt = h[0] & 0x7F;
        if (block < redundant) {
            // A 14-bit timestamp offset and a 10-bit length share three bytes: 0x02 0x81 0x04
            // gives offset (2 << 6) | 32 = 160 and length (1 << 8) | 4 = 260.
            const uint32_t offset = ((uint32_t)h[1] << 6) | (h[2] >> 2);
            const tsk_size_t length = ((tsk_size_t)(h[2] & 3) << 8) | h[3];
            // Past a bad length the start of the next block is unknown, so the loop ends; blocks
            // handed over earlier stay delivered.
            if (length > remaining) {
                TSK_DEBUG_ERROR("Invalid 'block length'");
                break;
            }
            // Unsigned subtraction wraps as RTP timestamps do: 100 - 160 becomes 4294967236.
            hand_block(self, red, pt, red->timestamp - offset, data, length);
            data += length;
            remaining -= length;
        } else {
            // The primary header carries no length, so this block takes all the bytes that are
            // left.
            hand_block(self, red, pt, red->timestamp, data, remaining);
        }
    }
    return 0;
}

tsk_bool_t tdav_codec_red_sdp_att_match(const tmedia_codec_t*, const char*, const char*) {
    return tsk_true;
}
char* tdav_codec_red_sdp_att_get(const tmedia_codec_t*, const char*) {
    return nullptr;
}

void* red_ctor(void* self, va_list*) {
    return self;
}
void* red_dtor(void* self) {
    tmedia_codec_deinit(TMEDIA_CODEC(self));
    return self;
}

const tsk_object_def_t kRedDef = {sizeof(tdav_codec_red_t), red_ctor, red_dtor, tmedia_codec_cmp};
const tmedia_codec_plugin_def_t kRedPlugin = {&kRedDef,
                                              0x40,
                                              "red",
                                              "red codec",
                                              "123",
                                              tsk_true,
                                              1000,
                                              {0, 0},
                                              {176, 144, 15},
                                              nullptr,
                                              tdav_codec_red_open,
                                              tdav_codec_red_close,
                                              tdav_codec_red_encode,
                                              tdav_codec_red_decode,
                                              tdav_codec_red_sdp_att_match,
                                              tdav_codec_red_sdp_att_get};

} // namespace

const tmedia_codec_plugin_def_t* tdav_codec_red_plugin_def_t = &kRedPlugin;

int tdav_codec_red_set_callback(tdav_codec_red_t* self, tdav_codec_red_rtppacket_cb_f callback,
                                const void* callback_data) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // A null callback is accepted and turns delivery off.
    self->callback = callback;
    self->callback_data = callback_data;
    return 0;
}

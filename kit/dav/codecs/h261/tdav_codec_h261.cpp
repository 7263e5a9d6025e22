/*
 * Encodes and decodes H.261 video through libavcodec and carries it in RTP payloads behind a
 * 4-byte header. Encode compresses one picture into the encoder buffer, and
 * tdav_codec_h261_send_frame cuts it at bit positions and emits the pieces, so nothing comes back
 * through encode's output arguments. Decode joins the payloads bit by bit in the accumulator and
 * decodes when a packet has the marker. Both coders take their picture size from the video fields
 * at open, so an fmtp match has to come first to have an effect on them.
 */
#include "kit/dav/codecs/h261/tdav_codec_h261.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/rtp/trtp_rtp_header.h"

namespace {

constexpr tsk_size_t kHeaderSize = 4;

tdav_codec_h261_t* H261(tmedia_codec_t* codec) {
    return (tdav_codec_h261_t*)codec;
}

// Stores each piece in the codec as soon as it is allocated, so that after an early return
// tdav_codec_h261_close, called by the failed open, finds and releases it.
int open_encoder(tdav_codec_h261_t* self) {
    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    if (!self->encoder.codec && !(self->encoder.codec = avcodec_find_encoder(AV_CODEC_ID_H261))) {
        TSK_DEBUG_ERROR("Failed to find H.261 encoder");
        return -2;
    }
    if (self->encoder.context) {
        TSK_DEBUG_ERROR("Encoder already opened");
        return -1;
    }
    AVCodecContext* c = self->encoder.context = avcodec_alloc_context3(self->encoder.codec);
    if (!c) return -2;
    // An unset rate would give a time base with a zero denominator, so 15 stands in for 0.
    const int fps = (int)(video->out.fps ? video->out.fps : 15);
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, fps};
    c->framerate = AVRational{fps, 1};
    // libavcodec's H.261 encoder takes only 176x144 and 352x288; with another size avcodec_open2
    // fails.
    c->width = (int)video->out.width;
    c->height = (int)video->out.height;
    c->bit_rate = 400000;
    c->bit_rate_tolerance = 100000;
    c->qmin = 4;
    c->qmax = 31;
    c->mb_decision = FF_MB_DECISION_SIMPLE;
    c->thread_count = 1;
    // Counted in pictures, so a key picture comes at least every four seconds: 60 pictures at 15 a
    // second.
    c->gop_size = 4 * fps;
    if (!(self->encoder.picture = av_frame_alloc())) {
        TSK_DEBUG_ERROR("Failed to create encoder picture");
        return -2;
    }
    // The size of one raw YUV 4:2:0 picture, used as room for the compressed one: 176 * 144 * 3 /
    // 2 = 38016 bytes.
    self->encoder.buffer_size = (tsk_size_t)video->out.width * video->out.height * 3 / 2;
    if (!(self->encoder.buffer = (uint8_t*)tsk_calloc(self->encoder.buffer_size, 1))) {
        TSK_DEBUG_ERROR("Failed to allocate encoder buffer");
        return -2;
    }
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "ps", TDAV_H261_RTP_PAYLOAD_SIZE, 0);
    const int ret = avcodec_open2(c, self->encoder.codec, &options);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed before the
    // result is looked at, on success and failure alike.
    av_dict_free(&options);
    if (ret < 0) {
        TSK_DEBUG_ERROR("Failed to open H.261 encoder");
        return ret;
    }
    return 0;
}

int open_decoder(tdav_codec_h261_t* self) {
    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    // A missing decoder is only logged here; the conditional below turns it into an error code.
    if (!self->decoder.codec && !(self->decoder.codec = avcodec_find_decoder(AV_CODEC_ID_H261)))
        TSK_DEBUG_ERROR("Failed to find H.261 decoder");
    if (self->decoder.context) {
        TSK_DEBUG_ERROR("Decoder already opened");
        return -1;
    }
    const int ret = self->decoder.codec
                        ? tdav_avcodec_decoder_open(self->decoder.codec, video->in.width, video->in.height,
                                                    &self->decoder.context, &self->decoder.picture,
                                                    &self->decoder.accumulator)
                        : AVERROR_DECODER_NOT_FOUND;
    // Bits left over from an earlier stream must not be joined to the first payload of a new one.
    self->decoder.ebit = 0;
    if (ret < 0) {
        TSK_DEBUG_ERROR("Failed to open H.261 decoder");
        return ret;
    }
    return 0;
}

int tdav_codec_h261_close(tmedia_codec_t* codec) {
    tdav_codec_h261_t* self = H261(codec);
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // Runs on half-opened codecs too, after a failed open and from the destructor. The codec
    // pointers are kept, as they refer to libavcodec's static descriptions, and the RTP buffer
    // stays for the destructor.
    tdav_avcodec_encoder_close(&self->encoder.context, &self->encoder.picture, &self->encoder.buffer,
                               &self->encoder.buffer_size);
    tdav_avcodec_decoder_close(&self->decoder.context, &self->decoder.picture, &self->decoder.accumulator);
    return 0;
}

int tdav_codec_h261_open(tmedia_codec_t* codec) {
    tdav_codec_h261_t* self = H261(codec);
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    int ret = open_encoder(self);
    if (ret == 0) ret = open_decoder(self);
    // One failure undoes both sides, so a codec is never left with only its encoder open.
    if (ret != 0) tdav_codec_h261_close(codec);
    return ret;
}

tsk_size_t tdav_codec_h261_encode(tmedia_codec_t* codec, const void* in_data, tsk_size_t in_size, void**,
                                  tsk_size_t*) {
    tdav_codec_h261_t* self = H261(codec);
    if (!self || !in_data || !in_size || !self->encoder.context) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    const int n = tdav_avcodec_encode(self->encoder.context, self->encoder.picture, in_data, in_size,
                                      tsk_false, self->encoder.context->global_quality, self->encoder.buffer,
                                      self->encoder.buffer_size);
    // The payloads leave through the send function, which is why 0 is returned on success as well
    // as on failure.
    if (n > 0) tdav_codec_h261_send_frame(self, self->encoder.buffer, (tsk_size_t)n);
    return 0;
}

tsk_size_t tdav_codec_h261_decode(tmedia_codec_t* codec, const void* in_data, tsk_size_t in_size,
                                  void** out_data, tsk_size_t* out_max_size, const tsk_object_t* proto_hdr) {
    tdav_codec_h261_t* self = H261(codec);
    const trtp_rtp_header_t* rtp = (const trtp_rtp_header_t*)proto_hdr;
    if (!self || !in_data || !out_data || !out_max_size || !rtp || !self->decoder.context) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    // A packet of exactly 4 bytes passes: it adds no data, but its marker can still complete a
    // picture.
    if (in_size <= kHeaderSize - 1) {
        TSK_DEBUG_ERROR("Too short");
        return 0;
    }
    const uint8_t* p = (const uint8_t*)in_data;
    // SBIT and EBIT count the bits to ignore at the start and the end of the payload. A first byte
    // of 0x4C, binary 010 011 00, gives 2 and 3.
    const uint8_t sbit = p[0] >> 5, ebit = (p[0] >> 2) & 0x07;
    tdav_avcodec_accumulator_t& acc = self->decoder.accumulator;
    // Duplicates are not told apart from other numbers here: only gaps are logged.
    if (acc.have_seq && rtp->seq_num != (uint16_t)(acc.last_seq + 1))
        TSK_DEBUG_INFO("Packet lost, seq_num=%d", (int)rtp->seq_num);
    // Taken from every packet, so a gap is logged once and the packet after it is still appended.
    // The cast in the test above lets 0 follow 65535.
    acc.last_seq = rtp->seq_num;
    acc.have_seq = tsk_true;
    const tsk_size_t size = in_size > kHeaderSize ? in_size - kHeaderSize : 0;
    if (!tdav_avcodec_accumulator_append_bits(&acc, &self->decoder.ebit, sbit, ebit, p + kHeaderSize, size))
        return 0;
    if (!rtp->marker) return 0;
    const int ret = tdav_avcodec_decode(self->decoder.context, self->decoder.picture, acc.buffer, acc.size,
                                        TMEDIA_CODEC_VIDEO(self), out_data, out_max_size);
    // Emptied before the result is tested, so that a picture that fails to decode is not put in
    // front of the next one.
    acc.size = 0;
    if (ret < 0) {
        TSK_DEBUG_WARN("Failed to decode the buffer");
        return 0;
    }
    return (tsk_size_t)ret;
}

tsk_bool_t tdav_codec_h261_sdp_att_match(const tmedia_codec_t* codec, const char* att_name,
                                         const char* att_value) {
    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(const_cast<tmedia_codec_t*>(codec));
    // Unlike the audio plugins here, attributes other than fmtp do not match.
    if (!video || !tsk_striequals(att_name, "fmtp")) return tsk_false;
    unsigned maxbr = 0, fps = 0, width = 0, height = 0;
    if (tmedia_codec_parse_fmtp(att_value, &maxbr, &fps, &width, &height) != 0) {
        TSK_DEBUG_WARN("Failed to match fmtp [%s]", att_value);
        return tsk_false;
    }
    // The fields are written only after a successful parse, so a refused fmtp leaves the earlier
    // values. Both directions get the same limits.
    video->in.max_br = video->out.max_br = maxbr * 1000;
    video->in.fps = video->out.fps = fps;
    video->in.width = video->out.width = width;
    video->in.height = video->out.height = height;
    return tsk_true;
}

char* tdav_codec_h261_sdp_att_get(const tmedia_codec_t*, const char* att_name) {
    // Offers QCIF at a picture interval of 1, H.261's full rate of about 30 a second. The string
    // is a new allocation at each call.
    return tsk_striequals(att_name, "fmtp") ? tsk_strdup("QCIF=1") : nullptr;
}

void* h261_ctor(void* obj, va_list*) {
    return obj;
}

void* h261_dtor(void* obj) {
    tdav_codec_h261_t* self = (tdav_codec_h261_t*)obj;
    tmedia_codec_deinit(TMEDIA_CODEC(self));
    tdav_codec_h261_close(TMEDIA_CODEC(self));
    // Freed here and not in close, because the send function allocates it on first use and keeps
    // it across reopening.
    tsk_free((void**)&self->rtp_buffer);
    self->rtp_buffer_size = 0;
    return self;
}

const tsk_object_def_t kH261Def = {sizeof(tdav_codec_h261_t), h261_ctor, h261_dtor, tmedia_codec_cmp};

// The triple 176, 144, 15 is QCIF at 15 pictures a second, the same size that the fmtp getter
// offers.
const tmedia_codec_plugin_def_t kH261Plugin = {&kH261Def,
                                               tmedia_video,
                                               "H261",
                                               "H261 codec",
                                               "31",
                                               tsk_false,
                                               90000,
                                               {0, 0},
                                               {176, 144, 15},
                                               nullptr,
                                               tdav_codec_h261_open,
                                               tdav_codec_h261_close,
                                               tdav_codec_h261_encode,
                                               tdav_codec_h261_decode,
                                               tdav_codec_h261_sdp_att_match,
                                               tdav_codec_h261_sdp_att_get};

} // namespace

void tdav_codec_h261_send_frame(tdav_codec_h261_t* self, const uint8_t* data, tsk_size_t size) {
    if (!self || !data || !size) return;
    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    if (self->rtp_buffer_size < TDAV_H261_RTP_PAYLOAD_SIZE + 1 + kHeaderSize) {
        // Held apart from the field until it is known to be valid: when the allocation fails, the
        // codec keeps its old buffer and size.
        uint8_t* grown =
            (uint8_t*)tsk_realloc(self->rtp_buffer, TDAV_H261_RTP_PAYLOAD_SIZE + 1 + kHeaderSize);
        if (!grown) {
            TSK_DEBUG_ERROR("Failed to allocate new buffer");
            return;
        }
        self->rtp_buffer = grown;
        self->rtp_buffer_size = TDAV_H261_RTP_PAYLOAD_SIZE + 1 + kHeaderSize;
    }
    // RFC 4587: payloads start at a group of blocks where they can, so that a receiver that lost one goes
    // on at the next; as many whole groups as fit go together. A group larger than a payload is cut
    // between macroblocks, the header carrying what the receiver needs to read on from there.
    const std::vector<tdav_codec_h261_cut_t> cuts = tdav_codec_h261_cuts(data, size);
    const tsk_size_t end_bit = size * 8;
    const tsk_size_t max_bits = TDAV_H261_RTP_PAYLOAD_SIZE * 8;
    const tdav_codec_h261_cut_t* start = nullptr; // the cut this payload starts at, if any
    size_t next = 0;
    for (tsk_size_t from = 0; from < end_bit;) {
        // Moves past the cuts up to this position, so next is the first one strictly beyond from.
        // Any cut chosen below therefore advances the loop. This relies on the cuts being in
        // ascending bit order.
        while (next < cuts.size() && cuts[next].bit <= from) {
            if (cuts[next].bit == from) start = &cuts[next];
            ++next;
        }
        // The furthest cut that keeps the payload within its size (counting a shared first byte).
        tsk_size_t to = end_bit;
        const tdav_codec_h261_cut_t* stop = nullptr;
        // Counted from the start of the byte that holds from: at bit 1003 the payload begins with
        // byte 125, so the limit is 1000 + max_bits.
        const tsk_size_t limit = from - from % 8 + max_bits;
        if (to > limit) {
            const tdav_codec_h261_cut_t* group = nullptr;
            const tdav_codec_h261_cut_t* block = nullptr;
            // Keeps the last cut of each kind within the limit. A start code wins even when a
            // macroblock cut lies further on: with the limit at 9000, a group at 5000 is taken
            // before a block at 8900.
            for (size_t c = next; c < cuts.size() && cuts[c].bit <= limit; ++c)
                (cuts[c].at_start_code ? group : block) = &cuts[c];
            stop = group ? group : block;
            if (stop) {
                to = stop->bit;
            } else {
                TSK_DEBUG_INFO("H.261 macroblock larger than a payload: cut at a byte");
                // The limit is a multiple of 8, so neither side shares a byte. As stop stays null,
                // the next payload is marked as starting inside a macroblock.
                to = limit;
            }
        }
        // From 1003 to 2005 covers bytes 125 to 250, with sbit 3 and ebit 3. The next payload
        // starts at byte 250 again with sbit 5, so the shared byte is sent twice and each side
        // masks the other's bits. The outer % 8 turns 8 into 0 when to falls on a byte boundary.
        const tsk_size_t first_byte = from / 8, last_byte = (to + 7) / 8; // [first, last)
        const uint8_t sbit = (uint8_t)(from % 8), ebit = (uint8_t)((8 - to % 8) % 8);
        const tsk_size_t piece = last_byte - first_byte;
        // V set: motion vectors may be used. A payload that starts with a start code, or in the middle of
        // a macroblock (which no receiver can read on from), carries 0 in the other fields.
        uint32_t header = (uint32_t)sbit << 29 | (uint32_t)ebit << 26 | 1u << 24;
        // GOBN takes bits 20 to 23, followed by MBAP, QUANT, HMVD and VMVD with five bits each
        // down to bit 0. The masks stop a value from spilling into its neighbour.
        if (start && !start->at_start_code) {
            header |= (uint32_t)(start->gobn & 0xF) << 20 | (uint32_t)(start->mbap & 0x1F) << 15 |
                      (uint32_t)(start->quant & 0x1F) << 10 | (uint32_t)(start->hmvd & 0x1F) << 5 |
                      (uint32_t)(start->vmvd & 0x1F);
        }
        // Written from the highest byte down, which gives network order on any host.
        for (int i = 0; i < 4; ++i)
            self->rtp_buffer[i] = (uint8_t)(header >> (24 - 8 * i));
        // Fits the buffer, since the limit holds a piece to TDAV_H261_RTP_PAYLOAD_SIZE bytes,
        // shared bytes included.
        std::memcpy(self->rtp_buffer + kHeaderSize, data + first_byte, piece);
        // The last argument is true only for the piece that reaches the end of the picture.
        tdav_avcodec_emit(video, self->rtp_buffer, piece + kHeaderSize, to == end_bit);
        from = to;
        // Carries the chosen cut over as the start of the next payload; null after a cut at a
        // byte.
        start = stop;
    }
}

const tmedia_codec_plugin_def_t* tdav_codec_h261_plugin_def_t = &kH261Plugin;

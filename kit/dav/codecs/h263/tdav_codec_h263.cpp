/*
 * Encodes and decodes H.263 video through libavcodec and carries it in RTP payloads. One struct
 * serves three plug-ins that differ in constructor, names, payload number and depayloader. A raw
 * frame is encoded into encoder.buffer, cut at start codes by tdav_codec_h263_send_frame and
 * handed out piece by piece by send_piece. Received payloads lose their header, gather in
 * decoder.accumulator and are decoded once the RTP marker arrives. Open has to come before set,
 * encode and decode, which refuse to work without a context, and it reads the picture size and
 * rate that SDP matching stored.
 */
#include "kit/dav/codecs/h263/tdav_codec_h263.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/rtp/trtp_rtp_header.h"

namespace {

// Used twice: as the encoder's "ps" option and as the size from which a frame is cut at all. It is
// a target and not a cap, because a piece runs from one start code to the next however long that
// is.
constexpr tsk_size_t kRtpPayloadSize = 750;

// The cast relies on the struct opening with the codec base that TMEDIA_DECLARE_CODEC_VIDEO
// declares. Null passes through, so callers can test the result.
tdav_codec_h263_t* H263(tmedia_codec_t* codec) {
    return (tdav_codec_h263_t*)codec;
}

// One full luma plane and two quarter-size chroma planes: 176x144 gives 25344 * 3 / 2 = 38016
// bytes. The cast comes first so that the whole product is computed in tsk_size_t.
tsk_size_t i420_size(unsigned w, unsigned h) {
    return (tsk_size_t)w * h * 3 / 2;
}

// Builds the encoder from video->out as it stands now; later changes to those fields do not reach
// this context. On failure it returns a negative value and leaves what it has allocated in
// self->encoder, for tdav_codec_h263_close to release.
int open_encoder(tdav_codec_h263_t* self) {
    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    // Overwriting the pointer would leak the context that is already there.
    if (self->encoder.context) {
        TSK_DEBUG_ERROR("Encoder already opened");
        return -1;
    }
    AVCodecContext* c = self->encoder.context = avcodec_alloc_context3(self->encoder.codec);
    if (!c) return -2;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame. The fallback to 15 keeps a zero rate out of the denominator here and
    // out of the group length below.
    c->time_base = AVRational{1, (int)(video->out.fps ? video->out.fps : 15)};
    c->framerate = AVRational{(int)(video->out.fps ? video->out.fps : 15), 1};
    c->width = (int)video->out.width;
    c->height = (int)video->out.height;
    // The integer division comes before the multiplication, so the rate is a multiple of 1000:
    // 176x144 gives 25344 / 300 = 84, hence 84000 bit/s.
    c->bit_rate = (int64_t)(video->out.width * video->out.height / 300) * 1000;
    c->qmin = 10;
    c->qmax = 51;
    c->mb_decision = FF_MB_DECISION_RD;
    // Regular intra frames are 25 seconds apart (375 frames at 15 fps), so a receiver that lost
    // one depends on the "action" 0 request handled in tdav_codec_h263_set.
    c->gop_size = 25 * (int)(video->out.fps ? video->out.fps : 15);
    c->flags |= AV_CODEC_FLAG_QSCALE;
    // Advanced intra coding and the deblocking filter are H.263+ options that a 1996 decoder does
    // not know.
    if (self->type != tdav_codec_h263_type_1996) {
        c->flags |= AV_CODEC_FLAG_AC_PRED | AV_CODEC_FLAG_LOOP_FILTER;
    }
    // FF_QP2LAMBDA (118) turns the quantiser into libavcodec's lambda units: quality 1 becomes 118
    // and quality 31 becomes 3658. With the QSCALE flag set, this value and not the bit rate
    // steers the quantiser.
    c->global_quality = self->encoder.quality * FF_QP2LAMBDA;
    // Without B-frames a picture refers only to earlier ones, so packets leave in input order with
    // no reordering delay.
    c->max_b_frames = 0;
    if (!(self->encoder.picture = av_frame_alloc())) {
        TSK_DEBUG_ERROR("Failed to create encoder picture");
        return -2;
    }
    // An encoded frame gets as much room as the raw picture takes; the size is passed to the
    // encode helper as its limit.
    self->encoder.buffer_size = i420_size(video->out.width, video->out.height);
    if (!(self->encoder.buffer = (uint8_t*)tsk_calloc(self->encoder.buffer_size, 1))) {
        TSK_DEBUG_ERROR("Failed to allocate encoder buffer");
        return -2;
    }
    // The encoder starts a new GOB once a packet of this size is reached, so the frame cuts at GOBs.
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "ps", (int64_t)kRtpPayloadSize, 0);
    const int ret = avcodec_open2(c, self->encoder.codec, &options);
    // avcodec_open2 leaves the options it did not take in the dictionary, so it is freed here
    // before the result is looked at, on success and failure alike.
    av_dict_free(&options);
    if (ret < 0) {
        TSK_DEBUG_ERROR("Failed to open [%s] codec", TMEDIA_CODEC(self)->plugin->desc);
        return ret;
    }
    return 0;
}

// The helper receives the addresses of the context, picture and accumulator and fills them in. As
// with the encoder, a failure leaves the cleaning up to tdav_codec_h263_close.
int open_decoder(tdav_codec_h263_t* self) {
    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    if (self->decoder.context) {
        TSK_DEBUG_ERROR("Decoder already opened");
        return -1;
    }
    // Holds the count of unused bits at the end of the previous RFC 2190 payload. A new stream has
    // no previous payload to share a byte with, so it starts at 0.
    self->decoder.ebit = 0;
    const int ret =
        tdav_avcodec_decoder_open(self->decoder.codec, video->in.width, video->in.height,
                                  &self->decoder.context, &self->decoder.picture, &self->decoder.accumulator);
    if (ret < 0) {
        TSK_DEBUG_ERROR("Failed to open [%s] codec", TMEDIA_CODEC(self)->plugin->desc);
        return ret;
    }
    return 0;
}

// Runs as the plug-in's close, after a failed open and from the destructor, so it has to cope with
// a codec that is half open or closed already.
int tdav_codec_h263_close(tmedia_codec_t* codec) {
    tdav_codec_h263_t* self = H263(codec);
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tdav_avcodec_encoder_close(&self->encoder.context, &self->encoder.picture, &self->encoder.buffer,
                               &self->encoder.buffer_size);
    tdav_avcodec_decoder_close(&self->decoder.context, &self->decoder.picture, &self->decoder.accumulator);
    return 0;
}

// The decoder is tried only when the encoder opened, and a failure of either closes both, so the
// codec is not left half open.
int tdav_codec_h263_open(tmedia_codec_t* codec) {
    tdav_codec_h263_t* self = H263(codec);
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    int ret = open_encoder(self);
    if (ret == 0) ret = open_decoder(self);
    if (ret != 0) tdav_codec_h263_close(codec);
    return ret;
}

// Takes a single parameter, the 32-bit integer "action": 0 asks for an intra frame, 1 coarsens the
// quantiser by one step and 2 refines it. Other numbers are accepted without effect, while another
// key or value type returns -1.
int tdav_codec_h263_set(tmedia_codec_t* codec, const tmedia_param_t* param) {
    tdav_codec_h263_t* self = H263(codec);
    if (!codec->opened || !self->encoder.context) {
        TSK_DEBUG_ERROR("Codec not opened");
        return -1;
    }
    if (param->value_type != tmedia_pvt_int32 || !param->value || !tsk_striequals(param->key, "action"))
        return -1;
    int32_t action;
    // param->value is copied bytewise, so it need not be aligned for an int32_t.
    std::memcpy(&action, param->value, sizeof(action));
    switch (action) {
    case 0:
        self->encoder.force_idr = tsk_true;
        break;
    case 1:
    case 2:
        // A larger quantiser means fewer bits and a coarser picture. The clamp keeps the H.263
        // range, so action 2 at the initial quality of 1 changes nothing. The next encode call
        // reads the new global_quality from the context.
        self->encoder.quality += action == 1 ? 1 : -1;
        self->encoder.quality = std::clamp(self->encoder.quality, 1, 31);
        self->encoder.context->global_quality = self->encoder.quality * FF_QP2LAMBDA;
        break;
    default:
        break;
    }
    return 0;
}

// Returns 0 in every case, because the payloads leave through tdav_codec_h263_send_frame and not
// through the two unnamed output parameters.
tsk_size_t tdav_codec_h263_encode(tmedia_codec_t* codec, const void* in_data, tsk_size_t in_size, void**,
                                  tsk_size_t*) {
    tdav_codec_h263_t* self = H263(codec);
    if (!self || !in_data || !in_size || !self->encoder.context) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    const int n = tdav_avcodec_encode(self->encoder.context, self->encoder.picture, in_data, in_size,
                                      self->encoder.force_idr, self->encoder.context->global_quality,
                                      self->encoder.buffer, self->encoder.buffer_size);
    if (n > 0) tdav_codec_h263_send_frame(self, self->encoder.buffer, (tsk_size_t)n);
    // An intra request covers one encode call, whatever its outcome.
    self->encoder.force_idr = tsk_false;
    return 0;
}

// Decodes the accumulated frame once the marker arrived.
tsk_size_t decode_frame(tdav_codec_h263_t* self, void** out_data, tsk_size_t* out_max_size,
                        const tsk_object_t* proto_hdr, bool report) {
    tdav_avcodec_accumulator_t& acc = self->decoder.accumulator;
    const int ret = tdav_avcodec_decode(self->decoder.context, self->decoder.picture, acc.buffer, acc.size,
                                        TMEDIA_CODEC_VIDEO(self), out_data, out_max_size);
    // Emptied before the result is examined, so that a frame that fails to decode does not end up
    // in front of the next one.
    acc.size = 0;
    if (ret < 0) {
        if (report) {
            TSK_DEBUG_WARN("Failed to decode the buffer with error code = %d", ret);
            tdav_avcodec_report_decode_error(TMEDIA_CODEC_VIDEO(self), proto_hdr);
        } else {
            TSK_DEBUG_WARN("Failed to decode the buffer");
        }
        return 0;
    }
    return (tsk_size_t)ret;
}

// Takes one RFC 2190 payload. Returns the size of the decoded picture when this payload completes
// a frame, and 0 while the frame is incomplete or after an error.
tsk_size_t tdav_codec_h263_decode(tmedia_codec_t* codec, const void* in_data, tsk_size_t in_size,
                                  void** out_data, tsk_size_t* out_max_size, const tsk_object_t* proto_hdr) {
    tdav_codec_h263_t* self = H263(codec);
    const trtp_rtp_header_t* rtp = (const trtp_rtp_header_t*)proto_hdr;
    if (!self || !in_data || !in_size || !out_data || !out_max_size || !rtp || !self->decoder.context) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    const uint8_t* p = (const uint8_t*)in_data;
    // The two top bits give the header mode and with it the length: a first byte of 0x00 means
    // mode A with 4 bytes, 0x80 mode B with 8 and 0xC0 mode C with 12. Apart from SBIT and EBIT
    // the header fields are skipped.
    const tsk_size_t header = !(p[0] & 0x80) ? 4 : !(p[0] & 0x40) ? 8 : 12;
    // Equality is refused too: at least one byte of stream must follow the header.
    if (in_size <= header) {
        TSK_DEBUG_ERROR("Too short");
        return 0;
    }
    // SBIT counts the leading bits to ignore in the first byte, EBIT the trailing ones in the
    // last: 0x1D gives 3 and 5. Where two payloads share a byte, the EBIT of the first and the
    // SBIT of the second add up to 8, which is why decoder.ebit is carried from call to call.
    const uint8_t sbit = (p[0] >> 3) & 0x07, ebit = p[0] & 0x07;
    tdav_avcodec_accumulator_t& acc = self->decoder.accumulator;
    // The sequence number is examined before the bytes are appended; when the helper returns false
    // this payload is not added.
    if (!tdav_avcodec_accumulator_sequence(&acc, rtp->seq_num, nullptr)) return 0;
    if (!tdav_avcodec_accumulator_append_bits(&acc, &self->decoder.ebit, sbit, ebit, p + header,
                                              in_size - header))
        return 0;
    if (!rtp->marker) return 0;
    return decode_frame(self, out_data, out_max_size, proto_hdr, true);
}

// Takes one RFC 4629 payload, whose header is two bytes, optionally followed by a spare copy of
// the picture header. Results are as in tdav_codec_h263_decode, but payloads here begin and end on
// whole bytes, so decoder.ebit plays no part.
tsk_size_t tdav_codec_h263p_decode(tmedia_codec_t* codec, const void* in_data, tsk_size_t in_size,
                                   void** out_data, tsk_size_t* out_max_size, const tsk_object_t* proto_hdr) {
    tdav_codec_h263_t* self = H263(codec);
    const trtp_rtp_header_t* rtp = (const trtp_rtp_header_t*)proto_hdr;
    if (!self || !in_data || in_size <= 2 || !out_data || !out_max_size || !rtp || !self->decoder.context) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    // The const is cast away because the P branch below writes into the caller's packet.
    uint8_t* p = (uint8_t*)in_data;
    // PLEN has six bits spread over both bytes: the lowest bit of the first is its top bit. Bytes
    // 05 08 give 1 + 32 = 33, so the stream starts at byte 35.
    const unsigned plen = (unsigned)(p[1] >> 3) | ((unsigned)(p[0] & 1) << 5);
    tsk_size_t header = 2;
    if (plen) {
        header = plen + 2;
        if (p[1] & 0x07) TSK_DEBUG_WARN("PEBIT ignored");
    }
    // This check has to come before the P branch: it ensures that the two bytes written there,
    // just ahead of the stream, lie inside the packet.
    if (header >= in_size) {
        TSK_DEBUG_ERROR("Too short");
        return 0;
    }
    if (p[0] & 0x04) {
        // P: the picture start code's two zero bytes were left out; restore them in place.
        header -= 2;
        // Without a spare picture header, header drops from 2 to 0 and the zeros replace the
        // payload header itself, which has been read by now. With one, they replace its last two
        // bytes.
        p[header] = p[header + 1] = 0;
    }
    tdav_avcodec_accumulator_t& acc = self->decoder.accumulator;
    if (!tdav_avcodec_accumulator_sequence(&acc, rtp->seq_num, nullptr)) return 0;
    if (!tdav_avcodec_accumulator_append(&acc, p + header, in_size - header)) return 0;
    if (!rtp->marker) return 0;
    return decode_frame(self, out_data, out_max_size, proto_hdr, false);
}

// Attributes other than fmtp match unconditionally. For fmtp the size and rate agreed with
// pref_size are written to both directions of the codec despite the const parameter; a failed
// match leaves them as they were. This has to happen before the codec is opened.
tsk_bool_t tdav_codec_h263_sdp_att_match(const tmedia_codec_t* codec, const char* att_name,
                                         const char* att_value) {
    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(const_cast<tmedia_codec_t*>(codec));
    if (!tsk_striequals(att_name, "fmtp")) return tsk_true;
    unsigned width = 0, height = 0, fps = 0;
    if (tmedia_parse_video_fmtp(att_value, video->pref_size, &width, &height, &fps) != 0) {
        TSK_DEBUG_ERROR("Failed to match fmtp=%s", att_value ? att_value : "");
        return tsk_false;
    }
    video->in.width = video->out.width = width;
    video->in.height = video->out.height = height;
    video->in.fps = video->out.fps = fps;
    return tsk_true;
}

// Offers the CIF-family size closest to pref_size, since pref_size itself may lie outside that
// family. Null means that the attribute is not handled or that no size was found.
char* tdav_codec_h263_sdp_att_get(const tmedia_codec_t* codec, const char* att_name) {
    if (!tsk_striequals(att_name, "fmtp")) return nullptr;
    tmedia_pref_video_size_t cif = tmedia_pref_video_size_cif;
    if (tmedia_video_get_closest_cif_size(TMEDIA_CODEC_VIDEO(codec)->pref_size, &cif) != 0) {
        TSK_DEBUG_ERROR("Failed to get closest CIF family size");
        return nullptr;
    }
    return tmedia_get_video_fmtp(cif);
}

void* tdav_codec_h263_init(void* obj, tdav_codec_h263_type_t type, AVCodecID encoder) {
    tdav_codec_h263_t* self = (tdav_codec_h263_t*)obj;
    self->type = type;
    self->encoder.quality = 1;
    if (!(self->encoder.codec = avcodec_find_encoder(encoder)))
        TSK_DEBUG_ERROR("Failed to find [%d]encoder", encoder);
    if (!(self->decoder.codec = avcodec_find_decoder(AV_CODEC_ID_H263)))
        TSK_DEBUG_ERROR("Failed to find [%d] decoder", AV_CODEC_ID_H263);
    return self->encoder.codec && self->decoder.codec ? self : nullptr;
}

void* ctor_h263(void* self, va_list*) {
    return tdav_codec_h263_init(self, tdav_codec_h263_type_1996, AV_CODEC_ID_H263);
}
void* ctor_h263p(void* self, va_list*) {
    return tdav_codec_h263_init(self, tdav_codec_h263_type_1998, AV_CODEC_ID_H263P);
}
// Differs from the 1998 constructor in the stored type alone. The code here compares type only
// with the 1996 value, so both kinds behave alike.
void* ctor_h263pp(void* self, va_list*) {
    return tdav_codec_h263_init(self, tdav_codec_h263_type_2000, AV_CODEC_ID_H263P);
}

// Forgets the library codecs and frees the RTP buffer.
void tdav_codec_h263_deinit(tdav_codec_h263_t* self) {
    self->encoder.codec = self->decoder.codec = nullptr;
    tsk_free((void**)&self->rtp_buffer);
    self->rtp_buffer_size = 0;
}

// The close comes before tdav_codec_h263_deinit, which drops the codec pointers and the RTP
// buffer.
void* h263_dtor(void* obj) {
    tdav_codec_h263_t* self = (tdav_codec_h263_t*)obj;
    tmedia_codec_deinit(TMEDIA_CODEC(self));
    tdav_codec_h263_close(TMEDIA_CODEC(self));
    tdav_codec_h263_deinit(self);
    return self;
}

// The three definitions share the struct, destructor and comparison; the constructor is what sets
// the type and the encoder.
const tsk_object_def_t kH263Def = {sizeof(tdav_codec_h263_t), ctor_h263, h263_dtor, tmedia_codec_cmp};
const tsk_object_def_t kH263pDef = {sizeof(tdav_codec_h263_t), ctor_h263p, h263_dtor, tmedia_codec_cmp};
const tsk_object_def_t kH263ppDef = {sizeof(tdav_codec_h263_t), ctor_h263pp, h263_dtor, tmedia_codec_cmp};

// 34 is the static RTP payload type of H263, while the H.263+ plug-ins below use numbers from the
// dynamic range. The initialisers are positional, so their order must follow
// tmedia_codec_plugin_def_t.
const tmedia_codec_plugin_def_t kH263Plugin = {&kH263Def,
                                               tmedia_video,
                                               "H263",
                                               "H263-1996 codec",
                                               "34",
                                               tsk_false,
                                               90000,
                                               {0, 0},
                                               {176, 144, 30},
                                               tdav_codec_h263_set,
                                               tdav_codec_h263_open,
                                               tdav_codec_h263_close,
                                               tdav_codec_h263_encode,
                                               tdav_codec_h263_decode,
                                               tdav_codec_h263_sdp_att_match,
                                               tdav_codec_h263_sdp_att_get};
// Set, open, close and encode are those of the 1996 plug-in; decoding goes to
// tdav_codec_h263p_decode because the payload header differs.
const tmedia_codec_plugin_def_t kH263pPlugin = {&kH263pDef,
                                                tmedia_video,
                                                "H263-1998",
                                                "H263-1998 codec",
                                                "103",
                                                tsk_true,
                                                90000,
                                                {0, 0},
                                                {176, 144, 30},
                                                tdav_codec_h263_set,
                                                tdav_codec_h263_open,
                                                tdav_codec_h263_close,
                                                tdav_codec_h263_encode,
                                                tdav_codec_h263p_decode,
                                                tdav_codec_h263_sdp_att_match,
                                                tdav_codec_h263_sdp_att_get};
const tmedia_codec_plugin_def_t kH263ppPlugin = {&kH263ppDef,
                                                 tmedia_video,
                                                 "H263-2000",
                                                 "H263-2000 codec",
                                                 "102",
                                                 tsk_true,
                                                 90000,
                                                 {0, 0},
                                                 {176, 144, 30},
                                                 tdav_codec_h263_set,
                                                 tdav_codec_h263_open,
                                                 tdav_codec_h263_close,
                                                 tdav_codec_h263_encode,
                                                 tdav_codec_h263p_decode,
                                                 tdav_codec_h263_sdp_att_match,
                                                 tdav_codec_h263_sdp_att_get};

// Wraps one piece and emits it; last is true for the final piece of a frame. The piece is changed
// in place for H.263+ and copied into rtp_buffer for H.263.
void send_piece(tdav_codec_h263_t* self, uint8_t* piece, tsk_size_t size, tsk_bool_t last) {
    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    // The pieces start on the two zero bytes of a start code, which become 04 00: P set and no
    // spare picture header. This saves a copy, but it alters the encoder's buffer.
    if (self->type != tdav_codec_h263_type_1996) {
        // RFC 4629: with P set the two zero bytes of the start code are the payload header itself.
        piece[0] |= 0x04;
        tdav_avcodec_emit(video, piece, size, last);
        return;
    }
    // The buffer grows and is kept for later pieces. The new pointer goes through a local, so a
    // failed realloc leaves the old block in place and this piece is not sent.
    if (self->rtp_buffer_size < size + 4) {
        uint8_t* grown = (uint8_t*)tsk_realloc(self->rtp_buffer, size + 4);
        if (!grown) {
            TSK_DEBUG_ERROR("Failed to allocate new buffer");
            return;
        }
        self->rtp_buffer = grown;
        self->rtp_buffer_size = size + 4;
    }
    // The 22-bit picture start code leaves the third byte between 0x80 and 0x83; a GOB start code
    // with a group number above 0 gives at least 0x84. GOB pieces therefore reuse the header built
    // from the picture's first piece.
    if (size > 4 && piece[0] == 0 && piece[1] == 0 && piece[2] >= 0x80 && piece[2] <= 0x83) {
        std::memset(self->rfc2190_header, 0, sizeof self->rfc2190_header);
        // Bits 4 to 1 of the fifth byte are the source format and the picture coding type, which
        // RFC 2190 wants in the top half of its second byte. For a QCIF inter picture 0x0A becomes
        // 0x50.
        self->rfc2190_header[1] = (uint8_t)(((piece[4] >> 1) & 0x0F) << 4);
    }
    std::memcpy(self->rtp_buffer, self->rfc2190_header, 4);
    std::memcpy(self->rtp_buffer + 4, piece, size);
    tdav_avcodec_emit(video, self->rtp_buffer, size + 4, last);
}

} // namespace

// A frame of up to 749 bytes goes out whole. A larger one is cut at each byte-aligned start code
// found: codes at 0, 400 and 900 in a frame of 1200 bytes give pieces of 400, 500 and 300 bytes.
void tdav_codec_h263_send_frame(tdav_codec_h263_t* self, uint8_t* data, tsk_size_t size) {
    tsk_size_t start = 0;
    if (size > kRtpPayloadSize - 1 && size > 8) {
        // Starting at 4 passes over the picture's own start code, which would otherwise yield an
        // empty first piece. The upper bound leaves at least five bytes in the last piece.
        for (tsk_size_t i = 4; i + 5 <= size; ++i) {
            if (data[i] == 0 && data[i + 1] == 0 && (data[i + 2] & 0x80)) {
                send_piece(self, data + start, i - start, tsk_false);
                start = i;
            }
        }
    }
    // What remains after the last cut goes out with last set, exactly once for each frame.
    send_piece(self, data + start, size - start, tsk_true);
}

const tmedia_codec_plugin_def_t* tdav_codec_h263_plugin_def_t = &kH263Plugin;
const tmedia_codec_plugin_def_t* tdav_codec_h263p_plugin_def_t = &kH263pPlugin;
const tmedia_codec_plugin_def_t* tdav_codec_h263pp_plugin_def_t = &kH263ppPlugin;

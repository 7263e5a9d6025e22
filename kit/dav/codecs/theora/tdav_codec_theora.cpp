/*
 * Encodes and decodes Theora video in RTP payloads and carries the three stream headers a decoder
 * needs between peers. Opening prepares both directions, but the decoder itself starts only when
 * open_decoder_with gets headers, either kept from the SDP or gathered from in-band fragments; raw
 * frames give no picture before that. Encoding sends its output through tdav_codec_theora_send
 * instead of returning it, with the configuration ahead of some early pictures. Decoding joins
 * fragments in an accumulator and returns the size of the picture written. The SDP functions also
 * work on a codec that is not open yet.
 */
#include "kit/dav/codecs/theora/tdav_codec_theora.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
}

#include "kit/base/tsk_base64.h"
#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_params.h"
#include "kit/base/tsk_string.h"
#include "kit/base/tsk_time.h"
#include "kit/rtp/trtp_rtp_header.h"

namespace {

// These three bytes start each payload we send and also stand in the SDP configuration, so both
// name the same header set.
constexpr uint8_t kConfigIdent[3] = {0x01, 0x19, 0x83};
// Three ident bytes, one byte of flags and a 16-bit length precede the data of each payload sent.
constexpr tsk_size_t kHeaderSize = 6;
constexpr tsk_size_t kIdentHeaderSize = 42;
// The first byte of each stream header tells its kind; the checks below rely on these values to
// reject headers in the wrong order.
constexpr uint8_t kIdentHeader = 0x80, kCommentHeaderType = 0x81, kSetupHeader = 0x82;
// Older peers of ours sent the identification and setup headers only; the decoder then gets this comment
// header.
constexpr uint8_t kCommentHeader[19] = {0x81, 't', 'h', 'e', 'o', 'r', 'a', 0,   0,  0,
                                        0x08, 'r', 'e', 'a', 'l', 't', 'i', 'm', 'e'};
// Scales quant to libavcodec's global_quality: the range 1 to 31 becomes 118 to 3658.
constexpr int kQuantToQuality = 118;

// Values of the top two bits of the flags byte. A payload with kWhole or kLast completes its data.
enum Fragment { kWhole = 0, kFirst = 1, kMiddle = 2, kLast = 3 };

// The plain cast holds because the struct declares the video codec base first; a null codec stays
// null, which callers test afterwards.
tdav_codec_theora_t* THEORA(tmedia_codec_t* codec) {
    return (tdav_codec_theora_t*)codec;
}

// A libtheora encoder context for the outgoing size, rate and quality, opened; null on failure.
AVCodecContext* new_encoder_context(tdav_codec_theora_t* self) {
    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    if (!self->encoder.codec && !(self->encoder.codec = avcodec_find_encoder(AV_CODEC_ID_THEORA))) {
        TSK_DEBUG_ERROR("Failed to find Theora encoder");
        return nullptr;
    }
    AVCodecContext* c = avcodec_alloc_context3(self->encoder.codec);
    if (!c) return nullptr;
    // An outgoing rate of 0 would make the time base 1/0, so 15 frames per second stands in.
    const int fps = (int)(video->out.fps ? video->out.fps : 15);
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, fps};
    c->framerate = AVRational{fps, 1};
    c->width = (int)video->out.width;
    c->height = (int)video->out.height;
    c->mb_decision = FF_MB_DECISION_RD;
    // The integer division comes before the factor 1000, so the rate is a whole number of
    // kilobits: 320x240 gives 256000 bit/s, and 176x144 gives 84.48, cut to 84, hence 84000 bit/s.
    c->bit_rate = (int64_t)(video->out.width * video->out.height * 256 / 76800) * 1000;
    c->global_quality = self->encoder.quant * kQuantToQuality;
    // With 0, libavcodec picks the number of threads itself.
    c->thread_count = 0;
    // At most 25 seconds between key frames, for example 375 frames at 15 per second. A key frame
    // wanted sooner comes from force_idr.
    c->gop_size = 25 * fps;
    if (avcodec_open2(c, self->encoder.codec, nullptr) < 0) {
        TSK_DEBUG_ERROR("Failed to open Theora encoder");
        // This call also sets c to null, so the return below reports the failure.
        avcodec_free_context(&c);
    }
    return c;
}

// Returns 0, or a negative value that can leave the context or the picture allocated. The callers
// close the encoder after a failure; do the same in any new caller.
int open_encoder(tdav_codec_theora_t* self) {
    if (self->encoder.context) {
        TSK_DEBUG_ERROR("Encoder already initialized");
        return -1;
    }
    AVCodecContext* c = self->encoder.context = new_encoder_context(self);
    if (!c) return -1;
    if (!(self->encoder.picture = av_frame_alloc())) {
        TSK_DEBUG_ERROR("Failed to create encoder picture");
        return -2;
    }
    // The output buffer has the size of one raw picture without row padding: 176x144 gives 25344 *
    // 3 / 2 = 38016 bytes. A size of 0 or less means dimensions libavutil refuses.
    const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, c->width, c->height, 1);
    self->encoder.buffer_size = size > 0 ? (tsk_size_t)size : 0;
    if (size <= 0 || !(self->encoder.buffer = (uint8_t*)tsk_calloc(self->encoder.buffer_size, 1))) {
        TSK_DEBUG_ERROR("Failed to allocate encoder buffer");
        return -2;
    }
    // Starting both from zero makes the configuration go out again before the first picture of
    // this encoder, also after a reopening for a key frame.
    self->encoder.conf_last = 0;
    self->encoder.conf_count = 0;
    return 0;
}

// ---- configuration (the stream's three headers) -------------------------------------------------------

struct Headers {
    std::vector<uint8_t> ident, comment, setup;
};

// The three headers of an encoder's extradata (each after a 16-bit length).
bool headers_of_extradata(const uint8_t* x, tsk_size_t size, Headers* out) {
    // The order of this array is the order in the extradata; bytes after the third header are
    // ignored.
    std::vector<uint8_t>* parts[3] = {&out->ident, &out->comment, &out->setup};
    tsk_size_t at = 0;
    for (std::vector<uint8_t>* part : parts) {
        // The length field is checked before it is read, and its value again before the copy, so a
        // cut-off or missing extradata gives false. Parts already copied stay in out, which counts
        // only when the result is true.
        if (!x || at + 2 > size) return false;
        const tsk_size_t len = ((tsk_size_t)x[at] << 8) | x[at + 1];
        at += 2;
        if (at + len > size) return false;
        part->assign(x + at, x + at + len);
        at += len;
    }
    // Our own extradata must hold a comment header, whereas unpack_headers fills in a missing one
    // for a peer.
    return out->ident.size() == kIdentHeaderSize && out->ident[0] == kIdentHeader && !out->comment.empty() &&
           out->comment[0] == kCommentHeaderType && !out->setup.empty() && out->setup[0] == kSetupHeader;
}

// Writes 7 bits per byte, highest group first, with 0x80 set on each byte but the last: 42 becomes
// 2A, and 200 (1 * 128 + 72) becomes 81 48. The loop finds the lowest group first, so the bytes
// wait in an array and are read backwards. Zero still takes one byte.
void put_b128(std::vector<uint8_t>& out, tsk_size_t v) {
    uint8_t bytes[5];
    int n = 0;
    do {
        bytes[n++] = (uint8_t)(v & 0x7F);
        v >>= 7;
    } while (v && n < 5);
    while (n--)
        out.push_back((uint8_t)(bytes[n] | (n ? 0x80 : 0)));
}

// The inverse of put_b128: 81 48 gives 1 * 128 + 72 = 200. It moves p past the bytes it read, so
// calls can follow each other. It takes four bytes at most, so a value stays below 2^28 and adding
// two lengths cannot wrap. False means the data ended, or a fourth byte still announced another.
bool get_b128(const uint8_t*& p, const uint8_t* end, tsk_size_t* v) {
    *v = 0;
    for (int i = 0; i < 4 && p < end; ++i) {
        const uint8_t b = *p++;
        *v = (*v << 7) | (b & 0x7F);
        if (!(b & 0x80)) return true;
    }
    return false;
}

// The packed headers (RFC 5215 3.2.1, shared by Theora): the number of headers less one, the lengths
// of the first two, then the identification, comment and setup headers. The in-band configuration
// payload carries exactly this.
std::vector<uint8_t> pack_headers(const Headers& h) {
    // With headers of 42 and 19 bytes the output starts 02 2A 13. The setup length is not written,
    // since setup is whatever remains; a reader must therefore know the total size.
    std::vector<uint8_t> out;
    put_b128(out, 2);
    put_b128(out, h.ident.size());
    put_b128(out, h.comment.size());
    out.insert(out.end(), h.ident.begin(), h.ident.end());
    out.insert(out.end(), h.comment.begin(), h.comment.end());
    out.insert(out.end(), h.setup.begin(), h.setup.end());
    return out;
}

// Reads packed headers; an older peer's form (identification then setup, no comment) is taken too.
// Logs and returns false for anything else.
bool unpack_headers(const uint8_t* p, tsk_size_t size, Headers* out) {
    // The first byte separates the two forms: packed headers begin with the count 2, the older
    // form directly with 0x80. The size test comes first, so p[0] is not read from empty data and
    // p[42] exists.
    if (size > kIdentHeaderSize && p[0] == kIdentHeader) {
        if (p[kIdentHeaderSize] != kSetupHeader) {
            TSK_DEBUG_ERROR("Invalid configuration packet");
            return false;
        }
        out->ident.assign(p, p + kIdentHeaderSize);
        out->comment.assign(std::begin(kCommentHeader), std::end(kCommentHeader));
        out->setup.assign(p + kIdentHeaderSize, p + size);
        return true;
    }
    const uint8_t* end = p + size;
    tsk_size_t count = 0, len1 = 0, len2 = 0;
    if (!get_b128(p, end, &count) || !get_b128(p, end, &len1) || !get_b128(p, end, &len2)) {
        TSK_DEBUG_ERROR("Too short");
        return false;
    }
    // The comparison with >= keeps at least one byte for the setup header, so out->setup[0] below
    // can be read. By now p stands behind the three numbers, so end - p counts header bytes only.
    if (count != 2 || len1 != kIdentHeaderSize || len1 + len2 >= (tsk_size_t)(end - p)) {
        TSK_DEBUG_ERROR("Invalid configuration packet");
        return false;
    }
    out->ident.assign(p, p + len1);
    out->comment.assign(p + len1, p + len1 + len2);
    out->setup.assign(p + len1 + len2, end);
    // ffmpeg leaves the comment header out (length 0); the decoder still wants one.
    if (out->comment.empty()) out->comment.assign(std::begin(kCommentHeader), std::end(kCommentHeader));
    // Lengths that add up do not prove the contents, so the type byte of each header is checked
    // too. None of the three is empty at this point.
    if (out->ident[0] != kIdentHeader || out->comment[0] != kCommentHeaderType ||
        out->setup[0] != kSetupHeader) {
        TSK_DEBUG_ERROR("Invalid configuration packet");
        return false;
    }
    return true;
}

// The headers our encoder will send: those of the open encoder, or of one opened for the moment with
// the same settings (an SDP offer is written before the codec opens).
bool own_headers(tdav_codec_theora_t* self, Headers* out) {
    if (self->encoder.context)
        return headers_of_extradata(self->encoder.context->extradata,
                                    (tsk_size_t)self->encoder.context->extradata_size, out);
    // The extradata is filled in when the encoder opens, so allocating a context would not be
    // enough. The headers are copied into out before the context, which owns the extradata, is
    // freed.
    AVCodecContext* c = new_encoder_context(self);
    if (!c) return false;
    const bool ok = headers_of_extradata(c->extradata, (tsk_size_t)c->extradata_size, out);
    avcodec_free_context(&c);
    return ok;
}

// Declared ahead for prepare_decoder, which starts the decoder with headers from the SDP.
void open_decoder_with(tdav_codec_theora_t* self, const Headers& h);

// Replaces *buffer with a copy of bytes; false when memory runs out (the old copy is kept then).
bool keep_copy(uint8_t** buffer, tsk_size_t* size, const std::vector<uint8_t>& bytes) {
    // At least one byte is requested, because a null result for a zero-sized request would look
    // like a lack of memory. The old buffer goes only after the new one is filled.
    uint8_t* copy = (uint8_t*)tsk_malloc(bytes.size() ? bytes.size() : 1);
    if (!copy) return false;
    std::memcpy(copy, bytes.data(), bytes.size());
    tsk_free((void**)buffer);
    *buffer = copy;
    *size = bytes.size();
    return true;
}

// The decoder context is only opened once a configuration has arrived (in the SDP or in band).
int prepare_decoder(tdav_codec_theora_t* self) {
    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    if (!self->decoder.codec && !(self->decoder.codec = avcodec_find_decoder(AV_CODEC_ID_THEORA))) {
        TSK_DEBUG_ERROR("Failed to find Theora decoder");
        return -1;
    }
    // A context left here would leak when overwritten, so the codec has to be closed before it
    // opens again.
    if (self->decoder.context) {
        TSK_DEBUG_ERROR("Decoder already opened");
        return -1;
    }
    AVCodecContext* c = self->decoder.context = avcodec_alloc_context3(self->decoder.codec);
    if (!c) return -2;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->width = (int)video->in.width;
    c->height = (int)video->in.height;
    if (!(self->decoder.picture = av_frame_alloc())) {
        TSK_DEBUG_ERROR("Failed to create decoder picture");
        return -2;
    }
    tdav_avcodec_accumulator_t& acc = self->decoder.accumulator;
    // Room for one raw 4:2:0 picture plus 16 bytes: 176x144 gives 38016 + 16 = 38032. The
    // fragments of an encoded frame are joined here.
    acc.capacity = (tsk_size_t)video->in.width * video->in.height * 3 / 2 + 16;
    if (!(acc.buffer = (uint8_t*)tsk_calloc(acc.capacity, 1))) {
        TSK_DEBUG_ERROR("Failed to allocate decoder buffer");
        return -2;
    }
    // Nothing of an earlier stream may count: without have_seq cleared, its last sequence number
    // would still stand.
    acc.size = 0;
    acc.last_seq = 0;
    acc.have_seq = tsk_false;
    Headers h;
    // Headers from an SDP seen before the opening are used now. Without them, or when they fail,
    // the result is still 0 and the decoder waits for an in-band configuration.
    if (self->decoder.sdp_headers &&
        unpack_headers(self->decoder.sdp_headers, self->decoder.sdp_headers_size, &h))
        open_decoder_with(self, h);
    return 0;
}

int tdav_codec_theora_close(tmedia_codec_t* codec) {
    tdav_codec_theora_t* self = THEORA(codec);
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // Runs after a half-finished opening and from the destructor as well, not only on a complete
    // codec. The codec pointers, the SDP headers and the gathering buffers stay, so the codec can
    // open again with the same SDP.
    tdav_avcodec_encoder_close(&self->encoder.context, &self->encoder.picture, &self->encoder.buffer,
                               &self->encoder.buffer_size);
    tdav_avcodec_decoder_close(&self->decoder.context, &self->decoder.picture, &self->decoder.accumulator);
    self->decoder.opened = tsk_false;
    // The buffer stays allocated, but size 0 marks it empty, so a reopened codec does not repeat a
    // picture of the previous stream.
    self->decoder.last_picture_size = 0;
    return 0;
}

int tdav_codec_theora_open(tmedia_codec_t* codec) {
    tdav_codec_theora_t* self = THEORA(codec);
    int ret = open_encoder(self);
    if (ret == 0) ret = prepare_decoder(self);
    // Either half may have failed midway; closing both leaves no context behind that would block
    // the next attempt.
    if (ret != 0) tdav_codec_theora_close(codec);
    return ret;
}

int tdav_codec_theora_set(tmedia_codec_t* codec, const tmedia_param_t* param) {
    tdav_codec_theora_t* self = THEORA(codec);
    if (!codec->opened) {
        TSK_DEBUG_ERROR("Codec not opened");
        return -1;
    }
    // Only a 32-bit "action" is understood: 0 asks for a key frame, 1 raises quant by one step, 2
    // lowers it.
    if (param->value_type != tmedia_pvt_int32 || !param->value || !tsk_striequals(param->key, "action"))
        return -1;
    int32_t value;
    // Copying the bytes avoids reading an int32_t through a pointer that may not be aligned for
    // it.
    std::memcpy(&value, param->value, sizeof(value));
    if (value == 0) {
        self->encoder.force_idr = tsk_true;
    } else if ((value == 1 || value == 2) && self->encoder.context) {
        // The range ends hold: at quant 1, action 2 changes nothing, while action 1 gives quant 2
        // and quality 236. The new value goes to the context, where the next encode call reads it,
        // and stays in quant for an encoder opened later.
        self->encoder.quant = std::clamp(self->encoder.quant + (value == 1 ? 1 : -1), 1, 31);
        self->encoder.context->global_quality = self->encoder.quant * kQuantToQuality;
    }
    return -1;
}

// The in-band configuration: the packed headers of the encoder's extradata.
void send_configuration(tdav_codec_theora_t* self) {
    Headers h;
    if (!headers_of_extradata(self->encoder.context->extradata,
                              (tsk_size_t)self->encoder.context->extradata_size, &h)) {
        TSK_DEBUG_ERROR("Invalid extradata");
        return;
    }
    const std::vector<uint8_t> packed = pack_headers(h);
    tdav_codec_theora_send(self, packed.data(), packed.size(), tdav_codec_theora_type_config);
}

tsk_size_t tdav_codec_theora_encode(tmedia_codec_t* codec, const void* in_data, tsk_size_t in_size, void**,
                                    tsk_size_t*) {
    // The packets leave through tdav_codec_theora_send, so the return value is 0 on success and
    // failure alike, and the two output parameters are not used.
    tdav_codec_theora_t* self = THEORA(codec);
    if (!self || !in_data || !in_size || !self->encoder.context) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    if (self->encoder.force_idr) {
        // libavcodec's libtheora wrapper ignores the picture type, but a new encoder starts with a key
        // frame; its headers are the same for the same settings, so receivers keep their decoder.
        tdav_avcodec_encoder_close(&self->encoder.context, &self->encoder.picture, &self->encoder.buffer,
                                   &self->encoder.buffer_size);
        // open_encoder refuses to run over an existing context, hence the closing before it. If it
        // fails it may leave parts behind, hence the closing after it.
        if (open_encoder(self) != 0) {
            TSK_DEBUG_ERROR("Failed to reopen the Theora encoder for a key frame");
            tdav_avcodec_encoder_close(&self->encoder.context, &self->encoder.picture, &self->encoder.buffer,
                                       &self->encoder.buffer_size);
            return 0;
        }
    }
    const int n = tdav_avcodec_encode(self->encoder.context, self->encoder.picture, in_data, in_size,
                                      self->encoder.force_idr, self->encoder.context->global_quality,
                                      self->encoder.buffer, self->encoder.buffer_size);
    if (n > 0) {
        const uint64_t now = tsk_time_now();
        // Sends up to ten configurations per opened encoder, at growing distances. The first goes
        // at once (count 0), the second over 250 ms later, the third over 500 ms after that. The
        // waits add up to 250 * (1 + ... + 9) = 11250 ms, so the last comes more than 11 seconds
        // after the first.
        if (self->encoder.conf_count <= 9 && self->encoder.context->extradata &&
            now > self->encoder.conf_last + 250 * (uint64_t)self->encoder.conf_count) {
            // The configuration goes before the picture, so a receiver that had no headers can
            // already decode this one.
            send_configuration(self);
            self->encoder.conf_last = now;
            self->encoder.conf_count++;
        }
        tdav_codec_theora_send(self, self->encoder.buffer, (tsk_size_t)n, tdav_codec_theora_type_raw);
    }
    self->encoder.force_idr = tsk_false;
    return 0;
}

// Opens the decoder with the headers as its extradata (each after a 16-bit length). A decoder already
// open with other headers (the peer's settings changed) is opened again.
void open_decoder_with(tdav_codec_theora_t* self, const Headers& h) {
    // Builds the layout that headers_of_extradata reads: a header of 42 bytes is preceded by 00
    // 2A. The complete block also serves for the comparison with the headers in use.
    std::vector<uint8_t> x;
    for (const std::vector<uint8_t>* part : {&h.ident, &h.comment, &h.setup}) {
        x.push_back((uint8_t)(part->size() >> 8));
        x.push_back((uint8_t)part->size());
        x.insert(x.end(), part->begin(), part->end());
    }
    if (self->decoder.opened) {
        // Senders repeat the same configuration, so equal headers must leave the running decoder
        // alone; opening it again would lose its reference pictures.
        if (x.size() == self->decoder.headers_size && !std::memcmp(x.data(), self->decoder.headers, x.size()))
            return;
        TSK_DEBUG_INFO("New Theora configuration: the decoder opens again");
        tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
        // An opened context cannot take other extradata, so a new one replaces it. The flag is
        // cleared before the allocation: if that fails, opened does not claim a decoder that is
        // gone. The picture and the accumulator are kept.
        avcodec_free_context(&self->decoder.context);
        self->decoder.opened = tsk_false;
        self->decoder.context = avcodec_alloc_context3(self->decoder.codec);
        if (!self->decoder.context) return;
        self->decoder.context->pix_fmt = AV_PIX_FMT_YUV420P;
        self->decoder.context->width = (int)video->in.width;
        self->decoder.context->height = (int)video->in.height;
    }
    AVCodecContext* c = self->decoder.context;
    if (!c) return;
    // libavcodec wants extradata from its own allocator, followed by zeroed padding that
    // extradata_size does not count. The context owns the block from the assignment on, so it must
    // not be freed elsewhere.
    uint8_t* extradata = (uint8_t*)av_mallocz(x.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    if (!extradata) return;
    std::memcpy(extradata, x.data(), x.size());
    av_freep(&c->extradata);
    c->extradata = extradata;
    c->extradata_size = (int)x.size();
    const int ret = avcodec_open2(c, self->decoder.codec, nullptr);
    if (ret < 0) {
        TSK_DEBUG_ERROR("Failed to open theora decoder %d", ret);
        // The context stays but opened remains false, so the next configuration makes another
        // attempt with it.
        av_freep(&c->extradata);
        c->extradata_size = 0;
        return;
    }
    // Only headers that opened the decoder are kept; storing refused ones would spoil the
    // comparison above.
    keep_copy(&self->decoder.headers, &self->decoder.headers_size, x);
    self->decoder.opened = tsk_true;
}

void take_configuration(tdav_codec_theora_t* self) {
    Headers h;
    // An empty configuration ends in unpack_headers as too short. Whatever the result, the size
    // returns to 0 while the buffer stays for the next configuration.
    if (unpack_headers(self->decoder.conf_pkt, self->decoder.conf_pkt_size, &h)) open_decoder_with(self, h);
    self->decoder.conf_pkt_size = 0;
}

bool append_configuration(tdav_codec_theora_t* self, const uint8_t* data, tsk_size_t size) {
    // An empty piece adds nothing (and growing by nothing would free the buffer).
    if (!size) return true;
    // With pieces of 900 bytes, 72 of them (64800) fit under the limit of 65536, and the 73rd
    // would make 65700 and is refused.
    if (self->decoder.conf_pkt_size + size > TDAV_THEORA_CONF_MAX) {
        // Fragments that never end: start over with the next configuration.
        TSK_DEBUG_WARN("Theora configuration of more than %u bytes dropped", (unsigned)TDAV_THEORA_CONF_MAX);
        self->decoder.conf_pkt_size = 0;
        return false;
    }
    // The result goes to a separate pointer first, so on failure conf_pkt still owns the pieces
    // gathered so far.
    uint8_t* grown = (uint8_t*)tsk_realloc(self->decoder.conf_pkt, self->decoder.conf_pkt_size + size);
    if (!grown) return false;
    self->decoder.conf_pkt = grown;
    std::memcpy(grown + self->decoder.conf_pkt_size, data, size);
    self->decoder.conf_pkt_size += size;
    return true;
}

// Keeps a copy of the picture just decoded, for the frames the encoder drops after it.
void keep_last_picture(tdav_codec_theora_t* self, const void* picture, tsk_size_t size) {
    // The buffer is reallocated only when the picture size changes. If that fails, the old block
    // stays owned by last_picture, and size 0 keeps repeat_last_picture from showing its outdated
    // contents.
    if (self->decoder.last_picture_size != size) {
        uint8_t* grown = (uint8_t*)tsk_realloc(self->decoder.last_picture, size);
        if (!grown) {
            self->decoder.last_picture_size = 0;
            return;
        }
        self->decoder.last_picture = grown;
        self->decoder.last_picture_size = size;
    }
    std::memcpy(self->decoder.last_picture, picture, size);
}

// The last picture again in the output buffer; 0 when there is none yet.
int repeat_last_picture(tdav_codec_theora_t* self, void** out_data, tsk_size_t* out_max_size) {
    const tsk_size_t size = self->decoder.last_picture_size;
    if (!size) return 0;
    // The caller's buffer is grown in place with tsk_realloc, so it must come from the same
    // allocator. When memory runs out, -1 is returned and the caller's pointer and size stay as
    // they were.
    if (*out_max_size < size) {
        void* grown = tsk_realloc(*out_data, size);
        if (!grown) return -1;
        *out_data = grown;
        *out_max_size = size;
    }
    std::memcpy(*out_data, self->decoder.last_picture, size);
    return (int)size;
}

tsk_size_t tdav_codec_theora_decode(tmedia_codec_t* codec, const void* in_data, tsk_size_t in_size,
                                    void** out_data, tsk_size_t* out_max_size,
                                    const tsk_object_t* proto_hdr) {
    tdav_codec_theora_t* self = THEORA(codec);
    const trtp_rtp_header_t* rtp = (const trtp_rtp_header_t*)proto_hdr;
    // Four header bytes and one length field make 6 bytes, the smallest payload accepted; it
    // carries a single empty frame.
    if (!self || !in_data || in_size <= 5 || !out_data || !out_max_size || !rtp || !self->decoder.context) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    tdav_avcodec_accumulator_t& acc = self->decoder.accumulator;
    if (!tdav_avcodec_accumulator_sequence(&acc, rtp->seq_num, nullptr)) return 0;

    const uint8_t* pay = (const uint8_t*)in_data;
    // For example, 0x50 is the first fragment of a configuration, 0xC0 the last fragment of a
    // frame, and 0x01 one whole frame.
    const int fragment = pay[3] >> 6, tdt = (pay[3] >> 4) & 0x03;
    // Our sender writes a count of 0 on fragments, yet such a payload holds one piece, so 0 is
    // read as 1.
    const int packets = std::max(1, pay[3] & 0x0F);
    const bool complete = fragment == kWhole || fragment == kLast;
    tsk_size_t at = 3 + 1, result = 0;
    for (int i = 0; i < packets; ++i) {
        if (at + 2 > in_size) {
            TSK_DEBUG_ERROR("Too short");
            break;
        }
        const tsk_size_t len = ((tsk_size_t)pay[at] << 8) | pay[at + 1];
        at += 2;
        // The length comes from the peer and must fit in what was received. Leaving the loop keeps
        // the result of frames decoded before this one.
        if (at + len > in_size) {
            TSK_DEBUG_ERROR("Too short");
            break;
        }
        const uint8_t* data = pay + at;
        at += len;
        if (tdt == tdav_codec_theora_type_raw) {
            if (!tdav_avcodec_accumulator_append(&acc, data, len)) continue;
            if (!complete || !self->decoder.opened) continue;
            // An empty frame is one the encoder dropped (libtheora does under a tight rate): the picture
            // before stands for it.
            const bool dropped = acc.size == 0;
            const int ret =
                dropped ? repeat_last_picture(self, out_data, out_max_size)
                        : tdav_avcodec_decode(self->decoder.context, self->decoder.picture, acc.buffer,
                                              acc.size, TMEDIA_CODEC_VIDEO(self), out_data, out_max_size);
            // Emptied after success and failure alike, or the next frame would be appended to this
            // one.
            acc.size = 0;
            // A repeated picture is already the stored one, so only newly decoded pictures are
            // copied.
            if (ret > 0 && !dropped) keep_last_picture(self, *out_data, (tsk_size_t)ret);
            if (ret < 0) {
                TSK_DEBUG_WARN("Failed to decode the buffer with error code = %d", ret);
                tdav_avcodec_report_decode_error(TMEDIA_CODEC_VIDEO(self), proto_hdr);
            } else if (ret > 0) {
                // Several frames in one payload: each picture goes on before the next overwrites it.
                const bool more = i + 1 < packets;
                // A picture reported here is already delivered, so result becomes 0; if the frame
                // after it fails, the caller does not get the same picture twice. The last picture
                // of the payload is returned by size, as is one that could not be reported unless
                // a later one replaces it.
                result =
                    more && tdav_avcodec_report_picture(TMEDIA_CODEC_VIDEO(self), (tsk_size_t)ret, proto_hdr)
                        ? 0
                        : (tsk_size_t)ret;
            }
        } else if (tdt == tdav_codec_theora_type_config) {
            // A new configuration drops what is left of one whose last fragment did not arrive;
            // otherwise the two would be joined.
            if (fragment == kWhole || fragment == kFirst) self->decoder.conf_pkt_size = 0;
            if (!append_configuration(self, data, len)) break;
            if (complete) take_configuration(self);
        }
    }
    return result;
}

// The SDP "configuration" value: one packed header set (count 1, our ident, the headers' total length,
// the packed headers), base64-encoded. Empty when the encoder cannot give its headers.
std::string sdp_configuration(tdav_codec_theora_t* self) {
    Headers h;
    if (!own_headers(self, &h)) return {};
    // Counts the headers alone, not the three length bytes in front of them: 42 + 19 + 3000 = 3061
    // is written as 0B F5.
    const tsk_size_t total = h.ident.size() + h.comment.size() + h.setup.size();
    std::vector<uint8_t> config = {
        0, 0, 0, 1, kConfigIdent[0], kConfigIdent[1], kConfigIdent[2], (uint8_t)(total >> 8), (uint8_t)total};
    const std::vector<uint8_t> packed = pack_headers(h);
    config.insert(config.end(), packed.begin(), packed.end());
    char* b64 = nullptr;
    tsk_base64_encode(config.data(), config.size(), &b64);
    std::string out = b64 ? b64 : "";
    tsk_free((void**)&b64);
    return out;
}

// Opens the decoder (now, or when the codec opens) with the headers of an SDP "configuration": a
// sender may give them nowhere else.
void take_sdp_configuration(tdav_codec_theora_t* self, const char* value) {
    char* raw = nullptr;
    const tsk_size_t n = tsk_base64_decode((const uint8_t*)value, tsk_strlen(value), &raw);
    const uint8_t* p = (const uint8_t*)raw;
    Headers h;
    // Count (one set is all we read), ident, length, then the packed headers.
    if (n < 9 || p[0] || p[1] || p[2] || !p[3]) {
        TSK_DEBUG_WARN("Theora SDP configuration refused");
    } else if (unpack_headers(p + 9, n - 9, &h)) {
        // Packing again brings the older form, which has no comment header, into the common one,
        // so prepare_decoder reads the same layout whichever form came in. With a context present
        // the codec is already open and the headers are used at once.
        const std::vector<uint8_t> packed = pack_headers(h);
        if (keep_copy(&self->decoder.sdp_headers, &self->decoder.sdp_headers_size, packed) &&
            self->decoder.context)
            open_decoder_with(self, h);
    }
    tsk_free((void**)&raw);
}

tsk_bool_t tdav_codec_theora_sdp_att_match(const tmedia_codec_t* codec, const char* att_name,
                                           const char* att_value) {
    tdav_codec_theora_t* self = THEORA(const_cast<tmedia_codec_t*>(codec));
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return tsk_false;
    }
    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    if (tsk_striequals(att_name, "fmtp")) {
        tsk_params_L_t* params = tsk_params_fromstring(att_value, ";", tsk_true);
        // An fmtp that gives no parameters is no reason to refuse the codec.
        if (!params) return tsk_true;
        const int width = tsk_params_get_param_value_as_int(params, "width");
        const int height = tsk_params_get_param_value_as_int(params, "height");
        // The value is used before the parameter list is released, since it is not copied here.
        if (const char* configuration = tsk_params_get_param_value(params, "configuration"))
            take_sdp_configuration(self, configuration);
        tsk_object_unref(params);
        if (width > 0 && height > 0) {
            unsigned pref_w, pref_h;
            if (tmedia_video_get_size(video->pref_size, &pref_w, &pref_h) != 0) return tsk_false;
            // Each dimension is limited separately, for both directions: a preference of 352x288
            // and an offer of 640x240 give 352x240. Unless both offered values are positive, the
            // sizes stay as they are.
            video->in.width = video->out.width = std::min(pref_w, (unsigned)width);
            video->in.height = video->out.height = std::min(pref_h, (unsigned)height);
        }
        return tsk_true;
    }
    if (tsk_striequals(att_name, "imageattr")) return tdav_avcodec_match_imageattr(video, att_value);
    return tsk_true;
}

char* tdav_codec_theora_sdp_att_get(const tmedia_codec_t* codec, const char* att_name) {
    const tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(codec);
    if (tsk_striequals(att_name, "fmtp")) {
        char* out = nullptr;
        // The size written here is also the one own_headers opens its encoder with, so the headers
        // in the configuration describe the same picture.
        tsk_sprintf(&out, "sampling=YCbCr-4:2:0; width=%u; height=%u", video->out.width, video->out.height);
        const std::string configuration = sdp_configuration(THEORA(const_cast<tmedia_codec_t*>(codec)));
        // Without a configuration the fmtp is still sent, and the peer then depends on the in-band
        // headers.
        if (!configuration.empty())
            tsk_strcat_2(&out, "; delivery-method=inline; configuration=%s", configuration.c_str());
        return out;
    }
    if (tsk_striequals(att_name, "imageattr"))
        return tmedia_get_video_imageattr(video->pref_size, video->in.width, video->in.height,
                                          video->out.width, video->out.height);
    return nullptr;
}

void* theora_ctor(void* obj, va_list*) {
    tdav_codec_theora_t* self = (tdav_codec_theora_t*)obj;
    // Sets the one field whose start value is not zero, as quant has to stay within 1 to 31. The
    // pointers are tested for null before the first opening, so the object has to arrive zeroed.
    self->encoder.quant = 1;
    return self;
}

void* tdav_codec_theora_dtor(void* obj) {
    tdav_codec_theora_t* self = (tdav_codec_theora_t*)obj;
    tmedia_codec_deinit(TMEDIA_CODEC(self));
    // Closing releases the contexts, pictures and accumulator; the buffers that outlive a close
    // are freed one by one below.
    tdav_codec_theora_close(TMEDIA_CODEC(self));
    tsk_free((void**)&self->decoder.conf_pkt);
    tsk_free((void**)&self->decoder.headers);
    tsk_free((void**)&self->decoder.sdp_headers);
    tsk_free((void**)&self->decoder.last_picture);
    self->decoder.last_picture_size = 0;
    tsk_free((void**)&self->rtp_buffer);
    return self;
}

const tsk_object_def_t kTheoraDef = {sizeof(tdav_codec_theora_t), theora_ctor, tdav_codec_theora_dtor,
                                     tmedia_codec_cmp};

// The functions above are local to this unit and are reached through this table. The entries are
// positional, so their order must follow tmedia_codec_plugin_def_t.
const tmedia_codec_plugin_def_t kTheoraPlugin = {&kTheoraDef,
                                                 tmedia_video,
                                                 "theora",
                                                 "Theora Codec",
                                                 "126",
                                                 tsk_true,
                                                 90000,
                                                 {0, 0},
                                                 {176, 144, 15},
                                                 tdav_codec_theora_set,
                                                 tdav_codec_theora_open,
                                                 tdav_codec_theora_close,
                                                 tdav_codec_theora_encode,
                                                 tdav_codec_theora_decode,
                                                 tdav_codec_theora_sdp_att_match,
                                                 tdav_codec_theora_sdp_att_get};

} // namespace

void tdav_codec_theora_send(tdav_codec_theora_t* self, const uint8_t* data, tsk_size_t size,
                            tdav_codec_theora_type_t type) {
    if (!self || !data || !size) return;
    // Exactly 900 bytes still travel whole; 901 become a first fragment of 900 and a last one of
    // 1.
    const bool whole = size <= TDAV_THEORA_RTP_PAYLOAD_SIZE;
    for (tsk_size_t at = 0; at < size;) {
        const tsk_size_t piece = std::min<tsk_size_t>(size - at, TDAV_THEORA_RTP_PAYLOAD_SIZE);
        const bool last = at + piece == size;
        // A packet of 2000 bytes goes out as first (900), middle (900) and last (200). The order
        // of the tests matters: only a packet that needs fragments gets past kWhole, so its first
        // piece is not also its last.
        const int fragment = whole ? kWhole : at == 0 ? kFirst : last ? kLast : kMiddle;
        // One buffer serves all pieces and only grows, up to 906 bytes. Each piece overwrites the
        // one before, so whoever receives it must not keep the pointer after the call.
        if (self->rtp_buffer_size < piece + kHeaderSize) {
            uint8_t* grown = (uint8_t*)tsk_realloc(self->rtp_buffer, piece + kHeaderSize);
            if (!grown) {
                TSK_DEBUG_ERROR("Failed to allocate new buffer");
                return;
            }
            self->rtp_buffer = grown;
            self->rtp_buffer_size = piece + kHeaderSize;
        }
        uint8_t* p = self->rtp_buffer;
        std::memcpy(p, kConfigIdent, sizeof(kConfigIdent));
        // The count in the low four bits is 1 for a whole packet and 0 for a fragment: a whole
        // configuration gives 0x11, the middle of a frame 0x80.
        p[3] = (uint8_t)((fragment << 6) | (type << 4) | (whole ? 1 : 0));
        // High byte first, and the length is that of this piece, not of the packet: 900 is written
        // as 03 84.
        p[4] = (uint8_t)(piece >> 8);
        p[5] = (uint8_t)piece;
        std::memcpy(p + kHeaderSize, data + at, piece);
        // A configuration goes with the picture after it: it neither ends a picture nor moves the clock.
        tdav_avcodec_emit(TMEDIA_CODEC_VIDEO(self), p, piece + kHeaderSize,
                          last && type == tdav_codec_theora_type_raw);
        at += piece;
    }
}

const tmedia_codec_plugin_def_t* tdav_codec_theora_plugin_def_t = &kTheoraPlugin;

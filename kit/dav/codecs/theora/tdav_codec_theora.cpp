#include "kit/dav/codecs/theora/tdav_codec_theora.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
}

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_params.h"
#include "kit/base/tsk_string.h"
#include "kit/base/tsk_time.h"
#include "kit/rtp/trtp_rtp_header.h"

namespace {

constexpr uint8_t kConfigIdent[3] = {0x01, 0x19, 0x83};
constexpr tsk_size_t kHeaderSize = 6;
constexpr tsk_size_t kIdentHeaderSize = 42;
constexpr uint8_t kIdentHeader = 0x80, kSetupHeader = 0x82;
// The comment header is never sent; the decoder still wants one, so it gets this fixed one.
constexpr uint8_t kCommentHeader[19] = {0x81, 't', 'h', 'e', 'o', 'r', 'a', 0,   0,  0,
                                        0x08, 'r', 'e', 'a', 'l', 't', 'i', 'm', 'e'};
constexpr int kQuantToQuality = 118;

enum Fragment { kWhole = 0, kFirst = 1, kMiddle = 2, kLast = 3 };

tdav_codec_theora_t* THEORA(tmedia_codec_t* codec) {
    return (tdav_codec_theora_t*)codec;
}

int open_encoder(tdav_codec_theora_t* self) {
    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    if (!self->encoder.codec && !(self->encoder.codec = avcodec_find_encoder(AV_CODEC_ID_THEORA))) {
        TSK_DEBUG_ERROR("Failed to find Theora encoder");
        return -1;
    }
    if (self->encoder.context) {
        TSK_DEBUG_ERROR("Encoder already initialized");
        return -1;
    }
    AVCodecContext* c = self->encoder.context = avcodec_alloc_context3(self->encoder.codec);
    if (!c) return -2;
    const int fps = (int)(video->out.fps ? video->out.fps : 15);
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, fps};
    c->framerate = AVRational{fps, 1};
    c->width = (int)video->out.width;
    c->height = (int)video->out.height;
    c->mb_decision = FF_MB_DECISION_RD;
    c->bit_rate = (int64_t)(video->out.width * video->out.height * 256 / 76800) * 1000;
    c->global_quality = self->encoder.quant * kQuantToQuality;
    c->thread_count = 0;
    c->gop_size = 25 * fps;
    if (!(self->encoder.picture = av_frame_alloc())) {
        TSK_DEBUG_ERROR("Failed to create encoder picture");
        return -2;
    }
    const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, c->width, c->height, 1);
    self->encoder.buffer_size = size > 0 ? (tsk_size_t)size : 0;
    if (size <= 0 || !(self->encoder.buffer = (uint8_t*)tsk_calloc(self->encoder.buffer_size, 1))) {
        TSK_DEBUG_ERROR("Failed to allocate encoder buffer");
        return -2;
    }
    const int ret = avcodec_open2(c, self->encoder.codec, nullptr);
    if (ret < 0) {
        TSK_DEBUG_ERROR("Failed to open Theora encoder");
        return ret;
    }
    self->encoder.conf_last = 0;
    self->encoder.conf_count = 0;
    return 0;
}

// The decoder context is only opened once a configuration has arrived.
int prepare_decoder(tdav_codec_theora_t* self) {
    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    if (!self->decoder.codec && !(self->decoder.codec = avcodec_find_decoder(AV_CODEC_ID_THEORA))) {
        TSK_DEBUG_ERROR("Failed to find Theora decoder");
        return -1;
    }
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
    acc.capacity = (tsk_size_t)video->in.width * video->in.height * 3 / 2 + 16;
    if (!(acc.buffer = (uint8_t*)tsk_calloc(acc.capacity, 1))) {
        TSK_DEBUG_ERROR("Failed to allocate decoder buffer");
        return -2;
    }
    acc.size = 0;
    acc.last_seq = 0;
    acc.have_seq = tsk_false;
    return 0;
}

int theora_close(tmedia_codec_t* codec) {
    tdav_codec_theora_t* self = THEORA(codec);
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tdav_avcodec_encoder_close(&self->encoder.context, &self->encoder.picture, &self->encoder.buffer,
                               &self->encoder.buffer_size);
    tdav_avcodec_decoder_close(&self->decoder.context, &self->decoder.picture, &self->decoder.accumulator);
    self->decoder.opened = tsk_false;
    return 0;
}

int theora_open(tmedia_codec_t* codec) {
    tdav_codec_theora_t* self = THEORA(codec);
    int ret = open_encoder(self);
    if (ret == 0) ret = prepare_decoder(self);
    if (ret != 0) theora_close(codec);
    return ret;
}

int theora_set(tmedia_codec_t* codec, const tmedia_param_t* param) {
    tdav_codec_theora_t* self = THEORA(codec);
    if (!codec->opened) {
        TSK_DEBUG_ERROR("Codec not opened");
        return -1;
    }
    if (param->value_type != tmedia_pvt_int32 || !param->value || !tsk_striequals(param->key, "action"))
        return -1;
    int32_t value;
    std::memcpy(&value, param->value, sizeof(value));
    if (value == 0) {
        self->encoder.force_idr = tsk_true;
    } else if ((value == 1 || value == 2) && self->encoder.context) {
        self->encoder.quant = std::clamp(self->encoder.quant + (value == 1 ? 1 : -1), 1, 31);
        self->encoder.context->global_quality = self->encoder.quant * kQuantToQuality;
    }
    return -1;
}

// Identification and setup headers from the encoder's extradata (three 16-bit length-prefixed headers).
void send_configuration(tdav_codec_theora_t* self) {
    const uint8_t* extradata = self->encoder.context->extradata;
    const tsk_size_t size = (tsk_size_t)self->encoder.context->extradata_size;
    std::vector<uint8_t> conf;
    for (int want = 0; want < 2; ++want) {
        const uint8_t type = want == 0 ? kIdentHeader : kSetupHeader;
        tsk_size_t at = 0;
        for (int i = 0; i < 3 && at + 2 <= size; ++i) {
            const tsk_size_t len = ((tsk_size_t)extradata[at] << 8) | extradata[at + 1];
            at += 2;
            if (at + len > size) {
                TSK_DEBUG_ERROR("Invalid extradata");
                break;
            }
            if (len && extradata[at] == type) conf.insert(conf.end(), extradata + at, extradata + at + len);
            at += len;
        }
    }
    tdav_codec_theora_send(self, conf.data(), conf.size(), tdav_codec_theora_type_config);
}

tsk_size_t theora_encode(tmedia_codec_t* codec, const void* in_data, tsk_size_t in_size, void**,
                         tsk_size_t*) {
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
        if (self->encoder.conf_count <= 9 && self->encoder.context->extradata &&
            now > self->encoder.conf_last + 250 * (uint64_t)self->encoder.conf_count) {
            send_configuration(self);
            self->encoder.conf_last = now;
            self->encoder.conf_count++;
        }
        tdav_codec_theora_send(self, self->encoder.buffer, (tsk_size_t)n, tdav_codec_theora_type_raw);
    }
    self->encoder.force_idr = tsk_false;
    return 0;
}

// Decoder extradata: identification, setup and a fixed comment header, each with a 16-bit length.
void open_decoder_with(tdav_codec_theora_t* self, const uint8_t* conf, tsk_size_t n) {
    const tsk_size_t setup = n - kIdentHeaderSize;
    const tsk_size_t size = n + 25;
    uint8_t* extradata = (uint8_t*)av_mallocz(size + 16);
    if (!extradata) return;
    uint8_t* p = extradata;
    *p++ = 0x00;
    *p++ = (uint8_t)kIdentHeaderSize;
    std::memcpy(p, conf, kIdentHeaderSize);
    p += kIdentHeaderSize;
    *p++ = (uint8_t)(setup >> 8);
    *p++ = (uint8_t)setup;
    std::memcpy(p, conf + kIdentHeaderSize, setup);
    p += setup;
    *p++ = 0x00;
    *p++ = (uint8_t)sizeof(kCommentHeader);
    std::memcpy(p, kCommentHeader, sizeof(kCommentHeader));
    AVCodecContext* c = self->decoder.context;
    av_freep(&c->extradata);
    c->extradata = extradata;
    c->extradata_size = (int)size;
    const int ret = avcodec_open2(c, self->decoder.codec, nullptr);
    if (ret < 0) {
        TSK_DEBUG_ERROR("Failed to open theora decoder %d", ret);
        av_freep(&c->extradata);
        c->extradata_size = 0;
        return;
    }
    self->decoder.opened = tsk_true;
}

void take_configuration(tdav_codec_theora_t* self) {
    const uint8_t* conf = self->decoder.conf_pkt;
    const tsk_size_t n = self->decoder.conf_pkt_size;
    if (n <= kIdentHeaderSize) {
        TSK_DEBUG_ERROR("Too short");
    } else if (conf[0] == kIdentHeader && conf[kIdentHeaderSize] == kSetupHeader) {
        open_decoder_with(self, conf, n);
    } else {
        TSK_DEBUG_ERROR("Invalid configuration packet");
    }
    self->decoder.conf_pkt_size = 0;
}

bool append_configuration(tdav_codec_theora_t* self, const uint8_t* data, tsk_size_t size) {
    uint8_t* grown = (uint8_t*)tsk_realloc(self->decoder.conf_pkt, self->decoder.conf_pkt_size + size);
    if (!grown) return false;
    self->decoder.conf_pkt = grown;
    std::memcpy(grown + self->decoder.conf_pkt_size, data, size);
    self->decoder.conf_pkt_size += size;
    return true;
}

tsk_size_t theora_decode(tmedia_codec_t* codec, const void* in_data, tsk_size_t in_size, void** out_data,
                         tsk_size_t* out_max_size, const tsk_object_t* proto_hdr) {
    tdav_codec_theora_t* self = THEORA(codec);
    const trtp_rtp_header_t* rtp = (const trtp_rtp_header_t*)proto_hdr;
    if (!self || !in_data || in_size <= 5 || !out_data || !out_max_size || !rtp || !self->decoder.context) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    tdav_avcodec_accumulator_t& acc = self->decoder.accumulator;
    if (!tdav_avcodec_accumulator_sequence(&acc, rtp->seq_num, nullptr)) return 0;

    const uint8_t* pay = (const uint8_t*)in_data;
    const int fragment = pay[3] >> 6, tdt = (pay[3] >> 4) & 0x03;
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
        if (at + len > in_size) {
            TSK_DEBUG_ERROR("Too short");
            break;
        }
        const uint8_t* data = pay + at;
        at += len;
        if (tdt == tdav_codec_theora_type_raw) {
            if (!tdav_avcodec_accumulator_append(&acc, data, len)) continue;
            if (!complete || !self->decoder.opened) continue;
            const int ret = tdav_avcodec_decode(self->decoder.context, self->decoder.picture, acc.buffer,
                                                acc.size, TMEDIA_CODEC_VIDEO(self), out_data, out_max_size);
            acc.size = 0;
            if (ret < 0) {
                TSK_DEBUG_WARN("Failed to decode the buffer with error code = %d", ret);
                tdav_avcodec_report_decode_error(TMEDIA_CODEC_VIDEO(self), proto_hdr);
            } else if (ret > 0) {
                result = (tsk_size_t)ret;
            }
        } else if (tdt == tdav_codec_theora_type_config && !self->decoder.opened) {
            if (!append_configuration(self, data, len)) break;
            if (complete || rtp->marker) take_configuration(self);
        }
    }
    return result;
}

tsk_bool_t theora_sdp_att_match(const tmedia_codec_t* codec, const char* att_name, const char* att_value) {
    tdav_codec_theora_t* self = THEORA(const_cast<tmedia_codec_t*>(codec));
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return tsk_false;
    }
    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    if (tsk_striequals(att_name, "fmtp")) {
        tsk_params_L_t* params = tsk_params_fromstring(att_value, ";", tsk_true);
        if (!params) return tsk_true;
        const int width = tsk_params_get_param_value_as_int(params, "width");
        const int height = tsk_params_get_param_value_as_int(params, "height");
        tsk_object_unref(params);
        if (width > 0 && height > 0) {
            unsigned pref_w, pref_h;
            if (tmedia_video_get_size(video->pref_size, &pref_w, &pref_h) != 0) return tsk_false;
            video->in.width = video->out.width = std::min(pref_w, (unsigned)width);
            video->in.height = video->out.height = std::min(pref_h, (unsigned)height);
        }
        return tsk_true;
    }
    if (tsk_striequals(att_name, "imageattr")) return tdav_avcodec_match_imageattr(video, att_value);
    return tsk_true;
}

char* theora_sdp_att_get(const tmedia_codec_t* codec, const char* att_name) {
    const tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(codec);
    if (tsk_striequals(att_name, "fmtp")) {
        char* out = nullptr;
        tsk_sprintf(&out, "sampling=YCbCr-4:2:0; width=%u; height=%u", video->out.width, video->out.height);
        return out;
    }
    if (tsk_striequals(att_name, "imageattr"))
        return tmedia_get_video_imageattr(video->pref_size, video->in.width, video->in.height,
                                          video->out.width, video->out.height);
    return nullptr;
}

void* theora_ctor(void* obj, va_list*) {
    tdav_codec_theora_t* self = (tdav_codec_theora_t*)obj;
    self->encoder.quant = 1;
    return self;
}

void* theora_dtor(void* obj) {
    tdav_codec_theora_t* self = (tdav_codec_theora_t*)obj;
    tmedia_codec_deinit(TMEDIA_CODEC(self));
    theora_close(TMEDIA_CODEC(self));
    tsk_free((void**)&self->decoder.conf_pkt);
    tsk_free((void**)&self->rtp_buffer);
    return self;
}

const tsk_object_def_t kTheoraDef = {sizeof(tdav_codec_theora_t), theora_ctor, theora_dtor, tmedia_codec_cmp};

const tmedia_codec_plugin_def_t kTheoraPlugin = {
    &kTheoraDef,       tmedia_video, "theora",      "Theora Codec", "126",
    tsk_true,          90000,        {0, 0},        {176, 144, 15}, theora_set,
    theora_open,       theora_close, theora_encode, theora_decode,  theora_sdp_att_match,
    theora_sdp_att_get};

} // namespace

void tdav_codec_theora_send(tdav_codec_theora_t* self, const uint8_t* data, tsk_size_t size,
                            tdav_codec_theora_type_t type) {
    if (!self || !data || !size) return;
    const bool whole = size <= TDAV_THEORA_RTP_PAYLOAD_SIZE;
    for (tsk_size_t at = 0; at < size;) {
        const tsk_size_t piece = std::min<tsk_size_t>(size - at, TDAV_THEORA_RTP_PAYLOAD_SIZE);
        const bool last = at + piece == size;
        const int fragment = whole ? kWhole : at == 0 ? kFirst : last ? kLast : kMiddle;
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
        p[3] = (uint8_t)((fragment << 6) | (type << 4) | (whole ? 1 : 0));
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

/*
 * Implements an MPEG-4 Visual codec plugin on libavcodec and cuts its output into RTP payloads.
 * SDP matching stores the profile-level-id and picture size, which the encoder reads when it is
 * opened, so a later match does not reach a running encoder. Each encoded picture lands in the
 * encoder's buffer and is cut at start codes and resync markers, then leaves through the shared
 * emit helper. Received payloads gather in the decoder's accumulator until the RTP marker ends the
 * picture. A rotation change closes and reopens the encoder alone.
 */
#include "kit/dav/codecs/mp4ves/tdav_codec_mp4ves.h"

#include <algorithm>
#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_params.h"
#include "kit/base/tsk_string.h"
#include "kit/rtp/trtp_rtp_header.h"

namespace {

// Start codes as big-endian 32-bit numbers, so that four bytes of the stream compare directly. A
// buffer may begin with any of the five, but only sequence, group and VOP codes begin a new piece
// in tdav_codec_mp4ves_encap; user data and visual object headers stay with what precedes them.
constexpr uint32_t kVisualObjectSequence = 0x000001B0, kUserData = 0x000001B2, kGroupOfVop = 0x000001B3,
                   kVisualObject = 0x000001B5, kVop = 0x000001B6;

// A null codec stays null, which is why callers can test for it after the cast.
tdav_codec_mp4ves_t* MP4V(tmedia_codec_t* codec) {
    return (tdav_codec_mp4ves_t*)codec;
}

// One luma plane plus two quarter-size chroma planes: 176 x 144 gives 38016 bytes. The cast comes
// first so that the product is computed in tsk_size_t.
tsk_size_t i420_size(unsigned w, unsigned h) {
    return (tsk_size_t)w * h * 3 / 2;
}

// Builds the encoder from the negotiated output size, the profile-level-id, the quality and the
// rotation. It refuses to run while a context exists, so close_encoder must come first. A failure
// part way leaves the members allocated so far in self, for close_encoder to release.
int tdav_codec_mp4ves_open_encoder(tdav_codec_mp4ves_t* self) {
    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    if (!self->encoder.codec && !(self->encoder.codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4))) {
        TSK_DEBUG_ERROR("Failed to find mp4v encoder");
        return -1;
    }
    if (self->encoder.context) {
        TSK_DEBUG_ERROR("Encoder already opened");
        return -1;
    }
    AVCodecContext* c = self->encoder.context = avcodec_alloc_context3(self->encoder.codec);
    if (!c) return -2;
    const int fps = (int)(video->out.fps ? video->out.fps : 15);
    // A quarter turn exchanges the sides: 352 x 288 is encoded as 288 x 352. Any value other than
    // 90 or 270 keeps the negotiated shape.
    const bool swap = self->encoder.rotation == 90 || self->encoder.rotation == 270;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, fps};
    c->framerate = AVRational{fps, 1};
    c->width = (int)(swap ? video->out.height : video->out.width);
    c->height = (int)(swap ? video->out.width : video->out.height);
    c->mb_decision = FF_MB_DECISION_RD;
    // With AV_CODEC_FLAG_QSCALE set below, this value sets a constant quantiser; libavcodec
    // expects it in lambda units, hence the factor.
    c->global_quality = self->encoder.quality * FF_QP2LAMBDA;
    // The integer division comes before the scaling: 352 x 288 gives 101376 / 300 = 337, so 337000
    // bit/s.
    c->bit_rate = (int64_t)(video->out.width * video->out.height / 300) * 1000;
    // The high bits of profile-level-id are the profile and the low four the level: 3 means
    // profile 0, level 3.
    c->profile = self->profile_level_id >> 4;
    c->level = self->profile_level_id & 0x0F;
    // An intra picture comes at least every 25 seconds, 375 frames at 15 fps; between them a
    // receiver that lost data depends on force_idr.
    c->gop_size = 25 * fps;
    // Without B-frames pictures are coded in capture order, so none has to wait for a later one.
    c->max_b_frames = 0;
    c->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_AC_PRED;
    if (!(self->encoder.picture = av_frame_alloc())) {
        TSK_DEBUG_ERROR("Failed to create MP4V-ES encoder picture");
        return -2;
    }
    // The coded picture gets the room of one raw picture. Swapping width and height does not
    // change this size, so the rotation plays no part here.
    self->encoder.buffer_size = i420_size(video->out.width, video->out.height);
    if (!(self->encoder.buffer = (uint8_t*)tsk_calloc(self->encoder.buffer_size, 1))) {
        TSK_DEBUG_ERROR("Failed to allocate MP4V-ES encoder buffer");
        return -2;
    }
    // The encoder starts a new video packet once one reaches this size, so frames cut at resync points.
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "ps", TDAV_MP4V_RTP_PAYLOAD_SIZE, 0);
    av_dict_set_int(&options, "b_strategy", 1, 0);
    av_dict_set_int(&options, "nr", 250, 0);
    const int ret = avcodec_open2(c, self->encoder.codec, &options);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed on success
    // and failure alike.
    av_dict_free(&options);
    if (ret < 0) {
        TSK_DEBUG_ERROR("Failed to open MP4V-ES encoder");
        return ret;
    }
    return 0;
}

// The rotation change in tdav_codec_mp4ves_set reopens right after this call and relies on the
// context pointer being null by then.
void close_encoder(tdav_codec_mp4ves_t* self) {
    tdav_avcodec_encoder_close(&self->encoder.context, &self->encoder.picture, &self->encoder.buffer,
                               &self->encoder.buffer_size);
}

int open_decoder(tdav_codec_mp4ves_t* self) {
    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    if (!self->decoder.codec && !(self->decoder.codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4))) {
        TSK_DEBUG_ERROR("Failed to find MP4V-ES decoder");
        return -1;
    }
    if (self->decoder.context) {
        TSK_DEBUG_ERROR("Decoder already opened");
        return -1;
    }
    const int ret =
        tdav_avcodec_decoder_open(self->decoder.codec, video->out.width, video->out.height,
                                  &self->decoder.context, &self->decoder.picture, &self->decoder.accumulator);
    if (ret < 0) {
        TSK_DEBUG_ERROR("Failed to open MP4V-ES decoder");
        return ret;
    }
    return 0;
}

// Also runs after a failed open and from the destructor, so it can meet members that were never
// allocated or were released before.
int tdav_codec_mp4ves_close(tmedia_codec_t* codec) {
    tdav_codec_mp4ves_t* self = MP4V(codec);
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    close_encoder(self);
    tdav_avcodec_decoder_close(&self->decoder.context, &self->decoder.picture, &self->decoder.accumulator);
    return 0;
}

// The decoder is opened only after the encoder succeeded, and a failure of either closes both, so
// that no half-open codec is left behind.
int tdav_codec_mp4ves_open(tmedia_codec_t* codec) {
    tdav_codec_mp4ves_t* self = MP4V(codec);
    int ret = tdav_codec_mp4ves_open_encoder(self);
    if (ret == 0) ret = open_decoder(self);
    if (ret != 0) tdav_codec_mp4ves_close(codec);
    return ret;
}

// Applies a run-time change to an open codec; only int32 parameters are taken. Quality steps act
// on the live context, a key frame request waits for the next encode call, and a rotation rebuilds
// the encoder.
int tdav_codec_mp4ves_set(tmedia_codec_t* codec, const tmedia_param_t* param) {
    tdav_codec_mp4ves_t* self = MP4V(codec);
    if (!codec->opened) {
        TSK_DEBUG_ERROR("Codec not opened");
        return -1;
    }
    if (param->value_type != tmedia_pvt_int32 || !param->value) return -1;
    int32_t value;
    // Copying the bytes avoids assuming that the untyped value pointer is aligned for an int32_t.
    std::memcpy(&value, param->value, sizeof(value));
    if (tsk_striequals(param->key, "action")) {
        if (value == 0) {
            self->encoder.force_idr = tsk_true;
        } else if ((value == 1 || value == 2) && self->encoder.context) {
            // The number is a quantiser, so 1 makes the picture coarser and 2 finer. At the ends
            // it stays put: 31 + 1 gives 31 and 1 - 1 gives 1. The context needs the new value as
            // well, because encoding reads it from there.
            self->encoder.quality = std::clamp(self->encoder.quality + (value == 1 ? 1 : -1), 1, 31);
            self->encoder.context->global_quality = self->encoder.quality * FF_QP2LAMBDA;
        }
        return -1;
    }
    if (tsk_striequals(param->key, "rotation")) {
        // An unchanged rotation returns early, since reopening would needlessly discard the
        // encoder's reference pictures. A changed one needs a new context, because width and
        // height are fixed when it is opened.
        if (self->encoder.rotation == value) return 0;
        self->encoder.rotation = value;
        close_encoder(self);
        return tdav_codec_mp4ves_open_encoder(self);
    }
    return -1;
}

// The return value is 0 even on success: the payloads go out through the codec's callback during
// the call, and the two output parameters are not used.
tsk_size_t tdav_codec_mp4ves_encode(tmedia_codec_t* codec, const void* in_data, tsk_size_t in_size, void**,
                                    tsk_size_t*) {
    tdav_codec_mp4ves_t* self = MP4V(codec);
    if (!self || !in_data || !in_size || !self->encoder.context) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    // The request is taken and cleared before encoding, so it makes a single picture intra and not
    // every later one.
    const tsk_bool_t intra = self->encoder.force_idr;
    self->encoder.force_idr = tsk_false;
    const int n = tdav_avcodec_encode(self->encoder.context, self->encoder.picture, in_data, in_size, intra,
                                      self->encoder.context->global_quality, self->encoder.buffer,
                                      self->encoder.buffer_size);
    if (n > 0) tdav_codec_mp4ves_encap(self, self->encoder.buffer, (tsk_size_t)n);
    return 0;
}

// Returns 0 until a payload with the marker completes a picture, and then the result of the
// decode. Payloads are appended in the order they arrive, so nothing here puts swapped packets
// back in place.
tsk_size_t tdav_codec_mp4ves_decode(tmedia_codec_t* codec, const void* in_data, tsk_size_t in_size,
                                    void** out_data, tsk_size_t* out_max_size,
                                    const tsk_object_t* proto_hdr) {
    tdav_codec_mp4ves_t* self = MP4V(codec);
    const trtp_rtp_header_t* rtp = (const trtp_rtp_header_t*)proto_hdr;
    if (!self || !in_data || !in_size || !out_data || !out_max_size || !rtp || !self->decoder.context) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    tdav_avcodec_accumulator_t& acc = self->decoder.accumulator;
    // The sequence check comes before the append, so that a payload it turns down never enters the
    // picture being gathered.
    if (!tdav_avcodec_accumulator_sequence(&acc, rtp->seq_num, "Packet duplicated")) return 0;
    if (!tdav_avcodec_accumulator_append(&acc, in_data, in_size)) return 0;
    if (!rtp->marker) return 0;
    const int ret = tdav_avcodec_decode(self->decoder.context, self->decoder.picture, acc.buffer, acc.size,
                                        TMEDIA_CODEC_VIDEO(self), out_data, out_max_size);
    // Emptied before the result is looked at; otherwise a picture that failed to decode would stay
    // in front of the next one.
    acc.size = 0;
    if (ret < 0) {
        TSK_DEBUG_WARN("Failed to decode the buffer with error code = %d", ret);
        tdav_avcodec_report_decode_error(TMEDIA_CODEC_VIDEO(self), proto_hdr);
        return 0;
    }
    return (tsk_size_t)ret;
}

// Despite the const codec, matching fmtp changes it: the profile-level-id is stored and both
// directions get a new size. Without that parameter the earlier value stands, at first the
// constructor's 1. An imageattr is judged by the shared helper, and other attributes are accepted
// unread.
tsk_bool_t tdav_codec_mp4ves_sdp_att_match(const tmedia_codec_t* codec, const char* att_name,
                                           const char* att_value) {
    tdav_codec_mp4ves_t* self = MP4V(const_cast<tmedia_codec_t*>(codec));
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return tsk_false;
    }
    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    if (tsk_striequals(att_name, "fmtp")) {
        if (tsk_params_L_t* params = tsk_params_fromstring(att_value, ";", tsk_true)) {
            if (tsk_params_have_param(params, "profile-level-id")) {
                self->profile_level_id = tsk_params_get_param_value_as_int(params, "profile-level-id");
                TSK_DEBUG_INFO("Proposed profile-level-id=%d", self->profile_level_id);
            }
            tsk_object_unref(params);
        }
        // Level 1 of the simple profile means 176 x 144; every other value, 2 and 3 included,
        // gives 352 x 288.
        const bool qcif = self->profile_level_id == 1;
        video->in.width = video->out.width = qcif ? 176 : 352;
        video->in.height = video->out.height = qcif ? 144 : 288;
        return tsk_true;
    }
    if (tsk_striequals(att_name, "imageattr")) return tdav_avcodec_match_imageattr(video, att_value);
    return tsk_true;
}

// Asking for fmtp also overwrites the stored profile-level-id with one derived from the bandwidth
// level, so it can replace a value taken from the peer; the picture sizes stay as they are. The
// caller receives the newly allocated text, or null for an attribute not handled here.
char* tdav_codec_mp4ves_sdp_att_get(const tmedia_codec_t* codec, const char* att_name) {
    tdav_codec_mp4ves_t* self = MP4V(const_cast<tmedia_codec_t*>(codec));
    const tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    if (tsk_striequals(att_name, "fmtp")) {
        // Simple profile, level by bandwidth: 1 -> level 2, 2 and 3 -> level 3, otherwise level 1.
        const int bl = (int)codec->bl;
        self->profile_level_id = bl == 1 ? 2 : (bl == 2 || bl == 3) ? 3 : 1;
        char* out = nullptr;
        tsk_sprintf(&out, "profile-level-id=%d", self->profile_level_id);
        return out;
    }
    if (tsk_striequals(att_name, "imageattr"))
        return tmedia_get_video_imageattr(video->pref_size, video->in.width, video->in.height,
                                          video->out.width, video->out.height);
    return nullptr;
}

// Profile-level-id 1 is the simple profile at level 1, and quality 1 is the finest quantiser, the
// lower end of the clamp in tdav_codec_mp4ves_set.
void* mp4v_ctor(void* obj, va_list*) {
    tdav_codec_mp4ves_t* self = (tdav_codec_mp4ves_t*)obj;
    self->profile_level_id = 1;
    self->encoder.quality = 1;
    return self;
}

// Closing can follow the base deinit because it touches only the encoder and decoder members.
void* mp4v_dtor(void* obj) {
    tdav_codec_mp4ves_t* self = (tdav_codec_mp4ves_t*)obj;
    tmedia_codec_deinit(TMEDIA_CODEC(self));
    tdav_codec_mp4ves_close(TMEDIA_CODEC(self));
    return self;
}

// Where the next payload of a piece ends: the last resync marker (at least 16 zero bits then a one,
// byte-aligned by the encoder's stuffing, never a start code) within one payload, else a full payload.
tsk_size_t payload_end(const uint8_t* data, tsk_size_t size) {
    if (size <= TDAV_MP4V_RTP_PAYLOAD_SIZE) return size;
    // Searching backwards finds the marker that fills the payload best. Stopping at a quarter of
    // the payload size avoids very small packets when the only marker lies near the front.
    for (tsk_size_t i = TDAV_MP4V_RTP_PAYLOAD_SIZE; i > TDAV_MP4V_RTP_PAYLOAD_SIZE / 4; --i) {
        // Two zero bytes and then a value above 1 tell a resync marker from a start code, whose
        // third byte is 1. Cutting at i makes the marker the first bytes of the next payload,
        // where a decoder can pick up after a loss.
        if (i + 2 < size && data[i] == 0 && data[i + 1] == 0 && data[i + 2] > 1) return i;
    }
    return TDAV_MP4V_RTP_PAYLOAD_SIZE;
}

// Sends one piece between start codes as payloads of at most TDAV_MP4V_RTP_PAYLOAD_SIZE bytes; the
// last carries the marker when the piece ends the picture.
void send_piece(tmedia_codec_video_t* video, const uint8_t* data, tsk_size_t size, tsk_bool_t ends_picture) {
    // Ends because payload_end returns at least 1 for a non-empty piece; n equals size only in the
    // last round, which alone may carry the marker.
    while (size) {
        const tsk_size_t n = payload_end(data, size);
        tdav_avcodec_emit(video, data, n, n == size ? ends_picture : tsk_false);
        data += n;
        size -= n;
    }
}

const tsk_object_def_t kMp4vDef = {sizeof(tdav_codec_mp4ves_t), mp4v_ctor, mp4v_dtor, tmedia_codec_cmp};

// The initialisers are positional, so their order must follow the plugin structure. The size 176 x
// 144 agrees with the constructor's profile-level-id of 1.
const tmedia_codec_plugin_def_t kMp4vPlugin = {&kMp4vDef,
                                               tmedia_video,
                                               "MP4V-ES",
                                               "MP4V-ES Codec",
                                               "121",
                                               tsk_true,
                                               90000,
                                               {0, 0},
                                               {176, 144, 15},
                                               tdav_codec_mp4ves_set,
                                               tdav_codec_mp4ves_open,
                                               tdav_codec_mp4ves_close,
                                               tdav_codec_mp4ves_encode,
                                               tdav_codec_mp4ves_decode,
                                               tdav_codec_mp4ves_sdp_att_match,
                                               tdav_codec_mp4ves_sdp_att_get};

} // namespace

// Expects one encoded picture that begins with a known start code and drops anything else. A
// picture smaller than one payload goes out whole with the marker.
void tdav_codec_mp4ves_encap(tdav_codec_mp4ves_t* self, const uint8_t* data, tsk_size_t size) {
    if (size <= 4) {
        TSK_DEBUG_ERROR("Too short");
        return;
    }
    const uint32_t first =
        ((uint32_t)data[0] << 24) | ((uint32_t)data[1] << 16) | ((uint32_t)data[2] << 8) | data[3];
    if (first != kVisualObjectSequence && first != kUserData && first != kGroupOfVop &&
        first != kVisualObject && first != kVop) {
        TSK_DEBUG_ERROR("%x is an invalide start code", first);
        return;
    }
    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    if (size < TDAV_MP4V_RTP_PAYLOAD_SIZE) {
        tdav_avcodec_emit(video, data, size, tsk_true);
        return;
    }
    // Cut at VOS, GOV and VOP start codes; a piece still larger than a payload is split further
    // (RFC 6416 5.1), at a video packet's resync marker when one lies in reach.
    tsk_size_t start = 0;
    uint32_t rolling = first;
    // The window holds the four bytes ending at i, so a code starts at i - 3: a VOP code in bytes
    // 40 to 43 matches at i = 43 and bytes 0 to 39 go out first. The bound needs four more bytes
    // after a code, so one nearer the end stays in the last piece.
    for (tsk_size_t i = 4; i + 5 <= size; ++i) {
        rolling = (rolling << 8) | data[i];
        if (rolling == kVisualObjectSequence || rolling == kGroupOfVop || rolling == kVop) {
            const tsk_size_t cut = i - 3;
            if (cut > start) {
                send_piece(video, data + start, cut - start, tsk_false);
                start = cut;
            }
        }
    }
    // The rest is never empty, since a cut leaves at least the code and four bytes, so every
    // picture that gets here ends with a marked payload.
    send_piece(video, data + start, size - start, tsk_true);
}

const tmedia_codec_plugin_def_t* tdav_codec_mp4ves_plugin_def_t = &kMp4vPlugin;

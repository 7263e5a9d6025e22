/*
 * Encodes and decodes H.264 through libavcodec for a Baseline and a Main plug-in that share
 * everything but their constructor. Raw frames go to the encoder, whose packets are split into RTP
 * payloads by tdav_codec_h264_split_annexb, with parameter sets and a rotation SEI ahead of key
 * frames. Received payloads are checked for gaps, gathered as start-code-prefixed units in
 * decoder.accumulator and, at the RTP marker, decoded by libavcodec or external hooks, or copied
 * out. The flags in_sync and idr_requested carry the loss state, and a decode result of
 * (tsk_size_t)-1 asks for an intra frame. SDP matching settles level, size and packetization mode,
 * so it belongs before opening.
 */
#include "kit/dav/codecs/h264/tdav_codec_h264.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_params.h"
#include "kit/base/tsk_string.h"
#include "kit/dav/codecs/h264/tdav_codec_h264_p.h"
#include "kit/dav/codecs/h264/tdav_codec_h264_rtp.h"
#include "kit/media/tmedia_defaults.h"
#include "kit/rtp/trtp_rtp_header.h"

// A template: tdav_codec_h264_encode copies it and fills in the rotation at
// TDAV_H264_ROTATION_SEI_VALUE_INDEX. The identifier inside has to stay equal to kSeiUuid, or
// read_rotation_sei on the other side will not recognise the message.
const uint8_t tdav_codec_h264_rotation_sei[TDAV_H264_ROTATION_SEI_SIZE] = {
    0x00, 0x00, 0x00, 0x01, 0x06, 0x05, 0x12, 0x16, 0xF3, 0x83, 0x5F, 0xF0, 0x14,
    0x40, 0x9D, 0xB1, 0x91, 0xCA, 0xF1, 0xF4, 0xF2, 0x2B, 0x37, 0x01, 0x00, 0x80};

namespace {

// Tells the rotation message from other user-data SEI, which read_rotation_sei logs and ignores.
constexpr uint8_t kSeiUuid[16] = {0x16, 0xF3, 0x83, 0x5F, 0xF0, 0x14, 0x40, 0x9D,
                                  0xB1, 0x91, 0xCA, 0xF1, 0xF4, 0xF2, 0x2B, 0x37};

struct level_size {
    int level;
    unsigned width, height;
};
// The picture size that goes with each level, used when SDP matching settles a level and as the
// limit for imageattr sizes. Level 1b is listed as 9. Rows are found by equality, so their order
// has no meaning.
constexpr level_size kLevels[] = {
    {10, 128, 96},    {9, 128, 96},     {11, 176, 144},   {12, 320, 240},   {13, 352, 288},  {20, 352, 288},
    {21, 352, 288},   {22, 640, 480},   {30, 720, 576},   {31, 1280, 720},  {32, 1280, 720}, {40, 1920, 1080},
    {41, 1920, 1080}, {42, 1920, 1080}, {50, 2560, 1920}, {51, 3840, 2160}, {52, 3840, 2160}};

// Null for a level outside the table; the SDP code answers that with a refusal.
const level_size* find_level(int level) {
    for (const level_size& row : kLevels) {
        if (row.level == level) return &row;
    }
    return nullptr;
}

// Level 1b (level_idc 9 here) lies between 1 and 1.1.
int level_rank(int level) {
    // Gives 100 for level 1, 105 for 1b and 110 for 1.1. Compared as plain numbers, 9 would fall
    // below level 1.
    return level == 9 ? 105 : level * 10;
}

// The profile and level a peer's fmtp implies (RFC 6184 8.1): without profile-level-id, Baseline at
// level 1; level_idc 11 with constraint_set3 in Baseline or Main is level 1b. -1 when profile-level-id
// is malformed or names a profile we do not have.
int peer_profile_level(const char* fmtp, int* profile, int* level) {
    *profile = 66;
    *level = 10;
    // The defaults set above stand when the parameter is absent, and a null fmtp is treated in the
    // same way.
    const char* at = fmtp ? strstr(fmtp, "profile-level-id") : nullptr;
    if (!at) return 0;
    // The pair is cut out up to the next semicolon so that the parser sees it alone:
    // "packetization-mode=1;profile-level-id=42e01f;max-br=500" yields "profile-level-id=42e01f".
    const char* end = strchr(at, ';');
    char* pair = end ? tsk_strndup(at, (tsk_size_t)(end - at)) : tsk_strdup(at);
    tsk_param_t* param = tsk_param_parse(pair, tsk_strlen(pair));
    int ret = -1;
    uint8_t constraints = 0;
    if (param && param->value) {
        tsk_strtrim_both(&param->value);
        if (tdav_codec_h264_parse_profile(param->value, profile, &constraints, level) == 0 &&
            (*profile == 66 || *profile == 77)) {
            if (*level == 11 && (constraints & 0x80)) *level = 9; // constraint_set3: level 1b
            ret = 0;
        }
    }
    // Reached on success and failure alike, so the parsed parameter and the copied text are
    // released either way; ret is still -1 unless the value was accepted.
    TSK_OBJECT_SAFE_FREE(param);
    tsk_free((void**)&pair);
    return ret;
}

char* g_temp_dir = nullptr; // "temp_dir", process-wide

tdav_codec_h264_t* H264(tmedia_codec_t* codec) {
    return (tdav_codec_h264_t*)codec;
}
const tdav_codec_h264_t* H264(const tmedia_codec_t* codec) {
    return (const tdav_codec_h264_t*)codec;
}

// ---- encoder -----------------------------------------------------------------------------------------

// The rate the encoder aims at for a bandwidth step: each step down takes 15 % off, to a fifth at most.
// (x264 in constant-bitrate mode ignores a quality target, so the step acts on the rate.)
int64_t step_bitrate(int64_t bitrate, int quant) {
    // The loop starts at 1, so step 1 keeps the full rate. From 128000 bit/s, step 2 gives 108800
    // and step 3 gives 92480; from step 11 on the floor of 25600 holds.
    double rate = (double)bitrate;
    for (int q = 1; q < quant; ++q)
        rate *= 0.85;
    const double floor = (double)bitrate / 5;
    return (int64_t)(rate < floor ? floor : rate);
}

// Equal minimum, average and maximum rates ask for a constant bit rate, and the buffer holds one
// second of it. Used both at opening and when the bandwidth step changes on a running encoder.
void apply_bitrate(AVCodecContext* ctx, int64_t rate) {
    ctx->bit_rate = rate;
    ctx->bit_rate_tolerance = (int)rate;
    ctx->rc_min_rate = rate;
    ctx->rc_max_rate = rate;
    ctx->rc_buffer_size = (int)rate;
}

// Opens an encoder for the current video->out values and restarts the frame count. It overwrites
// the encoder pointers, so a former encoder has to be closed first. Returns 0, or a negative value
// with the allocated parts left for tdav_codec_h264_encoder_close.
int tdav_codec_h264_encoder_open(tdav_codec_h264_t* self) {
    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    // max_br counts in units of 100 bit/s here: 1280 gives 128000. tdav_codec_h264_encode repeats
    // this expression to detect a change, so the two have to stay the same.
    const int bitrate = (int)video->out.max_br * 100;
    const int fps = video->out.fps ? (int)video->out.fps : 15;
    TSK_DEBUG_INFO("bitrate(%d), framerate(%d), bw_level(%d), res(%dx%d) ", bitrate, fps,
                   (int)TMEDIA_CODEC(self)->bl, (int)video->out.width, (int)video->out.height);
    AVCodecContext* ctx = avcodec_alloc_context3(self->encoder.codec);
    if (!ctx) return -2;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{1, fps};
    ctx->framerate = AVRational{fps, 1};
    ctx->width = (int)video->out.width;
    ctx->height = (int)video->out.height;
    // These private options are meant for libx264. The zerolatency tune switches off lookahead and
    // frame buffering, so that a frame's packet comes out without waiting for later frames. The
    // results are not examined, so an option that is refused does not stop the opening.
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    av_opt_set(ctx->priv_data, "preset", "superfast", 0);
    // With scene-cut detection off, intra frames come from gop_size and from the picture types
    // that tdav_codec_h264_encode sets.
    av_opt_set_int(ctx->priv_data, "sc_threshold", 0, 0);
    av_opt_set_int(ctx->priv_data, "forced-idr", 1, 0);
    av_opt_set_int(ctx->priv_data, "chromaoffset", 0, 0);
    av_opt_set_int(ctx->priv_data, "b_strategy", 1, 0);
    // Slices that fit one RTP payload, as a size-aware encoder would cut them.
    av_opt_set_int(ctx->priv_data, "slice-max-size", TDAV_H264_RTP_PAYLOAD_MAX, 0);
    ctx->me_subpel_quality = 0;
    ctx->trellis = 0;
    ctx->me_range = 16;
    ctx->max_qdiff = 2;
    ctx->qmin = 10;
    ctx->qmax = 51;
    ctx->qcompress = 0.6f;
    ctx->mb_decision = FF_MB_DECISION_SIMPLE;
    ctx->flags2 |= AV_CODEC_FLAG2_FAST;
    // AV_CODEC_FLAG_GLOBAL_HEADER puts the parameter sets into ctx->extradata and not into the
    // packets. tdav_codec_h264_encode depends on that: it sends the extradata itself before each
    // key frame.
    ctx->flags |= AV_CODEC_FLAG_LOOP_FILTER | AV_CODEC_FLAG_LOW_DELAY | AV_CODEC_FLAG_GLOBAL_HEADER;
    ctx->max_b_frames = 0;
    ctx->profile = self->profile == 77 ? FF_PROFILE_H264_MAIN : FF_PROFILE_H264_BASELINE;
    ctx->level = self->level;
    ctx->thread_count = 0;
    // encoder.quant outlives a close, so a reopened encoder continues at the bandwidth step
    // already reached.
    apply_bitrate(ctx, step_bitrate(bitrate, self->encoder.quant));
    // Three quarters of one second at the full rate: 1280 * 300 / 4 = 96000 of 128000 bits.
    ctx->rc_initial_buffer_occupancy = (int)video->out.max_br * 300 / 4;
    // At most two seconds between regular intra frames, 30 frames at 15 fps.
    ctx->gop_size = 2 * fps;
    // 118 is the value of FF_QP2LAMBDA; tdav_codec_h264_set uses the same factor.
    ctx->global_quality = self->encoder.quant * 118;
    // Stored before the steps below that can fail, so that tdav_codec_h264_encoder_close finds the
    // context and frees it.
    self->encoder.context = ctx;

    self->encoder.picture = av_frame_alloc();
    if (!self->encoder.picture) {
        TSK_DEBUG_ERROR("Failed to create encoder picture");
        return -2;
    }
    self->encoder.packet = av_packet_alloc();
    if (!self->encoder.packet) {
        TSK_DEBUG_ERROR("Failed to allocate encoder buffer");
        return -2;
    }
    int ret = avcodec_open2(ctx, self->encoder.codec, nullptr);
    if (ret < 0) {
        TSK_DEBUG_ERROR("Failed to open [%s] codec",
                        TMEDIA_CODEC(self)->plugin ? TMEDIA_CODEC(self)->plugin->desc : "H264");
        return ret;
    }
    // Records what this encoder was opened with, for the comparison in tdav_codec_h264_encode.
    // open_fps keeps the raw value: storing the fallback 15 for a rate of 0 would look like a
    // change on every frame.
    self->encoder.open_width = video->out.width;
    self->encoder.open_height = video->out.height;
    self->encoder.open_fps = video->out.fps;
    self->encoder.open_bitrate = bitrate;
    self->encoder.frame_count = 0;
    // 0 stands for no pending change of size, rate or bandwidth.
    self->encoder.change_frame = 0;
    video->out.follow_producer = tsk_true;
    TSK_DEBUG_INFO("codec opened");
    return 0;
}

// The libav free functions set the pointers to null, so a second call finds nothing to free. quant
// and force_idr are left alone and carry over to the next opening.
int tdav_codec_h264_encoder_close(tdav_codec_h264_t* self) {
    TSK_DEBUG_INFO("codec closing");
    avcodec_free_context(&self->encoder.context);
    av_frame_free(&self->encoder.picture);
    av_packet_free(&self->encoder.packet);
    return 0;
}

// Whether NAL type `type` starts any NAL unit of an Annex-B buffer.
bool annexb_has_nal(const uint8_t* data, size_t size, uint8_t type) {
    // Looks for 00 00 01 and tests the type in the byte after it. A four-byte start code is found
    // as well, one position later. The bound i + 3 < size keeps that type byte inside the buffer.
    for (size_t i = 0; i + 3 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0x1F) == type) return true;
    }
    return false;
}

// Bytes taken by SEI units at the head of an Annex-B buffer. x264 puts its version SEI before the first
// picture; a receiver drops an access unit that starts with an SEI, so it must not lead the picture.
tsk_size_t start_code_size(const uint8_t* data, tsk_size_t size, tsk_size_t at) {
    // The length is needed because the NAL header follows the start code: 3 for 00 00 01, 4 for 00
    // 00 00 01. The result is 0 when there is no start code at this offset or the buffer ends
    // within it.
    if (at + 3 <= size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1) return 3;
    if (at + 4 <= size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 0 && data[at + 3] == 1)
        return 4;
    return 0;
}

// Steps from unit to unit as long as the type is 6 and returns the offset of the first unit to
// keep: an SEI of 30 bytes with its start code, followed by a slice, gives 30. A buffer that
// starts with another unit, or with no start code, gives 0.
tsk_size_t leading_sei_size(const uint8_t* data, tsk_size_t size) {
    tsk_size_t at = 0;
    for (tsk_size_t sc;
         (sc = start_code_size(data, size, at)) && at + sc < size && (data[at + sc] & 0x1F) == 6;) {
        // The search starts behind the NAL header, so the current unit's own start code is not
        // found again.
        tsk_size_t next = at + sc + 1;
        while (next < size && !start_code_size(data, size, next))
            ++next;
        if (next >= size) break; // nothing after it: keep it
        at = next;
    }
    return at;
}

// True for the first frame and then once a second during the first four seconds after opening:
// frames 0, 15, 30 and 45 at 15 fps, but not 60. Later intra frames come from gop_size or from a
// request.
bool is_scheduled_intra(int64_t frame_count, unsigned fps) {
    return frame_count == 0 || (fps && frame_count < 4 * (int64_t)fps && frame_count % fps == 0);
}

// ---- decoder -----------------------------------------------------------------------------------------

int decoder_open(tdav_codec_h264_t* self) {
    // Each failure returns at once and leaves what has been allocated to decoder_close. The
    // libavcodec decoder is opened even when external hooks are set, since tdav_codec_h264_decode
    // requires a context and the hook path records the picture size in it.
    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    AVCodecContext* ctx = avcodec_alloc_context3(self->decoder.codec);
    if (!ctx) return -2;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->flags2 |= AV_CODEC_FLAG2_FAST;
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    ctx->width = (int)video->in.width;
    ctx->height = (int)video->in.height;
    // The picture size comes from the peer's stream and not from in.width and in.height, so
    // libavcodec is told to refuse pictures above this limit.
    ctx->max_pixels = TDAV_H264_MAX_PIXELS;
    // With frame threads the decoder would hand each picture out some packets late.
    ctx->thread_count = 1;
    self->decoder.context = ctx;
    self->decoder.picture = av_frame_alloc();
    if (!self->decoder.picture) {
        TSK_DEBUG_ERROR("Failed to create decoder picture");
        return -2;
    }
    self->decoder.packet = av_packet_alloc();
    // Two bytes per pixel to begin with, 50688 for 176x144; append_unit enlarges it when needed.
    // The padding allocated below is not counted in accumulator_size, so it remains available
    // behind a full buffer.
    self->decoder.accumulator_size = 2 * (tsk_size_t)ctx->width * ctx->height;
    if (!self->decoder.accumulator_size) self->decoder.accumulator_size = 4096;
    self->decoder.accumulator =
        (uint8_t*)tsk_calloc(self->decoder.accumulator_size + AV_INPUT_BUFFER_PADDING_SIZE, 1);
    if (!self->decoder.accumulator || !self->decoder.packet) {
        TSK_DEBUG_ERROR("Failed to allocate decoder buffer");
        self->decoder.accumulator_size = 0;
        return -2;
    }
    self->decoder.accumulator_pos = 0;
    // 0 stands for no packet received yet and switches off the gap check for the next packet.
    self->decoder.last_seq = 0;
    self->decoder.last_timestamp = 0;
    int ret = avcodec_open2(ctx, self->decoder.codec, nullptr);
    if (ret < 0) {
        TSK_DEBUG_ERROR("Failed to open [%s] codec",
                        TMEDIA_CODEC(self)->plugin ? TMEDIA_CODEC(self)->plugin->desc : "H264");
        return ret;
    }
    // With both flags clear, a stream that begins with a P picture leads to one request for an
    // intra frame.
    self->decoder.idr_requested = tsk_false;
    self->decoder.in_sync = tsk_false;
    self->decoder.rotation = 0;
    // The SDP parameter sets have to reach this new decoder, even if an earlier one had them.
    self->decoder.sprop_given = tsk_false;
    // The hooks are an addition to the decoder opened above. Without a context they cannot be
    // called, so the opening fails; otherwise their open result, if they have an open function,
    // becomes the result here.
    if (video->in.ext_decoder) {
        auto* hooks = (tdav_codec_h264_ext_decoder_t*)video->in.ext_decoder;
        if (!hooks->context) return -1;
        if (hooks->open) return hooks->open(hooks->context, video->in.width, video->in.height);
    }
    return 0;
}

// Releases the contexts and the gathered data but keeps decoder.sprop, which belongs to the SDP
// negotiation and is used again after reopening; tdav_codec_h264_deinit frees it.
void decoder_close(tdav_codec_h264_t* self) {
    avcodec_free_context(&self->decoder.context);
    av_frame_free(&self->decoder.picture);
    av_packet_free(&self->decoder.packet);
    tsk_free((void**)&self->decoder.accumulator);
    self->decoder.accumulator_pos = 0;
    self->decoder.accumulator_size = 0;
}

// Ask for a fresh I-frame at most once per lost synchronisation.
tsk_size_t resync(tdav_codec_h264_t* self) {
    // After an IDR picture decoded by libavcodec both flags are set: the first call clears in_sync
    // and answers -1, and later calls answer 0 until synchronisation returns. Before any picture
    // was decoded, idr_requested alone limits the requests to one.
    if (self->decoder.in_sync) {
        self->decoder.in_sync = tsk_false;
        return (tsk_size_t)-1;
    }
    if (self->decoder.idr_requested) return 0;
    self->decoder.idr_requested = tsk_true;
    return (tsk_size_t)-1;
}

// The type that tells what an access unit is: that of its first NAL unit other than SEI or access unit
// delimiter (which may lead a picture), or that of the first one when the unit holds nothing else. The
// accumulator starts with a start code and every unit of it follows one (NAL content never holds one).
uint8_t first_nal_type(const uint8_t* au, tsk_size_t size) {
    // The NAL header sits behind the 4-byte start code, so anything up to 4 bytes holds no unit,
    // and 0 is returned.
    if (size <= 4) return 0;
    const uint8_t first = au[4] & 0x1F;
    if (first != 6 && first != 9) return first;
    // Units of types 9, 6 and 5 in that order give 5; a lone SEI gives 6. The slice type has to
    // win, as the caller discards a unit reported as 6.
    for (tsk_size_t i = 5; i + 3 < size; ++i) {
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
            const uint8_t t = au[i + 3] & 0x1F;
            if (t != 6 && t != 9) return t;
            // Together with the loop's ++i this moves to the NAL header just examined.
            i += 2;
        }
    }
    return first;
}

// Works on the raw RTP payload, so it sees an SEI sent as a packet of its own but not one inside
// an aggregation packet. It is called before the sequence check, so a repeated or late packet sets
// the rotation too. Payload type 5 is unregistered user data.
void read_rotation_sei(tdav_codec_h264_t* self, const uint8_t* p, tsk_size_t size) {
    if (size < 2 || (p[0] & 0x1F) != 6 || p[1] != 5) return;
    tsk_size_t i = 2;
    // The SEI payload size is written as a run of 0xFF bytes and one final byte; FF 0A, for
    // example, means 265. The value itself is not used: the loop only finds where the identifier
    // starts.
    while (i < size && p[i] == 0xFF)
        ++i;
    ++i; // the last size byte
    if (i + 16 > size) return;
    if (memcmp(p + i, kSeiUuid, 16) != 0) {
        const uint8_t* u = p + i;
        TSK_DEBUG_INFO(
            "Unknown user data uuid %02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x%02x%02x",
            u[0], u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14],
            u[15]);
        return;
    }
    i += 16;
    // Behind the identifier come a byte equal to 1 and the rotation in quarter turns. in.rotation
    // receives that count from 0 to 3, whereas out.rotation on the sending side is in degrees.
    if (i + 1 < size && p[i] == 1) {
        const int r = p[i + 1] & 3;
        if (r != self->decoder.rotation) TSK_DEBUG_INFO("Rotation changed to %d", r);
        self->decoder.rotation = r;
        TMEDIA_CODEC_VIDEO(self)->in.rotation = r;
    }
}

// Makes the caller's output buffer at least size bytes long; it does not shrink. Both pointers are
// updated because realloc may move the block. On failure the old block stays with the caller, and
// the capacity of 0 makes the next call try again.
bool grow_output(void** out_data, tsk_size_t* out_max_size, tsk_size_t size) {
    if (*out_max_size >= size && *out_data) return true;
    void* bigger = tsk_realloc(*out_data, size);
    if (!bigger) {
        *out_max_size = 0;
        return false;
    }
    *out_data = bigger;
    *out_max_size = size;
    return true;
}

// A quarter or three-quarter turn swaps the sides, so 640x480 is reported as 480x640. This has to
// agree with the layout that tdav_codec_h264_copy_rotated writes.
void set_incoming_size(tdav_codec_h264_t* self, unsigned w, unsigned h) {
    const bool turned = self->decoder.rotation == 1 || self->decoder.rotation == 3;
    TMEDIA_CODEC_VIDEO(self)->in.width = turned ? h : w;
    TMEDIA_CODEC_VIDEO(self)->in.height = turned ? w : h;
}

// Hands the whole access unit to the hooks, then asks for a picture and has it copied into the
// output buffer. The functions in the table are optional, and each is tested before it is called.
tsk_size_t decode_with_hooks(tdav_codec_h264_t* self, tdav_codec_h264_ext_decoder_t* hooks, void** out_data,
                             tsk_size_t* out_max_size) {
    if (hooks->push) hooks->push(hooks->context, self->decoder.accumulator, self->decoder.accumulator_pos);
    // Having no picture yet does not count as a loss: in_sync is set so that the P pictures that
    // follow are still passed on.
    if (!hooks->ready || !hooks->ready(hooks->context)) {
        self->decoder.in_sync = tsk_true;
        return 0;
    }
    unsigned w = 0, h = 0;
    if (hooks->get_size) hooks->get_size(hooks->context, &w, &h);
    self->decoder.context->width = (int)w;
    self->decoder.context->height = (int)h;
    const tsk_size_t size = ((tsk_size_t)w * h * 3) >> 1;
    if (!grow_output(out_data, out_max_size, size)) return 0;
    set_incoming_size(self, w, h);
    self->decoder.in_sync = tsk_true;
    if (!hooks->copy) return (tsk_size_t)-1;
    return (tsk_size_t)hooks->copy(hooks->context, *out_data, size);
}

tsk_size_t decode_with_libavcodec(tdav_codec_h264_t* self, uint8_t t, void** out_data,
                                  tsk_size_t* out_max_size, const tsk_object_t* proto_hdr) {
    AVPacket* pkt = self->decoder.packet;
    // libavcodec may read up to AV_INPUT_BUFFER_PADDING_SIZE bytes past the data. Zeros there keep
    // it from parsing the remains of an earlier, longer access unit.
    memset(self->decoder.accumulator + self->decoder.accumulator_pos, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    // The packet merely points at the accumulator and owns nothing; as it is not
    // reference-counted, libavcodec makes its own copy where it needs one.
    pkt->data = self->decoder.accumulator;
    pkt->size = (int)self->decoder.accumulator_pos;
    int ret = avcodec_send_packet(self->decoder.context, pkt);
    if (ret < 0 && ret != AVERROR(EAGAIN)) {
        // Parameter sets or SEI without a picture are no lost frame, so an error on them is not
        // reported.
        if (t == 6 || t == 7 || t == 8) return 0;
        uint32_t header = 0;
        // For the log only: copies up to four bytes behind the start code, 4 from a unit of 8
        // bytes or more, 2 from one of 6 and none from one of 4 or fewer.
        memcpy(&header, self->decoder.accumulator + 4,
               self->decoder.accumulator_pos >= 8
                   ? 4
                   : (self->decoder.accumulator_pos > 4 ? self->decoder.accumulator_pos - 4 : 0));
        TSK_DEBUG_ERROR("=============Failed to decode the buffer, size = %u, header = %x",
                        (unsigned)self->decoder.accumulator_pos, header);
        tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
        // A decoding error goes to the application through this callback, along with the RTP
        // header of the packet that completed the frame; the return value stays 0.
        if (video->in.callback) {
            video->in.result.type = tmedia_video_decode_result_type_error;
            video->in.result.proto_hdr = proto_hdr;
            video->in.callback(&video->in.result);
        }
        return 0;
    }
    // An IDR picture the decoder took is a reference from now on, even when a stream with B-frames
    // makes the decoder hand it out only some pictures later.
    if (annexb_has_nal(self->decoder.accumulator, self->decoder.accumulator_pos, 5)) {
        // With an IDR picture in hand nothing needs to be asked for. The flag is cleared in
        // tdav_codec_h264_decode when a later gap breaks synchronisation, which allows one new
        // request.
        self->decoder.idr_requested = tsk_true;
        self->decoder.in_sync = tsk_true;
    }
    AVFrame* pic = self->decoder.picture;
    if (avcodec_receive_frame(self->decoder.context, pic) < 0) return 0;
    tsk_size_t result = 0;
    if (pic->format == AV_PIX_FMT_YUV420P || pic->format == AV_PIX_FMT_YUVJ420P) {
        // Also covers a picture that libavcodec marks as a key frame although the access unit just
        // sent held no IDR slice.
        if (pic->key_frame) {
            self->decoder.idr_requested = tsk_true;
            self->decoder.in_sync = tsk_true;
        }
        const int w = pic->width, h = pic->height;
        const tsk_size_t size = ((tsk_size_t)w * h * 3) >> 1;
        if (grow_output(out_data, out_max_size, size + 16)) {
            // The reported size and the copy below use the same decoder.rotation, so the
            // dimensions describe the turned picture that lands in the output buffer.
            set_incoming_size(self, (unsigned)w, (unsigned)h);
            tdav_codec_h264_copy_rotated(self->decoder.rotation, pic->data, pic->linesize, w, h,
                                         (uint8_t*)*out_data);
            result = size;
        }
    } else {
        TSK_DEBUG_ERROR("Unexpected decoded pixel format %d", pic->format);
    }
    // Gives the picture's buffers back to the decoder, also when its pixel format was not
    // accepted.
    av_frame_unref(pic);
    return result;
}

// ---- plugin operations -------------------------------------------------------------------------------

int tdav_codec_h264_set(tmedia_codec_t* codec, const tmedia_param_t* param) {
    tdav_codec_h264_t* self = H264(codec);
    if (!codec->opened) {
        TSK_DEBUG_ERROR("Codec not opened");
        return -1;
    }
    if (param->value_type == tmedia_pvt_int32 && tsk_striequals(param->key, "action")) {
        const int32_t action = TMEDIA_PARAM_VALUE_INT32(param);
        if (action == 0) {
            // Taken up by the next tdav_codec_h264_encode call, which clears it.
            self->encoder.force_idr = tsk_true;
        } else if (action == 1 || action == 2) {
            // The step stays within 1 and 31, and the rate is worked out afresh from open_bitrate
            // each time. Steps therefore do not compound: from step 1, one up and one down give
            // the first rate again.
            int quant = self->encoder.quant + (action == 1 ? 1 : -1);
            self->encoder.quant = quant < 1 ? 1 : (quant > 31 ? 31 : quant);
            if (self->encoder.context) {
                self->encoder.context->global_quality = self->encoder.quant * 118;
                // libavcodec hands a changed rate to x264 at the next frame, without reopening.
                apply_bitrate(self->encoder.context,
                              step_bitrate(self->encoder.open_bitrate, self->encoder.quant));
            }
        }
        return -1;
    }
    // Accepted with nothing to do here: tdav_codec_h264_encode reads out.rotation itself at each
    // key frame.
    if (param->value_type == tmedia_pvt_int32 && tsk_striequals(param->key, "rotation")) return 0;
    if (param->value_type == tmedia_pvt_pchar && tsk_striequals(param->key, "temp_dir") && param->value) {
        tsk_strupdate(&g_temp_dir, (const char*)param->value);
        return 1;
    }
    return -1;
}

// The decoder is not tried when the encoder failed. Nothing is undone on failure; the destructor
// releases what is left.
int tdav_codec_h264_open(tmedia_codec_t* codec) {
    tdav_codec_h264_t* self = H264(codec);
    int ret = tdav_codec_h264_encoder_open(self);
    if (ret) return ret;
    return decoder_open(self);
}

int tdav_codec_h264_close(tmedia_codec_t* codec) {
    tdav_codec_h264_t* self = H264(codec);
    tdav_codec_h264_encoder_close(self);
    decoder_close(self);
    return 0;
}

// Takes one I420 frame and returns 0 in every case; the encoded data leave through
// tdav_codec_h264_split_annexb. out_data and out_max_size are required but not written.
tsk_size_t tdav_codec_h264_encode(tmedia_codec_t* codec, const void* in_data, tsk_size_t in_size,
                                  void** out_data, tsk_size_t* out_max_size) {
    tdav_codec_h264_t* self = H264(codec);
    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    if (!self || !in_data || !in_size || !out_data || !out_max_size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    if (!codec->opened || !self->encoder.context) {
        TSK_DEBUG_ERROR("Codec not opened");
        return 0;
    }
    const unsigned fps = video->out.fps ? video->out.fps : 15;
    const int bitrate = (int)video->out.max_br * 100;
    // The application may change size, rate or bandwidth while the codec runs. A new encoder
    // starts with an intra frame, so the change is put off until one is due anyway or the wait has
    // become too long.
    if (video->out.width != self->encoder.open_width || video->out.height != self->encoder.open_height ||
        video->out.fps != self->encoder.open_fps || bitrate != self->encoder.open_bitrate) {
        // Fixed when a change is first seen, so the wait is counted from the last key frame. At 15
        // fps with that key frame at 100 and a change at 110, the encoder is reopened at frame 130
        // at the latest.
        if (self->encoder.change_frame == 0) self->encoder.change_frame = self->encoder.last_idr_frame;
        const bool size_changed =
            video->out.width != self->encoder.open_width || video->out.height != self->encoder.open_height;
        const int64_t n = self->encoder.frame_count;
        // Input that already has the new size forces the change at once, as the old encoder
        // expects other dimensions. A forced or scheduled intra frame is the other occasion that
        // costs no extra key frame.
        if ((size_changed && in_size == ((tsk_size_t)video->out.width * video->out.height * 3) / 2) ||
            self->encoder.force_idr || is_scheduled_intra(n, fps) ||
            n - self->encoder.change_frame >= 2 * (int64_t)fps) {
            tdav_codec_h264_encoder_close(self);
            int ret = tdav_codec_h264_encoder_open(self);
            if (ret < 0) return 0;
        }
    }
    // Fetched after the possible reopening, which frees the former context.
    AVCodecContext* ctx = self->encoder.context;
    if (!ctx) {
        TSK_DEBUG_ERROR("Codec not opened");
        return 0;
    }
    AVFrame* pic = self->encoder.picture;
    const int needed = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, ctx->width, ctx->height, 1);
    // Input longer than one picture is accepted and the excess ignored; shorter input would be
    // read past its end. 640x480 needs 460800 bytes.
    if ((tsk_size_t)needed > in_size) {
        TSK_DEBUG_ERROR("Invalid size");
        return 0;
    }
    pic->format = AV_PIX_FMT_YUV420P;
    pic->width = ctx->width;
    pic->height = ctx->height;
    // Points the three planes into in_data without copying, with alignment 1 for rows that follow
    // one another without padding. in_data must therefore stay valid until avcodec_send_frame has
    // returned.
    av_image_fill_arrays(pic->data, pic->linesize, (const uint8_t*)in_data, AV_PIX_FMT_YUV420P, ctx->width,
                         ctx->height, 1);
    pic->pict_type = (self->encoder.force_idr || is_scheduled_intra(self->encoder.frame_count, fps))
                         ? AV_PICTURE_TYPE_I
                         : AV_PICTURE_TYPE_NONE;
    self->encoder.force_idr = tsk_false;
    // x264 wants increasing presentation times; frames are numbered from the encoder's opening.
    pic->pts = self->encoder.frame_count;
    pic->quality = ctx->global_quality;
    int ret = avcodec_send_frame(ctx, pic);
    if (ret < 0) {
        TSK_DEBUG_ERROR("Failed to encode the frame (%d)", ret);
        return 0;
    }
    AVPacket* pkt = self->encoder.packet;
    // Takes packets until the encoder has no more; a frame may yield none.
    while (avcodec_receive_packet(ctx, pkt) == 0) {
        if (pkt->size >= 1) {
            // The first NAL of an IDR access unit may be x264's own SEI: look for the IDR slice itself.
            if ((pkt->flags & AV_PKT_FLAG_KEY) || annexb_has_nal(pkt->data, (size_t)pkt->size, 5)) {
                // Set before frame_count is raised, so it is the number of the key frame itself.
                // The wait for a pending change is measured from it.
                self->encoder.last_idr_frame = self->encoder.frame_count;
                uint8_t sei[TDAV_H264_ROTATION_SEI_SIZE];
                memcpy(sei, tdav_codec_h264_rotation_sei, sizeof(sei));
                // Degrees become quarter turns: 90 gives 1, 270 gives 3, and the mask turns 360
                // into 0.
                sei[TDAV_H264_ROTATION_SEI_VALUE_INDEX] = (uint8_t)((video->out.rotation / 90) & 3);
                // Parameter sets and SEI belong to the key frame's access unit: no marker, so that they
                // share its RTP timestamp.
                if (ctx->extradata && ctx->extradata_size > 0) {
                    tdav_codec_h264_split_annexb(self, ctx->extradata, (tsk_size_t)ctx->extradata_size,
                                                 tsk_false);
                }
                tdav_codec_h264_split_annexb(self, sei, sizeof(sei), tsk_false);
            }
            // Counts packets received and not calls made. The next frame's presentation time and
            // the intra schedule both follow from it.
            self->encoder.frame_count += 1;
            const tsk_size_t skip = leading_sei_size(pkt->data, (tsk_size_t)pkt->size);
            // The marker argument is left at its default for the picture, whereas the parameter
            // sets and the SEI before it pass tsk_false.
            tdav_codec_h264_split_annexb(self, pkt->data + skip, (tsk_size_t)pkt->size - skip);
        }
        av_packet_unref(pkt);
    }
    return 0;
}

// What became of a unit: appended lets the caller go on, resync makes it call resync(), which may
// ask for an intra frame, and dropped gives the packet up with a result of 0.
enum class append_result { appended, resync, dropped };

// Grows by 4096 bytes, or by the unit's own size if that is larger, and to no less than needed:
// from 50688 with 52000 needed it goes to 54784. A failure discards the access unit gathered so
// far and sets the size to 0, so the next unit tries the allocation again.
bool grow_accumulator(tdav_codec_h264_t* self, tsk_size_t needed, tsk_size_t content_size) {
    if (needed <= self->decoder.accumulator_size) return true;
    TSK_DEBUG_WARN("Buffer overflow");
    tsk_size_t grow_by = 4096;
    if (content_size > 4096) {
        TSK_DEBUG_WARN("Buffer very big");
        grow_by = content_size;
    }
    tsk_size_t new_size = self->decoder.accumulator_size + grow_by;
    if (new_size < needed) new_size = needed;
    void* bigger = tsk_realloc(self->decoder.accumulator, new_size + AV_INPUT_BUFFER_PADDING_SIZE);
    if (!bigger) {
        TSK_DEBUG_ERROR("Cannot allocate decoder buffer");
        self->decoder.accumulator_pos = 0;
        self->decoder.accumulator_size = 0;
        return false;
    }
    self->decoder.accumulator = (uint8_t*)bigger;
    self->decoder.accumulator_size = new_size;
    return true;
}

// Appends one NAL unit (or the continuation of a fragmented one) to the access unit being gathered.
// The peer's SDP parameter sets lead the first access unit after the decoder opened.
append_result append_unit(tdav_codec_h264_t* self, const uint8_t* content, tsk_size_t content_size,
                          tsk_bool_t append_start_code) {
    // The SDP parameter sets may only go where an access unit begins with a complete start, and
    // they are repeated until tdav_codec_h264_decode has seen an access unit led by a parameter
    // set.
    const bool lead_sprop = self->decoder.accumulator_pos == 0 && append_start_code && self->decoder.sprop &&
                            !self->decoder.sprop_given;
    const tsk_size_t sprop_size = lead_sprop ? self->decoder.sprop_size : 0;
    // The four bytes of a start code are counted even when none is written, so the sum is an upper
    // bound.
    const tsk_size_t needed = self->decoder.accumulator_pos + sprop_size + content_size + 4;
    if (needed > TDAV_H264_ACCUMULATOR_MAX) {
        // A frame that never ends: give it up rather than grow without bound.
        TSK_DEBUG_WARN("Access unit of more than %u bytes dropped", TDAV_H264_ACCUMULATOR_MAX);
        self->decoder.accumulator_pos = 0;
        return append_result::resync;
    }
    if (!grow_accumulator(self, needed, content_size)) return append_result::dropped;
    // A continuation with nothing gathered means that the fragment carrying the NAL header was
    // lost, so what follows cannot be decoded.
    if (self->decoder.accumulator_pos == 0 && !append_start_code) {
        TSK_DEBUG_WARN("Buffer not start with start code, lost packet?");
        return append_result::resync;
    }
    if (lead_sprop) {
        memcpy(self->decoder.accumulator, self->decoder.sprop, sprop_size);
        self->decoder.accumulator_pos = sprop_size;
    }
    // A later fragment continues the unit already in the buffer; a start code there would split it
    // in two.
    if (append_start_code) {
        static const uint8_t kStartCode[4] = {0, 0, 0, 1};
        memcpy(self->decoder.accumulator + self->decoder.accumulator_pos, kStartCode, 4);
        self->decoder.accumulator_pos += 4;
    }
    memcpy(self->decoder.accumulator + self->decoder.accumulator_pos, content, content_size);
    self->decoder.accumulator_pos += content_size;
    return append_result::appended;
}

// Gathers the units of one aggregation packet; the first failure stops the rest.
struct UnitAppender {
    // The state that tdav_codec_h264_get_stap_a_pay passes back through its untyped context
    // pointer on each call of on_unit.
    tdav_codec_h264_t* self;
    append_result result;
    static void on_unit(void* context, const uint8_t* nal, tsk_size_t size) {
        auto* a = (UnitAppender*)context;
        if (a->result != append_result::appended) return;
        // The top bit of a NAL header must be 0. When it is set the unit counts as damaged, and
        // the access unit gathered so far goes with it.
        if (nal[0] & 0x80) {
            TSK_DEBUG_WARN("F=1");
            a->self->decoder.accumulator_pos = 0;
            a->result = append_result::dropped;
            return;
        }
        // Units in an aggregation packet are complete, so each gets its own start code.
        a->result = append_unit(a->self, nal, size, tsk_true);
    }
};

// Takes one RTP payload, checks its sequence number, appends its units to the access unit and
// decodes that when the marker is set. Returns the number of bytes put into *out_data, 0 when
// there is nothing to show, or (tsk_size_t)-1 to ask the sender for an intra frame.
tsk_size_t tdav_codec_h264_decode(tmedia_codec_t* codec, const void* in_data, tsk_size_t in_size,
                                  void** out_data, tsk_size_t* out_max_size, const tsk_object_t* proto_hdr) {
    tdav_codec_h264_t* self = H264(codec);
    const trtp_rtp_header_t* rtp = (const trtp_rtp_header_t*)proto_hdr;
    if (!self || !self->decoder.context || !in_data || !in_size || !out_data || !out_max_size || !rtp) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    const uint8_t* payload = (const uint8_t*)in_data;
    read_rotation_sei(self, payload, in_size);

    // The cast makes the expected number wrap, so packet 0 after packet 65535 is in order.
    if (self->decoder.last_seq != 0 && rtp->seq_num != (uint16_t)(self->decoder.last_seq + 1)) {
        if (rtp->seq_num == self->decoder.last_seq) {
            TSK_DEBUG_INFO("Packet duplicated, seq_num=%d", rtp->seq_num);
            return 0;
        }
        // The signed difference survives a wrap of the 32-bit timestamp: a last value of 0x10 and
        // an incoming 0xFFFFFFF0 differ by 32, so the packet belongs to an older frame and is
        // ignored.
        if ((int32_t)(self->decoder.last_timestamp - rtp->timestamp) > 0) {
            TSK_DEBUG_INFO("Old frame, seq_num=%d, old seq_num=%d", rtp->seq_num, self->decoder.last_seq);
            return 0;
        }
        TSK_DEBUG_INFO("Packet lost, seq_num=%d, old seq_num=%d", rtp->seq_num, self->decoder.last_seq);
        // Types 5, 7 and 8 mean that the frame being gathered is a key frame or its parameter
        // sets. With a packet missing it is useless, so a new intra frame is asked for at once.
        const uint8_t held = first_nal_type(self->decoder.accumulator, self->decoder.accumulator_pos);
        if (self->decoder.accumulator_pos && (held == 5 || held == 7 || held == 8)) {
            self->decoder.accumulator_pos = 0;
            TSK_DEBUG_INFO("throw packet: %d", held);
            return (tsk_size_t)-1;
        }
        // The gap lies within the current frame. last_seq is not advanced here, so the remaining
        // packets of this frame come back to this branch and are discarded until the timestamp
        // changes.
        if (rtp->timestamp == self->decoder.last_timestamp) {
            if (rtp->marker) self->decoder.accumulator_pos = 0;
            return resync(self);
        }
        // The gap came before a new frame: the unfinished one is dropped, and this packet is
        // processed as the possible start of the next.
        self->decoder.accumulator_pos = 0;
        TSK_DEBUG_INFO("New frame");
        // Synchronisation is lost: the next picture that cannot be decoded asks for an intra frame once.
        if (self->decoder.in_sync) self->decoder.idr_requested = tsk_false;
        // From here P pictures are held back at the marker, since their reference may be missing,
        // until a key frame restores synchronisation.
        self->decoder.in_sync = tsk_false;
    }
    // Reached by packets in order and by those that open a new frame after a gap; the early
    // returns above leave the old values in place.
    self->decoder.last_seq = rtp->seq_num;
    self->decoder.last_timestamp = rtp->timestamp;

    if (payload[0] & 0x80) {
        TSK_DEBUG_WARN("F=1");
        self->decoder.accumulator_pos = 0;
        return 0;
    }
    if ((payload[0] & 0x1F) == 24) {
        // STAP-A (packetization mode 1): every unit after its own start code.
        UnitAppender appender{self, append_result::appended};
        if (tdav_codec_h264_get_stap_a_pay(in_data, in_size, UnitAppender::on_unit, &appender) < 0) {
            TSK_DEBUG_ERROR("Depayloader failed to get H.264 content");
            return 0;
        }
        if (appender.result == append_result::resync) return resync(self);
        if (appender.result == append_result::dropped) return 0;
    } else {
        const void* content = nullptr;
        tsk_size_t content_size = 0;
        tsk_bool_t append_start_code = tsk_false;
        if (tdav_codec_h264_get_pay(in_data, in_size, &content, &content_size, &append_start_code) != 0 ||
            !content || !content_size) {
            TSK_DEBUG_ERROR("Depayloader failed to get H.264 content");
            return 0;
        }
        const append_result r = append_unit(self, (const uint8_t*)content, content_size, append_start_code);
        if (r == append_result::resync) return resync(self);
        if (r == append_result::dropped) return 0;
    }
    // The marker is set on the last packet of a frame; until then the units wait in the
    // accumulator.
    if (!rtp->marker) return 0;

    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    // The order of the tests below matters: synchronisation and backlog are settled before the
    // choice between copying out, external hooks and libavcodec, so they apply to all three.
    const uint8_t t = first_nal_type(self->decoder.accumulator, self->decoder.accumulator_pos);
    tsk_size_t result = 0;
    if (t == 6) {
        TSK_DEBUG_INFO("SEI header");
    } else if (t == 1 && !self->decoder.in_sync) {
        // idr_requested limits this to one request; the P pictures that follow are discarded with
        // a result of 0.
        if (!self->decoder.idr_requested) {
            TSK_DEBUG_INFO("First frame is a P frame without leading I frame");
            self->decoder.idr_requested = tsk_true;
            result = (tsk_size_t)-1;
        }
    } else if (t == 1 && video->in.queued_frames > video->in.fps) {
        // More frames are waiting than one second holds. This P picture is skipped, and with
        // in_sync cleared the next ones are too, until a key frame lets decoding catch up.
        TSK_DEBUG_WARN("Too many frames left in jitter buffer, CPU low?");
        self->decoder.in_sync = tsk_false;
    } else if (video->in.no_convert) {
        // The caller wants the encoded stream: it gets the access unit with its start codes, and
        // synchronisation is taken as given because no decoder runs here.
        TSK_DEBUG_INFO("h264 no convert");
        self->decoder.in_sync = tsk_true;
        if (grow_output(out_data, out_max_size, self->decoder.accumulator_pos)) {
            memcpy(*out_data, self->decoder.accumulator, self->decoder.accumulator_pos);
            result = self->decoder.accumulator_pos;
        }
    } else if (video->in.ext_decoder) {
        result = decode_with_hooks(self, (tdav_codec_h264_ext_decoder_t*)video->in.ext_decoder, out_data,
                                   out_max_size);
    } else {
        result = decode_with_libavcodec(self, t, out_data, out_max_size, proto_hdr);
    }
    // Parameter sets reached the decoder (the peer's own or the SDP's put before them).
    if (t == 7) self->decoder.sprop_given = tsk_true;
    // Cleared whichever branch ran, so the next packet begins a new access unit.
    self->decoder.accumulator_pos = 0;
    return result;
}

// Decides whether a peer's attribute fits and adopts what it says, writing to the codec despite
// the const parameter. fmtp settles level, size, parameter sets and packetization mode, and
// imageattr settles the sizes; other attributes match as they are.
tsk_bool_t tdav_codec_h264_sdp_att_match(const tmedia_codec_t* codec, const char* att_name,
                                         const char* att_value) {
    tdav_codec_h264_t* self = (tdav_codec_h264_t*)codec;
    if (!self || !att_name) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return tsk_false;
    }
    TSK_DEBUG_INFO("Trying to match [%s:%s] with %d", att_name, att_value ? att_value : "", self->profile);
    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    if (tsk_striequals(att_name, "fmtp")) {
        // A peer that gives no profile-level-id counts as Baseline at level 1, so the Main plug-in
        // turns it down at the comparison below.
        int profile = 0, level = 0;
        if (peer_profile_level(att_value, &profile, &level) != 0) {
            TSK_DEBUG_ERROR("Not valid profile-level: %s", att_value ? att_value : "");
            return tsk_false;
        }
        if (profile != self->profile) return tsk_false;
        // Never answer above the level the peer implied: the smaller of ours and the peer's.
        if (level != self->level) {
            // With our level 31, a peer at 13 brings the codec down to 13 and 352x288; a peer at
            // 40 leaves it at 31. Either way the picture size is set from the table row of the
            // resulting level.
            const int lowered = level_rank(level) < level_rank(self->level) ? level : self->level;
            const level_size* row = find_level(lowered);
            if (!row) return tsk_false;
            self->level = lowered;
            video->in.width = video->out.width = row->width;
            video->in.height = video->out.height = row->height;
        }
        tsk_params_L_t* params = tsk_params_fromstring(att_value, ";", tsk_true);
        if (!params) return tsk_true;
        tsk_bool_t ok = tsk_true;
        if (tsk_params_have_param(params, "max-mbps")) {
            // The peer's value can lower our limit but not raise it; zero and negative numbers are
            // ignored.
            const int max_mbps = tsk_params_get_param_value_as_int(params, "max-mbps");
            if (max_mbps > 0 && (unsigned)max_mbps < video->out.max_mbps)
                video->out.max_mbps = (unsigned)max_mbps;
        }
        if (const char* sprop = tsk_params_get_param_value(params, "sprop-parameter-sets")) {
            tsk_size_t size = 0;
            // The old sets are freed only after the new ones were parsed, so an unreadable value
            // leaves them in place. The codec owns the new block, and clearing sprop_given puts it
            // in front of the next access unit.
            if (uint8_t* sets = tdav_codec_h264_parse_sprop(sprop, &size)) {
                tsk_free((void**)&self->decoder.sprop);
                self->decoder.sprop = sets;
                self->decoder.sprop_size = size;
                self->decoder.sprop_given = tsk_false;
            }
        }
        // Modes 0 (single NAL units) and 1 (non-interleaved) are supported; interleaved mode 2 is
        // refused.
        if (tsk_params_have_param(params, "packetization-mode")) {
            const int mode = tsk_params_get_param_value_as_int(params, "packetization-mode");
            if (mode > 1 || mode < 0) {
                TSK_DEBUG_INFO("packetization-mode not matching");
                ok = tsk_false;
            } else {
                self->pack_mode = mode;
            }
        }
        TSK_OBJECT_SAFE_FREE(params);
        return ok;
    }
    if (tsk_striequals(att_name, "imageattr")) {
        unsigned in_w = video->in.width, in_h = video->in.height, out_w = video->out.width,
                 out_h = video->out.height;
        if (tmedia_parse_video_imageattr(att_value, video->pref_size, &in_w, &in_h, &out_w, &out_h) != 0)
            return tsk_false;
        const level_size* row = find_level(self->level);
        if (!row) return tsk_false;
        // The sizes are compared by area and not side by side: level 31 allows 1280x720, 1382400
        // bytes as I420, and so 720x1280 as well. The codec's sizes change only when both
        // directions fit.
        const unsigned level_size_px = (row->width * row->height * 3) / 2;
        if (level_size_px >= (in_w * in_h * 3) / 2 && level_size_px >= (out_w * out_h * 3) / 2) {
            video->in.width = in_w;
            video->in.height = in_h;
            video->out.width = out_w;
            video->out.height = out_h;
            return tsk_true;
        }
        return tsk_false;
    }
    return tsk_true;
}

// Writes the codec's current state, so after a match it gives the settled level and mode. Null
// means that the attribute is not handled.
char* tdav_codec_h264_sdp_att_get(const tmedia_codec_t* codec, const char* att_name) {
    const tdav_codec_h264_t* self = H264(codec);
    if (!self || !att_name) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    const tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    char* out = nullptr;
    if (tsk_striequals(att_name, "fmtp")) {
        // Level 1b is written as level_idc 11 with constraint_set3.
        const unsigned id = self->level == 9 ? ((unsigned)self->profile << 16) | 0x100Bu
                                             : ((unsigned)self->profile << 16) | (unsigned)self->level;
        // Mode 0 is the default of RFC 6184 and can be left out. Baseline at level 31 gives the id
        // 42001f, from 66 = 0x42 and 31 = 0x1f.
        if (self->pack_mode) {
            tsk_sprintf(&out, "profile-level-id=%x; packetization-mode=%d", id, self->pack_mode);
        } else {
            tsk_sprintf(&out, "profile-level-id=%x", id);
        }
        return out;
    }
    if (tsk_striequals(att_name, "imageattr")) {
        return tmedia_get_video_imageattr(video->pref_size, video->in.width, video->in.height,
                                          video->out.width, video->out.height);
    }
    return nullptr;
}

// Sets the values that hold until SDP matching changes them and looks up the two codecs. A size
// already present is kept; otherwise the preferred default is used. A nonzero result makes the
// constructors return null.
int tdav_codec_h264_init(tdav_codec_h264_t* self, int profile) {
    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    if (!video->in.width || !video->out.width) {
        unsigned w = 0, h = 0;
        if (tmedia_video_get_size(tmedia_defaults_get_pref_video_size(), &w, &h) == 0) {
            video->in.width = video->out.width = w;
            video->in.height = video->out.height = h;
        }
    }
    self->profile = profile;
    self->level = 31;
    self->pack_mode = 0;
    video->in.max_mbps = video->out.max_mbps = 11880000;
    video->in.max_br = video->out.max_br = 1280;
    video->in.fps = video->out.fps = 15;
    self->encoder.quant = 1;
    // libx264 is asked for by name because tdav_codec_h264_encoder_open sets its private options;
    // another H.264 encoder serves as fallback.
    self->encoder.codec = avcodec_find_encoder_by_name("libx264");
    if (!self->encoder.codec) self->encoder.codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!self->encoder.codec) {
        TSK_DEBUG_ERROR("Failed to find H.264 encoder");
        return -2;
    }
    self->decoder.codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!self->decoder.codec) {
        TSK_DEBUG_ERROR("Failed to find H.264 decoder");
        return -3;
    }
    return 0;
}

// 66 and 77 are the profile_idc values of Baseline and Main, the two that peer_profile_level
// accepts.
void* ctor_base(void* self, va_list*) {
    return tdav_codec_h264_init((tdav_codec_h264_t*)self, 66) == 0 ? self : nullptr;
}
void* ctor_main(void* self, va_list*) {
    return tdav_codec_h264_init((tdav_codec_h264_t*)self, 77) == 0 ? self : nullptr;
}

// Forgets the library codecs and what the peer's SDP gave.
void tdav_codec_h264_deinit(tdav_codec_h264_t* self) {
    tsk_free((void**)&self->decoder.sprop);
    self->decoder.sprop_size = 0;
    self->encoder.codec = nullptr;
    self->decoder.codec = nullptr;
}

void* dtor(void* obj) {
    tdav_codec_h264_t* self = (tdav_codec_h264_t*)obj;
    tmedia_codec_deinit(TMEDIA_CODEC(self));
    // Contexts left by a failed opening (the base only closes an opened codec).
    if (self->encoder.context || self->encoder.picture || self->encoder.packet)
        tdav_codec_h264_encoder_close(self);
    // Runs a second time when the base has closed the codec already; by then the pointers are null
    // and there is nothing left to free.
    decoder_close(self);
    tsk_free((void**)&self->rtp_buffer);
    self->rtp_buffer_size = 0;
    tdav_codec_h264_deinit(self);
    return self;
}

const tsk_object_def_t kBaseObjectDef = {sizeof(tdav_codec_h264_t), ctor_base, dtor, tmedia_codec_cmp};
const tsk_object_def_t kMainObjectDef = {sizeof(tdav_codec_h264_t), ctor_main, dtor, tmedia_codec_cmp};

// Both plug-ins carry the encoding name H264 and share their callbacks. What tells them apart in a
// negotiation is the profile set by the constructor and compared in tdav_codec_h264_sdp_att_match.
const tmedia_codec_plugin_def_t kBasePlugin = {&kBaseObjectDef,
                                               tmedia_video,
                                               "H264",
                                               "H264 Base Profile",
                                               "104",
                                               tsk_true,
                                               90000,
                                               {0, 0},
                                               {176, 144, 15},
                                               tdav_codec_h264_set,
                                               tdav_codec_h264_open,
                                               tdav_codec_h264_close,
                                               tdav_codec_h264_encode,
                                               tdav_codec_h264_decode,
                                               tdav_codec_h264_sdp_att_match,
                                               tdav_codec_h264_sdp_att_get};
const tmedia_codec_plugin_def_t kMainPlugin = {&kMainObjectDef,
                                               tmedia_video,
                                               "H264",
                                               "H264 Main Profile",
                                               "105",
                                               tsk_true,
                                               90000,
                                               {0, 0},
                                               {176, 144, 15},
                                               tdav_codec_h264_set,
                                               tdav_codec_h264_open,
                                               tdav_codec_h264_close,
                                               tdav_codec_h264_encode,
                                               tdav_codec_h264_decode,
                                               tdav_codec_h264_sdp_att_match,
                                               tdav_codec_h264_sdp_att_get};

} // namespace

const tmedia_codec_plugin_def_t* tdav_codec_h264_base_plugin_def_t = &kBasePlugin;
const tmedia_codec_plugin_def_t* tdav_codec_h264_main_plugin_def_t = &kMainPlugin;

// Writes a decoded I420 picture to out without row padding, turned clockwise by the given number
// of quarter turns. The chroma planes have half the width and height and are turned in the same
// way. out needs room for w * h * 3 / 2 bytes.
void tdav_codec_h264_copy_rotated(int rotation, const uint8_t* const planes[3], const int linesizes[3], int w,
                                  int h, uint8_t* out) {
    for (int plane = 0; plane < 3; ++plane) {
        const int pw = plane ? w / 2 : w, ph = plane ? h / 2 : h;
        const uint8_t* src = planes[plane];
        const int ls = linesizes[plane];
        switch (rotation & 3) {
        case 0:
            // Decoder rows may be padded, so linesize can exceed the width. Only when they are
            // equal can the plane be copied in one go.
            if (ls == pw) {
                memcpy(out, src, (size_t)pw * ph);
            } else {
                for (int y = 0; y < ph; ++y)
                    memcpy(out + (size_t)y * pw, src + (size_t)y * ls, (size_t)pw);
            }
            break;
        case 1: // destination is ph wide: (y, x) -> (x, ph - 1 - y)
            // The first source pixel lands at the end of the first output row: in a plane 4 wide
            // and 2 high, (0, 0) goes to index 1.
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x)
                    out[(size_t)x * ph + (ph - 1 - y)] = src[(size_t)y * ls + x];
            break;
        case 2:
            // Both axes are reversed, so the first pixel becomes the last: index 7 in a 4x2 plane.
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x)
                    out[(size_t)(ph - 1 - y) * pw + (pw - 1 - x)] = src[(size_t)y * ls + x];
            break;
        case 3: // (y, x) -> (pw - 1 - x, y)
            // The first pixel goes to the start of the last output row: index 6 in a 4x2 plane,
            // whose output is 2 wide and 4 high.
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x)
                    out[(size_t)(pw - 1 - x) * ph + y] = src[(size_t)y * ls + x];
            break;
        }
        // A turned plane has the same number of bytes, so the next plane starts at this offset for
        // every rotation.
        out += (size_t)pw * ph;
    }
}

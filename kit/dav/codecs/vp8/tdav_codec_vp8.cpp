/*
 * Turns I420 pictures into RTP payloads of VP8 and back, as a set of functions that the plugin
 * record hands to the media framework. Outgoing pictures go through libvpx, are split at the first
 * partition into payloads, and leave through the outgoing callback rather than the encode call's
 * output buffer. Incoming payloads are stripped of their descriptor and gathered until the RTP
 * marker, then decoded into the caller's buffer. After a gap or a failed decode the receiving side
 * drops frames until a key frame and asks the peer for one through the incoming callback. Opening
 * must come before encoding, decoding or setting parameters, and the encoder configuration
 * outlives each call because later bitrate and rotation changes edit it in place.
 */
#include "kit/dav/codecs/vp8/tdav_codec_vp8.h"

#include <cstdlib>
#include <cstring>

#include "kit/dav/src/tdav_vpx_lazy.h" // VP8's controls, with the library loaded on first use

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/dav/codecs/common/tdav_codec_avcodec.h"
#include "kit/rtp/trtp_rtp_header.h"

namespace {

// The cast holds because the common codec fields open tdav_codec_vp8_t and kVp8ObjectDef gives the
// size of the whole structure, not just of the common part.
tdav_codec_vp8_t* VP8(tmedia_codec_t* codec) {
    return (tdav_codec_vp8_t*)codec;
}

// A key frame names its picture size; libvpx allocates its reference pictures for whatever it says,
// gigabytes for a peer's 16383 x 16383. Pictures beyond 4K are not decoded.
bool keyFrameSizeAcceptable(const uint8_t* frame, tsk_size_t size) {
    // Both limits are needed: 4096 x 4096 passes the side test but has 16,777,216 pixels, above
    // the 9,437,184 allowed. With the sides tested first, the product stays far inside 32 bits.
    constexpr unsigned kMaxSide = 4096, kMaxPixels = 4096 * 2304;
    // A VP8 key frame has bit 0 of its first byte clear, a fixed three-byte start code at offset 3
    // and its size in bytes 6 to 9, hence the minimum of 10 bytes. Whatever does not match carries
    // no size to check and is left to the decoder.
    const bool keyFrame =
        size >= 10 && (frame[0] & 0x01) == 0 && frame[3] == 0x9d && frame[4] == 0x01 && frame[5] == 0x2a;
    if (!keyFrame) return true;
    // Each side is 14 bits, little-endian; the two bits above them are a scaling hint and are
    // masked off. Bytes 0x80 0x02 give 0x0280, a width of 640.
    const unsigned width = (frame[6] | (frame[7] << 8)) & 0x3fff;
    const unsigned height = (frame[8] | (frame[9] << 8)) & 0x3fff;
    return width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

// Brings the running encoder in line with encoder.cfg, which the caller has already changed.
// Returns 0 whether libvpx took the change or a new encoder replaced the old one, and -1 when no
// encoder is left.
int apply_config(tdav_codec_vp8_t* self) {
    vpx_codec_err_t err = vpx_codec_enc_config_set(&self->encoder.context, &self->encoder.cfg);
    if (err == VPX_CODEC_OK) return 0;
    // libvpx cannot grow a running encoder past its first size (a rotation to portrait does): a new
    // encoder on the same configuration takes over, its first frame a key frame.
    TSK_DEBUG_WARN("vpx_codec_enc_config_set refused the new configuration (%s): a new encoder takes over",
                   vpx_codec_err_to_string(err));
    const vpx_codec_enc_cfg_t cfg = self->encoder.cfg;
    // The new encoder is built in the same context structure, so the old one has to release its
    // memory first.
    vpx_codec_destroy(&self->encoder.context);
    if ((err = vpx_codec_enc_init(&self->encoder.context, vpx_codec_vp8_cx(), &cfg, 0)) != VPX_CODEC_OK) {
        TSK_DEBUG_ERROR("vpx_codec_enc_init failed with error =%s", vpx_codec_err_to_string(err));
        // The context is already destroyed here: clearing the flag keeps encode from using it and
        // close from destroying it a second time. The next open may then build an encoder again.
        self->encoder.initialized = tsk_false;
        return -1;
    }
    return 0;
}

// Takes only 32-bit integer parameters, and only while the encoder is open, since both keys act on
// its live state.
int tdav_codec_vp8_set(tmedia_codec_t* codec, const tmedia_param_t* param) {
    tdav_codec_vp8_t* self = VP8(codec);
    if (!self->encoder.initialized) {
        TSK_DEBUG_ERROR("Codec not initialized");
        return -1;
    }
    if (param->value_type != tmedia_pvt_int32 || !param->value) return -1;
    int32_t value;
    // Copying the bytes makes no assumption about the alignment of the caller's pointer.
    std::memcpy(&value, param->value, sizeof(value));
    if (tsk_striequals(param->key, "action")) {
        switch (value) {
        case 0:
            // Only a request: the next encode turns it into a forced key frame and clears it.
            self->encoder.force_idr = tsk_true;
            break;
        case 1:
            // Multiplying before dividing keeps the integer precision. A step down and a step up
            // nearly cancel out: 1024 kbit/s becomes 682, then 1023.
            self->encoder.cfg.rc_target_bitrate = self->encoder.cfg.rc_target_bitrate * 2 / 3;
            apply_config(self);
            break;
        case 2:
            self->encoder.cfg.rc_target_bitrate = self->encoder.cfg.rc_target_bitrate * 3 / 2;
            apply_config(self);
            break;
        default:
            break;
        }
        return -1;
    }
    if (tsk_striequals(param->key, "rotation")) {
        if (self->encoder.rotation == value) return -1;
        self->encoder.rotation = value;
        const tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
        // A quarter turn swaps the sides given to the encoder, 640 x 480 becoming 480 x 640, while
        // video->out keeps the unrotated size. Encode reads its input with the swapped sides, so
        // pictures must arrive already rotated.
        const bool swap = value == 90 || value == 270;
        self->encoder.cfg.g_w = swap ? video->out.height : video->out.width;
        self->encoder.cfg.g_h = swap ? video->out.width : video->out.height;
        return apply_config(self);
    }
    return -1;
}

// Builds the encoder configuration from the negotiated output size and rate, then starts libvpx.
// Refuses to run twice without a close, as a second init would overwrite a live context.
int open_encoder(tdav_codec_vp8_t* self) {
    if (self->encoder.initialized) {
        TSK_DEBUG_ERROR("VP8 encoder already inialized");
        return -1;
    }
    const tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    vpx_codec_enc_cfg_t& cfg = self->encoder.cfg;
    // Fills the whole structure, so it must precede the settings below; bitrate changes made
    // before a reopening are lost with it.
    vpx_codec_err_t err = vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0);
    if (err != VPX_CODEC_OK) {
        TSK_DEBUG_ERROR("vpx_codec_enc_config_default failed with error =%s", vpx_codec_err_to_string(err));
        return -2;
    }
    // A rate of zero would make an invalid time base, so 15 stands in for it. One tick is one
    // frame, which matches encode, where the timestamp is a frame counter and the duration is 1.
    const unsigned fps = video->out.fps ? video->out.fps : 15;
    cfg.g_timebase.num = 1;
    cfg.g_timebase.den = (int)fps;
    // Scales with the picture area from 256 kbit/s at 320 x 240 (76800 pixels): 640 x 480 gets
    // 1024 and 176 x 144 gets 84. The 64-bit product cannot overflow before the division.
    cfg.rc_target_bitrate = (unsigned)(((uint64_t)video->out.width * video->out.height * 256) / 76800);
    cfg.rc_end_usage = VPX_CBR;
    // Close leaves the rotation as it was, so a reopened encoder starts with the right
    // orientation.
    const bool swap = self->encoder.rotation == 90 || self->encoder.rotation == 270;
    cfg.g_w = swap ? video->out.height : video->out.width;
    cfg.g_h = swap ? video->out.width : video->out.height;
    cfg.kf_mode = VPX_KF_AUTO;
    // 25 seconds' worth of frames, 375 at 15 frames per second. A peer that needs a key frame
    // sooner gets it through force_idr.
    cfg.kf_min_dist = cfg.kf_max_dist = 25 * fps;
    cfg.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
    cfg.g_pass = VPX_RC_ONE_PASS;
    // No look-ahead: libvpx would otherwise hold pictures back, adding delay to a live call.
    cfg.g_lag_in_frames = 0;
    cfg.rc_min_quantizer = 0;
    cfg.rc_max_quantizer = 63;
    cfg.g_profile = 0;
    if ((err = vpx_codec_enc_init(&self->encoder.context, vpx_codec_vp8_cx(), &cfg, 0)) != VPX_CODEC_OK) {
        TSK_DEBUG_ERROR("vpx_codec_enc_init failed with error =%s", vpx_codec_err_to_string(err));
        return -3;
    }
    // Starts the picture ID at a random value from 0 to 32766, within the 15 bits that the payload
    // descriptor can carry.
    self->encoder.pic_id = (uint16_t)((std::rand() ^ std::rand()) % 32767);
    self->encoder.initialized = tsk_true;
    return 0;
}

// Frames dropped while waiting for a key frame before it is asked for again.
constexpr unsigned kFramesBetweenKeyFrameRequests = 30;

// Starts the decoder and puts the receiving state at the beginning of a stream: no sequence number
// known and no reference picture yet.
int open_decoder(tdav_codec_vp8_t* self) {
    if (self->decoder.initialized) {
        TSK_DEBUG_ERROR("VP8 decoder already initialized");
        return -1;
    }
    const tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    self->decoder.cfg.w = video->out.width;
    self->decoder.cfg.h = video->out.height;
    self->decoder.cfg.threads = 1;
    // libvpx refuses to initialise with post-processing when it was built without it, so the flag
    // is set only if the decoder reports the capability.
    const vpx_codec_flags_t flags =
        (vpx_codec_get_caps(vpx_codec_vp8_dx()) & VPX_CODEC_CAP_POSTPROC) ? VPX_CODEC_USE_POSTPROC : 0;
    vpx_codec_err_t err =
        vpx_codec_dec_init(&self->decoder.context, vpx_codec_vp8_dx(), &self->decoder.cfg, flags);
    if (err != VPX_CODEC_OK) {
        TSK_DEBUG_ERROR("vpx_codec_dec_init failed with error =%s", vpx_codec_err_to_string(err));
        return -4;
    }
    vp8_postproc_cfg_t pp = {VP8_DEBLOCK | VP8_DEMACROBLOCK, 4, 0};
    // A refusal here is only logged: the filters smooth block edges, and decoding works without
    // them.
    if ((err = vpx_codec_control(&self->decoder.context, VP8_SET_POSTPROC, &pp)) != VPX_CODEC_OK)
        TSK_DEBUG_WARN("vpx_codec_dec_init failed with error =%s", vpx_codec_err_to_string(err));
    self->decoder.initialized = tsk_true;
    self->decoder.last_seq = 0;
    self->decoder.has_last_seq = tsk_false;
    // A new decoder has no reference yet: the stream starts at a key frame, asked for at the first
    // frame dropped (its first frames may have gone while nobody listened).
    self->decoder.waiting_key_frame = tsk_true;
    // One short of the limit: the first dropped frame that ends with a marker brings the count to
    // 30, a multiple of 30, and triggers the request at once.
    self->decoder.frames_dropped = kFramesBetweenKeyFrameRequests - 1;
    return 0;
}

// The decoder may still be open when the encoder is not, after apply_config lost its encoder.
// Reopening then rebuilds the encoder alone and leaves reception undisturbed. If the decoder fails
// to start, the encoder stays open until close.
int tdav_codec_vp8_open(tmedia_codec_t* codec) {
    tdav_codec_vp8_t* self = VP8(codec);
    int ret = open_encoder(self);
    if (ret != 0) return ret;
    if (!self->decoder.initialized) ret = open_decoder(self);
    return ret;
}

// Can be called repeatedly, since each flag guards its own context; the destructor relies on this.
// The payload buffer and the accumulator survive for a later open and are freed only by the
// destructor.
int tdav_codec_vp8_close(tmedia_codec_t* codec) {
    tdav_codec_vp8_t* self = VP8(codec);
    if (self->encoder.initialized) {
        vpx_codec_destroy(&self->encoder.context);
        self->encoder.initialized = tsk_false;
    }
    if (self->decoder.initialized) {
        vpx_codec_destroy(&self->decoder.context);
        self->decoder.initialized = tsk_false;
    }
    return 0;
}

// Encodes one I420 picture and sends the result through tdav_codec_vp8_send_frame before
// returning. The return value is 0 on success too, because nothing is written to out_data.
tsk_size_t tdav_codec_vp8_encode(tmedia_codec_t* codec, const void* in_data, tsk_size_t in_size,
                                 void** out_data, tsk_size_t* out_max_size) {
    tdav_codec_vp8_t* self = VP8(codec);
    if (!self || !in_data || !in_size || !out_data) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    (void)out_max_size;
    if (!self->encoder.initialized) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    const unsigned w = self->encoder.cfg.g_w, h = self->encoder.cfg.g_h;
    // I420 takes 12 bits per pixel, a full luma plane and two quarter-size chroma planes: 640 x
    // 480 needs exactly 460800 bytes.
    if (in_size != (tsk_size_t)w * h * 3 / 2) {
        TSK_DEBUG_ERROR("Invalid size");
        return 0;
    }
    vpx_image_t image;
    // Only describes the caller's buffer, without copying it; an alignment of 1 means rows follow
    // each other with no padding.
    if (!vpx_img_wrap(&image, VPX_IMG_FMT_I420, w, h, 1, (unsigned char*)in_data)) {
        TSK_DEBUG_ERROR("vpx_img_wrap failed");
        return 0;
    }
    // libvpx wants timestamps that strictly increase. The counter is not reset on close or when
    // apply_config replaces the encoder, so it keeps rising.
    ++self->encoder.frame_count;
    vpx_enc_frame_flags_t flags = 0;
    if (self->encoder.force_idr) {
        flags |= VPX_EFLAG_FORCE_KF;
        self->encoder.force_idr = tsk_false;
    }
    const vpx_codec_err_t err =
        vpx_codec_encode(&self->encoder.context, &image, (vpx_codec_pts_t)self->encoder.frame_count, 1, flags,
                         VPX_DL_REALTIME);
    if (err != VPX_CODEC_OK) {
        TSK_DEBUG_ERROR("vpx_codec_encode failed with error =%s", vpx_codec_err_to_string(err));
        return 0;
    }
    // Advances once per picture and before any payload is built, so all payloads of one frame
    // carry the same ID.
    ++self->encoder.pic_id;
    vpx_codec_iter_t iter = nullptr;
    // The packet's bytes belong to the encoder and last only until its next call; the sending path
    // copies them into rtp_buffer first.
    while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&self->encoder.context, &iter)) {
        if (pkt->kind != VPX_CODEC_CX_FRAME_PKT) {
            TSK_DEBUG_INFO("pkt->kind=%d not supported", (int)pkt->kind);
            continue;
        }
        const uint8_t* data = (const uint8_t*)pkt->data.frame.buf;
        const tsk_size_t size = (tsk_size_t)pkt->data.frame.sz;
        if (!data || size < 3) {
            TSK_DEBUG_ERROR("Invalid parameter");
            continue;
        }
        const bool key = (pkt->data.frame.flags & VPX_FRAME_IS_KEY) != 0;
        // Bit 0 of a VP8 frame is 0 for a key frame. A disagreement with the encoder's own flag
        // means the bytes are not the frame header expected.
        if (key != ((data[0] & 0x01) == 0)) {
            TSK_DEBUG_ERROR("Invalid payload header");
            continue;
        }
        // The frame starts with a 24-bit little-endian tag whose top 19 bits give the first
        // partition's size. Bytes 0x50 0x2A 0x00 make 0x2A50, or 10832, and shifting by 5 gives
        // 338.
        const tsk_size_t part_size =
            ((uint32_t)data[0] | ((uint32_t)data[1] << 8) | ((uint32_t)data[2] << 16)) >> 5;
        // tdav_codec_vp8_send_frame reads part_size bytes without checking them against the frame,
        // so this bound has to hold before the call.
        if (part_size > size) {
            TSK_DEBUG_ERROR("part_size is > pkt_size(%u,%u)", (unsigned)part_size, (unsigned)size);
            continue;
        }
        tdav_codec_vp8_send_frame(self, data, size, part_size,
                                  (pkt->data.frame.flags & VPX_FRAME_IS_DROPPABLE) ? tsk_true : tsk_false);
    }
    return 0;
}

// Where the payload's data starts after the descriptor; 0 when the descriptor is refused.
tsk_size_t descriptor_size(const uint8_t* p, tsk_size_t size) {
    // This bit is reserved and must be zero, so a payload that sets it is not read as VP8.
    if (p[0] & 0x40) {
        TSK_DEBUG_ERROR("R<>0");
        return 0;
    }
    if (size < 2) {
        TSK_DEBUG_ERROR("Too short");
        return 0;
    }
    tsk_size_t at = 1;
    // The extension byte announces the optional fields. For the descriptor this codec sends, 0x90
    // 0x80 0x85 0x39, the offset goes from 1 to 2 after the extension byte and to 4 after the
    // two-byte picture ID. Each bound check both protects the next read and guarantees that at
    // least one data byte remains.
    if (p[0] & 0x80) {
        const uint8_t ext = p[at++];
        if (at >= size) {
            TSK_DEBUG_ERROR("Too short");
            return 0;
        }
        if (ext & 0x80) {
            // The top bit of the picture ID's first byte tells a 15-bit ID in two bytes from a
            // 7-bit ID in one.
            at += (p[at] & 0x80) ? 2 : 1;
            if (at >= size) {
                TSK_DEBUG_ERROR("Too short");
                return 0;
            }
        }
        if (ext & 0x40) {
            if (++at >= size) {
                TSK_DEBUG_ERROR("Too short");
                return 0;
            }
        }
        // The temporal layer and key index fields share one byte, so either flag or both together
        // advance by one.
        if (ext & 0x30) {
            if (++at >= size) {
                TSK_DEBUG_ERROR("Too short");
                return 0;
            }
        }
    }
    return at;
}

// Reports through the result structure kept in the codec. The header pointer is the caller's own,
// passed on without a copy, so the callback should use it only during the call.
void report_decode_error(tdav_codec_vp8_t* self, const tsk_object_t* proto_hdr) {
    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    if (!video->in.callback) return;
    video->in.result.type = tmedia_video_decode_result_type_error;
    video->in.result.proto_hdr = proto_hdr;
    video->in.callback(&video->in.result);
}

// Drops frames from now on until a key frame, and asks the peer for one (the decode error does).
void wait_for_key_frame(tdav_codec_vp8_t* self, const tsk_object_t* proto_hdr) {
    // One loss brings one request: while already waiting, the repeats are left to the counter in
    // decode.
    if (self->decoder.waiting_key_frame) return;
    self->decoder.waiting_key_frame = tsk_true;
    self->decoder.frames_dropped = 0;
    report_decode_error(self, proto_hdr);
}

// Takes one RTP payload and returns the number of I420 bytes written to *out_data, or 0 when no
// picture is ready. The 0 covers a frame still incomplete, a dropped frame and an error alike.
tsk_size_t tdav_codec_vp8_decode(tmedia_codec_t* codec, const void* in_data, tsk_size_t in_size,
                                 void** out_data, tsk_size_t* out_max_size, const tsk_object_t* proto_hdr) {
    tdav_codec_vp8_t* self = VP8(codec);
    const trtp_rtp_header_t* rtp = (const trtp_rtp_header_t*)proto_hdr;
    if (!self || !in_data || !in_size || !out_data || !out_max_size || !rtp || !self->decoder.initialized) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    const uint8_t* p = (const uint8_t*)in_data;
    const tsk_size_t skip = descriptor_size(p, in_size);
    // A refused payload does not update last_seq, so the next packet shows a gap and the frame
    // with the missing piece is dropped.
    if (!skip) return 0;
    const uint8_t* data = p + skip;
    const tsk_size_t size = in_size - skip;

    // The cast wraps as RTP sequence numbers do: 65535 is followed by 0.
    const uint16_t expected = (uint16_t)(self->decoder.last_seq + 1);
    // Whatever is not the direct successor counts as a loss, late and repeated packets included:
    // after 10, both a second 10 and a 12 differ from the expected 11.
    const bool lost = self->decoder.has_last_seq && rtp->seq_num != expected;
    self->decoder.last_seq = rtp->seq_num;
    self->decoder.has_last_seq = tsk_true;
    if (lost) {
        TSK_DEBUG_INFO("Packet lost, seq_num=%d", (int)expected);
        self->decoder.accumulator_pos = 0; // the frame under way lacks a piece
        // Does not return: the packet that reveals the gap may itself start a key frame, which the
        // test below then accepts.
        wait_for_key_frame(self, proto_hdr);
    }
    if (self->decoder.waiting_key_frame) {
        // A key frame starts with the first partition (S set, partition 0) whose first byte has the
        // inverse key frame bit clear.
        const bool starts_key_frame = (p[0] & 0x10) && (p[0] & 0x0F) == 0 && size > 0 && !(data[0] & 0x01);
        // Drops are counted on marker packets only, so the counter advances per frame and not per
        // packet.
        if (!starts_key_frame || self->decoder.accumulator_pos) {
            self->decoder.accumulator_pos = 0;
            // Asked again now and then: the request or the key frame itself may be lost too.
            if (rtp->marker && ++self->decoder.frames_dropped % kFramesBetweenKeyFrameRequests == 0)
                report_decode_error(self, proto_hdr);
            return 0;
        }
        // Waiting ends at the key frame's first packet, not once it is decoded. A loss further
        // inside the frame is caught by the sequence check and starts the wait again.
        self->decoder.waiting_key_frame = tsk_false;
        self->decoder.frames_dropped = 0;
    }

    // A frame given up here is a reference the next ones miss: they wait for a key frame too.
    if (size > TDAV_VP8_MAX_FRAME_SIZE) {
        TSK_DEBUG_ERROR("%u too big to contain valid encoded data. xmax_size=%u", (unsigned)size,
                        (unsigned)TDAV_VP8_MAX_FRAME_SIZE);
        self->decoder.accumulator_pos = 0;
        wait_for_key_frame(self, proto_hdr);
        return 0;
    }
    if (!self->decoder.accumulator) {
        if (!(self->decoder.accumulator = tsk_calloc(size, 1))) {
            TSK_DEBUG_ERROR("Failed to allocated new buffer");
            return 0;
        }
        self->decoder.accumulator_size = size;
    }
    // The comparison includes equality, so a gathered frame stays strictly below the limit.
    if (self->decoder.accumulator_pos + size >= TDAV_VP8_MAX_FRAME_SIZE) {
        TSK_DEBUG_ERROR("BufferOverflow");
        self->decoder.accumulator_pos = 0;
        wait_for_key_frame(self, proto_hdr);
        return 0;
    }
    // Grows to exactly what is needed and does not shrink, so after the largest frame so far no
    // further allocation takes place.
    if (self->decoder.accumulator_pos + size > self->decoder.accumulator_size) {
        void* grown = tsk_realloc(self->decoder.accumulator, self->decoder.accumulator_pos + size);
        if (!grown) {
            TSK_DEBUG_ERROR("Failed to reallocated new buffer");
            self->decoder.accumulator_pos = self->decoder.accumulator_size = 0;
            return 0;
        }
        self->decoder.accumulator = grown;
        self->decoder.accumulator_size = self->decoder.accumulator_pos + size;
    }
    std::memcpy((uint8_t*)self->decoder.accumulator + self->decoder.accumulator_pos, data, size);
    self->decoder.accumulator_pos += size;
    // The marker bit is set on the last packet of a frame; until then there is nothing complete to
    // decode.
    if (!rtp->marker) return 0;

    const tsk_size_t frame_size = self->decoder.accumulator_pos;
    // Emptied before decoding, so whichever way the call ends the next packet starts a new frame.
    // The bytes stay in place for the decoder.
    self->decoder.accumulator_pos = 0;
    // Has to come before vpx_codec_decode, which allocates its pictures from the size in the
    // frame.
    if (!keyFrameSizeAcceptable((const uint8_t*)self->decoder.accumulator, frame_size)) {
        TSK_DEBUG_ERROR("VP8 key frame of an unreasonable size dropped");
        wait_for_key_frame(self, proto_hdr);
        return 0;
    }
    const vpx_codec_err_t err = vpx_codec_decode(
        &self->decoder.context, (const uint8_t*)self->decoder.accumulator, (unsigned)frame_size, nullptr, 0);
    if (err != VPX_CODEC_OK) {
        TSK_DEBUG_WARN("vpx_codec_decode failed with error =%s", vpx_codec_err_to_string(err));
        wait_for_key_frame(self, proto_hdr);
        return 0;
    }
    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    tsk_size_t result = 0;
    vpx_codec_iter_t iter = nullptr;
    while (const vpx_image_t* img = vpx_codec_get_frame(&self->decoder.context, &iter)) {
        // The peer chooses the size and may change it at a key frame, so the incoming size follows
        // each decoded picture.
        video->in.width = img->d_w;
        video->in.height = img->d_h;
        const tsk_size_t needed = (tsk_size_t)img->d_w * img->d_h * 3 / 2;
        // The output buffer belongs to the caller and is reused from call to call. It is replaced
        // only when too small, and the new pointer and capacity go back through the parameters.
        if (*out_max_size < needed) {
            void* grown = tsk_realloc(*out_data, needed);
            if (!grown) {
                TSK_DEBUG_ERROR("Failed to allocate new buffer");
                *out_max_size = 0;
                return 0;
            }
            *out_data = grown;
            *out_max_size = needed;
        }
        uint8_t* out = (uint8_t*)*out_data;
        tsk_size_t at = 0;
        const struct {
            int plane;
            unsigned width, height;
        } planes[] = {{VPX_PLANE_Y, img->d_w, img->d_h},
                      {VPX_PLANE_U, img->d_w / 2, img->d_h / 2},
                      {VPX_PLANE_V, img->d_w / 2, img->d_h / 2}};
        // libvpx pads its rows, so the stride can exceed the visible width; copying row by row
        // yields packed planes. 640 x 480 gives 307200 bytes of Y, then 76800 each of U and V.
        for (const auto& plane : planes) {
            const uint8_t* row = img->planes[plane.plane];
            for (unsigned y = 0; y < plane.height; ++y, row += img->stride[plane.plane]) {
                if (at + plane.width > *out_max_size) {
                    TSK_DEBUG_ERROR("BufferOverflow");
                    return 0;
                }
                std::memcpy(out + at, row, plane.width);
                at += plane.width;
            }
        }
        // Each picture is written from the start of the buffer, so if the decoder returned
        // several, the last one would be the result.
        result = at;
    }
    return result;
}

// Accepts every attribute except an imageattr that cannot be parsed. The const is cast away
// because a match also stores the agreed sizes in the codec, where open_encoder and a rotation
// change read them.
tsk_bool_t tdav_codec_vp8_sdp_att_match(const tmedia_codec_t* codec, const char* att_name,
                                        const char* att_value) {
    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(const_cast<tmedia_codec_t*>(codec));
    if (tsk_striequals(att_name, "imageattr")) {
        // Parsing works on copies, so a failed match leaves the codec's sizes as they were.
        unsigned in_w = video->in.width, in_h = video->in.height, out_w = video->out.width,
                 out_h = video->out.height;
        if (tmedia_parse_video_imageattr(att_value, video->pref_size, &in_w, &in_h, &out_w, &out_h) != 0)
            return tsk_false;
        video->in.width = in_w;
        video->in.height = in_h;
        video->out.width = out_w;
        video->out.height = out_h;
    }
    return tsk_true;
}

// Offers the sizes currently held in the codec, which a previous match may have changed; other
// attributes yield null.
char* tdav_codec_vp8_sdp_att_get(const tmedia_codec_t* codec, const char* att_name) {
    const tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(codec);
    if (tsk_striequals(att_name, "imageattr"))
        return tmedia_get_video_imageattr(video->pref_size, video->in.width, video->in.height,
                                          video->out.width, video->out.height);
    return nullptr;
}

// Sets no field, yet open reads the initialized flags and the payload path reads rtp_buffer_size
// before anything assigns them: the object's memory must arrive zeroed.
void* vp8_ctor(void* self, va_list*) {
    return self;
}

// Releases what the object holds and returns the pointer without freeing the object itself. Close
// covers a codec destroyed while still open.
void* tdav_codec_vp8_dtor(void* obj) {
    tdav_codec_vp8_t* self = (tdav_codec_vp8_t*)obj;
    tmedia_codec_deinit(TMEDIA_CODEC(self));
    tsk_free(&self->rtp_buffer);
    self->rtp_buffer_size = 0;
    tdav_codec_vp8_close(TMEDIA_CODEC(self));
    tsk_free(&self->decoder.accumulator);
    return self;
}

const tsk_object_def_t kVp8ObjectDef = {sizeof(tdav_codec_vp8_t), vp8_ctor, tdav_codec_vp8_dtor,
                                        tmedia_codec_cmp};

// The entries are positional and must keep the order of tmedia_codec_plugin_def_t. The payload
// type 125 lies in RTP's dynamic range, and 90000 is the RTP clock rate for video.
const tmedia_codec_plugin_def_t kVp8Plugin = {&kVp8ObjectDef,
                                              tmedia_video,
                                              "VP8",
                                              "VP8 codec",
                                              "125",
                                              tsk_true,
                                              90000,
                                              {0, 0},
                                              {176, 144, 15},
                                              tdav_codec_vp8_set,
                                              tdav_codec_vp8_open,
                                              tdav_codec_vp8_close,
                                              tdav_codec_vp8_encode,
                                              tdav_codec_vp8_decode,
                                              tdav_codec_vp8_sdp_att_match,
                                              tdav_codec_vp8_sdp_att_get};

} // namespace

// The payload is built in rtp_buffer, which the next call overwrites, so the outgoing callback
// must be done with the bytes when it returns.
void tdav_codec_vp8_rtp_callback(tdav_codec_vp8_t* self, const void* data, tsk_size_t size, int part_id,
                                 tsk_bool_t start, tsk_bool_t non_ref, tsk_bool_t last) {
    if (!self || !data || !size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return;
    }
    const tsk_size_t needed = size + TDAV_VP8_PAY_DESC_SIZE;
    if (self->rtp_buffer_size < needed) {
        void* grown = tsk_realloc(self->rtp_buffer, needed);
        if (!grown) {
            TSK_DEBUG_ERROR("Failed to allocate new buffer");
            return;
        }
        self->rtp_buffer = grown;
        self->rtp_buffer_size = needed;
    }
    uint8_t* p = (uint8_t*)self->rtp_buffer;
    const uint16_t pic_id = self->encoder.pic_id % 32768;
    // The extension bit is always set, since the picture ID follows. The first payload of a
    // reference frame starts with 0x90, and a later piece of partition 1 with 0x81.
    p[0] = (uint8_t)(0x80 | (non_ref ? 0x20 : 0) | (start ? 0x10 : 0) | (part_id & 0x0F));
    p[1] = 0x80;
    // The top bit marks the two-byte form, used even for small IDs so that the descriptor keeps
    // its fixed 4 bytes. ID 1337 (0x539) becomes 0x85 0x39.
    p[2] = (uint8_t)(0x80 | ((pic_id >> 8) & 0x7F));
    p[3] = (uint8_t)(pic_id & 0xFF);
    std::memcpy(p + TDAV_VP8_PAY_DESC_SIZE, data, size);
    tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(self);
    if (!video->out.callback) return;
    video->out.result.buffer.ptr = p;
    video->out.result.buffer.size = needed;
    video->out.result.duration = tdav_avcodec_duration(video->out.fps);
    video->out.result.last_chunck = last;
    video->out.callback(&video->out.result);
}

// No payload mixes the two parts, and the start flag goes on the first piece of each. With size
// 2500 and part_size 1200, partition 0 leaves as 1050 and 150 bytes and partition 1 as 1050 and
// 250, the last one flagged as the frame's end. Requires part_size to be no larger than size.
void tdav_codec_vp8_send_frame(tdav_codec_vp8_t* self, const uint8_t* data, tsk_size_t size,
                               tsk_size_t part_size, tsk_bool_t non_ref) {
    for (tsk_size_t at = 0; at < part_size; at += TDAV_VP8_RTP_PAYLOAD_MAX_SIZE) {
        const tsk_size_t piece = TSK_MIN((tsk_size_t)TDAV_VP8_RTP_PAYLOAD_MAX_SIZE, part_size - at);
        tdav_codec_vp8_rtp_callback(self, data + at, piece, 0, at == 0, non_ref, tsk_false);
    }
    for (tsk_size_t at = part_size; at < size; at += TDAV_VP8_RTP_PAYLOAD_MAX_SIZE) {
        const tsk_size_t piece = TSK_MIN((tsk_size_t)TDAV_VP8_RTP_PAYLOAD_MAX_SIZE, size - at);
        tdav_codec_vp8_rtp_callback(self, data + at, piece, 1, at == part_size, non_ref,
                                    at + piece == size ? tsk_true : tsk_false);
    }
}

// The plugin record has internal linkage; this pointer is how other code reaches it to register
// the codec.
const tmedia_codec_plugin_def_t* tdav_codec_vp8_plugin_def_t = &kVp8Plugin;

/*
 * Wraps libavcodec for video codecs that work on I420 pictures and RTP payloads. On the receive
 * side, opening the decoder also allocates and resets an accumulator; payloads pass the sequence
 * check, are appended to it, and the assembled bytes can then be decoded into a growing output
 * buffer. On the send side, one raw picture becomes one run of encoded bytes, and finished
 * payloads leave through the codec's encoder callback. The codec's in and out structures carry
 * sizes and results between these helpers and the callbacks, which run synchronously on the
 * calling thread.
 */
#include "kit/dav/codecs/common/tdav_codec_avcodec.h"

#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"

int tdav_avcodec_encode(AVCodecContext* context, AVFrame* picture, const void* in, tsk_size_t in_size,
                        tsk_bool_t intra, int quality, uint8_t* out, tsk_size_t out_size) {
    const int w = context->width, h = context->height;
    // Only points the picture's planes into the caller's buffer, without copying. The returned
    // size must equal in_size exactly: a 176x144 picture needs 38016 bytes.
    if (av_image_fill_arrays(picture->data, picture->linesize, (const uint8_t*)in, AV_PIX_FMT_YUV420P, w, h,
                             1) != (int)in_size) {
        TSK_DEBUG_ERROR("Invalid size");
        return -1;
    }
    picture->width = w;
    picture->height = h;
    picture->format = AV_PIX_FMT_YUV420P;
    // NONE leaves the choice of picture type to the encoder.
    picture->pict_type = intra ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    picture->pts = AV_NOPTS_VALUE;
    picture->quality = quality;
    int ret = avcodec_send_frame(context, picture);
    if (ret < 0) return ret;
    AVPacket* packet = av_packet_alloc();
    if (!packet) return -1;
    int written = 0;
    // One picture may yield several packets, which are joined back to back. With out_size 1000 and
    // packets of 700 and 500 bytes, the second is cut to 300 and the result is 1000.
    while ((ret = avcodec_receive_packet(context, packet)) == 0) {
        const tsk_size_t room = out_size - (tsk_size_t)written;
        const tsk_size_t take = (tsk_size_t)packet->size < room ? (tsk_size_t)packet->size : room;
        if (take < (tsk_size_t)packet->size)
            TSK_DEBUG_WARN("Encoded frame truncated to %u bytes", (unsigned)out_size);
        std::memcpy(out + written, packet->data, take);
        written += (int)take;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return written;
}

int tdav_avcodec_decode(AVCodecContext* context, AVFrame* picture, const uint8_t* data, tsk_size_t size,
                        tmedia_codec_video_t* video, void** out_data, tsk_size_t* out_max_size) {
    AVPacket* packet = av_packet_alloc();
    if (!packet) return -1;
    // The packet borrows the caller's bytes and has no buffer reference, so freeing it below
    // leaves them alone.
    packet->data = const_cast<uint8_t*>(data);
    packet->size = (int)size;
    int ret = avcodec_send_packet(context, packet);
    av_packet_free(&packet);
    if (ret < 0) return ret;
    int result = 0;
    // Each picture overwrites the previous one in *out_data, so when several come out only the
    // last remains and its size is returned.
    while ((ret = avcodec_receive_frame(context, picture)) == 0) {
        const int w = picture->width, h = picture->height;
        const int needed = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, w, h, 1);
        if (needed <= 0) return -1;
        if (*out_max_size < (tsk_size_t)needed) {
            void* grown = tsk_realloc(*out_data, (tsk_size_t)needed);
            if (!grown) {
                // A capacity of 0 makes the next call allocate again whatever the picture size.
                TSK_DEBUG_ERROR("Failed to allocate new buffer");
                *out_max_size = 0;
                return -1;
            }
            *out_data = grown;
            *out_max_size = (tsk_size_t)needed;
        }
        av_image_copy_to_buffer((uint8_t*)*out_data, needed, picture->data, picture->linesize,
                                AV_PIX_FMT_YUV420P, w, h, 1);
        video->in.width = (unsigned)w;
        video->in.height = (unsigned)h;
        result = needed;
    }
    // Needing more input or reaching the end is not an error, and a picture already copied out
    // takes precedence over a later failure.
    return ret == AVERROR(EAGAIN) || ret == AVERROR_EOF || result > 0 ? result : ret;
}

bool tdav_avcodec_accumulator_sequence(tdav_avcodec_accumulator_t* self, uint16_t seq,
                                       const char* duplicate_msg) {
    // The cast makes the number wrap, so 0 follows 65535 without a loss. Only a repeat of the
    // latest number is refused; after 10, a 13 logs 11 as lost and is accepted, as is an older
    // number arriving late.
    if (self->have_seq && seq != (uint16_t)(self->last_seq + 1)) {
        if (seq == self->last_seq) {
            if (duplicate_msg) TSK_DEBUG_INFO("%s, seq_num=%d", duplicate_msg, (int)seq);
            return false;
        }
        TSK_DEBUG_INFO("Packet lost, seq_num=%d", (int)(uint16_t)(self->last_seq + 1));
    }
    self->last_seq = seq;
    self->have_seq = tsk_true;
    return true;
}

bool tdav_avcodec_accumulator_append(tdav_avcodec_accumulator_t* self, const void* data, tsk_size_t size) {
    if (self->size + size > self->capacity) {
        TSK_DEBUG_WARN("Buffer overflow");
        self->size = 0;
        return false;
    }
    std::memcpy(self->buffer + self->size, data, size);
    self->size += size;
    return true;
}

bool tdav_avcodec_accumulator_append_bits(tdav_avcodec_accumulator_t* self, uint8_t* ebit, uint8_t sbit,
                                          uint8_t payload_ebit, const uint8_t* data, tsk_size_t size) {
    // Checked before the merge, which can only shorten the payload, so the append at the end
    // cannot overflow. On failure *ebit keeps its old value, but the emptied accumulator prevents
    // it from being used for a merge.
    if (self->size + size > self->capacity) {
        TSK_DEBUG_WARN("Buffer overflow");
        self->size = 0;
        return false;
    }
    // With a previous EBIT of 3 and an SBIT of 5, the stored byte keeps its upper 5 bits and takes
    // the lower 3 from data[0], which is then skipped. If the two do not add up to 8, the payload
    // is appended whole.
    if (size && self->size && sbit && *ebit + sbit == 8) {
        uint8_t& lastByte = self->buffer[self->size - 1];
        lastByte = (uint8_t)((lastByte & (0xFF << *ebit)) | (data[0] & (0xFF >> sbit)));
        ++data;
        --size;
    }
    *ebit = payload_ebit;
    return tdav_avcodec_accumulator_append(self, data, size);
}

int tdav_avcodec_decoder_open(const AVCodec* codec, unsigned w, unsigned h, AVCodecContext** context,
                              AVFrame** picture, tdav_avcodec_accumulator_t* accumulator) {
    // Each object is stored through its out parameter as soon as it exists and nothing is freed on
    // failure, so the caller still has to release what was made.
    AVCodecContext* c = *context = avcodec_alloc_context3(codec);
    if (!c) return -2;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->width = (int)w;
    c->height = (int)h;
    if (!(*picture = av_frame_alloc())) {
        TSK_DEBUG_ERROR("Failed to create decoder picture");
        return -2;
    }
    // An I420 picture takes one and a half bytes per pixel: 352x288 gives 152064, plus 16.
    accumulator->capacity = (tsk_size_t)w * h * 3 / 2 + 16;
    if (!(accumulator->buffer = (uint8_t*)tsk_calloc(accumulator->capacity, 1))) {
        TSK_DEBUG_ERROR("Failed to allocate decoder buffer");
        return -2;
    }
    accumulator->size = 0;
    accumulator->last_seq = 0;
    accumulator->have_seq = tsk_false;
    return avcodec_open2(c, codec, nullptr);
}

void tdav_avcodec_decoder_close(AVCodecContext** context, AVFrame** picture,
                                tdav_avcodec_accumulator_t* accumulator) {
    avcodec_free_context(context); // frees the extradata too
    av_frame_free(picture);
    tsk_free((void**)&accumulator->buffer);
    accumulator->capacity = accumulator->size = 0;
}

void tdav_avcodec_encoder_close(AVCodecContext** context, AVFrame** picture, uint8_t** buffer,
                                tsk_size_t* size) {
    avcodec_free_context(context);
    av_frame_free(picture);
    tsk_free((void**)buffer);
    *size = 0;
}

bool tdav_avcodec_match_imageattr(tmedia_codec_video_t* video, const char* imageattr) {
    // Parsing works on copies, so a value that cannot be parsed leaves the codec's sizes
    // unchanged.
    unsigned in_w = video->in.width, in_h = video->in.height, out_w = video->out.width,
             out_h = video->out.height;
    if (tmedia_parse_video_imageattr(imageattr, video->pref_size, &in_w, &in_h, &out_w, &out_h) != 0)
        return false;
    video->in.width = in_w;
    video->in.height = in_h;
    video->out.width = out_w;
    video->out.height = out_h;
    return true;
}

void tdav_avcodec_report_decode_error(tmedia_codec_video_t* video, const tsk_object_t* proto_hdr) {
    if (!video->in.callback) return;
    video->in.result.type = tmedia_video_decode_result_type_error;
    video->in.result.proto_hdr = proto_hdr;
    video->in.callback(&video->in.result);
}

bool tdav_avcodec_report_picture(tmedia_codec_video_t* video, tsk_size_t size,
                                 const tsk_object_t* proto_hdr) {
    if (!video->in.callback) return false;
    video->in.result.type = tmedia_video_decode_result_type_picture;
    video->in.result.proto_hdr = proto_hdr;
    video->in.result.picture_size = size;
    video->in.callback(&video->in.result);
    // The size is non-zero only during the callback, so a later result does not carry it along.
    video->in.result.picture_size = 0;
    return true;
}

void tdav_avcodec_emit(tmedia_codec_video_t* video, const void* data, tsk_size_t size, tsk_bool_t last) {
    if (!video->out.callback) return;
    video->out.result.buffer.ptr = data;
    video->out.result.buffer.size = size;
    // Every payload of a picture carries the whole picture's duration, not a share of it.
    video->out.result.duration = tdav_avcodec_duration(video->out.fps);
    video->out.result.last_chunck = last;
    video->out.callback(&video->out.result);
}

// Adding half the divisor rounds to nearest: 11 fps gives 90005 / 11 = 8182, where plain division
// would give 8181. A rate of 0 counts as 15 and gives 6000.
uint32_t tdav_avcodec_duration(unsigned fps) {
    // Rounded ticks of the 90 kHz clock: steps of 30 / fps frames of 3003 ticks were 17 % off at 25 fps
    // and 0 above 30 fps.
    return (90000u + (fps ? fps : 15) / 2) / (fps ? fps : 15);
}

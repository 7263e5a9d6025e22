// H.261 pictures from libavcodec's encoder at a fixed quantiser, for payloads larger than the codec's
// own rate gives.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

namespace video_test {

// An H.261 encoder of libavcodec at a fixed quantiser: an intra picture every `gop`, predicted ones between.
struct LibavcodecH261 {
    AVCodecContext* context = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    LibavcodecH261(unsigned w, unsigned h, int quantiser, int gop = 100) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_H261);
        if (!codec || !(context = avcodec_alloc_context3(codec))) return;
        context->width = (int)w;
        context->height = (int)h;
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        context->time_base = AVRational{1, 15};
        context->gop_size = gop;
        context->thread_count = 1;
        context->flags |= AV_CODEC_FLAG_QSCALE;
        context->global_quality = quantiser * FF_QP2LAMBDA;
        if (avcodec_open2(context, codec, nullptr) < 0) avcodec_free_context(&context);
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = (int)w;
        frame->height = (int)h;
    }
    ~LibavcodecH261() {
        avcodec_free_context(&context);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    std::vector<uint8_t> encode(uint8_t* i420, int64_t pts) {
        av_image_fill_arrays(frame->data, frame->linesize, i420, AV_PIX_FMT_YUV420P, frame->width,
                             frame->height, 1);
        frame->pts = pts;
        frame->quality = context->global_quality;
        std::vector<uint8_t> out;
        if (avcodec_send_frame(context, frame) < 0 || avcodec_receive_packet(context, packet) < 0) return out;
        out.assign(packet->data, packet->data + packet->size);
        av_packet_unref(packet);
        return out;
    }
};

} // namespace video_test

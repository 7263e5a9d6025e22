// A bare libavcodec + x264 encoder (the codec plugin's preset and tune, no slice limit) and a bare
// libavcodec decoder: the reference the tests and benchmarks set our H.264 path against, and a source
// of large NAL units that need fragmenting.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace video_test {

// Wraps libavcodec in two RAII classes: one turns I420 pictures into Annex-B access units, the
// other turns such units back into I420. Each constructor sets its options before avcodec_open2,
// since the open applies them, and keeps the outcome for ok(), which callers need to check before
// the first call. What encode() returns can go straight into decode(), one access unit per call,
// as long as the stream repeats its headers, because no extradata passes between the two. Each
// object reuses one frame and one packet, so its calls must not overlap.
class BareH264Encoder {
public:
    BareH264Encoder(int width, int height, int fps, int bitrate = 1000000, bool repeat_headers = true,
                    int slice_max_size = 0) {
        codec_ = avcodec_find_encoder_by_name("libx264");
        ctx_ = avcodec_alloc_context3(codec_);
        ctx_->width = width;
        ctx_->height = height;
        ctx_->pix_fmt = AV_PIX_FMT_YUV420P;
        // One tick is one frame, which is why encode() can simply count pts_ up by one per
        // picture.
        ctx_->time_base = AVRational{1, fps};
        ctx_->framerate = AVRational{fps, 1};
        ctx_->bit_rate = bitrate;
        ctx_->gop_size = 2 * fps;
        ctx_->max_b_frames = 0;
        ctx_->thread_count = 0;
        ctx_->profile = FF_PROFILE_H264_BASELINE;
        // With this flag libx264 puts SPS and PPS into the context's extradata instead of the
        // packets, so the encoded units alone no longer suffice to start a decoder.
        if (!repeat_headers) ctx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(ctx_->priv_data, "preset", "superfast", 0);
        av_opt_set(ctx_->priv_data, "tune", "zerolatency", 0);
        if (slice_max_size) av_opt_set_int(ctx_->priv_data, "slice-max-size", slice_max_size, 0);
        ok_ = codec_ && avcodec_open2(ctx_, codec_, nullptr) == 0;
        frame_ = av_frame_alloc();
        pkt_ = av_packet_alloc();
    }
    ~BareH264Encoder() {
        av_packet_free(&pkt_);
        av_frame_free(&frame_);
        avcodec_free_context(&ctx_);
    }
    bool ok() const { return ok_; }
    // One I420 frame in, the Annex-B access unit out (empty while the encoder holds it).
    std::vector<uint8_t> encode(const uint8_t* i420, bool key = false) {
        frame_->format = AV_PIX_FMT_YUV420P;
        frame_->width = ctx_->width;
        frame_->height = ctx_->height;
        // The frame only borrows the caller's tightly packed planes (alignment 1). It has no
        // reference-counted buffer, so libavcodec copies the picture while sending, and i420 need
        // not outlive the call.
        av_image_fill_arrays(frame_->data, frame_->linesize, i420, AV_PIX_FMT_YUV420P, ctx_->width,
                             ctx_->height, 1);
        frame_->pts = pts_++;
        frame_->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        std::vector<uint8_t> out;
        if (avcodec_send_frame(ctx_, frame_) < 0) return out;
        while (avcodec_receive_packet(ctx_, pkt_) == 0) {
            out.insert(out.end(), pkt_->data, pkt_->data + pkt_->size);
            av_packet_unref(pkt_);
        }
        return out;
    }

private:
    const AVCodec* codec_ = nullptr;
    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* pkt_ = nullptr;
    int64_t pts_ = 0;
    bool ok_ = false;
};

class BareH264Decoder {
public:
    BareH264Decoder() {
        ctx_ = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
        ctx_->flags |= AV_CODEC_FLAG_LOW_DELAY;
        // Frame threading would hold pictures back by several calls, while decode() expects the
        // picture of a unit in the same call.
        ctx_->thread_count = 1;
        ok_ = avcodec_open2(ctx_, nullptr, nullptr) == 0;
        frame_ = av_frame_alloc();
        pkt_ = av_packet_alloc();
    }
    ~BareH264Decoder() {
        av_packet_free(&pkt_);
        av_frame_free(&frame_);
        avcodec_free_context(&ctx_);
    }
    bool ok() const { return ok_; }
    // Decodes one access unit (padded copy); true when a picture came out, written as I420 into out.
    bool decode(const std::vector<uint8_t>& au, std::vector<uint8_t>* out) {
        padded_.assign(au.begin(), au.end());
        // libavcodec's bitstream readers may read past the end of the data, so zeroed padding must
        // follow it; the packet size below leaves the padding out.
        padded_.resize(au.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        pkt_->data = padded_.data();
        pkt_->size = (int)au.size();
        if (avcodec_send_packet(ctx_, pkt_) < 0) return false;
        if (avcodec_receive_frame(ctx_, frame_) < 0) return false;
        const int w = frame_->width, h = frame_->height;
        out->resize((size_t)w * h * 3 / 2);
        uint8_t* dst = out->data();
        for (int plane = 0; plane < 3; ++plane) {
            const int pw = plane ? w / 2 : w, ph = plane ? h / 2 : h;
            for (int y = 0; y < ph; ++y) {
                // Rows are copied one at a time because linesize may exceed the visible width; out
                // gets no gaps, so 320x240 gives 76800 + 2 * 19200 = 115200 bytes.
                std::copy(frame_->data[plane] + (size_t)y * frame_->linesize[plane],
                          frame_->data[plane] + (size_t)y * frame_->linesize[plane] + pw, dst);
                dst += pw;
            }
        }
        av_frame_unref(frame_);
        return true;
    }

private:
    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* pkt_ = nullptr;
    std::vector<uint8_t> padded_;
    bool ok_ = false;
};

} // namespace video_test

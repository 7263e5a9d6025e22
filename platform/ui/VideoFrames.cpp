// Decoding and converting video pictures with FFmpeg.
#include "platform/ui/VideoFramePrivate.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace ui {

// Turns the video stream of a movie file into 32-bit RGB images, with FFmpeg doing the reading,
// decoding and colour conversion. A successful open() builds the demuxer and decoder state that
// next() and seek() share; without it both return false. Each next() feeds packets to the decoder
// until a frame comes out, then passes its planes through the converter, which keeps its scaler
// from one picture to the next. Times are in seconds counted from the stream's start time, both in
// what next() reports and in what seek() takes.
YuvConverter::~YuvConverter() {
    sws_freeContext(sws_);
}

QImage YuvConverter::convert(int width, int height, int avFormat, const uint8_t* const planes[],
                             const int strides[]) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return {};
    // A scaler fits one size and layout only, so a change in any of the three replaces it. If
    // creation fails, sws_ stays null and the next call tries again.
    if (!sws_ || width != width_ || height != height_ || avFormat != format_) {
        sws_freeContext(sws_);
        sws_ = sws_getContext(width, height, AVPixelFormat(avFormat), width, height, AV_PIX_FMT_RGB32,
                              SWS_BILINEAR, nullptr, nullptr, nullptr);
        width_ = width;
        height_ = height;
        format_ = avFormat;
        if (!sws_) return {};
    }
    QImage out(width, height, QImage::Format_RGB32);
    uint8_t* dst[4] = {out.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(out.bytesPerLine()), 0, 0, 0};
    sws_scale(sws_, planes, strides, 0, height, dst, dstStride);
    return out;
}

struct MovieDecoder::Av {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    int stream = -1;
    bool drained = false;
    // Also runs on a half-opened state after a failed open(): these FFmpeg calls accept members
    // that are still null.
    ~Av() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

// Constructor and destructor are defined here because unique_ptr needs the complete Av to delete
// it.
MovieDecoder::MovieDecoder() = default;
MovieDecoder::~MovieDecoder() = default;

QSize MovieDecoder::size() const {
    return av_ && av_->codec ? QSize(av_->codec->width, av_->codec->height) : QSize();
}

bool MovieDecoder::open(const std::string& path) {
    av_ = std::make_unique<Av>();
    // Dropping av_ on failure leaves size() empty and makes next() and seek() return false.
    auto failWith = [this](std::string why) {
        av_.reset();
        error_ = std::move(why);
        return false;
    };
    // Through the file protocol only, so a name is never taken for a stream or a device.
    const std::string name = "file:" + path;
    if (avformat_open_input(&av_->format, name.c_str(), nullptr, nullptr) < 0)
        return failWith("The movie could not be opened: " + path);
    if (avformat_find_stream_info(av_->format, nullptr) < 0)
        return failWith("The movie is unreadable: " + path);
    const AVCodec* codec = nullptr;
    av_->stream = av_find_best_stream(av_->format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (av_->stream < 0 || !codec) return failWith("The movie has no picture: " + path);
    AVStream* st = av_->format->streams[av_->stream];
    av_->codec = avcodec_alloc_context3(codec);
    if (!av_->codec || avcodec_parameters_to_context(av_->codec, st->codecpar) < 0 ||
        avcodec_open2(av_->codec, codec, nullptr) < 0)
        return failWith("The movie's pictures cannot be decoded: " + path);
    // Stream durations count in time_base units: 450000 at 1/90000 is 5 seconds. The container's
    // own duration, in AV_TIME_BASE units, is the fallback.
    if (st->duration != AV_NOPTS_VALUE)
        duration_ = double(st->duration) * av_q2d(st->time_base);
    else if (av_->format->duration != AV_NOPTS_VALUE)
        duration_ = double(av_->format->duration) / AV_TIME_BASE;
    error_.clear();
    return true;
}

bool MovieDecoder::next(QImage& picture, double& seconds) {
    if (!av_) return false;
    AVStream* st = av_->format->streams[av_->stream];
    // Bounds the turns of one call; a turn reads at most one packet, and packets of other streams
    // count too.
    for (int guard = 0; guard < 100000; ++guard) {
        const int got = avcodec_receive_frame(av_->codec, av_->frame);
        if (got == 0) {
            const int64_t pts = av_->frame->best_effort_timestamp;
            seconds = pts == AV_NOPTS_VALUE
                          ? 0
                          : double(pts - (st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time)) *
                                av_q2d(st->time_base);
            picture = converter_.convert(av_->frame->width, av_->frame->height, av_->frame->format,
                                         av_->frame->data, av_->frame->linesize);
            // The image owns its pixels, so the frame's buffers can be released before returning.
            av_frame_unref(av_->frame);
            if (!picture.isNull()) return true;
            continue;
        }
        if (got == AVERROR_EOF) return false;
        if (got != AVERROR(EAGAIN)) return false;
        if (av_->drained) return false;
        const int read = av_read_frame(av_->format, av_->packet);
        if (read < 0) {
            // The null packet switches the decoder to draining, so frames it still holds come out
            // on later turns before AVERROR_EOF.
            av_->drained = true;
            avcodec_send_packet(av_->codec, nullptr);
            continue;
        }
        if (av_->packet->stream_index == av_->stream) avcodec_send_packet(av_->codec, av_->packet);
        av_packet_unref(av_->packet);
    }
    return false;
}

bool MovieDecoder::seek(double seconds) {
    if (!av_) return false;
    AVStream* st = av_->format->streams[av_->stream];
    int64_t ts = int64_t(seconds / av_q2d(st->time_base));
    // Mirrors the subtraction in next(): with time_base 1/90000 and start_time 9000, 1 second
    // becomes 99000.
    if (st->start_time != AV_NOPTS_VALUE) ts += st->start_time;
    if (av_seek_frame(av_->format, av_->stream, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
    // Discards frames from the old position and ends draining, so next() can read again even after
    // the end of the stream.
    avcodec_flush_buffers(av_->codec);
    av_->drained = false;
    return true;
}

} // namespace ui

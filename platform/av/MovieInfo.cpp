/*
 * Reads a movie's length, its turn and its first decodable picture through FFmpeg. readMovieInfo
 * opens the file and picks the best video stream; firstPicture decodes until one frame comes out,
 * toRgba converts it, and rotatePicture sets it upright. Failures are not reported as errors: the
 * fields concerned keep their defaults, so a file can yield a length without a picture.
 */
#include "platform/av/MovieInfo.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

namespace zavrel::av {

namespace {

// The clockwise turn that makes the picture stand as shot, from the stream's display matrix.
int rotationOf(const AVStream* stream) {
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // A display matrix is nine 32-bit integers; shorter data would be read past its end.
    if (!matrix || size < 9 * sizeof(int32_t)) return 0;
    const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(counterClockwise)) return 0;
    int degrees = int(std::lround(-counterClockwise)) % 360;
    if (degrees < 0) degrees += 360;
    // Rounds to the nearest quarter turn. FFmpeg's angle is counterclockwise, so 90 becomes -90,
    // then 270, and stays 270; a clockwise 350 gives 395 / 90 = 4, hence 360, which the last
    // modulo turns into 0.
    return (degrees + 45) / 90 * 90 % 360;
}

RgbaPicture toRgba(const AVFrame* frame) {
    RgbaPicture picture;
    // The upper bound also keeps the int arithmetic below in range: 16384 columns make a stride of
    // 65536 bytes.
    if (frame->width <= 0 || frame->height <= 0 || frame->width > 16384 || frame->height > 16384)
        return picture;
    SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                     frame->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) return picture;
    // swscale writes in wide steps: into an aligned, padded buffer, then row by row into the picture.
    const int stride = (frame->width * 4 + 63) & ~63;
    // The stride is rounded up to a multiple of 64: 100 columns need 400 bytes and get 448. That
    // padding is why rows are copied one at a time into the tightly packed picture.
    std::vector<uint8_t> scratch(size_t(stride) * size_t(frame->height) + 256);
    uint8_t* planes[4] = {scratch.data(), nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    // Fewer rows than asked means a failed conversion, and the picture stays empty.
    if (sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides) == frame->height) {
        picture.width = frame->width;
        picture.height = frame->height;
        picture.pixels.resize(size_t(frame->width) * size_t(frame->height) * 4);
        for (int y = 0; y < frame->height; ++y)
            std::copy_n(&scratch[size_t(y) * size_t(stride)], size_t(frame->width) * 4,
                        &picture.pixels[size_t(y) * size_t(frame->width) * 4]);
    }
    sws_freeContext(sws);
    return picture;
}

RgbaPicture firstPicture(AVFormatContext* format, int streamIndex) {
    RgbaPicture picture;
    const AVStream* stream = format->streams[streamIndex];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return picture;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (context && packet && frame && avcodec_parameters_to_context(context, stream->codecpar) >= 0 &&
        avcodec_open2(context, codec, nullptr) >= 0) {
        bool done = false, draining = false;
        int packets = 0;
        // Packets of other streams count too, so a file whose video never decodes cannot keep the
        // loop reading to its end.
        while (!done && packets < 2000) {
            if (!draining) {
                const int read = av_read_frame(format, packet);
                if (read < 0) {
                    draining = true;
                    // A null packet tells the decoder that the input is over, so it gives out
                    // frames it was holding back for reordering.
                    avcodec_send_packet(context, nullptr);
                } else {
                    ++packets;
                    if (packet->stream_index == streamIndex) avcodec_send_packet(context, packet);
                    av_packet_unref(packet);
                }
            }
            // EAGAIN before the end of the file just means the decoder wants more packets, so the
            // loop reads on; other errors end it with no picture.
            const int got = avcodec_receive_frame(context, frame);
            if (got == 0) {
                picture = toRgba(frame);
                done = true;
            } else if (got == AVERROR_EOF || (draining && got == AVERROR(EAGAIN))) {
                break;
            } else if (got < 0 && got != AVERROR(EAGAIN)) {
                break;
            }
        }
    }
    // Reached on success and failure alike once a decoder was found; these calls accept pointers
    // to null, so a failed allocation needs no case of its own.
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return picture;
}

} // namespace

RgbaPicture rotatePicture(const RgbaPicture& picture, int clockwiseDegrees) {
    // Other angles, 0 included, return the picture unchanged.
    if (picture.empty() || (clockwiseDegrees != 90 && clockwiseDegrees != 180 && clockwiseDegrees != 270))
        return picture;
    const int w = picture.width, h = picture.height;
    RgbaPicture turned;
    turned.width = clockwiseDegrees == 180 ? w : h;
    turned.height = clockwiseDegrees == 180 ? h : w;
    turned.pixels.resize(picture.pixels.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int tx = x, ty = y;
            if (clockwiseDegrees == 90) {
                // With w = 4 and h = 2 the result is 2 x 4: the top left pixel goes to (1, 0), the
                // top right corner. For 270 degrees it goes to (0, 3), the bottom left.
                tx = h - 1 - y;
                ty = x;
            } else if (clockwiseDegrees == 180) {
                tx = w - 1 - x;
                ty = h - 1 - y;
            } else {
                tx = y;
                ty = w - 1 - x;
            }
            // Relies on pixels holding w x h x 4 bytes with no row padding, as toRgba produces.
            const uint8_t* from = &picture.pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
            uint8_t* to = &turned.pixels[(size_t(ty) * size_t(turned.width) + size_t(tx)) * 4];
            std::copy(from, from + 4, to);
        }
    return turned;
}

MovieInfo readMovieInfo(const std::string& path) {
    MovieInfo info;
    AVFormatContext* format = nullptr;
    // On failure FFmpeg frees the context itself, so there is nothing to close.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return info;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        // Only a known, positive duration marks the file readable; a file without one may still
        // get a first frame below.
        if (format->duration > 0 && format->duration != AV_NOPTS_VALUE) {
            info.durationSeconds = double(format->duration) / AV_TIME_BASE;
            info.readable = true;
        }
        const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (video >= 0) {
            info.rotationDegrees = rotationOf(format->streams[video]);
            // The stored frame is already upright; rotationDegrees tells what was applied and must
            // not be applied to it again.
            info.firstFrame = rotatePicture(firstPicture(format, video), info.rotationDegrees);
        }
    }
    avformat_close_input(&format);
    return info;
}

} // namespace zavrel::av

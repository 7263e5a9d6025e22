/*
 * Turns a sound file into mono samples in memory. decodeAudioFile() tries tdav_wav_read() first
 * and mixes its result with integers; when that refuses the file, FFmpeg opens it, picks an audio
 * stream and decodes it packet by packet. Each decoded frame goes through appendMono(), which
 * averages the channels after sampleAt() has brought them to a common float scale. Both paths keep
 * the file's rate.
 */
#include "platform/av/AudioFileDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <memory>

namespace zavrel::av {
namespace {

bool fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

std::string errorText(int err) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof(text));
    return text;
}

// One sample of channel `c`, frame `i`, as a float in [-1, 1].
float sampleAt(const AVFrame* frame, int c, int i, int channels) {
    const auto format = (AVSampleFormat)frame->format;
    // Planar formats keep one plane per channel, indexed by frame; packed ones interleave all
    // channels in plane 0, so in stereo, frame 3 of channel 1 is at index 3 * 2 + 1 = 7.
    const bool planar = av_sample_fmt_is_planar(format);
    const uint8_t* base = planar ? frame->extended_data[c] : frame->extended_data[0];
    const int index = planar ? i : i * channels + c;
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_S16:
        return ((const int16_t*)base)[index] / 32768.f;
    case AV_SAMPLE_FMT_S32:
        return (float)(((const int32_t*)base)[index] / 2147483648.0);
    case AV_SAMPLE_FMT_FLT:
        return ((const float*)base)[index];
    case AV_SAMPLE_FMT_DBL:
        return (float)((const double*)base)[index];
    case AV_SAMPLE_FMT_U8:
        // Unsigned samples: 128 is silence, so 0 becomes -1 and 255 about 0.99.
        return (((const uint8_t*)base)[index] - 128) / 128.f;
    default:
        return 0.f;
    }
}

void appendMono(const AVFrame* frame, int channels, tdav_wav_pcm& out) {
    for (int i = 0; i < frame->nb_samples; ++i) {
        float sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += sampleAt(frame, c, i, channels);
        // Averaging keeps full-scale channels from clipping; the clamp is for float formats, whose
        // samples may exceed 1 and would not fit the 16-bit cast. Channels of 0.5 and 0.25 give
        // 0.375, stored as 12287.
        const float v = std::clamp(sum / channels, -1.f, 1.f);
        out.samples.push_back((int16_t)(v * 32767.f));
    }
}

} // namespace

bool decodeAudioFile(const std::string& path, tdav_wav_pcm& mono, std::string* error) {
    tdav_wav_pcm wav;
    std::string wav_error;
    if (tdav_wav_read(path, &wav, &wav_error)) {
        mono.rate = wav.rate;
        mono.channels = 1;
        mono.samples.clear();
        // Stops before a trailing partial frame. The sum is an int because two samples of 30000
        // exceed 16 bits before the division.
        for (size_t i = 0; i + wav.channels <= wav.samples.size(); i += wav.channels) {
            int sum = 0;
            for (uint16_t c = 0; c < wav.channels; ++c)
                sum += wav.samples[i + c];
            mono.samples.push_back((int16_t)(sum / wav.channels));
        }
        return true;
    }

    AVFormatContext* format = nullptr;
    if (int err = avformat_open_input(&format, path.c_str(), nullptr, nullptr); err < 0)
        return fail(error, "cannot open: " + errorText(err));
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> format_guard(
        format, [](AVFormatContext* f) { avformat_close_input(&f); });
    if (int err = avformat_find_stream_info(format, nullptr); err < 0)
        return fail(error, "no stream information: " + errorText(err));
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) return fail(error, "no audio stream");
    AVCodecContext* context = avcodec_alloc_context3(codec);
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> context_guard(
        context, [](AVCodecContext* c) { avcodec_free_context(&c); });
    if (!context || avcodec_parameters_to_context(context, format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(context, codec, nullptr) < 0)
        return fail(error, "cannot open the decoder");

    mono.rate = (uint32_t)context->sample_rate;
    mono.channels = 1;
    mono.samples.clear();
    const int channels = std::max(1, context->ch_layout.nb_channels);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            appendMono(frame, channels, mono);
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        // A packet the decoder rejects is skipped and decoding goes on. One packet may yield no
        // frame or several, hence the loop in drain.
        if (packet->stream_index == stream && avcodec_send_packet(context, packet) == 0) drain();
        av_packet_unref(packet);
    }
    // A null packet marks the end of input, so that the decoder hands out the frames it still
    // holds back.
    avcodec_send_packet(context, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    if (!mono.rate || mono.samples.empty()) return fail(error, "no audio decoded");
    return true;
}

} // namespace zavrel::av

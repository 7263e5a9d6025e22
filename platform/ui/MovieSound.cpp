// A movie's sound through the audio device layer.
#include "platform/ui/MovieSoundPrivate.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "kit/base/tsk_debug.h"

namespace ui {

namespace av = zavrel::av;

// Decodes a movie's whole sound ahead of time into mono 16-bit samples at the device's rate, then
// plays them from memory. open() fills pcm_, start() turns a time into the sample index next_, and
// processAudio() copies from there and moves it on. position() turns the index back into seconds,
// which the movie player uses as its clock. The device is opened at the first start(), stays open
// over stop(), and is let go by close().
MovieSound::MovieSound() = default;

MovieSound::~MovieSound() {
    close();
}

void MovieSound::close() {
    // The device stops before the samples it reads are cleared.
    stop();
    if (device_ && opened_) device_->close();
    device_.reset();
    opened_ = false;
    pcm_.clear();
    next_ = 0;
    rate_ = 0;
}

bool MovieSound::open(const std::string& path) {
    close();
    error_.clear();
    device_ = av::createAudioDevice(av::AudioDeviceConfiguration::current());
    rate_ = device_ ? device_->nativeRate(48000) : 0;
    if (!rate_) return false;

    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // The one way out once the decoding objects are declared. The FFmpeg free functions accept
    // null pointers, so it works from whichever stage was reached. A failure drops samples already
    // decoded, and success with no samples still returns false.
    auto done = [&](bool ok, std::string why = {}) {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (!ok) {
            pcm_.clear();
            error_ = std::move(why);
            if (!error_.empty()) tsk_system_warn("MoviePlayer: %s\n", error_.c_str());
        }
        return ok && !pcm_.empty();
    };
    // Through the file protocol only, as the pictures are read.
    const std::string name = "file:" + path;
    if (!packet || !frame || avformat_open_input(&format, name.c_str(), nullptr, nullptr) < 0)
        return done(false, "the movie could not be opened for its sound: " + path);
    if (avformat_find_stream_info(format, nullptr) < 0)
        return done(false, "the movie is unreadable: " + path);
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder) return done(false); // no sound: not an error
    codec = avcodec_alloc_context3(decoder);
    if (!codec || avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(codec, decoder, nullptr) < 0)
        return done(false, "the movie's sound cannot be decoded: " + path);
    // The resampler needs a channel layout, so a stream that names no channels is taken as mono.
    if (codec->ch_layout.nb_channels <= 0) av_channel_layout_default(&codec->ch_layout, 1);
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, int(rate_), &codec->ch_layout, codec->sample_fmt,
                            codec->sample_rate, 0, nullptr) < 0 ||
        swr_init(swr) < 0)
        return done(false, "the movie's sound cannot be converted: " + path);
    const size_t limit = size_t(kMaxSeconds * rate_);
    std::vector<int16_t> out;
    auto convert = [&](const AVFrame* f) {
        // An upper bound, as the resampler may hold samples back or release earlier ones. A null
        // frame asks for those it still holds.
        const int room = swr_get_out_samples(swr, f ? f->nb_samples : 0);
        if (room <= 0) return;
        out.resize(size_t(room));
        uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
        const int got =
            swr_convert(swr, &dst, room, f ? const_cast<const uint8_t**>(f->extended_data) : nullptr,
                        f ? f->nb_samples : 0);
        if (got <= 0) return;
        // Cuts the last piece at the limit: with room for 1000 samples and 900 held, 300 new ones
        // are cut to 100. The inner min keeps the unsigned subtraction from wrapping.
        const size_t keep = std::min<size_t>(size_t(got), limit - std::min(limit, pcm_.size()));
        pcm_.insert(pcm_.end(), out.begin(), out.begin() + long(keep));
    };
    auto drain = [&] {
        while (avcodec_receive_frame(codec, frame) == 0) {
            convert(frame);
            av_frame_unref(frame);
        }
    };
    while (pcm_.size() < limit && av_read_frame(format, packet) >= 0) {
        // One packet can yield several frames or none, so the decoder is emptied after each. A
        // packet it refuses is skipped and reading goes on.
        if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0) drain();
        av_packet_unref(packet);
    }
    // A null packet marks the end of input and makes the decoder give up the frames it has
    // delayed.
    avcodec_send_packet(codec, nullptr);
    drain();
    if (pcm_.size() < limit) convert(nullptr); // what the resampler still holds
    return done(true);
}

bool MovieSound::start(double seconds) {
    if (!hasSound() || !device_) return false;
    stop();
    // At 48000 samples a second, 2.5 s is index 120000. A negative time starts at 0 and one past
    // the end at the end. The device was stopped first so that its callback does not move the
    // index meanwhile.
    next_ = std::min(pcm_.size(), size_t(std::max(0.0, seconds) * rate_));
    if (!opened_) {
        av::AudioDeviceFormat f;
        f.rate = rate_;
        f.inputChannels = 0;
        f.outputChannels = 1;
        // Ten milliseconds of sound a buffer, 480 frames at 48000.
        f.framesPerBuffer = rate_ / 100;
        if (device_->open(f, this) != 0) {
            tsk_system_warn("MoviePlayer: the sound device did not open; the movie plays without sound\n");
            return false;
        }
        opened_ = true;
    }
    running_ = device_->start() == 0;
    return running_;
}

void MovieSound::stop() {
    // running_ is set only after a device has started, so device_ is not null below.
    if (!running_) return;
    device_->stop();
    running_ = false;
}

double MovieSound::position() const {
    return rate_ ? double(next_.load()) / rate_ : 0;
}

// Fills the whole buffer, with silence after the last sample: with 100 samples left and 480 frames
// asked for, 100 are copied and 380 zeroed.
void MovieSound::processAudio(const int16_t*, int16_t* output, uint32_t frames) {
    if (!output) return;
    const size_t at = next_.load(std::memory_order_relaxed);
    const size_t have = at < pcm_.size() ? std::min<size_t>(frames, pcm_.size() - at) : 0;
    if (have) std::memcpy(output, pcm_.data() + at, have * sizeof(int16_t));
    std::memset(output + have, 0, (frames - have) * sizeof(int16_t));
    // Moves on by the samples copied, not the frames asked for, so position() stops at the end of
    // the sound.
    next_.store(at + have, std::memory_order_release);
}

} // namespace ui

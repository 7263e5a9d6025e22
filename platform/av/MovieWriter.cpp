/*
 * Turns queued pictures and pieces of sound into a movie file on one worker thread. open() builds
 * encoders, tracks, file header and scaler and starts the thread last; append() and appendSound()
 * check their input and queue it under mutex_. work() takes items out under the lock but encodes
 * without it, so callers do not wait for an encoder. After finish() the worker empties the queues,
 * flushes the picture encoder, then the sound encoder, writes the index, closes the file and calls
 * the completion. Errors on the worker go through fail(), whose flag makes later input be refused.
 */
#include "platform/av/MovieWriter.h"

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace zavrel::av {

namespace {
// Rate of the encoder, its time base and the resampler's output, so one tick of soundPts is one
// sample.
constexpr int kSoundRate = 48000;

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}
} // namespace

// Owns all the FFmpeg objects of one movie. Pointers start null and are filled step by step, so
// the destructor can clean up after an open() that stopped halfway.
struct MovieWriter::Codec {
    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* encoder = nullptr;
    SwsContext* sws = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    bool headerWritten = false;
    // Each packet waits for the next one, which gives its duration; the last takes its forerunner's.
    AVPacket* held = nullptr;
    // Milliseconds; the starting value is what a movie with a single picture uses when finish()
    // gives no later end time.
    int64_t lastDuration = 33;
    // The sound track: samples resampled to the encoder's rate wait in the fifo for whole frames.
    AVStream* soundStream = nullptr;
    AVCodecContext* soundEncoder = nullptr;
    SwrContext* swr = nullptr;
    uint32_t swrRate = 0;
    AVAudioFifo* fifo = nullptr;
    AVFrame* soundFrame = nullptr;
    AVPacket* soundPacket = nullptr;
    // Time of the next sound frame, counted in samples: with frames of 1024 it runs 0, 1024, 2048.
    int64_t soundPts = 0;
    bool soundStarted = false;

    // The file handle is a field of the format context, so it is closed before the context is
    // freed. Freeing the context also frees both streams, which therefore have no call of their
    // own.
    ~Codec() {
        avcodec_free_context(&soundEncoder);
        swr_free(&swr);
        if (fifo) av_audio_fifo_free(fifo);
        av_frame_free(&soundFrame);
        av_packet_free(&soundPacket);
        if (format && format->pb) avio_closep(&format->pb);
        avformat_free_context(format);
        avcodec_free_context(&encoder);
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
        av_packet_free(&held);
    }
};

MovieWriter::MovieWriter() = default;

// With abandon_ set the worker returns at its next wake-up, without flushing, index or completion,
// even if finish() was called and pictures are still queued. A worker already past its loop
// completes the file, and join() waits for that. The members it uses are destroyed after this
// body, so the thread must have ended here.
MovieWriter::~MovieWriter() {
    {
        std::lock_guard lock(mutex_);
        abandon_ = true;
        finishing_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

bool MovieWriter::open(const std::string& path, int width, int height, std::string* error, Input input) {
    input_ = input;
    auto report = [error](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    // Clearing the lowest bit rounds down to even: 641 × 481 becomes 640 × 480, and 1 becomes 0,
    // which the range check below refuses.
    width_ = width & ~1;
    height_ = height & ~1;
    // Packed 4:2:0 pictures have no stride of their own: their size must be the encoded one.
    if (input != Input::BGRA && (width_ != width || height_ != height))
        return report("odd 4:2:0 picture size");
    if (width_ < 2 || height_ < 2 || width_ > 8192 || height_ > 8192)
        return report("unsupported picture size");
    // Each early return below destroys this local object, which closes the file and frees what was
    // built. codec_ is set only at the end, so after a failed first open() it is still null and
    // append() refuses.
    auto codec = std::make_unique<Codec>();
    // An ".mp4" name gets the MP4 muxer, any other QuickTime's.
    const bool mp4 = path.size() >= 4 && path.compare(path.size() - 4, 4, ".mp4") == 0;
    if (int rc = avformat_alloc_output_context2(&codec->format, nullptr, mp4 ? "mp4" : "mov", path.c_str());
        rc < 0)
        return report("no movie muxer: " + avError(rc));
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    if (!x264) return report("no H.264 encoder");
    codec->encoder = avcodec_alloc_context3(x264);
    codec->encoder->width = width_;
    codec->encoder->height = height_;
    codec->encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is a millisecond, so a picture's time serves directly as its pts. The frame rate of
    // 0/1 means unknown: pictures may come at uneven intervals.
    codec->encoder->time_base = AVRational{1, 1000};
    codec->encoder->framerate = AVRational{0, 1};
    codec->encoder->gop_size = 60;
    // Without B-frames packets leave the encoder in the order of their pts, which encode() needs
    // when it takes the difference of two neighbours as a duration.
    codec->encoder->max_b_frames = 0;
    // Such a container keeps the encoder's parameter sets in its header instead of in the packets.
    // The flag has to be set before avcodec_open2(), which produces them.
    if (codec->format->oformat->flags & AVFMT_GLOBALHEADER)
        codec->encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(codec->encoder->priv_data, "preset", "veryfast", 0);
    av_opt_set(codec->encoder->priv_data, "tune", "zerolatency", 0);
    av_opt_set(codec->encoder->priv_data, "crf", "23", 0);
    if (int rc = avcodec_open2(codec->encoder, x264, nullptr); rc < 0)
        return report("encoder not opened: " + avError(rc));
    // The stream's parameters are copied from the opened encoder, since the header data exists
    // only after opening.
    codec->stream = avformat_new_stream(codec->format, nullptr);
    if (!codec->stream) return report("no stream");
    codec->stream->time_base = AVRational{1, 1000};
    avcodec_parameters_from_context(codec->stream->codecpar, codec->encoder);
    // The muxer must know all its tracks before the header is written, so the sound track is made
    // here and cannot be added later.
    if (std::string soundError; sound_ && !openSound(*codec, &soundError)) return report(soundError);
    if (int rc = avio_open(&codec->format->pb, path.c_str(), AVIO_FLAG_WRITE); rc < 0)
        return report("cannot create " + path + ": " + avError(rc));
    if (int rc = avformat_write_header(codec->format, nullptr); rc < 0)
        return report("movie header not written: " + avError(rc));
    codec->headerWritten = true;
    const AVPixelFormat source = input == Input::BGRA   ? AV_PIX_FMT_BGRA
                                 : input == Input::I420 ? AV_PIX_FMT_YUV420P
                                                        : AV_PIX_FMT_NV12;
    // Source and target sizes are equal: this context changes the pixel layout and does not scale.
    codec->sws = sws_getContext(width_, height_, source, width_, height_, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                nullptr, nullptr, nullptr);
    codec->frame = av_frame_alloc();
    codec->packet = av_packet_alloc();
    if (!codec->sws || !codec->frame || !codec->packet) return report("out of memory");
    codec->frame->format = AV_PIX_FMT_YUV420P;
    codec->frame->width = width_;
    codec->frame->height = height_;
    // Allocates the planes from the format and size set just above, so those three fields must
    // come first.
    if (av_frame_get_buffer(codec->frame, 0) < 0) return report("out of memory");
    codec_ = std::move(codec);
    // Started last, when everything work() uses is in place; from here on the encoders belong to
    // that thread.
    worker_ = std::thread([this] { work(); });
    return true;
}

bool MovieWriter::append(std::vector<uint8_t> bgra, int stride, int64_t milliseconds) {
    {
        std::lock_guard lock(mutex_);
        if (failed_ || finishing_ || !codec_) return false;
        // Checks that the buffer covers all rows that will be read. BGRA of 641 × 480 with a
        // stride of 2564 needs 1,230,720 bytes; packed 4:2:0 of 640 × 480 needs 640 × 480 × 3 / 2
        // = 460,800.
        if (input_ == Input::BGRA) {
            if (stride < width_ * 4 || bgra.size() < size_t(stride) * size_t(height_)) return false;
        } else if (bgra.size() < size_t(width_) * size_t(height_) * 3 / 2) {
            return false;
        }
        // Keeps times strictly growing, as the encoder and the durations need. After 40, another
        // 40 becomes 41; as lastMs_ starts at -1, a negative first time becomes 0.
        if (milliseconds <= lastMs_) milliseconds = lastMs_ + 1;
        lastMs_ = milliseconds;
        queue_.push_back({std::move(bgra), stride, milliseconds});
    }
    wake_.notify_all();
    return true;
}

// Runs inside open() before the header is written. What it has created when it fails is freed with
// the Codec.
bool MovieWriter::openSound(Codec& c, std::string* error) {
    auto report = [error](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) return report("no AAC encoder");
    c.soundEncoder = avcodec_alloc_context3(aac);
    if (!c.soundEncoder) return report("out of memory");
    c.soundEncoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c.soundEncoder->sample_rate = kSoundRate;
    c.soundEncoder->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    c.soundEncoder->bit_rate = 64000;
    c.soundEncoder->time_base = AVRational{1, kSoundRate};
    if (c.format->oformat->flags & AVFMT_GLOBALHEADER) c.soundEncoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int rc = avcodec_open2(c.soundEncoder, aac, nullptr); rc < 0)
        return report("sound encoder not opened: " + avError(rc));
    c.soundStream = avformat_new_stream(c.format, nullptr);
    if (!c.soundStream) return report("no sound stream");
    c.soundStream->time_base = AVRational{1, kSoundRate};
    avcodec_parameters_from_context(c.soundStream->codecpar, c.soundEncoder);
    // The capacity of one second is only a start: av_audio_fifo_write() grows the fifo when more
    // is written, such as the leading silence.
    c.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, kSoundRate);
    c.soundFrame = av_frame_alloc();
    c.soundPacket = av_packet_alloc();
    if (!c.fifo || !c.soundFrame || !c.soundPacket) return report("out of memory");
    c.soundFrame->format = AV_SAMPLE_FMT_FLTP;
    c.soundFrame->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    c.soundFrame->sample_rate = kSoundRate;
    // The encoder takes this many samples per frame; 1024 stands in when it names no fixed size.
    // encodeSound() reads its frame size back from here.
    c.soundFrame->nb_samples = c.soundEncoder->frame_size > 0 ? c.soundEncoder->frame_size : 1024;
    if (av_frame_get_buffer(c.soundFrame, 0) < 0) return report("out of memory");
    return true;
}

bool MovieWriter::appendSound(const int16_t* samples, size_t frames, uint32_t rate, int64_t milliseconds) {
    if (!samples || frames == 0 || rate < 1000 || rate > 384000) return false;
    {
        std::lock_guard lock(mutex_);
        if (!sound_ || failed_ || finishing_ || !codec_) return false;
        // The samples are copied, so the caller may reuse its buffer as soon as this returns.
        soundQueue_.push_back({std::vector<int16_t>(samples, samples + frames), rate, milliseconds});
    }
    wake_.notify_all();
    return true;
}

int64_t MovieWriter::soundSamplesWritten() const {
    std::lock_guard lock(mutex_);
    return soundSamples_;
}

// Resamples a piece into the fifo and encodes as many whole frames as that gives; the remainder
// waits for the next piece. Only the first piece's time is used, later pieces are joined end to
// end.
bool MovieWriter::encodeSound(const Sound* sound) {
    Codec& c = *codec_;
    const int frameSize = c.soundFrame->nb_samples;
    // Sends one frame from the fifo, or the end-of-stream mark when last is true, then writes
    // every packet the encoder has ready.
    auto sendFrame = [&](bool last) {
        int rc = 0;
        if (last) {
            rc = avcodec_send_frame(c.soundEncoder, nullptr);
        } else {
            // The encoder may still hold a reference to the previous frame's buffer; this gives
            // the frame a buffer of its own before it is overwritten.
            if ((rc = av_frame_make_writable(c.soundFrame)) < 0) {
                fail("sound frame not writable: " + avError(rc));
                return false;
            }
            const int got =
                av_audio_fifo_read(c.fifo, reinterpret_cast<void**>(c.soundFrame->data), frameSize);
            // The last piece is filled up with silence.
            if (got < frameSize)
                std::fill(reinterpret_cast<float*>(c.soundFrame->data[0]) + std::max(got, 0),
                          reinterpret_cast<float*>(c.soundFrame->data[0]) + frameSize, 0.f);
            c.soundFrame->pts = c.soundPts;
            c.soundPts += frameSize;
            rc = avcodec_send_frame(c.soundEncoder, c.soundFrame);
        }
        if (rc < 0) {
            fail("sound encoder refused samples: " + avError(rc));
            return false;
        }
        while ((rc = avcodec_receive_packet(c.soundEncoder, c.soundPacket)) == 0) {
            av_packet_rescale_ts(c.soundPacket, c.soundEncoder->time_base, c.soundStream->time_base);
            c.soundPacket->stream_index = c.soundStream->index;
            // Read before writing, because av_interleaved_write_frame() takes over the packet's
            // reference and leaves the packet blank.
            const int64_t duration = c.soundPacket->duration;
            if (int written = av_interleaved_write_frame(c.format, c.soundPacket); written < 0) {
                fail("movie not written: " + avError(written));
                return false;
            }
            std::lock_guard lock(mutex_);
            soundSamples_ += duration > 0 ? duration : frameSize;
        }
        // EAGAIN means the encoder wants more input and EOF that it is fully flushed; both are the
        // normal end of the loop.
        if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
            fail("sound encoder failed: " + avError(rc));
            return false;
        }
        return true;
    };
    if (!sound) {
        if (!c.soundStarted) return true; // a movie without sound keeps its sound track empty
        // Whole frames were sent after each piece, so less than one frame is left. With 500
        // samples of 1024 the frame gets 524 zeros, and then the encoder is flushed.
        while (av_audio_fifo_size(c.fifo) > 0)
            if (!sendFrame(false)) return false;
        return sendFrame(true);
    }
    // Built for the first piece and again whenever the input rate changes.
    if (!c.swr || c.swrRate != sound->rate) {
        swr_free(&c.swr);
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        if (swr_alloc_set_opts2(&c.swr, &mono, AV_SAMPLE_FMT_FLTP, kSoundRate, &mono, AV_SAMPLE_FMT_S16,
                                int(sound->rate), 0, nullptr) < 0 ||
            swr_init(c.swr) < 0) {
            fail("no sound resampler");
            return false;
        }
        c.swrRate = sound->rate;
    }
    if (!c.soundStarted) {
        // The sound starts when it started, not with the first picture's sound.
        c.soundStarted = true;
        // Silence puts the first sample at its time: 250 ms gives 12,000 samples. Negative times
        // count as 0 and more than a minute as 60 s, which bounds the allocation at 2,880,000
        // samples.
        const int64_t silence = std::clamp<int64_t>(sound->ms, 0, 60'000) * kSoundRate / 1000;
        std::vector<float> zeros(size_t(silence), 0.f);
        void* planes[1] = {zeros.data()};
        if (silence > 0 && av_audio_fifo_write(c.fifo, planes, int(silence)) < int(silence)) {
            fail("out of memory");
            return false;
        }
    }
    const int in = int(sound->samples.size());
    // The output count varies from piece to piece, as the resampler holds samples back.
    // swr_get_out_samples() gives an upper bound; got is the true number.
    std::vector<float> converted(size_t(swr_get_out_samples(c.swr, in)) + 16);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(converted.data())};
    const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(sound->samples.data())};
    const int got = swr_convert(c.swr, out, int(converted.size()), source, in);
    void* planes[1] = {converted.data()};
    if (got < 0 || av_audio_fifo_write(c.fifo, planes, got) < got) {
        fail("sound not converted");
        return false;
    }
    while (av_audio_fifo_size(c.fifo) >= frameSize)
        if (!sendFrame(false)) return false;
    return true;
}

// A picture being encoded has already left the queue, so 0 does not mean the worker is idle.
// Waiting sound is not counted.
size_t MovieWriter::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

int MovieWriter::framesWritten() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

bool MovieWriter::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

// Returns at once; the completion follows on the worker. End time and completion are stored under
// the same lock as finishing_, so the worker sees them once it sees the flag.
void MovieWriter::finish(Completion completion, int64_t endMilliseconds) {
    {
        std::lock_guard lock(mutex_);
        completion_ = std::move(completion);
        endMs_ = endMilliseconds;
        finishing_ = true;
    }
    wake_.notify_all();
}

// Keeps the first error, since later ones tend to follow from it, and drops the waiting pictures.
// It locks mutex_ itself, so it must not be called with the lock held.
void MovieWriter::fail(const std::string& error) {
    std::lock_guard lock(mutex_);
    if (!failed_) error_ = error;
    failed_ = true;
    queue_.clear();
}

// Sends one picture, or the flush mark for null, and takes out the finished packets. A packet is
// written when its successor is known, so the newest one stays in held after the call.
bool MovieWriter::encode(const Frame* frame) {
    Codec& c = *codec_;
    int rc = 0;
    if (frame) {
        if ((rc = av_frame_make_writable(c.frame)) < 0) {
            fail("frame not writable: " + avError(rc));
            return false;
        }
        // A BGRA picture one column wider than the encoded size keeps its rows apart by its stride.
        const uint8_t* base = frame->bgra.data();
        const size_t luma = size_t(width_) * size_t(height_);
        const uint8_t* planes[4] = {base, nullptr, nullptr, nullptr};
        int strides[4] = {frame->stride, 0, 0, 0};
        // With 640 × 480, luma is 307,200: U starts there and V at 384,000, both with rows of 320
        // bytes. NV12 has one UV plane at 307,200 with rows as wide as those of Y.
        if (input_ == Input::I420) {
            planes[1] = base + luma;
            planes[2] = base + luma + luma / 4;
            strides[0] = width_;
            strides[1] = strides[2] = width_ / 2;
        } else if (input_ == Input::NV12) {
            planes[1] = base + luma;
            strides[0] = strides[1] = width_;
        }
        sws_scale(c.sws, planes, strides, 0, height_, c.frame->data, c.frame->linesize);
        c.frame->pts = frame->ms;
        rc = avcodec_send_frame(c.encoder, c.frame);
    } else {
        rc = avcodec_send_frame(c.encoder, nullptr);
    }
    if (rc < 0) {
        fail("encoder refused a picture: " + avError(rc));
        return false;
    }
    // The muxer may have chosen another time base when the header was written, hence the
    // rescaling. Freeing the packet also sets held to null, ready for the next one.
    auto writeHeld = [&c, this](int64_t duration) {
        c.held->duration = duration;
        av_packet_rescale_ts(c.held, c.encoder->time_base, c.stream->time_base);
        c.held->stream_index = c.stream->index;
        const int written = av_interleaved_write_frame(c.format, c.held);
        av_packet_free(&c.held);
        if (written < 0) fail("movie not written: " + avError(written));
        return written >= 0;
    };
    while ((rc = avcodec_receive_packet(c.encoder, c.packet)) == 0) {
        if (c.held) {
            // Pictures at 0, 33 and 70 ms give durations of 33 and 37. Both times are still in the
            // encoder's time base here, as held is rescaled only in writeHeld().
            const int64_t duration = std::max<int64_t>(1, c.packet->pts - c.held->pts);
            c.lastDuration = duration;
            if (!writeHeld(duration)) return false;
        }
        c.held = av_packet_clone(c.packet);
        av_packet_unref(c.packet);
        if (!c.held) {
            fail("out of memory");
            return false;
        }
    }
    // The flush has drained the encoder, so no successor will come for the last packet. At 70 ms
    // with an end of 100 it lasts 30 ms; without a later end it repeats the 37 before it.
    if (!frame && rc == AVERROR_EOF && c.held) {
        int64_t end = -1;
        {
            std::lock_guard lock(mutex_);
            end = endMs_;
        }
        if (!writeHeld(end > c.held->pts ? end - c.held->pts : c.lastDuration)) return false;
    }
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
        fail("encoder failed: " + avError(rc));
        return false;
    }
    return true;
}

// Each round takes all waiting sound but one picture, and sound goes first. Finishing ends the
// loop only once both queues are empty, so what was accepted before finish() is still encoded.
void MovieWriter::work() {
    for (;;) {
        Frame frame;
        bool haveFrame = false;
        std::deque<Sound> sound;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !queue_.empty() || !soundQueue_.empty() || finishing_; });
            if (abandon_) return;
            if (queue_.empty() && soundQueue_.empty()) break; // finishing with nothing left
            sound.swap(soundQueue_);
            if (!queue_.empty()) {
                frame = std::move(queue_.front());
                queue_.pop_front();
                haveFrame = true;
            }
        }
        for (const Sound& piece : sound)
            if (!failed()) encodeSound(&piece);
        if (!haveFrame) continue;
        // After a failure a picture already taken out is skipped, but the handler below still
        // runs. It is called without the lock, so it may call append() or pending().
        if (!failed() && encode(&frame)) {
            std::lock_guard lock(mutex_);
            ++frames_;
        }
        if (frameHandler_) frameHandler_();
    }
    bool ok = !failed();
    // Both encoders must hand over their last packets before the trailer, which holds the index of
    // everything written.
    if (ok) ok = encode(nullptr);
    if (ok && codec_->soundEncoder) ok = encodeSound(nullptr);
    if (codec_->headerWritten) {
        if (int rc = av_write_trailer(codec_->format); rc < 0)
            fail("movie index not written: " + avError(rc));
    }
    if (codec_->format->pb) {
        // Closing writes out buffered data, so a full disk may show up only here. The pointer
        // becomes null, which keeps ~Codec from closing the file again.
        if (int rc = avio_closep(&codec_->format->pb); rc < 0) fail("movie not closed: " + avError(rc));
    }
    Completion completion;
    std::string error;
    {
        std::lock_guard lock(mutex_);
        // Read afresh, because writing the index or closing may have failed since. The completion
        // is moved out and called after unlocking, so it can use failed() or framesWritten()
        // without a deadlock.
        ok = !failed_;
        error = error_;
        completion = std::move(completion_);
    }
    if (completion) completion(ok, error);
}

} // namespace zavrel::av

/*
 * Collects microphone samples in memory and, when the note ends, encodes them to a file in one go.
 * record() opens the device, whose thread appends to samples_ in processAudio() until halt() stops
 * it; stop() then takes the samples and passes them to writeVoiceNote() on the caller's thread.
 * There they go through the resampler into a FIFO, leave it in encoder-sized frames, and drain()
 * hands the resulting packets to the muxer. The device is stopped and closed without holding
 * mutex_, which the audio callback takes.
 */
#include "platform/av/VoiceNoteRecorder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace zavrel::av {

namespace {

std::string avText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Every FFmpeg object of one write, freed whatever happens.
struct Writer {
    AVFormatContext* format = nullptr;
    AVCodecContext* encoder = nullptr;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // Set once avio_open() succeeds: only then is there a file to close, and it must be closed
    // while format, which holds its pb, still exists.
    bool opened = false;
    ~Writer() {
        if (opened) avio_closep(&format->pb);
        av_packet_free(&packet);
        av_frame_free(&frame);
        if (fifo) av_audio_fifo_free(fifo);
        swr_free(&swr);
        avcodec_free_context(&encoder);
        if (format) avformat_free_context(format);
    }
};

bool drain(Writer& w, AVStream* stream, std::string* error) {
    for (;;) {
        const int rc = avcodec_receive_packet(w.encoder, w.packet);
        // EAGAIN means the encoder wants more samples, EOF that it has been flushed empty; both
        // end a good pass.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) {
            if (error) *error = "encoder failed: " + avText(rc);
            return false;
        }
        // The muxer may pick another stream time base when it writes the header, so packets are
        // converted from the encoder's ticks.
        av_packet_rescale_ts(w.packet, w.encoder->time_base, stream->time_base);
        w.packet->stream_index = stream->index;
        // Takes over the packet's data and leaves the packet blank, so the same one serves the
        // next turn.
        if (const int written = av_interleaved_write_frame(w.format, w.packet); written < 0) {
            if (error) *error = "file not written: " + avText(written);
            return false;
        }
    }
}

} // namespace

bool writeVoiceNote(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate,
                    uint16_t channels, std::string* error) {
    const auto fail = [error](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    if (channels == 0 || channels > 8 || rate < 1000 || rate > 384000) return fail("unusable sample format");
    // A trailing incomplete frame is dropped: 5 samples of 2 channels give 2 frames.
    const size_t inFrames = samples.size() / channels;
    if (inFrames == 0) return fail("nothing recorded");

    Writer w;
    if (int rc = avformat_alloc_output_context2(&w.format, nullptr, "ipod", path.c_str());
        rc < 0 || !w.format)
        return fail("no MPEG-4 muxer: " + avText(rc));
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) return fail("no AAC encoder");
    w.encoder = avcodec_alloc_context3(aac);
    if (!w.encoder) return fail("out of memory");
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    w.encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    w.encoder->sample_rate = int(VoiceNoteRecorder::kRate);
    av_channel_layout_copy(&w.encoder->ch_layout, &stereo);
    w.encoder->bit_rate = 64000;
    // One tick is one sample, so a pts is simply a count of samples.
    w.encoder->time_base = AVRational{1, int(VoiceNoteRecorder::kRate)};
    // MPEG-4 files keep the decoder setup in the header, not in each packet; the encoder has to
    // know this before avcodec_open2().
    if (w.format->oformat->flags & AVFMT_GLOBALHEADER) w.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int rc = avcodec_open2(w.encoder, aac, nullptr); rc < 0)
        return fail("encoder not opened: " + avText(rc));
    AVStream* stream = avformat_new_stream(w.format, nullptr);
    if (!stream) return fail("no sound stream");
    stream->time_base = w.encoder->time_base;
    // After avcodec_open2(), which fills in the setup data copied here.
    avcodec_parameters_from_context(stream->codecpar, w.encoder);

    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, channels);
    if (int rc = swr_alloc_set_opts2(&w.swr, &stereo, AV_SAMPLE_FMT_FLTP, int(VoiceNoteRecorder::kRate),
                                     &inLayout, AV_SAMPLE_FMT_S16, int(rate), 0, nullptr);
        rc < 0 || swr_init(w.swr) < 0)
        return fail("no resampler");
    w.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, VoiceNoteRecorder::kChannels, 4096);
    w.frame = av_frame_alloc();
    w.packet = av_packet_alloc();
    if (!w.fifo || !w.frame || !w.packet) return fail("out of memory");
    // AAC normally takes 1024 samples a frame, 64 ms at 16000 Hz.
    const int frameSize = w.encoder->frame_size > 0 ? w.encoder->frame_size : 1024;
    w.frame->format = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_copy(&w.frame->ch_layout, &stereo);
    w.frame->sample_rate = int(VoiceNoteRecorder::kRate);
    w.frame->nb_samples = frameSize;
    if (av_frame_get_buffer(w.frame, 0) < 0) return fail("out of memory");

    // Truncates a file already at path. It comes after the setup above, so that a failure there
    // leaves the old note alone.
    if (int rc = avio_open(&w.format->pb, path.c_str(), AVIO_FLAG_WRITE); rc < 0)
        return fail("cannot create " + path + ": " + avText(rc));
    w.opened = true;
    if (int rc = avformat_write_header(w.format, nullptr); rc < 0)
        return fail("header not written: " + avText(rc));

    // Resampled in slices into the FIFO, then taken out frame by frame; the last frame is padded.
    int64_t pts = 0;
    const auto encodeFrames = [&](bool last) {
        while (av_audio_fifo_size(w.fifo) >= frameSize || (last && av_audio_fifo_size(w.fifo) > 0)) {
            // The encoder may still hold the buffer of the frame sent before; the frame then gets
            // a fresh one.
            if (av_frame_make_writable(w.frame) < 0) return fail("frame not writable");
            const int n = std::min(frameSize, av_audio_fifo_size(w.fifo));
            if (av_audio_fifo_read(w.fifo, reinterpret_cast<void**>(w.frame->data), n) < n)
                return fail("samples lost");
            // Planar samples are padded channel by channel: with 784 left of 1024, the last 240 of
            // each become silence.
            for (int c = 0; c < VoiceNoteRecorder::kChannels; ++c)
                if (n < frameSize)
                    std::memset(reinterpret_cast<float*>(w.frame->data[c]) + n, 0,
                                size_t(frameSize - n) * sizeof(float));
            w.frame->pts = pts;
            pts += frameSize;
            if (int rc = avcodec_send_frame(w.encoder, w.frame); rc < 0)
                return fail("encoder refused samples: " + avText(rc));
            if (!drain(w, stream, error)) return false;
        }
        return true;
    };
    constexpr size_t slice = 4096;
    std::vector<float> left(slice * 8), right(slice * 8);
    for (size_t at = 0; at <= inFrames; at += slice) {
        const size_t n = std::min(slice, inFrames - at);
        // Interleaved input is one plane, so the offset counts samples: frame 4096 of a stereo
        // note begins at sample 8192.
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(samples.data() + at * channels)};
        uint8_t* out[2] = {reinterpret_cast<uint8_t*>(left.data()), reinterpret_cast<uint8_t*>(right.data())};
        // n == 0 on the last pass flushes what the resampler holds.
        const int made = swr_convert(w.swr, out, int(left.size()), n ? in : nullptr, int(n));
        if (made < 0) return fail("resampling failed");
        if (made > 0 && av_audio_fifo_write(w.fifo, reinterpret_cast<void**>(out), made) < made)
            return fail("out of memory");
        if (!encodeFrames(false)) return false;
        if (n == 0) break;
    }
    if (!encodeFrames(true)) return false;
    // A null frame tells the encoder that no more comes, so the drain below gets the packets it
    // held back.
    if (int rc = avcodec_send_frame(w.encoder, nullptr); rc < 0)
        return fail("encoder not flushed: " + avText(rc));
    if (!drain(w, stream, error)) return false;
    // Writes the index of the MPEG-4 file; without it players cannot find the sound.
    if (int rc = av_write_trailer(w.format); rc < 0) return fail("file not finished: " + avText(rc));
    return true;
}

VoiceNoteRecorder::VoiceNoteRecorder(std::unique_ptr<AudioDevice> device) : device_(std::move(device)) {
    if (!device_) device_ = createAudioDevice(AudioDeviceConfiguration::current());
}

VoiceNoteRecorder::~VoiceNoteRecorder() {
    halt();
}

bool VoiceNoteRecorder::hasMicrophone() const {
    return device_ && std::strcmp(device_->kindName(), "null") != 0;
}

bool VoiceNoteRecorder::record(std::string* error) {
    // Ends a running recording first: processAudio() reads channels_, which is changed below
    // without the lock.
    halt();
    {
        std::lock_guard lock(mutex_);
        samples_.clear();
        frames_ = 0;
        paused_ = false;
    }
    if (!device_) {
        if (error) *error = "no audio device";
        return false;
    }
    rate_ = device_->nativeRate(kRate);
    channels_ = device_->nativeInputChannels(1);
    AudioDeviceFormat format;
    format.rate = rate_;
    format.inputChannels = channels_;
    // processAudio() clears one output sample per frame, so this must stay 1.
    format.outputChannels = 1;
    if (int rc = device_->open(format, this); rc != 0) {
        if (error) *error = "the microphone does not open (" + std::to_string(rc) + ")";
        return false;
    }
    // Set before start(), since halt() closes the device only when open_ is true.
    open_ = true;
    if (int rc = device_->start(); rc != 0) {
        halt();
        if (error) *error = "the microphone does not start (" + std::to_string(rc) + ")";
        return false;
    }
    return true;
}

bool VoiceNoteRecorder::isRecording() const {
    return open_;
}

double VoiceNoteRecorder::seconds() const {
    std::lock_guard lock(mutex_);
    // Paused time is not counted: 144000 frames at 48000 Hz are 3 seconds.
    return rate_ ? double(frames_) / rate_ : 0;
}

void VoiceNoteRecorder::processAudio(const int16_t* input, int16_t* output, uint32_t frames) {
    // Before the pause check, so that the device plays silence while paused too.
    if (output) std::memset(output, 0, size_t(frames) * sizeof(int16_t));
    std::lock_guard lock(mutex_);
    if (paused_) return;
    frames_ += frames;
    // Missing input is stored as silence, so samples_ keeps the length that frames_ counts.
    if (input)
        samples_.insert(samples_.end(), input, input + size_t(frames) * channels_);
    else
        samples_.insert(samples_.end(), size_t(frames) * channels_, 0);
}

void VoiceNoteRecorder::halt() {
    if (!open_) return;
    device_->stop();
    device_->close();
    open_ = false;
}

bool VoiceNoteRecorder::stop(const std::string& path, std::string* error) {
    halt();
    std::vector<int16_t> samples;
    {
        std::lock_guard lock(mutex_);
        // Leaves samples_ empty and lets the encoding run without the lock; a second stop() fails
        // with nothing recorded.
        samples.swap(samples_);
    }
    return writeVoiceNote(path, samples, rate_, channels_, error);
}

void VoiceNoteRecorder::pause() {
    std::lock_guard lock(mutex_);
    paused_ = true;
}

void VoiceNoteRecorder::resume() {
    std::lock_guard lock(mutex_);
    paused_ = false;
}

bool VoiceNoteRecorder::isPaused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

void VoiceNoteRecorder::cancel() {
    halt();
    std::lock_guard lock(mutex_);
    samples_.clear();
}

} // namespace zavrel::av

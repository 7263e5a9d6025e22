/*
 * Muxes encoded H.264 into a QuickTime file that can be read while it grows. The order is create,
 * addInput, startWriting, startSessionAtSourceTime, then appendSampleBuffer for each frame and
 * finishWriting at the end. An append sends one frame to the encoder, and writePackets moves what
 * comes out into the file and flushes it. Frames are taken only while the status is Writing.
 */
#include "hwvid/hwvid/MovieWriter.h"

#include <cstdio>

extern "C" {
#include <libavformat/avformat.h>
}

namespace zavrel::hwvid {

namespace {

constexpr AVRational kTimeBase = {1, 90000};

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace

struct MovieWriter::Impl {
    std::string path;
    AVFormatContext* oc = nullptr;
    AVStream* stream = nullptr;
    std::unique_ptr<H264Encoder> encoder;
    AVPacket* packet = nullptr;
    WriterStatus status = WriterStatus::Unknown;
    std::string error;
    std::string noEncoder;
    int64_t sessionStartUs = 0;
    int64_t lastPts = -1;

    ~Impl() {
        if (oc) {
            // avformat_free_context does not close the file, so that comes first. This also cleans
            // up after a create that failed halfway.
            avio_closep(&oc->pb);
            avformat_free_context(oc);
        }
        av_packet_free(&packet);
    }

    bool fail(const std::string& why) {
        status = WriterStatus::Failed;
        error = why;
        return false;
    }

    // Writes every packet the encoder has ready; false (status Failed) when the file refuses one.
    bool writePackets() {
        for (;;) {
            const int got = encoder->receive(packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
            if (got < 0) return fail("encoder: " + avError(got));
            packet->stream_index = stream->index;
            // The muxer may have changed the stream's time base when the header was written, so
            // the encoder's ticks are converted to whatever it is now.
            av_packet_rescale_ts(packet, kTimeBase, stream->time_base);
            const int ret = av_write_frame(oc, packet);
            // av_write_frame leaves the packet with its caller, and it is used again in the next
            // round.
            av_packet_unref(packet);
            if (ret < 0) return fail("write: " + avError(ret));
        }
        // The samples must be on disk now: the reader maps the file while it grows.
        avio_flush(oc->pb);
        return oc->pb->error >= 0 || fail("write: " + avError(oc->pb->error));
    }
};

MovieWriter::MovieWriter() : d(std::make_unique<Impl>()) {}

MovieWriter::~MovieWriter() {
    if (d->status == WriterStatus::Writing) finishWriting();
}

std::unique_ptr<MovieWriter> MovieWriter::create(const std::string& path, std::string* error) {
    std::unique_ptr<MovieWriter> writer(new MovieWriter());
    Impl& d = *writer->d;
    d.path = path;
    // Removing the old file gives the new movie a file of its own. A MappedFile still open on the
    // old one keeps its bytes, whereas truncating it in place would take them away.
    std::remove(path.c_str());
    int ret = avformat_alloc_output_context2(&d.oc, nullptr, "mov", path.c_str());
    if (ret >= 0) ret = avio_open(&d.oc->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (ret >= 0) d.packet = av_packet_alloc();
    if (ret >= 0 && !d.packet) ret = AVERROR(ENOMEM);
    if (ret < 0) {
        if (error) *error = path + ": " + avError(ret);
        return nullptr;
    }
    return writer;
}

bool MovieWriter::canApplyOutputSettings(const VideoSettings& settings) {
    return H264Encoder::open(settings, nullptr) != nullptr;
}

bool MovieWriter::addInput(const VideoSettings& settings, std::string* error) {
    if (d->encoder || d->status != WriterStatus::Unknown) {
        if (error) *error = "the writer already has its input";
        return false;
    }
    std::string why;
    d->encoder = H264Encoder::open(settings, &why);
    if (!d->encoder) {
        if (error) *error = why;
        return false;
    }
    d->stream = avformat_new_stream(d->oc, nullptr);
    int ret = d->stream ? d->encoder->copyParameters(d->stream->codecpar) : AVERROR(ENOMEM);
    if (ret < 0) {
        // Without an encoder startWriting refuses to go on.
        d->encoder.reset();
        if (error) *error = avError(ret);
        return false;
    }
    // Lets the muxer choose the tag that fits its container.
    d->stream->codecpar->codec_tag = 0;
    d->stream->time_base = kTimeBase;
    return true;
}

bool MovieWriter::startWriting() {
    if (!d->encoder) return d->fail("no input");
    const int ret = avformat_write_header(d->oc, nullptr);
    if (ret < 0) return d->fail("header: " + avError(ret));
    avio_flush(d->oc->pb);
    d->status = WriterStatus::Writing;
    return true;
}

void MovieWriter::startSessionAtSourceTime(int64_t presentationTimeUs) {
    d->sessionStartUs = presentationTimeUs;
}

bool MovieWriter::isReadyForMoreMediaData() const {
    // The encoder works synchronously: a frame in gives its packets before the call returns.
    return d->status == WriterStatus::Writing;
}

bool MovieWriter::appendSampleBuffer(const SampleBuffer& sample) {
    if (d->status != WriterStatus::Writing) return false;
    // With a session start of 1000000, a sample at 1033333 is 33333 microseconds in and gets pts
    // 3000. lastPts begins at -1, so a first pts of 0 passes the next test unchanged.
    int64_t pts = av_rescale(sample.presentationTimeUs - d->sessionStartUs, 90000, 1000000);
    if (pts <= d->lastPts) pts = d->lastPts + 1;
    const int ret = d->encoder->send(sample, pts, false);
    if (ret < 0) {
        // A frame the encoder refuses (a bad sample) is dropped; the movie goes on.
        d->error = "encode: " + avError(ret);
        return false;
    }
    // Reached only when the encoder took the frame, so a refused one uses up no time stamp.
    d->lastPts = pts;
    return d->writePackets();
}

void MovieWriter::finishWriting() {
    if (d->status != WriterStatus::Writing) return;
    d->encoder->drain();
    if (!d->writePackets()) return;
    const int ret = av_write_trailer(d->oc);
    // Closing flushes the rest of the buffer and can fail by itself, so its result counts too.
    // When both fail, the trailer's error is the one reported.
    const int closed = avio_closep(&d->oc->pb);
    if (ret < 0 || closed < 0) {
        d->fail("trailer: " + avError(ret < 0 ? ret : closed));
        return;
    }
    d->status = WriterStatus::Completed;
}

WriterStatus MovieWriter::status() const {
    return d->status;
}

const std::string& MovieWriter::error() const {
    return d->error;
}

const std::string& MovieWriter::encoderName() const {
    return d->encoder ? d->encoder->name() : d->noEncoder;
}

} // namespace zavrel::hwvid

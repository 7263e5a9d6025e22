// The movie writer of the hardware encoder: appends camera frames to a QuickTime movie file through an
// H.264 encoder session, laid out as the platform's writer does it (ftyp, wide, an open mdat at byte 28
// whose samples are on disk as soon as they are appended, and the moov with the avcC record once
// finished).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hwvid/hwvid/H264Encoder.h"
#include "hwvid/hwvid/SampleBuffer.h"

namespace zavrel::hwvid {

enum class WriterStatus { Unknown = 0, Writing = 1, Completed = 2, Failed = 3, Cancelled = 4 };

class MovieWriter {
public:
    // Creates the movie file at path (an existing file is replaced). Null with *error set on failure.
    static std::unique_ptr<MovieWriter> create(const std::string& path, std::string* error);
    // Finishes the movie when it is still being written.
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // Whether an encoder session opens with these settings (it is opened and closed again).
    static bool canApplyOutputSettings(const VideoSettings& settings);
    // Opens the video input's encoder session; false with *error set when it cannot.
    bool addInput(const VideoSettings& settings, std::string* error);
    // Writes the file header; false (status Failed) when that fails.
    bool startWriting();
    // Sample times are written relative to this capture time (microseconds).
    void startSessionAtSourceTime(int64_t presentationTimeUs);
    bool isReadyForMoreMediaData() const;
    // Encodes the frame and writes what the encoder gives into the file, flushed to disk. The frame's
    // own time must increase; a frame at or before the previous one is moved just after it.
    bool appendSampleBuffer(const SampleBuffer& sample);
    // Drains the encoder, writes the moov box and closes the file (synchronously).
    void finishWriting();

    WriterStatus status() const;
    const std::string& error() const;
    const std::string& encoderName() const;

private:
    struct Impl;
    MovieWriter();
    std::unique_ptr<Impl> d;
};

} // namespace zavrel::hwvid

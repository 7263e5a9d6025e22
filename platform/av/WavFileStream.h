// A WAV file written while a device plays: the real-time thread hands samples over without blocking or
// allocating, a writer thread of its own appends them to the file and keeps the header's sizes up to date
// after every write, so the file reads whole up to the last write, also after a crash.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/av/AudioRingBuffer.h"

namespace zavrel::av {

class WavFileStream {
public:
    // 16-bit samples of `channels` at `rate` into `path` (made or emptied at the first write); at most
    // maxSamples are kept, the rest is dropped. The hand-over holds bufferSeconds of sound.
    WavFileStream(std::string path, uint32_t rate, uint16_t channels, uint64_t maxSamples,
                  double bufferSeconds = 2.0);
    ~WavFileStream();
    WavFileStream(const WavFileStream&) = delete;
    WavFileStream& operator=(const WavFileStream&) = delete;

    // On the real-time thread (one producer): the samples go out or, over the cap or when the writer fell
    // a whole buffer behind, are dropped.
    void push(const int16_t* samples, size_t count);
    // Starts the writer thread (no-op when it runs).
    void start();
    // Ends the writer thread and writes what was handed over, with the header that says so; the file
    // exists afterwards even when nothing was played. Not to be called while push may run. 0, or a
    // negative errno-style code when the file could not be written.
    int stop();

    // Samples in the file (writer side; for logs and tests).
    uint64_t written() const;

private:
    void run();
    // Appends what the ring holds and updates the header (writer side, under writeMutex_).
    void drain();
    int ensureOpen();

    const std::string path_;
    const uint32_t rate_;
    const uint16_t channels_;
    const uint64_t maxSamples_;
    AudioRingBuffer ring_;
    uint64_t pushed_ = 0;  // producer only
    uint64_t dropped_ = 0; // producer only; logged at stop

    mutable std::mutex writeMutex_; // guards everything below
    int fd_ = -1;
    int error_ = 0; // the first failure; nothing more is written after one
    uint64_t dataBytes_ = 0;
    std::vector<uint8_t> chunk_;

    std::mutex runMutex_; // guards running_; cv_ wakes the writer to leave
    std::condition_variable cv_;
    bool running_ = false;
    std::thread thread_;
};

} // namespace zavrel::av

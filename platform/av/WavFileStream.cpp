#include "platform/av/WavFileStream.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/dav/audio/tdav_wav.h"

namespace zavrel::av {
namespace {

// Samples go to the file as they are in memory: WAV is little-endian, as the machines we build for.
static_assert(std::endian::native == std::endian::little);

// How often the writer empties the hand-over: a few writes a second keep the file close behind the sound.
constexpr auto kWriteInterval = std::chrono::milliseconds(50);

// Writes all of it at offset (or at the end when offset < 0); 0 or -errno.
int writeAll(int fd, const uint8_t* data, size_t size, off_t offset) {
    while (size) {
        const ssize_t n = offset < 0 ? ::write(fd, data, size) : ::pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? -errno : -EIO;
        data += n;
        size -= (size_t)n;
        if (offset >= 0) offset += n;
    }
    return 0;
}

} // namespace

WavFileStream::WavFileStream(std::string path, uint32_t rate, uint16_t channels, uint64_t maxSamples,
                             double bufferSeconds)
    : path_(std::move(path)), rate_(rate), channels_(std::max<uint16_t>(channels, 1)),
      maxSamples_(maxSamples), ring_((size_t)(std::max(bufferSeconds, 0.1) * rate * channels_) * 2) {
    chunk_.resize(ring_.capacity());
}

WavFileStream::~WavFileStream() {
    if (thread_.joinable()) stop(); // never started: no file
    if (fd_ >= 0) ::close(fd_);
}

void WavFileStream::push(const int16_t* samples, size_t count) {
    const size_t bytes = count * sizeof(int16_t);
    // Whole buffers or nothing, so that a dropped one never leaves half a frame behind.
    if (pushed_ + count > maxSamples_ || ring_.space() < bytes) {
        dropped_ += count;
        return;
    }
    ring_.write(samples, bytes);
    pushed_ += count;
}

void WavFileStream::start() {
    std::lock_guard<std::mutex> lock(runMutex_);
    if (running_) return;
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

int WavFileStream::stop() {
    {
        std::lock_guard<std::mutex> lock(runMutex_);
        running_ = false;
        cv_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    drain();
    if (dropped_) {
        TSK_DEBUG_WARN("File device: %llu samples not written to %s (over %llu, or the writer fell behind)",
                       (unsigned long long)dropped_, path_.c_str(), (unsigned long long)maxSamples_);
        dropped_ = 0;
    }
    std::lock_guard<std::mutex> lock(writeMutex_);
    return ensureOpen(); // nothing played: still a file, with an empty data chunk
}

uint64_t WavFileStream::written() const {
    std::lock_guard<std::mutex> lock(writeMutex_);
    return dataBytes_ / sizeof(int16_t);
}

void WavFileStream::run() {
    pthread_setname_np(pthread_self(), "audio-file");
    std::unique_lock<std::mutex> lock(runMutex_);
    while (running_) {
        cv_.wait_for(lock, kWriteInterval, [this] { return !running_; });
        lock.unlock();
        drain();
        lock.lock();
    }
}

void WavFileStream::drain() {
    std::lock_guard<std::mutex> lock(writeMutex_);
    bool grew = false;
    for (size_t n; (n = ring_.read(chunk_.data(), chunk_.size())) > 0;) {
        if (ensureOpen() != 0) continue; // the failure was logged once; what comes is dropped
        if (const int ret = writeAll(fd_, chunk_.data(), n, -1)) {
            error_ = ret;
            TSK_DEBUG_ERROR("File device: cannot write %s (%s)", path_.c_str(), strerror(-ret));
            continue;
        }
        dataBytes_ += n;
        grew = true;
    }
    if (grew) {
        // The sizes follow the samples: a reader (or a crash) meanwhile finds the file whole up to them.
        const std::string header = tdav_wav_header(rate_, channels_, (uint32_t)dataBytes_);
        if (const int ret = writeAll(fd_, (const uint8_t*)header.data(), header.size(), 0)) {
            error_ = ret;
            TSK_DEBUG_ERROR("File device: cannot update the header of %s (%s)", path_.c_str(),
                            strerror(-ret));
        }
    }
}

int WavFileStream::ensureOpen() {
    if (fd_ >= 0 || error_) return error_;
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error_ = -errno;
        TSK_DEBUG_ERROR("File device: cannot write %s (%s)", path_.c_str(), strerror(-error_));
        return error_;
    }
    const std::string header = tdav_wav_header(rate_, channels_, 0);
    if (const int ret = writeAll(fd_, (const uint8_t*)header.data(), header.size(), -1)) {
        error_ = ret;
        TSK_DEBUG_ERROR("File device: cannot write %s (%s)", path_.c_str(), strerror(-ret));
    }
    return error_;
}

} // namespace zavrel::av

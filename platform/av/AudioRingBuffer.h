// A single-producer single-consumer byte ring without locks or allocation after construction: the
// bridge between a device's real-time thread and the unit's processing thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace zavrel::av {

class AudioRingBuffer {
public:
    explicit AudioRingBuffer(size_t capacity) : capacity_(capacity + 1), data_(new uint8_t[capacity + 1]) {}

    size_t capacity() const { return capacity_ - 1; }
    size_t available() const {
        const size_t w = write_.load(std::memory_order_acquire), r = read_.load(std::memory_order_acquire);
        return (w + capacity_ - r) % capacity_;
    }
    size_t space() const { return capacity() - available(); }

    // Producer side: writes up to `size` bytes; returns the count written.
    size_t write(const void* src, size_t size) {
        const size_t w = write_.load(std::memory_order_relaxed);
        const size_t n = std::min(
            size, capacity() - ((w + capacity_ - read_.load(std::memory_order_acquire)) % capacity_));
        const size_t first = std::min(n, capacity_ - w);
        std::memcpy(data_.get() + w, src, first);
        std::memcpy(data_.get(), static_cast<const uint8_t*>(src) + first, n - first);
        write_.store((w + n) % capacity_, std::memory_order_release);
        return n;
    }

    // Consumer side: reads up to `size` bytes; returns the count read.
    size_t read(void* dst, size_t size) {
        const size_t r = read_.load(std::memory_order_relaxed);
        const size_t n = std::min(size, (write_.load(std::memory_order_acquire) + capacity_ - r) % capacity_);
        const size_t first = std::min(n, capacity_ - r);
        std::memcpy(dst, data_.get() + r, first);
        std::memcpy(static_cast<uint8_t*>(dst) + first, data_.get(), n - first);
        read_.store((r + n) % capacity_, std::memory_order_release);
        return n;
    }

    // Consumer side: drops everything held.
    void clear() { read_.store(write_.load(std::memory_order_acquire), std::memory_order_release); }

private:
    const size_t capacity_;
    std::unique_ptr<uint8_t[]> data_;
    std::atomic<size_t> write_{0};
    std::atomic<size_t> read_{0};
};

} // namespace zavrel::av

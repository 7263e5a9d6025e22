// Reassembly of "RTP_TCP" frames received from the media proxy: a ring of capacity C over 2 x C bytes of
// storage, so that a frame that wraps past the end is copied once behind it and handed on in place.
//
// Frame: 0x4E, the body length L (16-bit little-endian), a check byte (not verified), then L bytes.
// L above TRTP_TCP_FRAME_MAX is a framing error: the reader skips to the next 0x4E.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class trtp_tcp_reader {
public:
    // Receives each complete frame body (valid for the call only); a non-zero result is reported.
    using deliver_f = std::function<int(const uint8_t* body, size_t size)>;

    explicit trtp_tcp_reader(size_t capacity = 50000);

    // Appends n received bytes and delivers every complete frame, in order. Returns 0, or the last
    // non-zero result of deliver (the frames after a refused one are still delivered).
    int push(const uint8_t* data, size_t n, const deliver_f& deliver);

    size_t capacity() const { return capacity_; }
    size_t stored() const { return stored_; }
    // Bytes skipped because they did not start a valid frame.
    uint64_t skipped_bytes() const { return skipped_bytes_; }
    uint64_t framing_errors() const { return framing_errors_; }

private:
    void grow(size_t needed);
    void append(const uint8_t* data, size_t n);
    // Makes `count` bytes from begin_ contiguous (copies the wrapped part behind the ring's end).
    void unwrap(size_t count);
    // Drops k bytes from the front (nothing when fewer are stored).
    void take(size_t k);
    size_t resync_skip() const;
    void note_skip(const char* what, size_t k);

    std::vector<uint8_t> storage_; // 2 x capacity_
    size_t capacity_;
    size_t begin_ = 0;
    size_t end_ = 0;
    size_t stored_ = 0;
    uint64_t skipped_bytes_ = 0;
    std::atomic<uint64_t> framing_errors_{0}; // read by other threads
    uint64_t last_log_ms_ = 0;
    uint64_t unlogged_errors_ = 0;
};

// Writes the 4-byte frame header for a body of `size` bytes.
void trtp_tcp_frame_header(uint8_t header[4], uint16_t size);

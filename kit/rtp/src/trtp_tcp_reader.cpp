/*
 * Cuts a TCP byte stream back into RTP frames, however the bytes were split on arrival. Received
 * bytes go into a ring buffer, and each complete frame is handed to a callback as one contiguous
 * block without a copy. The storage is twice the ring's capacity, so a frame that wraps can be
 * completed behind the ring's end. When a header makes no sense, bytes are skipped up to a
 * possible next marker, and the error is counted and logged at a limited rate.
 */
#include "kit/rtp/trtp_tcp_reader.h"

#include <algorithm>
#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_time.h"
#include "kit/rtp/trtp_manager.h"

namespace {
constexpr uint8_t kMarker = 0x4E;
constexpr size_t kHeaderSize = 4;
// Framing errors are logged at most once per second (a peer sending garbage must not flood the log).
constexpr uint64_t kLogIntervalMs = 1000;
} // namespace

// The last byte is the low byte of size plus marker. For 300 bytes the header is 4E 2C 01 7A, as
// 300 + 78 = 378 and 378 - 256 = 122.
void trtp_tcp_frame_header(uint8_t header[4], uint16_t size) {
    header[0] = kMarker;
    header[1] = (uint8_t)(size & 0xFF);
    header[2] = (uint8_t)(size >> 8);
    header[3] = (uint8_t)((size + kMarker) & 0xFF);
}

trtp_tcp_reader::trtp_tcp_reader(size_t capacity) : storage_(2 * capacity, 0), capacity_(capacity) {}

void trtp_tcp_reader::grow(size_t needed) {
    if (end_ < begin_ || (stored_ && end_ == begin_))
        TSK_DEBUG_ERROR("TCP Buffer begin: %d, end: %d", (int)begin_, (int)end_);
    std::vector<uint8_t> bigger(2 * needed, 0);
    // Keep the stored bytes in order at the start; the new bytes follow them.
    const size_t first = std::min(stored_, capacity_ - begin_);
    std::memcpy(bigger.data(), storage_.data() + begin_, first);
    std::memcpy(bigger.data() + first, storage_.data(), stored_ - first);
    storage_.swap(bigger);
    capacity_ = needed;
    begin_ = 0;
    end_ = stored_ % capacity_;
    TSK_DEBUG_ERROR("TCP Buffer capacity is small: %d", (int)capacity_);
}

void trtp_tcp_reader::append(const uint8_t* data, size_t n) {
    if (stored_ + n > capacity_) grow(stored_ + n);
    // The part that does not fit before the ring's end continues at index 0. A full ring has
    // begin_ equal to end_, just like an empty one, so only stored_ tells them apart.
    const size_t first = std::min(n, capacity_ - end_);
    std::memcpy(storage_.data() + end_, data, first);
    std::memcpy(storage_.data(), data + first, n - first);
    end_ = (end_ + n) % capacity_;
    stored_ += n;
}

// Makes count bytes from begin_ contiguous. With capacity 8, begin_ 6 and count 5, the 3 wrapped
// bytes are copied to index 8, so 6 to 10 read in one run. count must not exceed the capacity.
void trtp_tcp_reader::unwrap(size_t count) {
    if (begin_ + count > capacity_)
        std::memcpy(storage_.data() + capacity_, storage_.data(), begin_ + count - capacity_);
}

void trtp_tcp_reader::take(size_t k) {
    if (k > stored_) return;
    unwrap(k);
    begin_ = (begin_ + k) % capacity_;
    stored_ -= k;
}

// Needs at least a header's worth of stored bytes, or the unsigned subtraction wraps. The search
// starts at 1 to guarantee progress. With 10 bytes stored from index 0 and no marker at 1 to 5, it
// skips 6 and keeps the last 4.
size_t trtp_tcp_reader::resync_skip() const {
    if (stored_ - kHeaderSize < 2) return 1;
    const size_t bound = std::min(capacity_ - begin_, stored_ - kHeaderSize);
    for (size_t j = 1; j < bound; ++j) {
        if (storage_[begin_ + j] == kMarker) return j;
    }
    return std::max<size_t>(1, bound);
}

// what is used as a printf format that may take one int, so pass only literals.
void trtp_tcp_reader::note_skip(const char* what, size_t k) {
    ++framing_errors_;
    skipped_bytes_ += k;
    const uint64_t now = tsk_time_now();
    if (last_log_ms_ == 0 || now - last_log_ms_ >= kLogIntervalMs) {
        if (unlogged_errors_)
            TSK_DEBUG_ERROR("RTP_TCP: %llu more framing errors", (unsigned long long)unlogged_errors_);
        TSK_DEBUG_ERROR(what, (int)k);
        last_log_ms_ = now;
        unlogged_errors_ = 0;
    } else {
        ++unlogged_errors_;
    }
}

int trtp_tcp_reader::push(const uint8_t* data, size_t n, const deliver_f& deliver) {
    if (data && n) append(data, n);
    int result = 0;
    while (stored_ >= kHeaderSize) {
        unwrap(kHeaderSize);
        const uint8_t* head = storage_.data() + begin_;
        if (head[0] != kMarker) {
            const size_t k = resync_skip();
            note_skip("*******TCP transport problem************: %d", k);
            take(k);
            continue;
        }
        const size_t length = (size_t)head[1] | ((size_t)head[2] << 8);
        if (length + kHeaderSize >= capacity_) {
            note_skip("RTP_TCP Data Wrong", 1);
            take(1);
            continue;
        }
        // Checked before waiting for the body; otherwise a garbage length would stall the stream
        // until that many bytes arrived.
        if (length > TRTP_TCP_FRAME_MAX) {
            const size_t k = resync_skip();
            note_skip("RTP_TCP Data Wrong: %d", k);
            take(k);
            continue;
        }
        if (stored_ < length + kHeaderSize) break; // wait for the rest of the frame
        unwrap(length + kHeaderSize);
        const uint8_t* body = storage_.data() + begin_ + kHeaderSize;
        // The frame is consumed before delivery, so a failing callback neither repeats it nor
        // stops the frames behind it; push returns the last error. The callback must not push into
        // this reader, which could overwrite the body.
        begin_ = (begin_ + length + kHeaderSize) % capacity_;
        stored_ -= length + kHeaderSize;
        // The frame stays in place until the next append, so it may be handed on without a copy.
        const int ret = deliver(body, length);
        if (ret != 0) {
            TSK_DEBUG_ERROR("_trtp_manager_recv_data errors");
            result = ret;
        }
    }
    return result;
}

// Received payloads waiting to be decoded, ordered by (unwrapped) RTP timestamp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace webrtc::acm1 {

struct BufferedPacket {
    int64_t timestamp = 0; // unwrapped RTP timestamp
    int payload_type = 0;
    uint16_t sequence_number = 0;
    int64_t arrival_ms = 0;
    int duration_ticks = 0; // RTP ticks the payload covers; 0 when unknown before decoding
    std::vector<uint8_t> payload;
};

class PacketBuffer {
public:
    enum class InsertResult { kOk, kDuplicate, kOverflow };

    explicit PacketBuffer(size_t max_packets) : max_packets_(max_packets) {}

    // A packet with the timestamp of a buffered one is a duplicate and dropped. A full buffer is emptied
    // first (kOverflow, the packet is then kept): after such a stall old audio is worth nothing.
    InsertResult Insert(BufferedPacket&& packet, size_t* flushed);
    bool Empty() const { return packets_.empty(); }
    size_t Size() const { return packets_.size(); }
    const BufferedPacket* Front() const { return packets_.empty() ? nullptr : &packets_.begin()->second; }
    BufferedPacket PopFront();
    // Drops the packets older than timestamp; the count.
    size_t DiscardOlderThan(int64_t timestamp);
    size_t Flush();
    // Ticks the buffered packets cover (unknown durations count as default_ticks).
    int64_t SpanTicks(int default_ticks) const;

private:
    size_t max_packets_;
    std::map<int64_t, BufferedPacket> packets_;
};

} // namespace webrtc::acm1

/*
 * Holds undecoded packets in a map keyed by timestamp, so the front is the oldest one in whatever
 * order they arrived.
 */
#include "kit/dav/neteq/src/packet_buffer.h"

namespace webrtc::acm1 {

PacketBuffer::InsertResult PacketBuffer::Insert(BufferedPacket&& packet, size_t* flushed) {
    if (flushed) *flushed = 0;
    if (packets_.count(packet.timestamp)) return InsertResult::kDuplicate;
    InsertResult result = InsertResult::kOk;
    if (packets_.size() >= max_packets_) {
        size_t dropped = Flush();
        if (flushed) *flushed = dropped;
        result = InsertResult::kOverflow;
    }
    int64_t ts = packet.timestamp;
    packets_.emplace(ts, std::move(packet));
    return result;
}

BufferedPacket PacketBuffer::PopFront() {
    // Needs a non-empty buffer, as begin() of an empty map refers to no element.
    BufferedPacket packet = std::move(packets_.begin()->second);
    packets_.erase(packets_.begin());
    return packet;
}

size_t PacketBuffer::DiscardOlderThan(int64_t timestamp) {
    size_t count = 0;
    // The map is sorted, so the first packet that is new enough ends the loop. With 160, 320 and
    // 480 buffered, DiscardOlderThan(320) drops only 160.
    while (!packets_.empty() && packets_.begin()->first < timestamp) {
        packets_.erase(packets_.begin());
        ++count;
    }
    return count;
}

size_t PacketBuffer::Flush() {
    size_t count = packets_.size();
    packets_.clear();
    return count;
}

int64_t PacketBuffer::SpanTicks(int default_ticks) const {
    int64_t total = 0;
    for (const auto& [ts, packet] : packets_)
        total += packet.duration_ticks > 0 ? packet.duration_ticks : default_ticks;
    return total;
}

} // namespace webrtc::acm1

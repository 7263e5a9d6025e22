/*
 * Groups the RTP packets of one video picture and tells whether the picture is whole. A frame
 * starts from its first packet, whose timestamp, payload type and SSRC it copies; later packets
 * must match the timestamp and payload type. Insertion keeps the list sorted by plain sequence
 * number and free of duplicates, and the completeness check relies on that order because it walks
 * the list once, counting upwards. The list holds its own packet references, and its lock guards
 * inserts and walks.
 */
#include "kit/dav/video/tdav_video_frame.h"

#include "kit/base/tsk_debug.h"

namespace {

// Plain difference of two sequence numbers: no wrap handling (a frame spanning the wrap waits for the
// buffer's latency rule).
int seq_cmp(uint16_t a, uint16_t b) {
    return (int)a - (int)b;
}

void* frame_ctor(void* self, va_list*) {
    auto* frame = (tdav_video_frame_t*)self;
    frame->pkts = tsk_list_create();
    if (!frame->pkts) {
        TSK_DEBUG_ERROR("Faile to list");
        return nullptr;
    }
    return self;
}

void* frame_dtor(void* self) {
    auto* frame = (tdav_video_frame_t*)self;
    TSK_OBJECT_SAFE_FREE(frame->pkts);
    return self;
}

// Frames sort by timestamp: the signed 32-bit difference.
int frame_cmp(const void* o1, const void* o2) {
    const auto* f1 = (const tdav_video_frame_t*)o1;
    const auto* f2 = (const tdav_video_frame_t*)o2;
    // A null frame sorts before a real one and two nulls are equal. For real frames the unsigned
    // subtraction survives a timestamp wrap: 0x10 minus 0xFFFFFFF0 is 32, so the frame after the
    // wrap still counts as newer.
    if (!f1 || !f2) return f1 == f2 ? 0 : (f1 ? 1 : -1);
    return (int)(int32_t)(f1->timestamp - f2->timestamp);
}

const tsk_object_def_t kFrameDef = {sizeof(tdav_video_frame_t), frame_ctor, frame_dtor, frame_cmp};

} // namespace

const tsk_object_def_t* tdav_video_frame_def_t = &kFrameDef;

tdav_video_frame_t* tdav_video_frame_create(trtp_rtp_packet_t* rtp_pkt) {
    if (!rtp_pkt || !rtp_pkt->header) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    auto* frame = (tdav_video_frame_t*)tsk_object_new(tdav_video_frame_def_t);
    if (!frame) return nullptr;
    frame->payload_type = rtp_pkt->header->payload_type;
    frame->timestamp = rtp_pkt->header->timestamp;
    frame->ssrc = rtp_pkt->header->ssrc;
    trtp_rtp_packet_t* ref = (trtp_rtp_packet_t*)tsk_object_ref(rtp_pkt);
    tsk_list_push_data(frame->pkts, &ref, tsk_true);
    return frame;
}

// Returns 0 for a duplicate as well as for a stored packet; -1 means bad arguments, -2 a packet of
// another frame.
int tdav_video_frame_put(tdav_video_frame_t* self, trtp_rtp_packet_t* rtp_pkt) {
    if (!self || !rtp_pkt || !rtp_pkt->header) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (self->timestamp != rtp_pkt->header->timestamp) {
        TSK_DEBUG_ERROR("Timestamp mismatch");
        return -2;
    }
    if (self->payload_type != rtp_pkt->header->payload_type) {
        TSK_DEBUG_ERROR("Payload Type mismatch");
        return -2;
    }
    const uint16_t seq = rtp_pkt->header->seq_num;
    tsk_list_lock(self->pkts);
    tsk_list_item_t* before = nullptr; // the last packet older than this one
    tsk_list_foreach(item, self->pkts) {
        const auto* listed = (const trtp_rtp_packet_t*)item->data;
        const int cmp = seq_cmp(listed->header->seq_num, seq);
        if (cmp == 0) {
            tsk_list_unlock(self->pkts);
            TSK_DEBUG_INFO("JB: Packet with seq_num=%hu duplicated", seq);
            return 0;
        }
        // The first newer packet ends the search: with 10, 12, 13 listed and 11 arriving, the loop
        // stops at 12 and leaves before on 10.
        if (cmp > 0) break;
        before = item;
    }
    // Taken after the duplicate check, so that early return has no reference to give back.
    trtp_rtp_packet_t* ref = (trtp_rtp_packet_t*)tsk_object_ref(rtp_pkt);
    tsk_list_item_t* item = tsk_list_item_create();
    item->data = ref;
    if (!before) {
        item->next = self->pkts->head;
        self->pkts->head = item;
        if (!self->pkts->tail) self->pkts->tail = item;
    } else {
        item->next = before->next;
        before->next = item;
        if (self->pkts->tail == before) self->pkts->tail = item;
    }
    tsk_list_unlock(self->pkts);
    return 0;
}

// The returned packet carries no new reference, so it is good only while the frame keeps it.
const trtp_rtp_packet_t* tdav_video_frame_find_by_seq_num(const tdav_video_frame_t* self, uint16_t seq_num) {
    if (!self) return nullptr;
    const trtp_rtp_packet_t* found = nullptr;
    tsk_list_lock(self->pkts);
    tsk_list_foreach(item, self->pkts) {
        const auto* pkt = (const trtp_rtp_packet_t*)item->data;
        if (pkt->header->seq_num == seq_num) {
            found = pkt;
            break;
        }
    }
    tsk_list_unlock(self->pkts);
    return found;
}

tsk_bool_t tdav_video_frame_is_complete(const tdav_video_frame_t* self, int32_t last_seq_num_with_mark,
                                        uint16_t* missing_seq_num_start, uint16_t* missing_seq_num_count) {
    if (!self || !missing_seq_num_start || !missing_seq_num_count) return tsk_false;
    tsk_bool_t complete = tsk_false;
    tsk_list_lock(self->pkts);
    const trtp_rtp_packet_t* last = nullptr;
    uint32_t k = 1;
    bool gap = false;
    tsk_list_foreach(item, self->pkts) {
        last = (const trtp_rtp_packet_t*)item->data;
        // A negative mark means the end of the previous frame is unknown: gaps are not looked for
        // and the last packet's marker alone decides.
        if (last_seq_num_with_mark >= 0) {
            // After mark 100, packets 101 and 103 give expected 102 at k = 2, so start 102 and
            // count 1 come out. The cast lets 65535 be followed by 0.
            const uint16_t expected = (uint16_t)((uint32_t)last_seq_num_with_mark + k);
            if (last->header->seq_num != expected) {
                *missing_seq_num_start = expected;
                *missing_seq_num_count = (uint16_t)(last->header->seq_num - expected);
                gap = true;
                break;
            }
        }
        ++k;
    }
    if (last && !gap) {
        // Without a gap the frame ends at its marker. If that is absent, the one number after the
        // last packet is named as missing. An empty list leaves both outputs untouched.
        complete = last->header->marker;
        if (!complete) {
            *missing_seq_num_start = (uint16_t)(last->header->seq_num + 1);
            *missing_seq_num_count = 1;
        }
    }
    tsk_list_unlock(self->pkts);
    return complete;
}

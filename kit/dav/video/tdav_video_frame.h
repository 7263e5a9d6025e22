// One received picture: the RTP packets that share a timestamp, in sequence-number order.
#pragma once

#include <cstdint>

#include "kit/base/tsk_list.h"
#include "kit/rtp/trtp_rtp_packet.h"

typedef struct tdav_video_frame_s {
    TSK_DECLARE_OBJECT;
    uint8_t payload_type;
    uint32_t timestamp;
    uint32_t ssrc;
    tsk_list_t* pkts; // trtp_rtp_packet_t, ascending sequence numbers (plain 16-bit difference)
} tdav_video_frame_t;
typedef tsk_list_t tdav_video_frames_L_t;

extern const tsk_object_def_t* tdav_video_frame_def_t;

// A frame holding a reference to its first packet; null without packet or header.
tdav_video_frame_t* tdav_video_frame_create(trtp_rtp_packet_t* rtp_pkt);
// Adds a reference to the packet. 0; -1 invalid; -2 when the timestamp or payload type differs. A
// duplicated sequence number is not kept (0).
int tdav_video_frame_put(tdav_video_frame_t* self, trtp_rtp_packet_t* rtp_pkt);
// The listed packet with that number (borrowed), or null.
const trtp_rtp_packet_t* tdav_video_frame_find_by_seq_num(const tdav_video_frame_t* self, uint16_t seq_num);
// Whether the packets follow last_seq_num_with_mark without a gap (when it is not negative) and the last
// one carries the marker. On false, *missing_seq_num_start and *missing_seq_num_count name the gap.
tsk_bool_t tdav_video_frame_is_complete(const tdav_video_frame_t* self, int32_t last_seq_num_with_mark,
                                        uint16_t* missing_seq_num_start, uint16_t* missing_seq_num_count);

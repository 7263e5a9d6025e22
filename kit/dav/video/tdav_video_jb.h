// The video jitter buffer: gathers received RTP packets into frames, estimates the sender's frame rate
// and hands complete frames, packet by packet, to its receiver from its own paced decode thread.
#pragma once

#include <cstdint>

#include "kit/base/tsk_object.h"
#include "kit/rtp/trtp_rtp_packet.h"

typedef enum tdav_video_jb_cb_data_type_e {
    tdav_video_jb_cb_data_type_rtp = 0,  // a packet of a frame to decode
    tdav_video_jb_cb_data_type_fl = 1,   // packets lost
    tdav_video_jb_cb_data_type_tmfr = 2, // too many frames dropped: buffer flushed
    tdav_video_jb_cb_data_type_fdd = 3,  // not used
    tdav_video_jb_cb_data_type_fps_changed = 4,
} tdav_video_jb_cb_data_type_t;

// The event record: borrowed for the duration of the call, never to be kept.
typedef struct tdav_video_jb_cb_data_xs {
    tdav_video_jb_cb_data_type_t type;
    uint32_t ssrc;
    const void* usr_data;
    union {
        struct {
            const trtp_rtp_packet_t* pkt;
            int64_t frames_left; // frames still waiting in the buffer
        } rtp;
        struct {
            uint16_t seq_num; // first missing
            tsk_size_t count;
        } fl;
        struct {
            int32_t old_fps;
            int32_t new_fps;
        } fps;
    };
} tdav_video_jb_cb_data_xt;

typedef int (*tdav_video_jb_cb_f)(const tdav_video_jb_cb_data_xt* data);

typedef struct tdav_video_jb_s tdav_video_jb_t;

tdav_video_jb_t* tdav_video_jb_create();
int tdav_video_jb_set_callback(tdav_video_jb_t* self, tdav_video_jb_cb_f callback, const void* usr_data);
// Starts the decode thread (0, or a negative code when it cannot be made).
int tdav_video_jb_start(tdav_video_jb_t* self);
// Files one packet (a new reference is kept). 0; -1 for a missing packet or header. Packets of frames
// already decoded, and every packet while stopped, are ignored (0).
int tdav_video_jb_put(tdav_video_jb_t* self, trtp_rtp_packet_t* rtp_pkt);
// Stops the thread, drops every frame and goes back to the initial state (last sequence numbers kept).
int tdav_video_jb_stop(tdav_video_jb_t* self);

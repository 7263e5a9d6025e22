// The video jitter buffer's object (for the buffer itself and white-box tests).
#pragma once

#include <atomic>

#include "kit/base/tsk_condwait.h"
#include "kit/base/tsk_list.h"
#include "kit/base/tsk_mutex.h"
#include "kit/base/tsk_thread.h"
#include "kit/dav/video/tdav_video_frame.h"
#include "kit/dav/video/tdav_video_jb.h"

struct tdav_video_jb_s {
    TSK_DECLARE_OBJECT;
    std::atomic<bool> started;
    std::atomic<int32_t> fps; // written by put, read by the decode thread
    int32_t fps_prob;
    int32_t avg_duration;
    uint32_t rate; // ticks per ms
    uint32_t last_timestamp;
    int32_t conseq_frame_drop;
    int32_t tail_max;
    tdav_video_frames_L_t* frames;
    std::atomic<int64_t> frames_count;
    int32_t latency_min;
    std::atomic<uint32_t> latency_max;
    // The last frame taken for decoding: set under the mutex as it leaves the list, so that put never
    // files a packet of it, or of an older frame, once it is gone.
    std::atomic<uint32_t> decode_last_timestamp;
    uint32_t decode_last_ssrc;
    uint16_t decode_last_seq_num; // its highest sequence number
    bool decode_last_taken;       // false until a frame was taken (after start)
    int32_t decode_last_seq_num_with_mark;
    uint16_t reported_start, reported_count; // the decode thread's last loss report
    tsk_thread_handle_t* decode_thread;
    tsk_condwait_handle_t* decode_thread_cond;
    uint16_t seq_nums[0xFF];
    tdav_video_jb_cb_f callback;
    tdav_video_jb_cb_data_xt cb_data_rtp; // type-0 events
    tdav_video_jb_cb_data_xt cb_data_any; // every other event
    tsk_mutex_handle_t* mutex;            // put against the thread's choice of frame
};

#define TDAV_VIDEO_JB_FPS 120
#define TDAV_VIDEO_JB_FPS_PROB (TDAV_VIDEO_JB_FPS << 1)
#define TDAV_VIDEO_JB_TAIL_MAX (TDAV_VIDEO_JB_FPS << 1)
#define TDAV_VIDEO_JB_LATENCY_MIN 2
#define TDAV_VIDEO_JB_LATENCY_MAX 15
#define TDAV_VIDEO_JB_RATE 90
#define TDAV_VIDEO_JB_MAX_DROPOUT 64923 // sequence gaps larger than this are a wrap
// A packet older than the last frame taken by up to this (10 s of the 90 kHz clock) is late; beyond
// it the timestamps started again.
#define TDAV_VIDEO_JB_DECODED_WINDOW 900000

// One try of the decode thread (mutex and list locked inside): the frame to hand over, a new reference
// the caller releases, or null. *loss_ssrc is set when a gap is to be reported (reported_start/count).
tdav_video_frame_t* tdav_video_jb_take_frame(tdav_video_jb_t* self, bool* report_loss, uint32_t* loss_ssrc);

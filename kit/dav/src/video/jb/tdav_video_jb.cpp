/*
 * Collects RTP video packets into frames and hands the frames, oldest first, to a callback on a
 * decode thread. The receiving side files packets under the mutex by payload type and timestamp,
 * reports sequence gaps and estimates the frame rate. The thread paces itself by that rate, takes
 * the head frame under the same mutex and delivers its packets after releasing it. The last taken
 * frame is remembered, so that its late packets are dropped. Packets put before start or after
 * stop are ignored.
 */
#include "kit/dav/video/tdav_video_jb.h"

#include <cstdlib>
#include <new>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_time.h"
#include "kit/dav/src/video/jb/tdav_video_jb_p.h"

namespace {

// Zero in last_timestamp makes the next frame a new baseline instead of a sample. From there
// fps_prob wants 240 rising timestamps before add_frame adopts a rate.
void reset_estimate(tdav_video_jb_t* self) {
    self->last_timestamp = 0;
    self->fps_prob = TDAV_VIDEO_JB_FPS_PROB;
    self->avg_duration = 0;
}

void reset_values(tdav_video_jb_t* self) {
    self->fps = TDAV_VIDEO_JB_FPS;
    self->rate = TDAV_VIDEO_JB_RATE;
    self->conseq_frame_drop = 0;
    self->tail_max = TDAV_VIDEO_JB_TAIL_MAX;
    self->frames_count = 0;
    self->latency_min = TDAV_VIDEO_JB_LATENCY_MIN;
    self->latency_max = TDAV_VIDEO_JB_LATENCY_MAX;
    self->decode_last_timestamp = 0;
    self->decode_last_ssrc = 0;
    self->decode_last_seq_num = 0;
    self->decode_last_taken = false;
    self->decode_last_seq_num_with_mark = -1;
    reset_estimate(self);
}

void* jb_ctor(void* obj, va_list*) {
    auto* self = (tdav_video_jb_t*)obj;
    new (&self->started) std::atomic<bool>(false);
    new (&self->frames_count) std::atomic<int64_t>(0);
    new (&self->fps) std::atomic<int32_t>(0);
    new (&self->latency_max) std::atomic<uint32_t>(0);
    new (&self->decode_last_timestamp) std::atomic<uint32_t>(0);
    if (!(self->frames = tsk_list_create())) {
        TSK_DEBUG_ERROR("Failed to create list");
        return nullptr;
    }
    if (!(self->decode_thread_cond = tsk_condwait_create())) {
        TSK_DEBUG_ERROR("Failed to create condition var");
        return nullptr;
    }
    if (!(self->mutex = tsk_mutex_create_2(tsk_false))) return nullptr;
    reset_values(self);
    return self;
}

void* jb_dtor(void* obj) {
    auto* self = (tdav_video_jb_t*)obj;
    // Stop joins the decode thread, which must be gone before the list, condition and mutex it
    // uses are freed.
    if (self->started) tdav_video_jb_stop(self);
    TSK_OBJECT_SAFE_FREE(self->frames);
    if (self->decode_thread_cond) tsk_condwait_destroy(&self->decode_thread_cond);
    if (self->mutex) tsk_mutex_destroy(&self->mutex);
    return self;
}

const tsk_object_def_t kJbDef = {sizeof(tdav_video_jb_t), jb_ctor, jb_dtor, nullptr};

struct frame_key {
    uint8_t payload_type;
    uint32_t timestamp;
};

int pred_frame(const tsk_list_item_t* item, const void* data) {
    const auto* frame = (const tdav_video_frame_t*)item->data;
    const auto* key = (const frame_key*)data;
    return (frame && frame->payload_type == key->payload_type && frame->timestamp == key->timestamp) ? 0 : -1;
}

// Runs the callback on the current thread. Events raised from put arrive with the buffer's mutex
// held, those from the decode thread without it.
void raise(tdav_video_jb_t* self, tdav_video_jb_cb_data_xt* data) {
    if (self->callback) self->callback(data);
}

// Frame-rate estimate and list insertion for the first packet of a new frame (mutex held).
void add_frame(tdav_video_jb_t* self, trtp_rtp_packet_t* pkt) {
    tdav_video_frame_t* frame = tdav_video_frame_create(pkt);
    if (!frame) return;
    const uint32_t timestamp = pkt->header->timestamp;
    if (self->last_timestamp != 0 && timestamp > self->last_timestamp) {
        // At 90 ticks per ms, timestamps 3000 apart give 33 ms. The average gives the newest
        // duration half the weight; a timestamp that does not rise adds no sample.
        const int32_t d = (int32_t)((timestamp - self->last_timestamp) / self->rate);
        self->avg_duration = self->avg_duration ? (self->avg_duration + d) / 2 : d;
        --self->fps_prob;
    }
    self->last_timestamp = timestamp;

    tsk_list_lock(self->frames);
    if (self->frames_count < self->tail_max) {
        ++self->frames_count;
    } else {
        if (++self->conseq_frame_drop < self->tail_max) {
            TSK_DEBUG_INFO("Dropping video frame because frames_count(%lld)>=tail_max(%d)",
                           (long long)self->frames_count.load(), self->tail_max);
            // One frame leaves and one enters, so frames_count stays as it is. The head goes
            // because it is the oldest.
            tsk_list_remove_item(self->frames, self->frames->head);
        } else {
            TSK_DEBUG_ERROR("Too many frames dropped and fps=%d", self->fps.load());
            tsk_list_clear_items(self->frames);
            self->conseq_frame_drop = 0;
            self->frames_count = 1;
            self->cb_data_any.type = tdav_video_jb_cb_data_type_tmfr;
            self->cb_data_any.ssrc = pkt->header->ssrc;
            raise(self, &self->cb_data_any);
        }
        reset_estimate(self);
    }
    // Ascending order keeps the oldest timestamp at the head, where both the drop above and
    // take_frame expect it.
    tsk_list_push_ascending_data(self->frames, &frame);
    tsk_list_unlock(self->frames);

    if (self->fps_prob <= 0 && self->avg_duration) {
        // An average of 33 ms gives 30 fps, hence tail_max 60 and latency_max 30; 5 ms gives 200,
        // clipped to 120. The test for a nonzero average also guards this division.
        const int32_t raw = 1000 / self->avg_duration;
        const int32_t fps = raw < 10 ? 10 : (raw > 120 ? 120 : raw);
        const int32_t old_fps = self->fps.load();
        self->fps = fps;
        self->tail_max = fps << 1;
        self->latency_max = (uint32_t)fps;
        TSK_DEBUG_INFO("According to rtp-timestamps ...FPS = %d (clipped to %d) tail_max=%d, latency_max=%u",
                       raw, fps, self->tail_max, self->latency_max.load());
        reset_estimate(self);
        if (old_fps != fps && self->callback) {
            self->cb_data_any.type = tdav_video_jb_cb_data_type_fps_changed;
            self->cb_data_any.ssrc = pkt->header->ssrc;
            self->cb_data_any.fps.old_fps = old_fps;
            self->cb_data_any.fps.new_fps = fps;
            raise(self, &self->cb_data_any);
        }
    }
}

void deliver(tdav_video_jb_t* self, tdav_video_frame_t* frame) {
    if (!self->callback) return;
    // Put can no longer find this frame, because take_frame unlinked it under the mutex, so the
    // packets are walked without the list's lock.
    tsk_list_foreach(item, frame->pkts) {
        const auto* pkt = (const trtp_rtp_packet_t*)item->data;
        if (!pkt || !pkt->header || !pkt->payload.data_const || !pkt->payload.size) {
            TSK_DEBUG_ERROR("Skipping invalid rtp packet (do not decode!)");
            continue;
        }
        self->cb_data_rtp.type = tdav_video_jb_cb_data_type_rtp;
        self->cb_data_rtp.ssrc = pkt->header->ssrc;
        self->cb_data_rtp.rtp.pkt = pkt;
        self->cb_data_rtp.rtp.frames_left = self->frames_count;
        raise(self, &self->cb_data_rtp);
        // The next frame must begin right after this number: marker 105 makes the completeness
        // check expect 106.
        if (pkt->header->marker) self->decode_last_seq_num_with_mark = pkt->header->seq_num;
    }
}

void* decode_thread(void* arg) {
    tsk_thread_set_name("video-decode");
    auto* self = (tdav_video_jb_t*)arg;
    self->decode_last_seq_num_with_mark = -1;
    self->reported_start = self->reported_count = 0;
    TSK_DEBUG_INFO("Video jitter buffer thread - ENTER");
    uint64_t next_wait = 0;
    uint32_t waiting_passes = 0;
    bool catch_up = false;
    while (self->started) {
        const uint64_t now = tsk_time_now();
        // The broadcast in stop cuts this wait short, and started is then checked again so that
        // the loop ends without another try.
        if (next_wait > 0) tsk_condwait_timedwait(self->decode_thread_cond, next_wait);
        if (!self->started) break;

        const int64_t count = self->frames_count;
        bool try_decode = count >= self->latency_min;
        // A lone frame is held back for up to latency_max passes (15 at first) in case more
        // arrives, then tried anyway; otherwise the last picture before a pause would stay in the
        // list.
        if (!try_decode && count > 0) {
            if (waiting_passes >= self->latency_max) {
                try_decode = true;
            } else {
                ++waiting_passes;
            }
        }
        if (try_decode) {
            waiting_passes = 0;
            bool report_loss = false;
            uint32_t loss_ssrc = 0;
            tdav_video_frame_t* taken = tdav_video_jb_take_frame(self, &report_loss, &loss_ssrc);
            if (report_loss) {
                // A local record, since put fills cb_data_any under the mutex, which is not held
                // here.
                tdav_video_jb_cb_data_xt loss = {};
                loss.type = tdav_video_jb_cb_data_type_fl;
                loss.ssrc = loss_ssrc;
                loss.usr_data = self->cb_data_any.usr_data;
                loss.fl.seq_num = self->reported_start;
                loss.fl.count = self->reported_count;
                raise(self, &loss);
            }
            if (taken) {
                deliver(self, taken);
                TSK_OBJECT_SAFE_FREE(taken);
            }
        }
        const int64_t left = self->frames_count;
        // Up to latency_max frames, the thread sleeps out the rest of the interval (33 ms at 30
        // fps). Above it, frames go out without waiting until the backlog falls to half: with
        // latency_max 15, 16 left starts the catch-up and 7 left ends it.
        if (!catch_up && left <= (int64_t)self->latency_max) {
            const int32_t fps = self->fps;
            const uint64_t interval = 1000 / (uint64_t)(fps > 0 ? fps : TDAV_VIDEO_JB_FPS);
            const uint64_t elapsed = tsk_time_now() - now;
            next_wait = elapsed < interval ? interval - elapsed : 0;
        } else {
            next_wait = 0;
            catch_up = 2 * left > (int64_t)self->latency_max;
        }
        if (next_wait == 0 && left == 0) next_wait = 1; // nothing to do: do not spin
    }
    TSK_DEBUG_INFO("Video jitter buffer thread - EXIT");
    return nullptr;
}

// Whether a packet belongs to the frame taken last or to an older one (mutex held): handed over, or
// passed over for a newer one, a frame never comes back. A repeat of the last frame's packets (a
// resend answered after the frame left) would show that picture again; a packet after its last one
// may still complete it.
bool already_decoded(const tdav_video_jb_t* self, const trtp_rtp_header_t* hdr) {
    if (!self->decode_last_taken || hdr->ssrc != self->decode_last_ssrc) return false;
    // Unsigned difference: with 9000 taken last, 6000 gives 3000 and is late, while 12000 wraps to
    // a huge value and passes. Subtracting 1 below makes the upper end of the window inclusive.
    const uint32_t older = self->decode_last_timestamp - hdr->timestamp;
    // The signed 16-bit difference follows a wrap: after 65535, number 0 is 1 ahead and is let in.
    if (older == 0) return (int16_t)(hdr->seq_num - self->decode_last_seq_num) <= 0;
    return older - 1u < (uint32_t)TDAV_VIDEO_JB_DECODED_WINDOW;
}

// The frame's newest sequence number, across a wrap (its list is in plain order).
uint16_t newest_seq_num(const tdav_video_frame_t* frame) {
    bool any = false;
    uint16_t newest = 0;
    tsk_list_foreach(item, frame->pkts) {
        const uint16_t seq = ((const trtp_rtp_packet_t*)item->data)->header->seq_num;
        // A list in plain order 0, 1, 65534, 65535 yields 1, as 65534 minus 1 is -3 in 16 signed
        // bits. This holds while a frame spans fewer than 32768 numbers.
        if (!any || (int16_t)(seq - newest) > 0) newest = seq;
        any = true;
    }
    return newest;
}

} // namespace

tdav_video_frame_t* tdav_video_jb_take_frame(tdav_video_jb_t* self, bool* report_loss, uint32_t* loss_ssrc) {
    tdav_video_frame_t* taken = nullptr;
    // Mutex first, then the list's lock, the same order as in put; the other way round the two
    // threads could block each other.
    tsk_mutex_lock(self->mutex);
    tsk_list_lock(self->frames);
    if (self->frames->head) {
        auto* oldest = (tdav_video_frame_t*)self->frames->head->data;
        bool take = false;
        if (self->frames_count >= (int64_t)self->latency_max) {
            TSK_DEBUG_INFO("frames_count(%lld)>=latency_max(%u)...decoding video frame even if pkts are "
                           "missing :(",
                           (long long)self->frames_count.load(), self->latency_max.load());
            // The gap is given up, so the next expected number is unknown; -1 turns the gap check
            // off until a marked packet is delivered.
            self->decode_last_seq_num_with_mark = -1;
            take = true;
        } else {
            uint16_t start = 0, missing = 0;
            if (tdav_video_frame_is_complete(oldest, self->decode_last_seq_num_with_mark, &start, &missing)) {
                take = true;
            } else {
                TSK_DEBUG_INFO("Time to decode frame...but some RTP packets are missing "
                               "(missing_seq_num_start=%d, missing_seq_num_count=%d, "
                               "last_seq_num_with_mark=%d). Postpone :(",
                               start, missing, self->decode_last_seq_num_with_mark);
                if (self->callback) {
                    // An unchanged gap is reported once, however many passes find it. The frame
                    // stays at the head until it is complete or latency_max frames have piled up.
                    if (start != self->reported_start || missing != self->reported_count) {
                        *report_loss = true;
                        *loss_ssrc = oldest->ssrc;
                        self->reported_start = start;
                        self->reported_count = missing;
                    }
                } else {
                    take = true;
                }
            }
        }
        if (take) {
            taken = (tdav_video_frame_t*)tsk_object_ref(oldest);
            tsk_list_remove_item(self->frames, self->frames->head);
            --self->frames_count;
            // Before the mutex goes: from now on put drops what arrives late for this frame.
            self->decode_last_timestamp = taken->timestamp;
            self->decode_last_ssrc = taken->ssrc;
            self->decode_last_taken = true;
            self->decode_last_seq_num = newest_seq_num(taken);
        }
    }
    tsk_list_unlock(self->frames);
    tsk_mutex_unlock(self->mutex);
    return taken;
}

tdav_video_jb_t* tdav_video_jb_create() {
    return (tdav_video_jb_t*)tsk_object_new(&kJbDef);
}

// No lock is taken, so call this before start. The same usr_data goes with all events. With a null
// callback the thread discards the frames it takes, complete or not.
int tdav_video_jb_set_callback(tdav_video_jb_t* self, tdav_video_jb_cb_f callback, const void* usr_data) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    self->callback = callback;
    self->cb_data_any.usr_data = usr_data;
    self->cb_data_rtp.usr_data = usr_data;
    return 0;
}

int tdav_video_jb_start(tdav_video_jb_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (self->started) return 0;
    // Set before the thread exists, because its loop ends as soon as it reads false.
    self->started = true;
    if (!self->decode_thread) {
        if (tsk_thread_create(&self->decode_thread, decode_thread, self) != 0 || !self->decode_thread) {
            TSK_DEBUG_ERROR("Failed to create new thread");
            self->started = false;
            return -2;
        }
        // The thread is already running here, so a nonzero result speaks only of its priority.
        return tsk_thread_set_priority(self->decode_thread, TSK_THREAD_PRIORITY_TIME_CRITICAL);
    }
    return 0;
}

int tdav_video_jb_put(tdav_video_jb_t* self, trtp_rtp_packet_t* rtp_pkt) {
    if (!self || !rtp_pkt || !rtp_pkt->header) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (!self->started) {
        TSK_DEBUG_INFO("Video jitter buffer not started");
        return 0;
    }
    const trtp_rtp_header_t* hdr = rtp_pkt->header;
    tsk_mutex_lock(self->mutex);
    // Checked under the mutex, so the thread cannot take the frame between this test and the
    // filing below.
    if (already_decoded(self, hdr)) {
        TSK_DEBUG_INFO("--------Frame already Decoded [seqnum=%u]------------", hdr->seq_num);
        tsk_mutex_unlock(self->mutex);
        return 0;
    }
    const frame_key key = {hdr->payload_type, hdr->timestamp};
    tsk_list_lock(self->frames);
    auto* frame = (tdav_video_frame_t*)tsk_list_find_object_by_pred(self->frames, pred_frame, &key);
    tsk_object_ref(frame);
    tsk_list_unlock(self->frames);

    const uint8_t pt = hdr->payload_type & 0x7F;
    const uint16_t last = self->seq_nums[pt];
    bool late = false;
    // 0 stands for nothing received yet, and 0xFFFF is followed by 0, so neither is checked for a
    // gap. After 100, number 104 reports start 101 and count 3.
    if (last != 0 && last != 0xFFFF && hdr->seq_num != (uint16_t)(last + 1)) {
        const int32_t diff = (int32_t)hdr->seq_num - (int32_t)last;
        // Samples across a break in the sequence would distort the average duration.
        reset_estimate(self);
        TSK_DEBUG_INFO("Packet %s (from JB) [%hu - %hu]", diff > 0 ? "loss" : "late/duplicated/nack", last,
                       hdr->seq_num);
        if (diff > 0 && diff <= TDAV_VIDEO_JB_MAX_DROPOUT && self->callback) {
            self->cb_data_any.type = tdav_video_jb_cb_data_type_fl;
            self->cb_data_any.ssrc = hdr->ssrc;
            self->cb_data_any.fl.seq_num = (uint16_t)(last + 1);
            self->cb_data_any.fl.count = (tsk_size_t)(diff - 1);
            raise(self, &self->cb_data_any);
        }
        // A late packet must not pull the stored number back: after 104, a resent 102 leaves 104,
        // so 105 is still in order. From 65530 to 3 the distance is 65527, above the limit, so it
        // counts as a wrap and 3 is stored.
        late = diff <= 0 && std::abs(diff) <= TDAV_VIDEO_JB_MAX_DROPOUT;
    }
    if (frame) {
        tdav_video_frame_put(frame, rtp_pkt);
        TSK_OBJECT_SAFE_FREE(frame);
    } else {
        add_frame(self, rtp_pkt);
    }
    tsk_mutex_unlock(self->mutex);
    if (!late) self->seq_nums[pt] = hdr->seq_num;
    return 0;
}

// Waits for the decode thread, so a callback running on that thread must not call it.
int tdav_video_jb_stop(tdav_video_jb_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (!self->started) return 0;
    TSK_DEBUG_INFO("tdav_video_jb_stop()");
    self->started = false;
    tsk_condwait_broadcast(self->decode_thread_cond);
    if (self->decode_thread) tsk_thread_join(&self->decode_thread);
    // Done only after the join, when the thread no longer uses the list or the plain fields that
    // reset_values sets back for the next start.
    tsk_list_lock(self->frames);
    tsk_list_clear_items(self->frames);
    self->frames_count = 0;
    tsk_list_unlock(self->frames);
    reset_values(self);
    return 0;
}

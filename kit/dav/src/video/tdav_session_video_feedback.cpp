// The video session's control loop: RTCP reports move the encoder's bandwidth step, picture-loss and
// full-intra requests and too-late retransmission requests make the encoder send a key frame, lost
// packets still kept are sent again, and decoder trouble asks the peer for a key frame.
#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_time.h"
#include "kit/dav/video/tdav_session_video.h"
#include "kit/rtp/trtp_rtcp_compound.h"
#include "kit/rtp/trtp_rtcp_fb.h"
#include "kit/rtp/trtp_rtcp_report.h"

const char tdav_session_video_media_control_body[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" "
    "?><media_control><vc_primitive><to_encoder><picture_fast_update>"
    "</picture_fast_update></to_encoder></vc_primitive></media_control>";

namespace {

constexpr uint64_t kIdrInterval = 500; // ms between two requests
constexpr int32_t kBwLevelMax = 8;
constexpr int32_t kAvpfMin = 20, kAvpfMax = 160;

enum action_e { action_idr = 0, action_bw_down = 1, action_bw_up = 2 };

// The "action" parameters, built once per process.
tmedia_param_t* action_param(action_e action) {
    static tmedia_param_t* params[3] = {};
    static const bool made = [] {
        for (int32_t v = 0; v < 3; ++v) {
            params[v] = tmedia_param_create(tmedia_pat_set, tmedia_video, tmedia_ppt_codec, tmedia_pvt_int32,
                                            "action", &v);
        }
        return true;
    }();
    (void)made;
    return params[action];
}

// The codec's set runs on the caller's thread while the producer may be encoding: the encoder lock
// serialises them. It is never taken with the kept-packet list locked (see the NACK walk).
void tell_encoder(tdav_session_video_t* self, action_e action) {
    tsk_mutex_lock(self->encoder.lock);
    if (self->encoder.codec) tmedia_codec_set(self->encoder.codec, action_param(action));
    tsk_mutex_unlock(self->encoder.lock);
}

void adapt_bandwidth(tdav_session_video_t* self, const trtp_rtcp_rblock_t* block) {
    const int32_t c = block->fraction >= 64 ? 2 : (block->fraction > 22 ? 1 : 0);
    // Any loss counts toward a lower step; only loss-free reports count toward a higher one.
    if (c > 0) {
        self->pkt_loss_level = c;
        const int32_t d = self->bw_down_countdown--;
        if (d > 0) return;
        const int32_t old = self->bw_level, now = old + 1 > kBwLevelMax ? kBwLevelMax : old + 1;
        if (now != old) {
            TSK_DEBUG_INFO("Downgrade bandwidth %d->%d", old, now);
            self->bw_level = now;
            tell_encoder(self, action_bw_down);
        }
    } else {
        const int32_t u = self->bw_up_countdown--;
        if (u > 0) return;
        const int32_t old = self->bw_level, now = old - 1 < 0 ? 0 : old - 1;
        if (now != old) {
            TSK_DEBUG_INFO("Upgrade bandwidth %d->%d", old, now);
            self->bw_level = now;
            tell_encoder(self, action_bw_up);
        }
    }
    self->pkt_loss_level = 0;
    self->bw_up_countdown = 6;
    self->bw_down_countdown = 2;
}

// Resends what the peer lost; a number older than every kept packet means the peer is too far behind:
// keep more packets from now on and send a key frame instead. Returns whether a key frame is needed.
bool resend(tdav_session_video_t* self, uint16_t requested) {
    bool idr = false;
    trtp_manager_t* manager = TDAV_SESSION_AV(self)->rtp_manager;
    tsk_list_lock(self->avpf.packets);
    bool found = false;
    tsk_list_foreach(item, self->avpf.packets) {
        const auto* kept = (const trtp_rtp_packet_t*)item->data;
        const uint16_t s = kept->header->seq_num;
        if (s > requested) {
            const int16_t drop = (int16_t)(s - requested);
            int32_t max = self->avpf.max + drop;
            self->avpf.max = max < kAvpfMin ? kAvpfMin : (max > kAvpfMax ? kAvpfMax : max);
            TSK_DEBUG_INFO(
                "**NACK requesting dropped frames [requested_frame=%d, len_drop=%d, new_buff_size=%d]. RTT "
                "is probably too high.",
                requested, drop, self->avpf.max);
            tsk_list_clear_items(self->avpf.packets);
            self->avpf.count = 0;
            idr = true;
            found = true;
            break;
        }
        if (s == requested) {
            trtp_manager_send_rtp_packet(manager, kept, tsk_false);
            found = true;
            break;
        }
    }
    tsk_list_unlock(self->avpf.packets);
    if (!found) TSK_DEBUG_INFO("**NACK Not Found=%d", requested);
    return idr;
}

} // namespace

namespace {
// The session whose packets the calling thread is decoding, if any.
thread_local tdav_session_video_t* t_decoding = nullptr;
} // namespace

void tdav_session_video_set_decoding(tdav_session_video_t* self, tsk_bool_t decoding) {
    t_decoding = decoding ? self : nullptr;
}

void tdav_session_video_request_idr(tdav_session_video_t* self) {
    if (!self) return;
    const uint64_t now = tsk_time_now();
    if (now - self->avpf.last_idr_time <= kIdrInterval) return;
    self->force_idr = true;
    tell_encoder(self, action_idr);
    self->avpf.last_idr_time = now;
}

void tdav_session_video_request_peer_idr(tdav_session_video_t* self, tsk_bool_t forced) {
    if (!self) return;
    const uint64_t now = tsk_time_now();
    if (!forced && (double)(now - self->last_media_control_time) <= 500.0) return;
    tmedia_session_info(TMEDIA_SESSION(self), tdav_session_video_media_control_body,
                        (tsk_ssize_t)strlen(tdav_session_video_media_control_body));
    // Peers without SIP INFO (plain RTP/AVPF ones) understand a picture-loss indication.
    if (const uint32_t remote = self->remote_ssrc)
        trtp_manager_signal_frame_corrupted(TDAV_SESSION_AV(self)->rtp_manager, remote);
    self->last_media_control_time = now;
}

int tdav_session_video_decode_cb(const tmedia_video_decode_result_xt* result) {
    auto* self = (tdav_session_video_t*)(result ? result->usr_data : nullptr);
    if (!self) return 0;
    if (result->type == tmedia_video_decode_result_type_picture)
        return t_decoding == self
                   ? tdav_session_video_consume_decoded(self, result->picture_size, result->proto_hdr)
                   : 0;
    if (result->type != tmedia_video_decode_result_type_error) return 0;
    // Decoding runs under the session's lock: the request is sent once decode_packet gives it up.
    if (t_decoding == self) {
        if (!self->decoder_wants_idr) self->decoder_wants_idr = 1;
    } else {
        tdav_session_video_request_peer_idr(self, tsk_false);
    }
    return 0;
}

int tdav_session_video_rtcp_cb(const void* callback_data, const trtp_rtcp_compound_t* packet) {
    auto* self = (tdav_session_video_t*)callback_data;
    if (!self || !packet) return 0;
    tdav_session_av_t* base = TDAV_SESSION_AV(self);
    tdav_session_av_rtcp_cb(base, packet);
    const uint32_t ssrc = trtp_manager_get_ssrc(base->rtp_manager);

    // Bandwidth: the first report block about us in the first report that has one.
    for (tsk_size_t i = 0; i < packet->count; ++i) {
        const trtp_rtcp_packet_t* p = packet->packets[i];
        const uint8_t type = TRTP_RTCP_PACKET_TYPE(p);
        if (type != trtp_rtcp_packet_type_sr && type != trtp_rtcp_packet_type_rr) continue;
        if (const trtp_rtcp_rblock_t* block = trtp_rtcp_report_find_block(p, ssrc)) {
            adapt_bandwidth(self, block);
            break;
        }
    }
    bool idr = false;
    for (tsk_size_t i = 0; i < packet->count; ++i) {
        const trtp_rtcp_packet_t* p = packet->packets[i];
        if (TRTP_RTCP_PACKET_TYPE(p) == trtp_rtcp_packet_type_psfb) {
            const auto* fb = (const trtp_rtcp_report_psfb_t*)p;
            // Each picture-loss or full-intra request gets a key frame, within the 500 ms limit.
            if (fb->fmt == trtp_rtcp_psfb_fmt_pli) {
                tdav_session_video_request_idr(self);
                self->avpf.last_pli_time = tsk_time_now();
            } else if (fb->fmt == trtp_rtcp_psfb_fmt_fir) {
                tdav_session_video_request_idr(self);
            }
        } else if (TRTP_RTCP_PACKET_TYPE(p) == trtp_rtcp_packet_type_rtpfb) {
            const auto* fb = (const trtp_rtcp_report_rtpfb_t*)p;
            if (fb->fmt != trtp_rtcp_rtpfb_fmt_nack || !fb->nack.pid || !fb->nack.blp) continue;
            for (tsk_size_t e = 0; e < fb->nack.count && !idr; ++e) {
                uint16_t seq_nums[17];
                const tsk_size_t n = trtp_rtcp_nack_expand(fb->nack.pid[e], fb->nack.blp[e], seq_nums);
                for (tsk_size_t k = 0; k < n && !idr; ++k)
                    idr = resend(self, seq_nums[k]);
            }
        }
    }
    // Requested after the list lock was let go: the encoder lock must never wait inside it.
    if (idr) tdav_session_video_request_idr(self);
    return 0;
}

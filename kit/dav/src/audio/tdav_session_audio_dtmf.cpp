#include "kit/dav/src/audio/tdav_session_audio_dtmf.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_time.h"
#include "kit/base/tsk_timer.h"

namespace {

constexpr uint32_t kDefaultRate = 8000;
constexpr uint8_t kDefaultPayloadType = 101;
constexpr uint32_t kNoManagerSsrc = 0x5234A8;
constexpr uint8_t kVolume = 7;
// Silence between two keys pressed in a run, so that the peer reads two keys.
constexpr uint64_t kKeyGapMs = 40;

// Shared by every audio session: each key press advances the timestamp by one 20 ms step.
std::atomic<uint32_t> g_event_timestamp{12800};
std::atomic<uint32_t> g_event_seq{0};

struct tdav_session_audio_dtmfe_t {
    TSK_DECLARE_OBJECT;
    tsk_timer_id_t timer_id;
    trtp_rtp_packet_t* packet;
    tdav_session_audio_t* session; // not owned: the session cancels its events before it goes
    uintptr_t token;               // the timer's argument, never reused
};

// Events whose timer may still fire, by token. A callback only touches an event found here, and holds the
// mutex while sending, so a session being destroyed (which removes its events under it) is never reached.
std::mutex g_live_mutex;
std::map<uintptr_t, tdav_session_audio_dtmfe_t*> g_live_events;
uintptr_t g_next_token = 1; // guarded by g_live_mutex

void* tdav_session_audio_dtmfe_ctor(void* self, va_list*) {
    return self;
}
void* tdav_session_audio_dtmfe_dtor(void* self) {
    TSK_OBJECT_SAFE_FREE(((tdav_session_audio_dtmfe_t*)self)->packet);
    return self;
}
const tsk_object_def_t kEventDef = {sizeof(tdav_session_audio_dtmfe_t), tdav_session_audio_dtmfe_ctor,
                                    tdav_session_audio_dtmfe_dtor, nullptr};

tdav_session_audio_dtmfe_t* _tdav_session_audio_dtmfe_create(tdav_session_audio_t* session, uint8_t event,
                                                             uint16_t duration, uint32_t seq,
                                                             uint32_t timestamp, uint8_t payload_type,
                                                             tsk_bool_t marker, tsk_bool_t is_end) {
    tdav_session_audio_dtmfe_t* e = (tdav_session_audio_dtmfe_t*)tsk_object_new(&kEventDef);
    if (!e) {
        TSK_DEBUG_ERROR("Failed to create new DTMF event");
        return nullptr;
    }
    e->session = session;
    trtp_manager_t* manager = TDAV_SESSION_AV(session)->rtp_manager;
    const uint32_t ssrc = manager ? trtp_manager_get_ssrc(manager) : kNoManagerSsrc;
    e->packet = trtp_rtp_packet_create(ssrc, (uint16_t)seq, timestamp, payload_type, marker);
    uint8_t payload[4];
    tdav_session_audio_dtmf_payload(payload, event, is_end, duration);
    if (!e->packet || trtp_rtp_packet_set_payload(e->packet, payload, sizeof(payload)) != 0) {
        TSK_DEBUG_ERROR("Failed to create DTMF RTP packet");
        tsk_object_unref(e);
        return nullptr;
    }
    return e;
}

int _tdav_session_audio_dtmfe_timercb(const void* arg, tsk_timer_id_t) {
    std::lock_guard<std::mutex> guard(g_live_mutex);
    auto found = g_live_events.find((uintptr_t)arg);
    if (found == g_live_events.end()) return 0; // cancelled meanwhile
    tdav_session_audio_dtmfe_t* e = found->second;
    tdav_session_audio_t* session = e->session;
    if (!session) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    trtp_manager_t* manager = TDAV_SESSION_AV(session)->rtp_manager;
    if (manager) {
        // Continue the voice stream's numbering, in order with the voice packets.
        TSK_DEBUG_INFO("Sending DTMF event: %d, %d, %d", (int)e->packet->header->marker,
                       (int)e->packet->header->timestamp, (int)trtp_manager_get_seq_num(manager));
        trtp_manager_send_rtp_packet_in_sequence(manager, e->packet);
    }
    g_live_events.erase(found);
    tsk_mutex_lock(session->dtmf_lock);
    tsk_list_remove_item_by_data(session->dtmf_events, e); // releases it
    tsk_mutex_unlock(session->dtmf_lock);
    return 0;
}

// Hands the event to the session's list and arms its timer.
void schedule(tdav_session_audio_t* self, tdav_session_audio_dtmfe_t* e, uint64_t delay_ms) {
    std::lock_guard<std::mutex> guard(g_live_mutex);
    e->token = g_next_token++;
    g_live_events[e->token] = e;
    e->timer_id =
        tsk_timer_mgr_global_schedule(delay_ms, _tdav_session_audio_dtmfe_timercb, (const void*)e->token);
    tsk_mutex_lock(self->dtmf_lock);
    tsk_list_push_back_data(self->dtmf_events, &e); // the list owns it now
    tsk_mutex_unlock(self->dtmf_lock);
}

} // namespace

void tdav_session_audio_dtmf_payload(uint8_t out[4], uint8_t event, tsk_bool_t is_end, uint16_t duration) {
    out[0] = event;
    out[1] = (uint8_t)((is_end ? 0x80 : 0x00) | kVolume);
    out[2] = (uint8_t)(duration >> 8);
    out[3] = (uint8_t)(duration & 0xFF);
}

int tdav_session_audio_dtmf_send(tdav_session_audio_t* self, uint8_t event) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tdav_session_av_t* av = TDAV_SESSION_AV(self);
    uint32_t rate = kDefaultRate;
    uint8_t payload_type = kDefaultPayloadType;
    if (tmedia_codec_t* codec = tmedia_codec_find_by_format(TMEDIA_SESSION(self)->codecs, "101")) {
        if (codec->plugin) rate = codec->plugin->rate;
        payload_type = (uint8_t)std::atoi(TMEDIA_CODEC_FORMAT(codec));
        // The peer may have given telephone-event another number: the negotiated one is used.
        tsk_list_foreach(item, TMEDIA_SESSION(self)->neg_codecs) {
            const tmedia_codec_t* c = (const tmedia_codec_t*)item->data;
            if (c->plugin == codec->plugin) payload_type = (uint8_t)std::atoi(TMEDIA_CODEC_FORMAT(c));
        }
        tsk_object_unref(codec);
    }
    if (!av->rtp_manager) {
        TSK_DEBUG_ERROR("No RTP manager associated to this session");
        return -2;
    }
    if (!self->timer.created) {
        tsk_timer_manager_handle_t* handle = tsk_timer_mgr_global_ref();
        if (!handle) {
            TSK_DEBUG_ERROR("Failed to create Global Timer Manager");
            return -1;
        }
        self->timer.handle = handle;
        self->timer.created = tsk_true;
    }
    if (!self->timer.started) {
        int ret = tsk_timer_mgr_global_start();
        if (ret != 0) {
            TSK_DEBUG_ERROR("Failed to start Global Timer Manager");
            return ret;
        }
        self->timer.started = tsk_true;
    }
    tsk_object_ref(TSK_OBJECT(self));
    const uint32_t timestamp = g_event_timestamp.fetch_add(rate / 50) + rate / 50;
    const uint32_t updates = rate >= 2000 ? rate / 1000 - 1 : 0;
    const uint32_t end_delay = 20 * updates + 5;
    // A key pressed while the one before still goes out waits for its end: each key's events go out whole,
    // in the order pressed, never mixed with another key's (RFC 4733: one event at a time).
    tsk_mutex_lock(self->dtmf_lock);
    const uint64_t now = tsk_time_now();
    const uint64_t start = std::max(now, self->dtmf_free_at) - now;
    self->dtmf_free_at = now + start + end_delay + 10 + kKeyGapMs;
    tsk_mutex_unlock(self->dtmf_lock);
    auto add = [&](uint64_t delay, uint32_t duration, tsk_bool_t marker, tsk_bool_t is_end) {
        const uint32_t seq = ++g_event_seq;
        if (tdav_session_audio_dtmfe_t* e = _tdav_session_audio_dtmfe_create(
                self, event, (uint16_t)duration, seq, timestamp, payload_type, marker, is_end)) {
            schedule(self, e, start + delay);
        }
    };
    add(0, 0, tsk_true, tsk_false);
    for (uint32_t k = 1; k <= updates; ++k)
        add(20 * k, 160 * k, tsk_false, tsk_false);
    for (uint32_t i = 0; i < 3; ++i)
        add(end_delay + 5 * i, 8 * end_delay, tsk_false, tsk_true);
    tsk_object_unref(TSK_OBJECT(self));
    return 0;
}

void tdav_session_audio_dtmf_cancel(tdav_session_audio_t* self) {
    // Under the live-event mutex: a callback already running finishes its send before this returns.
    std::lock_guard<std::mutex> guard(g_live_mutex);
    if (!self->dtmf_events) return;
    tsk_mutex_lock(self->dtmf_lock);
    tsk_list_foreach(item, self->dtmf_events) {
        const tdav_session_audio_dtmfe_t* e = (const tdav_session_audio_dtmfe_t*)item->data;
        g_live_events.erase(e->token);
        if (self->timer.started) tsk_timer_mgr_global_cancel(e->timer_id);
    }
    tsk_list_clear_items(self->dtmf_events);
    self->dtmf_free_at = 0;
    tsk_mutex_unlock(self->dtmf_lock);
}

void tdav_session_audio_dtmf_cleanup(tdav_session_audio_t* self) {
    tdav_session_audio_dtmf_cancel(self);
    if (self->timer.started) {
        tsk_timer_mgr_global_stop();
        self->timer.started = tsk_false;
    }
    if (self->timer.created) {
        tsk_timer_mgr_global_unref(&self->timer.handle);
        self->timer.created = tsk_false;
    }
}

int tdav_session_audio_dtmf_received(tdav_session_audio_t* self, const trtp_rtp_packet_t* packet) {
    if (packet->payload.size < 4) {
        TSK_DEBUG_WARN("Telephone event of %u bytes dropped", (unsigned)packet->payload.size);
        return -1;
    }
    const uint8_t* p = (const uint8_t*)packet->payload.data_const;
    // The marker opens a key press: one line per key, not per packet of its burst.
    if (packet->header->marker) TSK_DEBUG_INFO("Received DTMF event: %d", (int)p[0]);
    tsk_mutex_lock(self->dtmf_lock); // the receiver may be replaced while the call runs
    tdav_session_audio_dtmf_in_cb_f callback = self->dtmf_in.func;
    const void* user_data = self->dtmf_in.user_data;
    tsk_mutex_unlock(self->dtmf_lock);
    if (callback) {
        callback(user_data, p[0], (p[1] & 0x80) ? tsk_true : tsk_false, (uint16_t)((p[2] << 8) | p[3]),
                 packet->header->timestamp);
    }
    return 0;
}

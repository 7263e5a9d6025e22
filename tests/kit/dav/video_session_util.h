// Plumbing of the video session tests: a consumer that records pictures, the plugins a call needs,
// one side of a call through the session manager, and offer/answer between two sides.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "kit/base/tsk_memory.h"
#include "kit/dav/codecs/h264/tdav_codec_h264_p.h"
#include "kit/dav/video/tdav_converter_video.h"
#include "kit/dav/video/tdav_producer_video_pattern.h"
#include "kit/dav/video/tdav_session_video.h"
#include "kit/media/tmedia_defaults.h"
#include "kit/media/tmedia_session.h"
#include "kit/rtp/trtp_rtcp_session.h"
#include "kit/sdp/tsdp.h"
#include "tests/kit/dav/video_interop_util.h"

namespace video_test {

inline constexpr unsigned kW = 320, kH = 240;

// A consumer that keeps the decoded pictures it is given.
struct recording_consumer_t {
    TMEDIA_DECLARE_CONSUMER;
    std::mutex* mutex;
    std::condition_variable* cv;
    std::vector<std::vector<uint8_t>>* pictures;
    std::vector<uint8_t>* target; // the memory offered for the next picture (rgb_targets)
    size_t in_place;              // guarded by mutex: pictures that came in that memory
    int declines;                 // asks for memory still to decline (the decoder's thread only)
};

// While set, consumers prepared ask for RGB32 pictures and offer memory of their own for them,
// as the application's video view does.
inline std::atomic<bool> rgb_targets{false};
// A consumer made while this is above zero declines that many asks for memory: a view attached only
// after the first pictures. Each consumer counts its own, whichever side decodes first.
inline std::atomic<int> targets_declined{0};

inline int rc_set(tmedia_consumer_t*, const tmedia_param_t*) {
    return 0;
}
inline int rc_prepare(tmedia_consumer_t* self, const tmedia_codec_t*) {
    self->video.display.chroma = rgb_targets ? tmedia_chroma_rgb32 : tmedia_chroma_yuv420p;
    self->video.display.auto_resize = tsk_true;
    return 0;
}
inline int rc_start(tmedia_consumer_t*) {
    return 0;
}
// When set, decoded pictures go to this hook instead of being kept (benchmarks note arrival times).
inline std::function<void(const tmedia_consumer_t*, const uint8_t*, tsk_size_t)> picture_hook;

inline int rc_consume(tmedia_consumer_t* self, const void* buffer, tsk_size_t size, const tsk_object_t*) {
    if (picture_hook) {
        picture_hook(self, (const uint8_t*)buffer, size);
        return 0;
    }
    auto* c = (recording_consumer_t*)self;
    std::lock_guard lock(*c->mutex);
    if (!c->target->empty() && buffer == c->target->data()) ++c->in_place;
    c->pictures->emplace_back((const uint8_t*)buffer, (const uint8_t*)buffer + size);
    c->cv->notify_all();
    return 0;
}
inline void* rc_picture_target(tmedia_consumer_t* self, tsk_size_t size) {
    auto* c = (recording_consumer_t*)self;
    if (self->video.display.chroma != tmedia_chroma_rgb32) return nullptr;
    if (c->declines > 0) {
        --c->declines;
        return nullptr;
    }
    c->target->resize(size);
    return c->target->data();
}
inline int rc_pause(tmedia_consumer_t*) {
    return 0;
}
inline int rc_stop(tmedia_consumer_t*) {
    return 0;
}
inline void* rc_ctor(void* obj, va_list*) {
    auto* c = (recording_consumer_t*)obj;
    tmedia_consumer_init(TMEDIA_CONSUMER(c));
    c->mutex = new std::mutex;
    c->cv = new std::condition_variable;
    c->pictures = new std::vector<std::vector<uint8_t>>;
    c->target = new std::vector<uint8_t>;
    c->in_place = 0;
    c->declines = targets_declined;
    return obj;
}
inline void* rc_dtor(void* obj) {
    auto* c = (recording_consumer_t*)obj;
    tmedia_consumer_deinit(TMEDIA_CONSUMER(c));
    delete c->mutex;
    delete c->cv;
    delete c->pictures;
    delete c->target;
    return obj;
}
inline const tsk_object_def_t kRecordingDef = {sizeof(recording_consumer_t), rc_ctor, rc_dtor, nullptr};
inline const tmedia_consumer_plugin_def_t kRecordingPlugin = {
    &kRecordingDef, tmedia_video, "recording consumer", rc_set, rc_prepare, rc_start, rc_consume,
    rc_pause,       rc_stop,      rc_picture_target};

inline void register_plugins() {
    static const bool done = [] {
        tmedia_session_plugin_register(tdav_session_video_plugin_def_t);
        tmedia_codec_plugin_register(tdav_codec_h264_base_plugin_def_t);
        tmedia_converter_video_plugin_register(tdav_converter_video_libyuv_plugin_def_t);
        tmedia_producer_plugin_register(tdav_producer_video_pattern_plugin_def_t);
        tmedia_consumer_plugin_register(&kRecordingPlugin);
        tmedia_defaults_set_pref_video_size(tmedia_pref_video_size_qvga);
        return true;
    }();
    (void)done;
}

inline std::string sdp_text(const tsdp_message_t* sdp) {
    char* text = tsdp_message_tostring(sdp);
    std::string out = text ? text : "";
    tsk_free((void**)&text);
    return out;
}

// One side of the call.
struct Side {
    tmedia_session_mgr_t* mgr = nullptr;
    explicit Side(bool offerer) {
        mgr = tmedia_session_mgr_create(tmedia_video, "127.0.0.1", tsk_false, offerer);
    }
    ~Side() {
        if (mgr) tmedia_session_mgr_stop(mgr);
        tsk_object_unref(mgr);
    }
    // The manager's video session (borrowed: the manager keeps its own reference).
    tmedia_session_t* find() {
        tmedia_session_t* s = tmedia_session_mgr_find_session(mgr, tmedia_video);
        tsk_object_unref(s);
        return s;
    }
    recording_consumer_t* consumer() { return (recording_consumer_t*)TDAV_SESSION_AV(find())->consumer; }
    size_t pictures() {
        recording_consumer_t* c = consumer();
        std::lock_guard lock(*c->mutex);
        return c->pictures->size();
    }
    bool wait_pictures(size_t n, int seconds) {
        recording_consumer_t* c = consumer();
        std::unique_lock lock(*c->mutex);
        return c->cv->wait_for(lock, std::chrono::seconds(seconds), [&] { return c->pictures->size() >= n; });
    }
    size_t pictures_in_place() {
        recording_consumer_t* c = consumer();
        std::lock_guard lock(*c->mutex);
        return c->in_place;
    }
    std::vector<std::vector<uint8_t>> take_pictures() {
        recording_consumer_t* c = consumer();
        std::lock_guard lock(*c->mutex);
        return *c->pictures;
    }
    void fast_rtcp() {
        trtp_rtcp_session_t* rtcp = trtp_manager_get_rtcp_session(TDAV_SESSION_AV(find())->rtp_manager);
        if (rtcp) trtp_rtcp_session_set_min_interval(rtcp, 300);
    }
};

// Starts the answerer, then the offerer, both reporting over RTCP every 300 ms.
inline bool start_with_fast_rtcp(Side& a, Side& b) {
    if (tmedia_session_mgr_start(b.mgr) != 0 || tmedia_session_mgr_start(a.mgr) != 0) return false;
    a.fast_rtcp();
    b.fast_rtcp();
    return true;
}

inline int media_port(const std::string& sdp) {
    std::smatch m;
    return std::regex_search(sdp, m, std::regex("m=video ([0-9]+) ")) ? std::stoi(m[1]) : 0;
}

inline std::string with_port(const std::string& sdp, int port) {
    return port ? std::regex_replace(sdp, std::regex("m=video [0-9]+ "),
                                     "m=video " + std::to_string(port) + " ")
                : sdp;
}

// Offer from a, answer from b. When relay ports are given, b sees a at offer_port and a sees b at
// answer_port; *a_port and *b_port get the real ones.
inline bool negotiate(Side& a, Side& b, int offer_port = 0, int answer_port = 0, int* a_port = nullptr,
                      int* b_port = nullptr) {
    const tsdp_message_t* offer_lo = tmedia_session_mgr_get_lo(a.mgr);
    if (!offer_lo) return false;
    const std::string offer = sdp_text(offer_lo);
    if (a_port) *a_port = media_port(offer);
    const std::string offer_seen = with_port(offer, offer_port);
    tsdp_message_t* offer_msg = tsdp_message_parse(offer_seen.data(), offer_seen.size());
    const int offered = tmedia_session_mgr_set_ro(b.mgr, offer_msg, tmedia_ro_type_offer);
    tsk_object_unref(offer_msg);
    if (offered != 0) return false;
    const std::string answer = sdp_text(tmedia_session_mgr_get_lo(b.mgr));
    if (b_port) *b_port = media_port(answer);
    const std::string answer_seen = with_port(answer, answer_port);
    tsdp_message_t* answer_msg = tsdp_message_parse(answer_seen.data(), answer_seen.size());
    const int ret = tmedia_session_mgr_set_ro(a.mgr, answer_msg, tmedia_ro_type_answer);
    tsk_object_unref(answer_msg);
    return ret == 0;
}

inline double worst_psnr(const std::vector<std::vector<uint8_t>>& pictures, size_t from, unsigned frames) {
    double worst = 99;
    for (size_t i = from; i < pictures.size(); ++i) {
        if (pictures[i].size() != (size_t)kW * kH * 3 / 2) return 0;
        worst = std::min(worst, best_pattern_psnr(pictures[i].data(), frames, kW, kH));
    }
    return worst;
}

} // namespace video_test

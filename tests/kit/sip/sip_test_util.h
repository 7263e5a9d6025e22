// Helpers for tests that run real stacks: an event log per stack and waiting on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/base/tsk_memory.h"
#include "kit/sip/tsip.h"

namespace sip_test {

struct recorded_event {
    tsip_event_type_t type;
    int subtype;
    short code;
    std::string phrase;
    tsip_ref<tsip_message_t> message;
    tsip_ref<tsip_ssession_t> session;
    tsip_ssession_id_t session_id;
    unsigned media = 0; // the session's media type when the event was raised
};

// Collects a stack's events; `react` runs on the stack's event thread for each one (to accept, reply...).
class event_log {
public:
    // What to do with each event, on the stack's event thread (accept, reply...). May be changed at any time.
    void set_react(std::function<void(const tsip_event_t*)> react) {
        std::lock_guard<std::mutex> lock(mutex_);
        react_ = std::make_shared<std::function<void(const tsip_event_t*)>>(std::move(react));
    }

    static int callback(const tsip_event_t* e) {
        auto* self = (event_log*)tsip_stack_get_userdata(e->stack);
        if (self) self->add(e);
        return 0;
    }

    void add(const tsip_event_t* e) {
        std::shared_ptr<std::function<void(const tsip_event_t*)>> react;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            react = react_;
        }
        if (react && *react) (*react)(e);
        std::lock_guard<std::mutex> lock(mutex_);
        recorded_event r{
            e->type, e->subtype, e->code, e->phrase, e->sipmessage, {}, tsip_ssession_get_id(e->ss)};
        if (e->ss) r.session = tsip_ref<tsip_ssession_t>::share(e->ss);
        r.media = tsip_ssession_get_mediatype(e->ss);
        events_.push_back(std::move(r));
        cv_.notify_all();
    }

    // Waits up to timeout_ms for an event that matches; returns a copy (type tsip_event_stack, code -1 when
    // none came).
    recorded_event wait_for(std::function<bool(const recorded_event&)> match, int timeout_ms = 10000) {
        std::unique_lock<std::mutex> lock(mutex_);
        recorded_event found{tsip_event_stack, 0, -1, "", {}, {}, 0};
        cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
            for (const auto& e : events_)
                if (match(e)) {
                    found = e;
                    return true;
                }
            return false;
        });
        return found;
    }
    recorded_event wait_for(tsip_event_type_t type, short code, int timeout_ms = 10000) {
        return wait_for([&](const recorded_event& e) { return e.type == type && e.code == code; },
                        timeout_ms);
    }
    std::vector<recorded_event> all() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    // Waits up to timeout_ms for the n-th (from 1) event that matches; a copy of it, or code -1.
    recorded_event wait_for_nth(std::function<bool(const recorded_event&)> match, size_t n,
                                int timeout_ms = 10000) {
        std::unique_lock<std::mutex> lock(mutex_);
        recorded_event found{tsip_event_stack, 0, -1, "", {}, {}, 0};
        cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
            size_t seen = 0;
            for (const auto& e : events_)
                if (match(e) && ++seen == n) {
                    found = e;
                    return true;
                }
            return false;
        });
        return found;
    }
    size_t count(std::function<bool(const recorded_event&)> match) {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (const auto& e : events_)
            n += match(e);
        return n;
    }
    // Forgets what was recorded, with the references the events held.
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<recorded_event> events_;
    std::shared_ptr<std::function<void(const tsip_event_t*)>> react_;
};

inline std::string header_value(const tsip_message_t* msg, const char* name) {
    const tsip_header_t* h = tsip_message_get_header_by_name(msg, name);
    if (!h) return "<none>";
    char* v = tsip_header_value_tostring(h);
    std::string s = v ? v : "";
    tsk_free((void**)&v);
    return s;
}

} // namespace sip_test

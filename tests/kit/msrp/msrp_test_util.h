// Helpers of the MSRP tests: kit objects held for a scope, and the kit's error lines collected.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_handle.h"
#include "kit/base/tsk_object.h"

namespace msrp_test {

// Owns one reference to a kit object.
template <typename T> using Ref = tsk_handle<T>;

// Collects error and warning lines while alive.
class ErrorLog {
public:
    ErrorLog();
    ~ErrorLog();
    std::vector<std::string> lines() const;
    bool contains(const std::string& text) const;
    void clear();

private:
    tsk_debug_f saved_error_;
    tsk_debug_f saved_warn_;
};

} // namespace msrp_test

#include <chrono>
#include <condition_variable>
#include <functional>

#include "kit/msrp/tmsrp_event.h"

namespace msrp_test {

// What an MSRP event said, copied out of the event.
struct SeenEvent {
    tmsrp_event_type_t type;
    bool outgoing;
    std::string message_id;
    std::string content_type;
    std::string data;
    int64_t bytes;
    int64_t total;
    short status;
    const void* callback_data;
};

// Records the events of a receiver: pass `&recorder` as callback data and EventRecorder::callback.
class EventRecorder {
public:
    static int callback(tmsrp_event_t* e);
    std::vector<SeenEvent> events() const;
    std::vector<SeenEvent> of(tmsrp_event_type_t type) const;
    // Waits until pred(events) holds or the time-out passes; returns whether it holds.
    bool waitFor(const std::function<bool(const std::vector<SeenEvent>&)>& pred,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    size_t count(tmsrp_event_type_t type) const { return of(type).size(); }
    void clear();

private:
    mutable std::mutex mutex_; // guards events_
    mutable std::condition_variable changed_;
    std::vector<SeenEvent> events_;
};

} // namespace msrp_test

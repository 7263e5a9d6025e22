/*
 * Captures what the kit logs and signals so that a test can assert on it afterwards. ErrorLog
 * swaps the kit's error and warning callbacks for collect, which formats each line into one
 * process-wide list, and its destructor puts the saved callbacks back. EventRecorder copies each
 * event into a list of its own under its mutex and wakes threads blocked in waitFor.
 */
#include "tests/kit/msrp/msrp_test_util.h"

#include <cstdarg>
#include <cstdio>

namespace msrp_test {
namespace {

std::mutex g_mutex; // guards g_lines
std::vector<std::string> g_lines;

int collect(const void*, const char* fmt, ...) {
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    // A line longer than 2047 characters is stored cut off, with its terminator in the last byte.
    std::vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.emplace_back(text);
    return 0;
}

} // namespace

// The list is shared, so creating a second log empties what an outer one has gathered.
ErrorLog::ErrorLog() : saved_error_(tsk_debug_get_error_cb()), saved_warn_(tsk_debug_get_warn_cb()) {
    clear();
    tsk_debug_set_error_cb(collect);
    tsk_debug_set_warn_cb(collect);
}

ErrorLog::~ErrorLog() {
    tsk_debug_set_error_cb(saved_error_);
    tsk_debug_set_warn_cb(saved_warn_);
}

std::vector<std::string> ErrorLog::lines() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lines;
}

bool ErrorLog::contains(const std::string& text) const {
    for (const std::string& line : lines()) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

void ErrorLog::clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
}

} // namespace msrp_test

namespace msrp_test {

int EventRecorder::callback(tmsrp_event_t* e) {
    // The recorder must outlive the receiver's last event, as it is reached through this raw
    // pointer.
    auto* self = const_cast<EventRecorder*>(static_cast<const EventRecorder*>(e->callback_data));
    SeenEvent seen{e->type,
                   e->outgoing != 0,
                   e->message_id ? e->message_id : "",
                   e->content_type ? e->content_type : "",
                   e->data ? std::string((const char*)e->data->data, e->data->size) : std::string(),
                   e->bytes,
                   e->total,
                   e->status,
                   e->callback_data};
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->events_.push_back(std::move(seen));
    self->changed_.notify_all();
    return 0;
}

std::vector<SeenEvent> EventRecorder::events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::vector<SeenEvent> EventRecorder::of(tmsrp_event_type_t type) const {
    std::vector<SeenEvent> out;
    for (const SeenEvent& e : events()) {
        if (e.type == type) out.push_back(e);
    }
    return out;
}

bool EventRecorder::waitFor(const std::function<bool(const std::vector<SeenEvent>&)>& pred,
                            std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // pred runs with mutex_ held, so it must use the vector it is given: calling events() or
    // count() would lock the mutex twice.
    return changed_.wait_for(lock, timeout, [&] { return pred(events_); });
}

void EventRecorder::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
}

} // namespace msrp_test

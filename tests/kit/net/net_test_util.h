// Helpers shared by the network tests: an event recorder for transports and small socket utilities.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "kit/net/tnet_transport.h"

namespace kitnet_test {

struct RecordedEvent {
    tnet_transport_event_type_t type;
    tnet_fd_t fd;
    std::string data;
};

// Collects a transport's events; waits for conditions on them.
class EventRecorder {
public:
    static int callback(const tnet_transport_event_t* e) {
        auto* self = static_cast<EventRecorder*>(const_cast<void*>(e->callback_data));
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->events_.push_back(
            {e->type, e->local_fd,
             e->data ? std::string(static_cast<const char*>(e->data), e->size) : std::string()});
        self->cv_.notify_all();
        return 0;
    }

    bool waitFor(const std::function<bool(const std::vector<RecordedEvent>&)>& pred, int timeoutMs = 5000) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(events_); });
    }

    std::vector<RecordedEvent> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

    size_t count(tnet_transport_event_type_t type) {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (const auto& e : events_) {
            n += e.type == type;
        }
        return n;
    }

    std::string dataOn(tnet_fd_t fd) {
        std::lock_guard<std::mutex> lock(mutex_);
        return dataIn(events_, fd);
    }

    // Count of data bytes received on fd (or on any descriptor for TNET_INVALID_FD); cheap enough for
    // wait predicates that run at every event.
    static size_t bytesIn(const std::vector<RecordedEvent>& events, tnet_fd_t fd) {
        size_t n = 0;
        for (const auto& e : events) {
            n += (e.type == event_data && (fd == TNET_INVALID_FD || e.fd == fd)) ? e.data.size() : 0;
        }
        return n;
    }

    // All data bytes received on fd (or on any descriptor for TNET_INVALID_FD), in order.
    static std::string dataIn(const std::vector<RecordedEvent>& events, tnet_fd_t fd) {
        std::string out;
        for (const auto& e : events) {
            if (e.type == event_data && (fd == TNET_INVALID_FD || e.fd == fd)) {
                out += e.data;
            }
        }
        return out;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<RecordedEvent> events_;
};

inline bool countAtLeast(const std::vector<RecordedEvent>& events, tnet_transport_event_type_t type,
                         size_t n) {
    size_t c = 0;
    for (const auto& e : events) {
        c += e.type == type;
    }
    return c >= n;
}

} // namespace kitnet_test

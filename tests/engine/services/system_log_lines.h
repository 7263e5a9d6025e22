// Collects the application log's lines (tsk_system_log) while alive.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "kit/base/tsk_debug.h"

// The sink holds a pointer to this object, hence no copying. The destructor clears the sink
// without restoring an earlier one, so lifetimes must not overlap.
class SystemLogLines {
public:
    SystemLogLines() {
        tsk_system_log_set_sink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~SystemLogLines() { tsk_system_log_set_sink(nullptr); }
    SystemLogLines(const SystemLogLines&) = delete;
    SystemLogLines& operator=(const SystemLogLines&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    std::string text() const {
        std::string all;
        // lines() copies under the lock, and text() must not lock around it, as std::mutex is not
        // recursive.
        for (const auto& l : lines())
            all += l;
        return all;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

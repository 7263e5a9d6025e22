/*
 * Captures log lines and notifications so that tests can assert on them. The application log's
 * sink and the kit's three callbacks feed append(), which fills one process-wide list under one
 * mutex. That list and the sinks are shared, so keep one LogLines alive at a time: constructing
 * another empties the list, and destroying either detaches both.
 */
#include "tests/engine/services/engine_test_util.h"

#include <cstdarg>
#include <cstdio>

#include "kit/base/tsk_debug.h"

namespace engine_test {

namespace {

std::mutex g_mutex; // guards g_lines
std::vector<std::string> g_lines;

void append(std::string line) {
    std::lock_guard lock(g_mutex);
    g_lines.push_back(std::move(line));
}

int kitSink(const void*, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // Longer messages are cut to 4095 characters plus the terminator.
    char buf[4096];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    append(buf);
    return 0;
}

} // namespace

LogLines::LogLines() {
    clear();
    tsk_system_log_set_sink([](const std::string& line) { append(line); });
    tsk_debug_set_error_cb(kitSink);
    tsk_debug_set_warn_cb(kitSink);
    tsk_debug_set_info_cb(kitSink);
}

LogLines::~LogLines() {
    tsk_system_log_set_sink(nullptr);
    tsk_debug_set_error_cb(nullptr);
    tsk_debug_set_warn_cb(nullptr);
    tsk_debug_set_info_cb(nullptr);
}

std::vector<std::string> LogLines::lines() const {
    std::lock_guard lock(g_mutex);
    return g_lines;
}

bool LogLines::contains(const std::string& text) const {
    std::lock_guard lock(g_mutex);
    for (const auto& line : g_lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// Each search restarts at the first line, so results follow the order of texts: with lines "a",
// "b", the texts "b", "a", "c" give 1, 0, -1.
std::vector<int> LogLines::indexesOf(const std::vector<std::string>& texts) const {
    std::lock_guard lock(g_mutex);
    std::vector<int> out;
    for (const auto& text : texts) {
        int found = -1;
        for (size_t i = 0; i < g_lines.size() && found < 0; ++i)
            if (g_lines[i].find(text) != std::string::npos) found = int(i);
        out.push_back(found);
    }
    return out;
}

void LogLines::clear() {
    std::lock_guard lock(g_mutex);
    g_lines.clear();
}

NotificationCounter::NotificationCounter(const std::string& name) {
    // The handler copies the shared pointers instead of using the counter's members, so its
    // storage lasts as long as the handler does.
    zavrel::foundation::NotificationCenter::defaultCenter().addObserver(
        this, name,
        [count = count_, mutex = mutex_, received = received_](const zavrel::foundation::Notification& n) {
            std::lock_guard lock(*mutex);
            // Stored before counted, so a count of n means received() already holds n entries.
            received->push_back(n);
            ++*count;
        });
}

NotificationCounter::~NotificationCounter() {
    zavrel::foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

std::vector<zavrel::foundation::Notification> NotificationCounter::received() const {
    std::lock_guard lock(*mutex_);
    return *received_;
}

} // namespace engine_test

/*
 * Two logs share one level and one formatter here. tsk_debug_print drops lines above g_level, lays
 * the rest out with tsk_debug_format and passes them to the sink of their level, or to standard
 * error. The system log builds plain lines and has a single sink of its own behind its own mutex.
 * Sinks may be replaced while other threads log: the setters take g_sinks_mutex exclusively, and
 * printing holds it shared for as long as the sink runs.
 */
#include "kit/base/tsk_debug.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace {

// These are atomic although the setters lock, because the getters and the level check read them
// without g_sinks_mutex.
std::atomic<const void*> g_arg{nullptr};
std::atomic<tsk_debug_f> g_info{nullptr};
std::atomic<tsk_debug_f> g_warn{nullptr};
std::atomic<tsk_debug_f> g_error{nullptr};
std::atomic<tsk_debug_f> g_fatal{nullptr};
std::atomic<int> g_level{TSK_DEBUG_LEVEL_INFO};
// Held shared while a sink runs and exclusively while the sinks or their argument change: once a
// setter returns, no thread is still inside the sink it replaced, so the argument's owner may go.
std::shared_mutex g_sinks_mutex;
thread_local bool t_in_sink = false; // a sink that logs again writes that line to stderr

std::mutex g_system_sink_mutex; // guards g_system_sink
tsk_system_log_sink_f g_system_sink;

// Formats in two passes: the first only measures, on a copy, because vsnprintf uses up the va_list
// it is given. For "%d" with 42 it returns 2, the string gets 2 characters, and the second pass
// may write 3 bytes, the last being the string's own terminator. An empty result or a formatting
// error gives an empty string.
std::string vformat(const char* fmt, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    std::vsnprintf(out.data(), out.size() + 1, fmt, ap);
    return out;
}

const char* level_prefix(int level) {
    switch (level) {
    case TSK_DEBUG_LEVEL_FATAL:
        return "****FATAL: ";
    case TSK_DEBUG_LEVEL_ERROR:
        return "***ERROR: ";
    case TSK_DEBUG_LEVEL_WARN:
        return "**WARN: ";
    default:
        return "*INFO: ";
    }
}

// An unknown level goes to the info sink, just as level_prefix gives it the info prefix.
tsk_debug_f sink_of(int level) {
    switch (level) {
    case TSK_DEBUG_LEVEL_FATAL:
        return g_fatal.load();
    case TSK_DEBUG_LEVEL_ERROR:
        return g_error.load();
    case TSK_DEBUG_LEVEL_WARN:
        return g_warn.load();
    default:
        return g_info.load();
    }
}

} // namespace

// Waits until running sinks have returned. A sink must not call this or the other sink setters:
// its thread already holds the mutex shared and would wait for itself.
void tsk_debug_set_arg_data(const void* arg) {
    std::unique_lock lock(g_sinks_mutex);
    g_arg = arg;
}
const void* tsk_debug_get_arg_data() {
    return g_arg;
}
void tsk_debug_set_info_cb(tsk_debug_f cb) {
    std::unique_lock lock(g_sinks_mutex);
    g_info = cb;
}
void tsk_debug_set_warn_cb(tsk_debug_f cb) {
    std::unique_lock lock(g_sinks_mutex);
    g_warn = cb;
}
void tsk_debug_set_error_cb(tsk_debug_f cb) {
    std::unique_lock lock(g_sinks_mutex);
    g_error = cb;
}
void tsk_debug_set_fatal_cb(tsk_debug_f cb) {
    std::unique_lock lock(g_sinks_mutex);
    g_fatal = cb;
}
tsk_debug_f tsk_debug_get_info_cb() {
    return g_info;
}
tsk_debug_f tsk_debug_get_warn_cb() {
    return g_warn;
}
tsk_debug_f tsk_debug_get_error_cb() {
    return g_error;
}
tsk_debug_f tsk_debug_get_fatal_cb() {
    return g_fatal;
}
void tsk_debug_set_level(int level) {
    g_level = level;
}
int tsk_debug_get_level() {
    return g_level;
}
// Only a null pointer, "" and exactly "0" count as off; "00" or "false" switch the info lines on.
int tsk_debug_level_for_switch(const char* debugSwitch) {
    const bool on = debugSwitch && *debugSwitch && std::strcmp(debugSwitch, "0") != 0;
    return on ? TSK_DEBUG_LEVEL_INFO : TSK_DEBUG_LEVEL_WARN;
}

std::string tsk_debug_file_name(const char* path) {
    // The checkout's root, from where this very file lies in it.
    static const std::string root = [] {
        // With __FILE__ as "/src/kit/base/tsk_debug.cpp" the root is "/src/". When the compiler
        // was given the bare relative path there is nothing before the tail, so the root stays
        // empty and only the folder search shortens paths.
        std::string self = __FILE__;
        const std::string tail = "kit/base/tsk_debug.cpp";
        return self.size() > tail.size() && self.compare(self.size() - tail.size(), tail.size(), tail) == 0
                   ? self.substr(0, self.size() - tail.size())
                   : std::string();
    }();
    return tsk_debug_file_name_from_root(path, root);
}

std::string tsk_debug_file_name_from_root(const char* path, const std::string& root) {
    if (!path) return {};
    std::string p(path);
    if (!root.empty() && p.compare(0, root.size(), root) == 0) p.erase(0, root.size());
    // Keep the path from the first top-level source folder on: no user or build folders.
    static const char* const folders[] = {"kit/",        "hwvid/",   "platform/", "engine/", "messaging/",
                                          "whiteboard/", "screens/", "app/",      "tests/",  "bench/"};
    // The leftmost match over all folders wins: "/w/app/tests/b.cpp" has app/ at 3 and tests/ at
    // 7, so it becomes "app/tests/b".
    size_t best = std::string::npos;
    for (const char* folder : folders) {
        for (size_t at = p.find(folder); at != std::string::npos; at = p.find(folder, at + 1)) {
            // A match counts only at the start of a path component. In "toolkit/kit/a.cpp" the
            // "kit/" at 4 follows an 'l' and is skipped; the one at 8 follows a slash and is
            // taken.
            if (at == 0 || p[at - 1] == '/') {
                best = std::min(best, at);
                break;
            }
        }
    }
    if (best != std::string::npos) p.erase(0, best);
    size_t slash = p.rfind('/');
    size_t dot = p.rfind('.');
    // A dot before the last slash belongs to a folder name, not to an extension, so "a.b/c" stays
    // whole.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.erase(dot);
    return p;
}

std::string tsk_debug_format(int level, const char* func, const char* file, unsigned line, const char* fmt,
                             va_list ap) {
    std::string msg = fmt ? vformat(fmt, ap) : std::string();
    std::string out = level_prefix(level);
    // Info lines carry the message alone; the other levels also name the function, file and line.
    if (level == TSK_DEBUG_LEVEL_INFO) {
        out += msg;
    } else {
        out += "function: \"";
        out += func ? func : "";
        out += "()\" \nfile: \"";
        out += tsk_debug_file_name(file);
        out += "\" \nline: \"";
        out += std::to_string(line);
        out += "\" \nMSG: ";
        out += msg;
    }
    out += '\n';
    return out;
}

void tsk_debug_print(int level, const char* func, const char* file, unsigned line, const char* fmt, ...) {
    // Larger numbers are less severe: at level 3 (warn) an info line, 4, stops here before any
    // formatting is done.
    if (level > g_level.load()) return;
    va_list ap;
    va_start(ap, fmt);
    std::string text = tsk_debug_format(level, func, file, line, fmt, ap);
    va_end(ap);
    // A thread already inside a sink skips the lock as well as the sink: locking a
    // std::shared_mutex again on the same thread is undefined.
    if (!t_in_sink) {
        std::shared_lock lock(g_sinks_mutex);
        if (tsk_debug_f sink = sink_of(level)) {
            t_in_sink = true;
            // The finished text goes through "%s", so a percent sign in it is not read as a new
            // conversion.
            sink(g_arg.load(), "%s", text.c_str());
            t_in_sink = false;
            return;
        }
    }
    std::fputs(text.c_str(), stderr);
}

void tsk_system_log_set_sink(tsk_system_log_sink_f sink) {
    std::lock_guard lock(g_system_sink_mutex);
    g_system_sink = std::move(sink);
}

namespace {

// The line is built before the mutex is taken, but the sink runs while it is held, so lines reach
// it one at a time. That sink must therefore not use the system log or replace itself, since the
// mutex is not recursive. A null or empty format still yields a bare newline.
void system_logv(int level, const char* fmt, va_list ap) {
    if (tsk_debug_get_level() < level) return;
    std::string line = fmt ? vformat(fmt, ap) : std::string();
    if (line.empty() || line.back() != '\n') line += '\n';
    std::lock_guard lock(g_system_sink_mutex);
    if (g_system_sink) {
        g_system_sink(line);
    } else {
        std::fputs(line.c_str(), stderr);
    }
}

} // namespace

void tsk_system_logv(const char* fmt, va_list ap) {
    system_logv(TSK_DEBUG_LEVEL_INFO, fmt, ap);
}

void tsk_system_log(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    system_logv(TSK_DEBUG_LEVEL_INFO, fmt, ap);
    va_end(ap);
}

// Passes the warn level, so the line survives at level 3, where tsk_system_log's lines are
// dropped.
void tsk_system_warn(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    system_logv(TSK_DEBUG_LEVEL_WARN, fmt, ap);
    va_end(ap);
}

/*
 * Routes the kit's four log hooks into one vector per level while a LogCapture lives, then puts
 * back the earlier hooks, argument and level. The hooks are plain functions, so the vectors are
 * globals: a new capture empties them, even inside another one. A mutex guards them because
 * threads may log while a test reads.
 */
#include "tests/kit/base/log_capture.h"

#include <cstdarg>
#include <cstdio>

namespace kitbase_test {
namespace {

std::mutex g_mutex;
std::vector<std::string> g_lines[5]; // by level

// The level is a template argument, so each hook knows its vector. Text beyond 4095 characters is
// cut off.
template <int Level> int sink(const void*, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char buf[4096];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::lock_guard lock(g_mutex);
    g_lines[Level].emplace_back(buf);
    return 0;
}

} // namespace

LogCapture::LogCapture() {
    saved_[TSK_DEBUG_LEVEL_FATAL] = tsk_debug_get_fatal_cb();
    saved_[TSK_DEBUG_LEVEL_ERROR] = tsk_debug_get_error_cb();
    saved_[TSK_DEBUG_LEVEL_WARN] = tsk_debug_get_warn_cb();
    saved_[TSK_DEBUG_LEVEL_INFO] = tsk_debug_get_info_cb();
    saved_arg_ = tsk_debug_get_arg_data();
    saved_level_ = tsk_debug_get_level();
    clear();
    tsk_debug_set_fatal_cb(sink<TSK_DEBUG_LEVEL_FATAL>);
    tsk_debug_set_error_cb(sink<TSK_DEBUG_LEVEL_ERROR>);
    tsk_debug_set_warn_cb(sink<TSK_DEBUG_LEVEL_WARN>);
    tsk_debug_set_info_cb(sink<TSK_DEBUG_LEVEL_INFO>);
    tsk_debug_set_level(TSK_DEBUG_LEVEL_INFO);
}

LogCapture::~LogCapture() {
    tsk_debug_set_fatal_cb(saved_[TSK_DEBUG_LEVEL_FATAL]);
    tsk_debug_set_error_cb(saved_[TSK_DEBUG_LEVEL_ERROR]);
    tsk_debug_set_warn_cb(saved_[TSK_DEBUG_LEVEL_WARN]);
    tsk_debug_set_info_cb(saved_[TSK_DEBUG_LEVEL_INFO]);
    tsk_debug_set_arg_data(saved_arg_);
    tsk_debug_set_level(saved_level_);
}

std::vector<std::string> LogCapture::lines(int level) const {
    std::lock_guard lock(g_mutex);
    return g_lines[level];
}

bool LogCapture::errorLogged(const std::string& text) const {
    std::lock_guard lock(g_mutex);
    for (const std::string& line : g_lines[TSK_DEBUG_LEVEL_ERROR]) {
        // Matches the whole message: "Invalid" does not find "Invalid parameter".
        if (line.find("\nMSG: " + text + "\n") != std::string::npos) return true;
    }
    return false;
}

void LogCapture::clear() {
    std::lock_guard lock(g_mutex);
    for (auto& lines : g_lines)
        lines.clear();
}

} // namespace kitbase_test

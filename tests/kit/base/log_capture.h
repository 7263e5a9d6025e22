// Collects the kit's log lines per level for the duration of a test.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "kit/base/tsk_debug.h"

namespace kitbase_test {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Lines received by the sink of a level (TSK_DEBUG_LEVEL_*).
    std::vector<std::string> lines(int level) const;
    // Whether any error line carries `text` as its message.
    bool errorLogged(const std::string& text) const;
    void clear();

private:
    tsk_debug_f saved_[5] = {};
    const void* saved_arg_ = nullptr;
    int saved_level_ = TSK_DEBUG_LEVEL_INFO;
};

} // namespace kitbase_test

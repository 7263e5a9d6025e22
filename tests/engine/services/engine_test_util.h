// Helpers of the engine service tests: a capture of the application log and the kit's error lines,
// and a counter of one notification name.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"

namespace engine_test {

// Collects the "ClassName///: " lines of the application log and the kit's log lines for its lifetime.
class LogLines {
public:
    LogLines();
    ~LogLines();
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    std::vector<std::string> lines() const;
    // Whether some line contains the text.
    bool contains(const std::string& text) const;
    // Indexes of the first lines that contain each text, in order; -1 for a text never seen.
    std::vector<int> indexesOf(const std::vector<std::string>& texts) const;
    void clear();
};

// Counts the posts of one name on the default centre while it lives.
class NotificationCounter {
public:
    explicit NotificationCounter(const std::string& name);
    ~NotificationCounter();
    int count() const { return *count_; }
    std::vector<zavrel::foundation::Notification> received() const;

private:
    std::shared_ptr<std::atomic<int>> count_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<zavrel::foundation::Notification>> received_ =
        std::make_shared<std::vector<zavrel::foundation::Notification>>();
};

} // namespace engine_test

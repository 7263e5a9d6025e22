// Waits, without a run loop, until a condition holds or a time-out passes (threads of the code under
// test make it true). For conditions that need the Qt run loop, use wait_until.h.
#pragma once

#include <chrono>
#include <thread>

namespace zavrel_test {

template <class F> bool waitFor(F condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace zavrel_test

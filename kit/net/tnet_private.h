// Small helpers shared by the network layer's sources (not part of its interface).
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <mutex>

namespace tnet_private {

inline uint64_t now_ms() {
    return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A peer closing a connection must give an error code, not kill the process: OpenSSL writes with plain
// write(), which raises SIGPIPE. Done once, whether or not tnet_startup ran.
inline void ignore_sigpipe() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

} // namespace tnet_private

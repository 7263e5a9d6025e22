// Small helpers shared by the network layer's sources (not part of its interface).
#pragma once

#include <chrono>
#include <cstdint>

namespace tnet_private {

inline uint64_t now_ms()
{
    return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace tnet_private

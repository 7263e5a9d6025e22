// The process's threads as the kernel counts them: by name, with their CPU time and wake-ups.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zavrel::test {

// CPU time and wake-ups (voluntary context switches) so far of the process's threads, summed by name.
struct ThreadUsage {
    double cpuMs = 0;
    uint64_t wakeups = 0;
    int threads = 0;
};
std::map<std::string, ThreadUsage> threadUsage();
// How many of the process's threads have one of these names.
int countThreads(const std::vector<std::string>& names);
// The names of the threads a sound device keeps while it runs (clock, unit, player, file writer).
const std::vector<std::string>& audioThreadNames();

} // namespace zavrel::test

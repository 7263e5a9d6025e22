/*
 * Reads the kernel's per-thread files under /proc/self/task and adds them up by thread name, so
 * threads that share a name become one entry. The figures run from each thread's start; a caller
 * that wants the usage of a period subtracts two readings. countThreads takes a new listing at
 * each call.
 */
#include "tests/support/thread_usage.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace zavrel::test {

std::map<std::string, ThreadUsage> threadUsage() {
    std::map<std::string, ThreadUsage> by_name;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(entry.path() / "comm"), schedstat(entry.path() / "schedstat"),
            status(entry.path() / "status");
        std::string name, line;
        // A thread that ended since the listing has no files left.
        if (!std::getline(comm, name)) continue;
        uint64_t run_ns = 0, wakeups = 0;
        schedstat >> run_ns;
        // The match at position 0 leaves out the nonvoluntary_ctxt_switches line; 24 is the length
        // of the label with its colon.
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) wakeups = std::stoull(line.substr(24));
        ThreadUsage& usage = by_name[name];
        usage.cpuMs += run_ns / 1e6;
        usage.wakeups += wakeups;
        ++usage.threads;
    }
    return by_name;
}

int countThreads(const std::vector<std::string>& names) {
    const auto usage = threadUsage();
    int count = 0;
    for (const std::string& name : names) {
        const auto it = usage.find(name);
        if (it != usage.end()) count += it->second.threads;
    }
    return count;
}

const std::vector<std::string>& audioThreadNames() {
    static const std::vector<std::string> names = {"audio-device", "audio-unit", "audio-player",
                                                   "audio-file"};
    return names;
}

} // namespace zavrel::test

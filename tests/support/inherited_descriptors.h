// What a child process started now inherits: its open descriptors, numbered as in this process.
#pragma once

#include <cstdio>
#include <map>
#include <string>

namespace zavrel::test {

// Descriptor number -> what it refers to ("socket:[...]", a path...), in a child that lists its own
// descriptors (the listing's own descriptor left out).
inline std::map<int, std::string> descriptorsOfAChild() {
    std::map<int, std::string> fds;
    FILE* out = ::popen("ls -l /proc/self/fd", "re");
    if (!out) return fds;
    char line[1024];
    while (std::fgets(line, sizeof(line), out)) {
        const std::string text(line);
        const size_t arrow = text.find(" -> ");
        if (arrow == std::string::npos || arrow == 0) continue;
        const size_t number = text.rfind(' ', arrow - 1);
        const size_t end = text.find_last_not_of('\n');
        const std::string target = text.substr(arrow + 4, end + 1 - (arrow + 4));
        if (target.rfind("/proc/", 0) == 0) continue;
        fds[std::stoi(text.substr(number + 1, arrow - number - 1))] = target;
    }
    ::pclose(out);
    return fds;
}

} // namespace zavrel::test

// What a shell command prints on its standard output, without the final line break: for asking
// ffprobe and the like about a file a test wrote.
#pragma once

#include <cstdio>
#include <string>

namespace zavrel::test {

inline std::string commandOutput(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        pclose(pipe);
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}

// What ffprobe says of a file: entries ("stream=codec_name", "format=duration") of a stream
// ("v:0", "a:0") or, with none, of the file, as comma-separated values.
inline std::string probeMovie(const std::string& path, const std::string& entries,
                              const std::string& stream = {}) {
    return commandOutput("ffprobe -v error -show_entries " + entries +
                         (stream.empty() ? std::string() : " -select_streams " + stream) + " -of csv=p=0 " +
                         path);
}

} // namespace zavrel::test

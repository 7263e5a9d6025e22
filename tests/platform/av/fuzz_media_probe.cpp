// Reads arbitrary bytes as a received chat file: the probe gives a finite length of 0 or more and a
// thumbnail of at most 120 rows whose pixels fill it, or none.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/av/MediaProbe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        char name[] = "/tmp/zavrel-fuzz-media-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        return std::string(name);
    }();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const auto probe = zavrel::av::probeMedia(path);
    if (!std::isfinite(probe.durationSeconds) || probe.durationSeconds < 0) std::abort();
    const auto& t = probe.thumbnail;
    if (!t.empty()) {
        if (t.height > zavrel::av::kThumbnailHeight || t.width < 1) std::abort();
        if (t.pixels.size() != size_t(t.width) * size_t(t.height) * 4) std::abort();
    }
    return 0;
}

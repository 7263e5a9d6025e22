/*
 * Reduces what readMovieInfo finds in a file to a clean duration and a small picture. probeMedia
 * passes the first frame through thumbnailOf, which samples nearest pixels without blending; a
 * missing picture comes out empty.
 */
#include "platform/av/MediaProbe.h"

#include <algorithm>
#include <cmath>

namespace zavrel::av {

RgbaPicture thumbnailOf(const RgbaPicture& picture) {
    if (picture.empty() || picture.pixels.size() < size_t(picture.width) * size_t(picture.height) * 4)
        return {};
    if (picture.height <= kThumbnailHeight) return picture;
    RgbaPicture out;
    out.height = kThumbnailHeight;
    // 1920 x 1080 gives 213 x 120; 1 x 1000 would round to 0 columns, so 1 is the floor.
    out.width = std::max(1, int(std::lround(double(kThumbnailHeight) * picture.width / picture.height)));
    out.pixels.resize(size_t(out.width) * size_t(out.height) * 4);
    for (int y = 0; y < out.height; ++y) {
        // Widened to 64 bits before multiplying. For 1080 rows, output row 119 reads row 1071.
        const int sy = std::min(picture.height - 1, int(int64_t(y) * picture.height / out.height));
        for (int x = 0; x < out.width; ++x) {
            const int sx = std::min(picture.width - 1, int(int64_t(x) * picture.width / out.width));
            std::copy_n(&picture.pixels[(size_t(sy) * size_t(picture.width) + size_t(sx)) * 4], 4,
                        &out.pixels[(size_t(y) * size_t(out.width) + size_t(x)) * 4]);
        }
    }
    return out;
}

MediaProbe probeMedia(const std::string& path) {
    const MovieInfo info = readMovieInfo(path);
    MediaProbe probe;
    probe.readable = info.readable;
    // Infinity and NaN become 0, as do negative lengths.
    probe.durationSeconds = std::isfinite(info.durationSeconds) ? std::max(0.0, info.durationSeconds) : 0;
    probe.thumbnail = thumbnailOf(info.firstFrame);
    return probe;
}

} // namespace zavrel::av

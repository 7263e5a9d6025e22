// What a received chat file holds for its bubble: its length and, for a movie, its first picture
// shrunk to the thumbnail height (120: taller pictures become (120 w / h) x 120). Any bytes are safe:
// a file that is no movie or sound has no length and no picture.
#pragma once

#include <string>

#include "platform/av/MovieInfo.h"

namespace zavrel::av {

struct MediaProbe {
    bool readable = false;
    double durationSeconds = 0; // finite, 0 or more
    RgbaPicture thumbnail;      // empty without a picture
};

constexpr int kThumbnailHeight = 120;

MediaProbe probeMedia(const std::string& path);

// The picture shrunk to at most kThumbnailHeight rows, width in proportion (at least one column).
RgbaPicture thumbnailOf(const RgbaPicture& picture);

} // namespace zavrel::av

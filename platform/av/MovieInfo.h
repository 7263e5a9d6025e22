// What a movie file holds, read through FFmpeg: its length and its first picture, turned the way the
// movie was shot (the stream's display matrix). Any bytes are safe: what is not a movie gives no
// picture and a length of 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zavrel::av {

// 8-bit RGBA, rows of 4 × width bytes.
struct RgbaPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    bool empty() const { return width <= 0 || height <= 0; }
};

struct MovieInfo {
    bool readable = false; // opened as a movie with a length
    double durationSeconds = 0;
    RgbaPicture firstFrame;  // empty when no picture could be decoded
    int rotationDegrees = 0; // clockwise turn applied to the picture: 0, 90, 180 or 270
};

MovieInfo readMovieInfo(const std::string& path);

// The picture turned clockwise by 90, 180 or 270 degrees (others leave it as it is).
RgbaPicture rotatePicture(const RgbaPicture& picture, int clockwiseDegrees);

} // namespace zavrel::av

// The synthetic camera: the kit's moving test pattern as NV12 frames with padded rows, paced by the
// steady clock on its own thread. The back camera shows the pattern with its brightness inverted, so a
// camera switch is visible. Each frame carries its number in a stamp of 32 blocks of 8 x 8 pixels along
// the top-left rows (bright 1, dark 0, most significant bit first), which survives a video codec, so
// a receiver can tell which frame it got and when it was taken.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/av/Camera.h"

namespace zavrel::av {

// Row padding of the synthetic camera's planes: rows are rounded up to this many bytes.
constexpr int kSyntheticStrideAlign = 64;

std::unique_ptr<CameraCapture> createSyntheticCameraCapture(CameraPosition position);

// A camera that shows one still picture (any file FFmpeg reads as a picture), paced as the synthetic
// camera: the picture fits the frame at 90 % of its smaller side, centred on mid grey, without a
// stamp. Starting fails, with why() saying so, when the file holds no picture.
std::unique_ptr<CameraCapture> createStillPictureCapture(const std::string& path);

// The still picture (8-bit RGBA rows) drawn into an I420 frame of width x height as that camera does.
void drawStillFrame(const uint8_t* rgba, int pictureWidth, int pictureHeight, int width, int height,
                    uint8_t* i420);

// Draws frame `index` of the camera at `position` as I420 (width x height x 3 / 2 bytes), stamp
// included: what a receiver compares a decoded picture with.
void drawSyntheticFrame(CameraPosition position, uint64_t index, int width, int height, uint8_t* i420);

// Reads the stamp from a luma plane (at least 256 x 8 pixels); none when the blocks are not clearly
// bright or dark (the picture is not the synthetic camera's, or too damaged).
std::optional<uint32_t> readSyntheticFrameStamp(const uint8_t* luma, int stride, int width, int height);

// A still picture that the synthetic cameras show instead of their pattern, as if held up to them:
// 8-bit grey, rows of `width` bytes, centred on a mid-grey frame and cut to it; every frame is the
// same picture, without the stamp.
// Process-wide; an empty picture brings the pattern back. Tests show codes to a scanner this way.
struct SyntheticStillPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> grey;
};
void setSyntheticStillPicture(SyntheticStillPicture picture);

// Process-wide: called on each synthetic capture thread with a frame's number and capture time just
// before the frame goes to its client, so a benchmark can pair a stamp read at the far end with the
// moment it was taken. Empty (none) by default; setting one waits for a call in progress to end.
using SyntheticFrameObserver = std::function<void(uint64_t index, int64_t captureTimeUs)>;
void setSyntheticFrameObserver(SyntheticFrameObserver observer);

} // namespace zavrel::av

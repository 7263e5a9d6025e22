// One camera frame as the hardware encoder receives it: planes with their strides and the time it was
// captured.
#pragma once

#include <cstdint>

namespace zavrel::hwvid {

enum class PixelFormat { I420, NV12 };

// Borrowed view of a frame: the planes must stay valid for the duration of the call that gets it.
struct SampleBuffer {
    PixelFormat format = PixelFormat::I420;
    int width = 0;
    int height = 0;
    const uint8_t* planes[3] = {};
    int strides[3] = {};
    int64_t presentationTimeUs = 0; // capture time, microseconds on any steady clock

    // A contiguous I420 frame (Y, then U, then V, without padding).
    static SampleBuffer i420(const uint8_t* data, int width, int height, int64_t presentationTimeUs) {
        SampleBuffer s;
        s.width = width;
        s.height = height;
        const int cw = (width + 1) / 2, ch = (height + 1) / 2;
        s.planes[0] = data;
        s.planes[1] = data + (size_t)width * height;
        s.planes[2] = s.planes[1] + (size_t)cw * ch;
        s.strides[0] = width;
        s.strides[1] = s.strides[2] = cw;
        s.presentationTimeUs = presentationTimeUs;
        return s;
    }
    bool valid() const {
        return width > 0 && height > 0 && planes[0] && planes[1] &&
               (format == PixelFormat::NV12 || planes[2]);
    }
};

} // namespace zavrel::hwvid

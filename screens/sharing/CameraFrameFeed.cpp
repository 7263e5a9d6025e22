/*
 * Passes frames from take to showIn through a single packed buffer; posted_ goes up with the first
 * take after a showing and down in showIn, so one nudge serves however many frames come between.
 */
#include "screens/sharing/CameraFrameFeed.h"

namespace zavrel::sharing {

bool CameraFrameFeed::take(const av::CameraFrame& frame) {
    std::lock_guard lock(mutex_);
    packed_.resize(frame.packedSize());
    // The second resize cuts the buffer to the count copyPacked returns; at 0 it is empty and
    // showIn draws nothing.
    packed_.resize(frame.copyPacked(packed_.data()));
    width_ = frame.width;
    height_ = frame.height;
    layout_ = frame.layout;
    if (posted_) return false;
    posted_ = true;
    return true;
}

void CameraFrameFeed::showIn(ui::CameraPreview& preview) {
    std::lock_guard lock(mutex_);
    posted_ = false;
    if (packed_.empty()) return;
    ui::PlanarFrame f;
    f.width = width_;
    f.height = height_;
    // Chroma sizes round up: a 5x3 frame has 3x2 chroma samples, so NV12 chroma rows take 6 bytes
    // and I420's third plane starts at 15 + 6 = 21.
    const int cw = (width_ + 1) / 2, ch = (height_ + 1) / 2;
    f.planes[0] = packed_.data();
    f.strides[0] = width_;
    f.planes[1] = packed_.data() + size_t(width_) * size_t(height_);
    if (layout_ == av::PixelLayout::NV12) {
        f.format = ui::PlanarFormat::NV12;
        f.strides[1] = cw * 2;
    } else {
        f.format = ui::PlanarFormat::I420;
        f.planes[2] = f.planes[1] + size_t(cw) * size_t(ch);
        f.strides[1] = f.strides[2] = cw;
    }
    preview.showFrame(f);
}

} // namespace zavrel::sharing

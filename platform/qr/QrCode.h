// QR codes as pictures: decoding the codes in a grey picture (zbar), encoding a text as a picture
// (qrencode), and a reader that watches the frames of a camera until it decodes a code.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/av/Camera.h"

namespace zavrel::qr {

// The texts of the QR codes found in an 8-bit grey picture (a camera frame's luma plane).
std::vector<std::string> decodeQrCodes(const uint8_t* grey, int width, int height, int stride);

struct GreyPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels; // rows of `width` bytes, 0 black, 255 white
};

// The text as a QR code of dark modules on white, each module `moduleSize` pixels, with a quiet zone
// of `margin` modules; an empty picture when the text cannot be encoded.
GreyPicture encodeQrPicture(const std::string& text, int moduleSize = 6, int margin = 4);

// Reads the frames of a camera (the V4L2 device or the synthetic source) and reports the first code
// it decodes, once, on the capture thread; later frames are ignored.
class QrCameraReader : public av::CameraClient {
public:
    using ResultHandler = std::function<void(const std::string& text)>;
    // Sees every frame on the capture thread before it is decoded (a preview copies it from here).
    using FrameHandler = std::function<void(const av::CameraFrame& frame)>;
    explicit QrCameraReader(ResultHandler onResult, FrameHandler onFrame = {});
    ~QrCameraReader() override;

    // Starts the device's capture; false with why() set when it cannot start.
    bool start(const av::CameraDevice& device, const av::CameraFormat& format = {});
    // Stops the capture and waits for its thread. Idempotent.
    void stop();
    const std::string& why() const { return mWhy; }

    std::optional<std::string> result() const;
    uint64_t framesRead() const;
    // The luma of the last frame read (what the reader sees), for a preview; empty before the first.
    GreyPicture latestPicture() const;

    void cameraFrame(const av::CameraFrame& frame) override;

private:
    ResultHandler mOnResult;
    FrameHandler mOnFrame;
    std::unique_ptr<av::CameraCapture> mCapture; // main thread only
    std::string mWhy;
    mutable std::mutex mMutex; // guards mResult, mFrames and mLatest (written on the capture thread)
    std::optional<std::string> mResult;
    uint64_t mFrames = 0;
    GreyPicture mLatest; // guarded by mMutex
};

} // namespace zavrel::qr

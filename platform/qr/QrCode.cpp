/*
 * Finds QR codes in grey pictures with zbar, draws them with libqrencode, and runs the finder over
 * camera frames until one code turns up. The capture started by start() delivers frames to
 * cameraFrame, which copies the picture, passes the frame on, decodes it and stores the first code
 * found. mMutex guards the result, the frame count and the latest picture, which the getters
 * return as copies. Decoding and both handlers run outside that lock.
 */
#include "platform/qr/QrCode.h"

#include <algorithm>

#include <qrencode.h>
#include <zbar.h>

namespace zavrel::qr {

using namespace zbar; // the C interface of zbar.h lives in this namespace under C++

std::vector<std::string> decodeQrCodes(const uint8_t* grey, int width, int height, int stride) {
    std::vector<std::string> out;
    if (!grey || width <= 0 || height <= 0 || stride < width) return out;
    // zbar reads packed rows.
    std::vector<uint8_t> packed(size_t(width) * size_t(height));
    // Copies row by row to leave out the padding between width and stride.
    for (int y = 0; y < height; ++y)
        std::copy_n(grey + size_t(y) * size_t(stride), width, packed.begin() + ptrdiff_t(y) * width);
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    // Switches all symbologies off first, then QR alone on; the other order would disable QR
    // again.
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    // The bytes as written: zbar would otherwise guess a legacy charset for UTF-8 text.
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
    zbar_image_t* image = zbar_image_create();
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, unsigned(width), unsigned(height));
    // With no cleanup handler zbar does not free the pixels, so packed must live until the image
    // is destroyed.
    zbar_image_set_data(image, packed.data(), packed.size(), nullptr);
    // Zero means nothing found and a negative value an error; both give an empty list.
    if (zbar_scan_image(scanner, image) > 0) {
        for (const zbar_symbol_t* symbol = zbar_image_first_symbol(image); symbol;
             symbol = zbar_symbol_next(symbol)) {
            if (zbar_symbol_get_type(symbol) != ZBAR_QRCODE) continue;
            // The explicit length keeps codes that contain NUL bytes whole.
            out.emplace_back(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
        }
    }
    zbar_image_destroy(image);
    zbar_image_scanner_destroy(scanner);
    return out;
}

GreyPicture encodeQrPicture(const std::string& text, int moduleSize, int margin) {
    GreyPicture picture;
    if (moduleSize <= 0 || margin < 0) return picture;
    // Takes a length rather than a C string, so the text may hold NUL bytes.
    QRcode* code = QRcode_encodeData(int(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                                     QR_ECLEVEL_M);
    if (!code) return picture;
    // The margin is in modules: 21 modules with margin 4 and moduleSize 3 give (21 + 8) * 3 = 87
    // pixels a side.
    const int modules = code->width + 2 * margin;
    picture.width = picture.height = modules * moduleSize;
    picture.pixels.assign(size_t(picture.width) * size_t(picture.height), 255);
    for (int my = 0; my < code->width; ++my)
        for (int mx = 0; mx < code->width; ++mx) {
            if (!(code->data[my * code->width + mx] & 1)) continue;
            // Fills one dark module as a square; with margin 4 and moduleSize 3 the first begins
            // at pixel 12.
            for (int y = 0; y < moduleSize; ++y)
                for (int x = 0; x < moduleSize; ++x)
                    picture.pixels[size_t((margin + my) * moduleSize + y) * size_t(picture.width) +
                                   size_t((margin + mx) * moduleSize + x)] = 0;
        }
    QRcode_free(code);
    return picture;
}

QrCameraReader::QrCameraReader(ResultHandler onResult, FrameHandler onFrame)
    : mOnResult(std::move(onResult)), mOnFrame(std::move(onFrame)) {}

QrCameraReader::~QrCameraReader() {
    // The capture holds a pointer to this object and must stop before the members go.
    stop();
}

bool QrCameraReader::start(const av::CameraDevice& device, const av::CameraFormat& format) {
    stop();
    mCapture = av::createCameraCapture(device, &mWhy);
    if (!mCapture) return false;
    if (mCapture->start(format, this) != 0) {
        // The reason has to be read before reset() destroys the capture.
        mWhy = mCapture->why();
        mCapture.reset();
        return false;
    }
    return true;
}

void QrCameraReader::stop() {
    if (mCapture) mCapture->stop();
    mCapture.reset();
}

std::optional<std::string> QrCameraReader::result() const {
    std::lock_guard lock(mMutex);
    return mResult;
}

uint64_t QrCameraReader::framesRead() const {
    std::lock_guard lock(mMutex);
    return mFrames;
}

GreyPicture QrCameraReader::latestPicture() const {
    std::lock_guard lock(mMutex);
    return mLatest;
}

void QrCameraReader::cameraFrame(const av::CameraFrame& frame) {
    {
        std::lock_guard lock(mMutex);
        // After a result, frames are neither counted nor passed to mOnFrame.
        if (mResult) return;
        ++mFrames;
        // An unusable frame is still counted and passed on, but leaves the previous picture in
        // place.
        if (frame.planes[0] && frame.width > 0 && frame.height > 0 && frame.strides[0] >= frame.width) {
            mLatest.width = frame.width;
            mLatest.height = frame.height;
            mLatest.pixels.resize(size_t(frame.width) * size_t(frame.height));
            for (int row = 0; row < frame.height; ++row)
                std::copy_n(frame.planes[0] + size_t(row) * size_t(frame.strides[0]), size_t(frame.width),
                            mLatest.pixels.data() + size_t(row) * size_t(frame.width));
        }
    }
    // Called without the lock, so the handler may use the getters, which take it themselves.
    if (mOnFrame) mOnFrame(frame);
    const auto codes = decodeQrCodes(frame.planes[0], frame.width, frame.height, frame.strides[0]);
    if (codes.empty()) return;
    {
        std::lock_guard lock(mMutex);
        // The lock was free during decoding, so another call may have stored a result meanwhile;
        // this second test keeps the first one and lets mOnResult run only once.
        if (mResult) return;
        mResult = codes.front();
    }
    if (mOnResult) mOnResult(codes.front());
}

} // namespace zavrel::qr

// Camera configuration, the device list and the planar frame helpers.
#include "platform/av/Camera.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>

#include "kit/base/tsk_debug.h"
#include "platform/av/SyntheticCamera.h"
#include "platform/av/V4l2Camera.h"

namespace zavrel::av {
namespace {

std::mutex g_configuration_mutex;
CameraConfiguration g_configuration; // guarded by g_configuration_mutex
// Set by the first current() or by setCurrent, whichever comes first; after that the environment
// is not read again by current().
bool g_configured = false;           // guarded by g_configuration_mutex

const char* kSyntheticFront = "synthetic:front";
const char* kSyntheticBack = "synthetic:back";
// Used both in the configuration text and in device ids: cameraDevices builds an id with it and
// createCameraCapture strips it off to get the file name back.
const std::string kPicturePrefix = "picture:";

std::vector<CameraDevice> syntheticDevices() {
    return {{kSyntheticFront, "Synthetic front camera", CameraPosition::Front},
            {kSyntheticBack, "Synthetic back camera", CameraPosition::Back}};
}

} // namespace

size_t CameraFrame::packedSize() const {
    if (width <= 0 || height <= 0) return 0;
    // Odd sizes round the chroma up, so a 5 x 3 picture has 3 x 2 chroma samples and takes 15 + 2
    // * 6 = 27 bytes.
    const size_t cw = size_t(width + 1) / 2, ch = size_t(height + 1) / 2;
    return size_t(width) * size_t(height) + 2 * cw * ch;
}

// The caller provides packedSize() bytes. The layout is kept, so NV12 stays interleaved: its
// second plane has rows of 2 * cw bytes, which gives the same total as two I420 chroma planes. A
// missing plane ends the copy, and the result is then short of packedSize().
size_t CameraFrame::copyPacked(uint8_t* out) const {
    if (!out || width <= 0 || height <= 0) return 0;
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    const int rowBytes[3] = {width, layout == PixelLayout::NV12 ? cw * 2 : cw, cw};
    const int rows[3] = {height, ch, ch};
    uint8_t* p = out;
    for (int i = 0; i < planeCount(); ++i) {
        if (!planes[i]) return size_t(p - out);
        if (strides[i] == rowBytes[i]) {
            // Rows without padding go in one copy.
            memcpy(p, planes[i], size_t(rowBytes[i]) * size_t(rows[i]));
            p += size_t(rowBytes[i]) * size_t(rows[i]);
            continue;
        }
        // Only the picture's own bytes are read from each row, so the last row need not have its
        // padding in memory.
        for (int r = 0; r < rows[i]; ++r) {
            memcpy(p, planes[i] + size_t(r) * size_t(strides[i]), size_t(rowBytes[i]));
            p += rowBytes[i];
        }
    }
    return size_t(p - out);
}

size_t CameraFrame::copyI420(uint8_t* out) const {
    if (!out || width <= 0 || height <= 0 || !planes[0] || !planes[1] ||
        (layout == PixelLayout::I420 && !planes[2]))
        return 0;
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    uint8_t* y = out;
    // The three planes lie back to back without padding: for 640 x 480, U starts at byte 307200, V
    // at 384000, and the picture ends at 460800.
    uint8_t* u = y + size_t(width) * size_t(height);
    uint8_t* v = u + size_t(cw) * size_t(ch);
    const int ok = layout == PixelLayout::NV12
                       ? libyuv::NV12ToI420(planes[0], strides[0], planes[1], strides[1], y, width, u, cw, v,
                                            cw, width, height)
                       : libyuv::I420Copy(planes[0], strides[0], planes[1], strides[1], planes[2], strides[2],
                                          y, width, u, cw, v, cw, width, height);
    return ok == 0 ? packedSize() : 0;
}

std::vector<uint8_t> CameraFrame::toRgba() const {
    if (width <= 0 || height <= 0 || !planes[0] || !planes[1] || (layout == PixelLayout::I420 && !planes[2]))
        return {};
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    // libyuv names formats by their 32-bit word: its ABGR is R, G, B, A in memory.
    const int r = layout == PixelLayout::NV12
                      ? libyuv::NV12ToABGR(planes[0], strides[0], planes[1], strides[1], rgba.data(),
                                           width * 4, width, height)
                      : libyuv::I420ToABGR(planes[0], strides[0], planes[1], strides[1], planes[2],
                                           strides[2], rgba.data(), width * 4, width, height);
    if (r != 0) return {};
    return rgba;
}

// On false, out is untouched, which lets fromEnvironment keep its default. Kinds other than
// Picture leave out.picture as it was, and "picture:" without a file name is refused.
bool CameraConfiguration::parse(const std::string& text, CameraConfiguration& out) {
    if (text == "auto")
        out.kind = CameraKind::Auto;
    else if (text == "v4l2")
        out.kind = CameraKind::V4l2;
    else if (text == "synthetic")
        out.kind = CameraKind::Synthetic;
    else if (text == "none")
        out.kind = CameraKind::None;
    else if (text.rfind(kPicturePrefix, 0) == 0 && text.size() > kPicturePrefix.size()) {
        out.kind = CameraKind::Picture;
        out.picture = text.substr(kPicturePrefix.size());
    } else
        return false;
    return true;
}

CameraConfiguration CameraConfiguration::fromEnvironment() {
    CameraConfiguration c;
    if (const char* kind = std::getenv("ZAVREL_CAMERA")) {
        if (!parse(kind, c)) TSK_DEBUG_WARN("ZAVREL_CAMERA=%s is not a known camera kind; using auto", kind);
    }
    return c;
}

// The environment is read on first use, under the lock, so threads that race here agree on one
// configuration. A setCurrent made earlier takes its place. The result is a copy, so it stays
// valid when another thread replaces the configuration.
CameraConfiguration CameraConfiguration::current() {
    std::lock_guard<std::mutex> guard(g_configuration_mutex);
    if (!g_configured) {
        g_configuration = fromEnvironment();
        g_configured = true;
    }
    return g_configuration;
}

void CameraConfiguration::setCurrent(const CameraConfiguration& configuration) {
    std::lock_guard<std::mutex> guard(g_configuration_mutex);
    g_configuration = configuration;
    g_configured = true;
}

std::vector<CameraDevice> cameraDevices(const CameraConfiguration& configuration) {
    switch (configuration.kind) {
    case CameraKind::None:
        return {};
    case CameraKind::Synthetic:
        return syntheticDevices();
    case CameraKind::Picture:
        // parse refuses an empty file name, but a configuration filled in by hand can still hold
        // one; it offers no camera.
        if (configuration.picture.empty()) return {};
        return {{kPicturePrefix + configuration.picture, "Still picture " + configuration.picture,
                 CameraPosition::Back}};
    case CameraKind::V4l2:
        return v4l2CameraDevices();
    case CameraKind::Auto: {
        auto devices = v4l2CameraDevices();
        // The synthetic pair appears only when no V4L2 device is found, so the two kinds are not
        // mixed in one list.
        return devices.empty() ? syntheticDevices() : devices;
    }
    }
    return {};
}

// The id alone picks the implementation; name, position and the current configuration play no
// part, so a device listed under an earlier configuration can still be created. Here *why is
// written only for an id that matches no kind.
std::unique_ptr<CameraCapture> createCameraCapture(const CameraDevice& device, std::string* why) {
    if (device.uniqueId == kSyntheticFront) return createSyntheticCameraCapture(CameraPosition::Front);
    if (device.uniqueId == kSyntheticBack) return createSyntheticCameraCapture(CameraPosition::Back);
    // The rest of the id is the file: "picture:code.png" opens "code.png".
    if (device.uniqueId.rfind(kPicturePrefix, 0) == 0)
        return createStillPictureCapture(device.uniqueId.substr(kPicturePrefix.size()));
    if (device.uniqueId.rfind("/dev/", 0) == 0) return createV4l2CameraCapture(device.uniqueId);
    if (why) *why = "Unknown camera '" + device.uniqueId + "'";
    return nullptr;
}

} // namespace zavrel::av

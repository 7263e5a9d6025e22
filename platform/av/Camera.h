// Cameras: the capture devices of the machine and one capture run on a device. Frames are planar
// 4:2:0 pictures (NV12 or I420) with strides, delivered on the capture's own thread.
// Two kinds of device: V4L2 devices (/dev/video*, opened directly; the first is the front camera, the
// second the back one), a synthetic moving test pattern that stands in for a camera in tests and on
// machines without one, and a still picture held up to a camera (a QR code for the scanner). Which
// kind is used is configuration (CameraConfiguration).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zavrel::av {

// Positions as the call code numbers them: 1 back, 2 front.
enum class CameraPosition { Unspecified = 0, Back = 1, Front = 2 };

enum class PixelLayout { NV12, I420 };

// A picture lent to the client for one callback. NV12: planes 0 (Y) and 1 (interleaved U, V).
// I420: planes 0, 1 and 2. Strides are bytes per row, at least the plane's row.
struct CameraFrame {
    int width = 0, height = 0;
    PixelLayout layout = PixelLayout::NV12;
    const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int strides[3] = {0, 0, 0};
    int64_t captureTimeUs = 0; // steady clock, microseconds
    uint64_t index = 0;        // frame number in this capture run, from 0

    int planeCount() const { return layout == PixelLayout::NV12 ? 2 : 3; }
    // Bytes of the picture without row padding (width x height x 3 / 2, chroma rounded up).
    size_t packedSize() const;
    // Appends the planes without the bytes past each row's end. Returns the bytes written.
    size_t copyPacked(uint8_t* out) const;
    // Writes the picture as packed I420 (packedSize() bytes), NV12's chroma split in the same pass.
    // Returns the bytes written; 0 for a malformed frame.
    size_t copyI420(uint8_t* out) const;
    // The picture as 8-bit RGBA rows (width x 4 bytes each); empty for a malformed frame.
    std::vector<uint8_t> toRgba() const;
};

struct CameraDevice {
    std::string uniqueId; // "/dev/video0", "synthetic:front"
    std::string name;
    CameraPosition position = CameraPosition::Unspecified;
    bool operator==(const CameraDevice& o) const { return uniqueId == o.uniqueId; }
};

// Focus modes as a camera reports them.
enum class FocusMode { Locked = 0, Auto = 1, Continuous = 2 };

struct CameraFormat {
    int width = 352, height = 288, fps = 15;
};

class CameraClient {
public:
    virtual ~CameraClient() = default;
    // On the capture thread; the frame's memory is valid only during the call.
    virtual void cameraFrame(const CameraFrame& frame) = 0;
    // The device stopped on its own (unplugged, read error); on the capture thread.
    virtual void cameraLost(const std::string& why) { (void)why; }
};

// One capture run on one device.
class CameraCapture {
public:
    virtual ~CameraCapture() = default;
    // Starts delivering frames to the client (which must outlive the run). 0, or a negative
    // errno-style code with why() set. The device may pick a nearby size: see format().
    virtual int start(const CameraFormat& asked, CameraClient* client) = 0;
    // Stops and waits for the capture thread: no callback runs after this returns. Idempotent.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // The format in use (the asked one until started).
    virtual CameraFormat format() const = 0;
    virtual const std::string& why() const = 0;

    // Focus, on a started run of a device with focus controls; any other camera has a fixed focus
    // (Locked) and refuses a change. Auto focuses once, Continuous keeps focusing.
    virtual bool supportsFocus() const { return false; }
    virtual FocusMode focusMode() const { return FocusMode::Locked; }
    virtual bool setFocusMode(FocusMode mode) {
        (void)mode;
        return false;
    }
};

enum class CameraKind { Auto, V4l2, Synthetic, Picture, None };

// Which cameras the machine offers. The default comes from the environment: ZAVREL_CAMERA = "auto"
// (V4L2 devices, the synthetic camera when there is none), "v4l2", "synthetic", "none", or
// "picture:FILE" (one back camera that shows the still picture FILE, PNG or JPEG, in every frame).
struct CameraConfiguration {
    CameraKind kind = CameraKind::Auto;
    std::string picture{}; // the file of the Picture kind

    static CameraConfiguration fromEnvironment();
    static bool parse(const std::string& text, CameraConfiguration& out);
    static CameraConfiguration current(); // process-wide, guarded
    static void setCurrent(const CameraConfiguration& configuration);
};

// The video capture devices of the configuration, in the system's order: front first, then back,
// then any others. The synthetic kind offers a front and a back camera.
std::vector<CameraDevice>
cameraDevices(const CameraConfiguration& configuration = CameraConfiguration::current());
// A capture for the device, not started; null with *why set when the kind is unknown.
std::unique_ptr<CameraCapture> createCameraCapture(const CameraDevice& device, std::string* why = nullptr);

// V4L2 capture devices present (/dev/video0 .. /dev/video63 that capture video and stream).
std::vector<CameraDevice> v4l2CameraDevices();

} // namespace zavrel::av

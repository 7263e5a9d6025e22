// The hardware H.264 encoder as the camera producer sees it: configured with the capture's size,
// rate, bit rate and profile, fed camera frames, and sending its packets through the producer's
// pushEncoded. The encoder itself lives below the engine; it registers a factory here at start-up.
// Without one the camera producer encodes in software, whatever the hardware-encoder setting says.
#pragma once

#include <functional>
#include <memory>

#include "platform/av/Camera.h"

class ProxyVideoProducer;

namespace zavrel::engine {

class NgnHardwareVideoEncoder {
public:
    virtual ~NgnHardwareVideoEncoder() = default;
    // Width and height of the frames, frame rate, bit rate in kbit/s, H.264 profile (66, 77 or 100).
    virtual void setFormat(int width, int height, int fps, int kbps, int profile) = 0;
    // The capture's rotation in degrees, carried with the stream.
    virtual void setRotation(int degrees) = 0;
    // On the capture thread; the frame is valid during the call only.
    virtual void pushFrame(const zavrel::av::CameraFrame& frame) = 0;
    virtual void stop() = 0;

    using Factory = std::function<std::unique_ptr<NgnHardwareVideoEncoder>(ProxyVideoProducer* producer)>;
    // Process-wide; an empty factory removes it.
    static void setFactory(Factory factory);
    // A new encoder bound to the producer, or null when there is no factory.
    static std::unique_ptr<NgnHardwareVideoEncoder> create(ProxyVideoProducer* producer);
};

} // namespace zavrel::engine

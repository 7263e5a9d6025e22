/*
 * Adapts hwvid's encoder to the interface the camera producer uses. Each camera frame is described
 * by a sample that points at the same planes, and encoded packets come back through a callback
 * that hands them to the proxy producer. Installing the factory makes this adapter the encoder
 * handed out from then on.
 */
#include "engine/media/NgnHWVideoEncoder.h"

#include "hwvid/hwvid/HWVideoProducer.h"
#include "kit/bindings/ProxyProducer.h"

namespace zavrel::engine {

namespace {

class NgnHWVideoEncoder final : public NgnHardwareVideoEncoder {
public:
    explicit NgnHWVideoEncoder(ProxyVideoProducer* producer)
        : mEncoder(hwvid::HWVideoProducer::createHWVideoProducer(
              [producer](const void* data, size_t size, uint32_t duration, bool marker) {
                  // 1 when the peer asked for a key frame: the encoder then makes one.
                  return producer->pushEncoded(data, unsigned(size), duration, marker);
              })) {}
    // After an explicit stop() this stops the encoder a second time; destruction without one still
    // ends encoding before the encoder is released.
    ~NgnHWVideoEncoder() override { mEncoder->stop(); }

    void setFormat(int width, int height, int fps, int kbps, int profile) override {
        mEncoder->setFormat(width, height, fps, kbps, profile);
    }
    void setRotation(int degrees) override { mEncoder->setRotation(degrees); }
    void pushFrame(const zavrel::av::CameraFrame& frame) override {
        hwvid::SampleBuffer sample;
        sample.format = frame.layout == zavrel::av::PixelLayout::NV12 ? hwvid::PixelFormat::NV12
                                                                      : hwvid::PixelFormat::I420;
        sample.width = frame.width;
        sample.height = frame.height;
        // Only pointers and strides are copied, no pixels, so the sample is good no longer than
        // the frame. All three slots are filled whatever the layout.
        for (int i = 0; i < 3; ++i) {
            sample.planes[i] = frame.planes[i];
            sample.strides[i] = frame.strides[i];
        }
        sample.presentationTimeUs = frame.captureTimeUs;
        if (sample.valid()) mEncoder->pushFrame(sample);
    }
    void stop() override { mEncoder->stop(); }

private:
    const std::unique_ptr<hwvid::VideoProducer> mEncoder;
};

} // namespace

std::unique_ptr<NgnHardwareVideoEncoder> createHWVideoEncoder(ProxyVideoProducer* producer) {
    // The packet callback uses the producer without checking it, so null has to be turned away
    // here.
    if (!producer) return nullptr;
    return std::make_unique<NgnHWVideoEncoder>(producer);
}

void installHWVideoEncoder() {
    NgnHardwareVideoEncoder::setFactory(&createHWVideoEncoder);
}

} // namespace zavrel::engine

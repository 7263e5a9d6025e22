// The hardware H.264 encoder as the camera producer sees it: a `VideoProducer` that encodes every frame
// and hands the RTP payloads to the call interface's video producer (its pushEncoded), forcing a key
// frame when that asks for one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "hwvid/hwvid/SampleBuffer.h"

namespace zavrel::hwvid {

class iOSAssetReader;

class VideoProducer {
public:
    virtual ~VideoProducer() = default;
    // width, height, frames per second, bitrate in kbit/s, H.264 profile (66, 77 or 100).
    virtual void setFormat(int width, int height, int fps, int bitrate, int profile) = 0;
    virtual void setRotation(int degrees) = 0;
    // Encodes one frame; the NAL bytes sent, or -1 when the frame was dropped.
    virtual long pushFrame(const SampleBuffer& sample) = 0;
    virtual void stop() = 0;
};

// Where payloads go: (bytes, size, duration in 90 kHz ticks, marker) -> 1 when a key frame is wanted.
using PushEncoded = std::function<int(const void* data, size_t size, uint32_t duration, bool marker)>;

class iOSHWVideoProducer : public VideoProducer {
public:
    explicit iOSHWVideoProducer(PushEncoded producer);
    ~iOSHWVideoProducer() override;

    void setFormat(int width, int height, int fps, int bitrate, int profile) override;
    void setRotation(int degrees) override;
    long pushFrame(const SampleBuffer& sample) override;
    void stop() override;

    // The folder of the movie files (created on demand). Default: defaultTempDirectory(). A change takes
    // effect with the next setFormat.
    void setTempDirectory(const std::string& directory);
    // $ZAVREL_HOME/tmp, else $XDG_DATA_HOME/zavrel/tmp, else ~/.local/share/zavrel/tmp.
    static std::string defaultTempDirectory();

private:
    std::mutex mSenderMutex; // guards mReader, mRotation and mTempDirectory
    const PushEncoded mProducer;
    int mRotation = 0;
    std::string mTempDirectory;
    std::shared_ptr<iOSAssetReader> mReader;
};

class HWVideoProducer {
public:
    // A new hardware encoder bound to a producer that has pushEncoded(data, size, duration, marker) (the
    // call interface's video producer). The producer must outlive the encoder.
    template <class Producer>
    static std::unique_ptr<VideoProducer> createHWVideoProducer(Producer* producer) {
        return std::make_unique<iOSHWVideoProducer>(
            [producer](const void* data, size_t size, uint32_t duration, bool marker) {
                return producer->pushEncoded(data, size, duration, marker);
            });
    }
    static std::unique_ptr<VideoProducer> createHWVideoProducer(PushEncoded producer) {
        return std::make_unique<iOSHWVideoProducer>(std::move(producer));
    }
};

} // namespace zavrel::hwvid

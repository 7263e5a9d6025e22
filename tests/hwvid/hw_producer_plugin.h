// A camera producer plugin on the hardware path, as the call interface's producer runs it: a thread draws
// the test pattern at the codec's rate, the hardware encoder takes every frame, and its payloads go to
// the video session's raw callback (what ProxyVideoProducer::pushEncoded does), whose result 1 asks for
// a key frame.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hwvid/hwvid/HWVideoProducer.h"
#include "kit/dav/video/tdav_producer_video_pattern.h"
#include "kit/media/tmedia_codec.h"
#include "kit/media/tmedia_producer.h"
#include "tests/support/test_home.h"

namespace hwvid_test {

// Runs a camera as a set of C callbacks around one capture thread. hw_prepare copies the
// negotiated size and rate into the base producer, and hw_start launches hwCaptureLoop, which
// reads them once, so prepare has to come before start. Encoded payloads come back through the
// lambda set in hw_ctor and leave by hwPushEncoded. The running flag is the only stop signal to
// the thread, and hw_stop joins it before touching the encoder.
inline std::atomic<int> hwBitrateKbps{512};

// The base producer comes first so that a tmedia_producer_t pointer can be cast to this struct and
// back. The other members are raw pointers that hw_ctor fills and hw_dtor frees.
struct hw_producer_t {
    TMEDIA_DECLARE_PRODUCER;
    std::thread* thread;
    std::atomic<bool>* running;
    std::atomic<long>* frames; // frames pushed
    zavrel::hwvid::VideoProducer* encoder;
};

// What ProxyVideoProducer::pushEncoded does with an encoder's payload.
inline int hwPushEncoded(tmedia_producer_t* producer, const void* data, size_t size, uint32_t duration,
                         bool marker) {
    // With no callback set the payload is dropped, and 0 means no key frame is asked for.
    if (!producer->raw_cb.callback) return 0;
    return producer->raw_cb.callback(producer->raw_cb.callback_data, data, size, duration,
                                     marker ? tsk_true : tsk_false);
}

inline void hwCaptureLoop(hw_producer_t* self) {
    tmedia_producer_t* base = TMEDIA_PRODUCER(self);
    const int w = (int)base->video.width, h = (int)base->video.height,
              fps = base->video.fps > 0 ? base->video.fps : 15;
    // I420 takes a full luma plane plus two quarter-size chroma planes: 320x240 needs 115200
    // bytes.
    std::vector<uint8_t> frame((size_t)w * h * 3 / 2);
    const auto start = std::chrono::steady_clock::now();
    for (long index = 0; *self->running; ++index) {
        // Each deadline is counted from start, so delays don't add up: at 15 fps frame 1 is due at
        // 66666 us and frame 15 at 1000000 us. A late frame goes out without sleeping.
        std::this_thread::sleep_until(start + std::chrono::microseconds(index * 1000000 / fps));
        // hw_stop may have cleared the flag during the sleep; this check keeps a further frame
        // from being pushed.
        if (!*self->running) break;
        // The bitrate is read only here, so a change to hwBitrateKbps takes effect at the next
        // start.
        if (index == 0) self->encoder->setFormat(w, h, fps, hwBitrateKbps, 66);
        tdav_producer_video_pattern_draw((uint64_t)index, (unsigned)w, (unsigned)h, frame.data());
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        self->encoder->pushFrame(zavrel::hwvid::SampleBuffer::i420(
            frame.data(), w, h, std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
        ++*self->frames;
    }
}

inline int hw_set(tmedia_producer_t*, const tmedia_param_t*) {
    return 0;
}
inline int hw_prepare(tmedia_producer_t* producer, const tmedia_codec_t* codec) {
    if (!producer || !codec) return -1;
    const tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(codec);
    producer->video.chroma = tmedia_chroma_yuv420p;
    producer->video.fps = (int)video->out.fps;
    producer->video.width = video->out.width;
    producer->video.height = video->out.height;
    return 0;
}
inline int hw_start(tmedia_producer_t* producer) {
    auto* self = (hw_producer_t*)producer;
    // A second start must not overwrite the pointer to a thread that is still running.
    if (*self->running) return 0;
    *self->running = true;
    self->thread = new std::thread(hwCaptureLoop, self);
    return 0;
}
inline int hw_stop(tmedia_producer_t* producer) {
    auto* self = (hw_producer_t*)producer;
    *self->running = false;
    // The pointer is null before the first start and after a stop, so hw_dtor can call this again.
    if (self->thread) {
        self->thread->join();
        delete self->thread;
        self->thread = nullptr;
    }
    self->encoder->stop();
    return 0;
}
// Pausing has no effect: the capture thread keeps sending frames.
inline int hw_pause(tmedia_producer_t*) {
    return 0;
}
inline void* hw_ctor(void* obj, va_list*) {
    auto* self = (hw_producer_t*)obj;
    tmedia_producer_init(TMEDIA_PRODUCER(self));
    self->thread = nullptr;
    self->running = new std::atomic<bool>(false);
    self->frames = new std::atomic<long>(0);
    tmedia_producer_t* base = TMEDIA_PRODUCER(self);
    auto encoder = std::make_unique<zavrel::hwvid::iOSHWVideoProducer>(
        [base](const void* data, size_t size, uint32_t duration, bool marker) {
            return hwPushEncoded(base, data, size, duration, marker);
        });
    // Each producer writes its movie files into a folder of its own.
    encoder->setTempDirectory(zavrel::test::makeTempDir("hwproducer"));
    self->encoder = encoder.release();
    return obj;
}
inline void* hw_dtor(void* obj) {
    auto* self = (hw_producer_t*)obj;
    // The thread uses the base producer, the encoder and both atomics, so it must end before they
    // are torn down.
    hw_stop(TMEDIA_PRODUCER(self));
    tmedia_producer_deinit(TMEDIA_PRODUCER(self));
    delete self->encoder;
    delete self->running;
    delete self->frames;
    return obj;
}
inline const tsk_object_def_t kHwProducerDef = {sizeof(hw_producer_t), hw_ctor, hw_dtor, nullptr};
inline const tmedia_producer_plugin_def_t kHwProducerPlugin = {
    &kHwProducerDef, tmedia_video, "Hardware H.264 test camera", hw_set, hw_prepare, hw_start,
    hw_pause,        hw_stop};

} // namespace hwvid_test

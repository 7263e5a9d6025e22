#include "platform/av/VideoRecorder.h"

#include <cstdio>
#include <vector>

#include "kit/base/tsk_debug.h"

namespace zavrel::av {

CameraFormat videoRecordingFormat(int quality) {
    switch (quality) {
    case 0:
        return {640, 480, 30};
    case 2:
        return {192, 144, 15};
    default:
        return {480, 360, 30};
    }
}

namespace {
constexpr uint32_t kMicrophoneRate = 48000;
}

VideoRecorder::~VideoRecorder() {
    if (capture_) capture_->stop();
    if (microphone_) microphone_->stop();
}

int VideoRecorder::microphoneInput(void* user, const void* buffer, uint32_t size) {
    auto* self = static_cast<VideoRecorder*>(user);
    std::lock_guard lock(self->mutex_);
    // Sound before the first picture has no movie to go into yet.
    if (!self->opened_ || self->finished_) return 0;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                          self->openedAt_)
                        .count();
    self->writer_.appendSound(static_cast<const int16_t*>(buffer), size / sizeof(int16_t), kMicrophoneRate,
                              int64_t(ms));
    return 0;
}

bool VideoRecorder::hasCamera() {
    return !cameraDevices().empty();
}

bool VideoRecorder::start(const std::string& path, int quality, Completion completion, std::string* why) {
    auto report = [why](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    if (capture_) return report("already recording");
    const auto devices = cameraDevices();
    if (devices.empty()) return report("no camera");
    const CameraDevice* chosen = &devices.front();
    for (const auto& device : devices)
        if (device.position == CameraPosition::Front) {
            chosen = &device;
            break;
        }
    std::string problem;
    auto capture = createCameraCapture(*chosen, &problem);
    if (!capture) return report(problem);
    std::remove(path.c_str());
    path_ = path;
    {
        std::lock_guard lock(mutex_);
        completion_ = std::move(completion);
    }
    // The microphone first: the writer must know of its sound track before the first picture opens it.
    auto microphone = std::make_unique<VoiceProcessingUnit>();
    microphone->enableIO(VoiceProcessingUnit::Input, true);
    microphone->setFormat(VoiceProcessingUnit::Input, kMicrophoneRate, 1);
    microphone->setInputCallback(&VideoRecorder::microphoneInput, this);
    if (microphone->initialize(AudioDeviceConfiguration::current(), 0.02) == 0 && microphone->start() == 0) {
        writer_.setSound(true);
        microphone_ = std::move(microphone);
    } else {
        TSK_DEBUG_WARN("recording without sound: the microphone did not open");
    }
    if (capture->start(videoRecordingFormat(quality), this) != 0) {
        if (microphone_) microphone_->stop();
        return report(capture->why());
    }
    capture_ = std::move(capture);
    return true;
}

void VideoRecorder::cameraFrame(const CameraFrame& frame) {
    if (observer_) observer_(frame);
    std::vector<uint8_t> packed(frame.packedSize());
    frame.copyPacked(packed.data());
    bool reachedLimit = false;
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        if (!opened_) {
            const auto input =
                frame.layout == PixelLayout::I420 ? MovieWriter::Input::I420 : MovieWriter::Input::NV12;
            if (!writer_.open(path_, frame.width, frame.height, &openError_, input)) {
                finished_ = true;
            } else {
                opened_ = true;
                firstUs_ = frame.captureTimeUs;
                openedAt_ = std::chrono::steady_clock::now();
            }
        }
        if (opened_) {
            const int64_t elapsedUs = frame.captureTimeUs - firstUs_;
            if (elapsedUs >= maxDurationUs_)
                reachedLimit = true;
            else
                writer_.append(std::move(packed), 0, elapsedUs / 1000);
        }
    }
    if (!opened_) {
        Completion completion;
        {
            std::lock_guard lock(mutex_);
            completion = std::move(completion_);
        }
        if (completion) completion(false, openError_);
        return;
    }
    if (reachedLimit) finish({});
}

void VideoRecorder::cameraLost(const std::string& why) {
    finish("camera lost: " + why);
}

void VideoRecorder::stop() {
    if (capture_) capture_->stop();
    if (microphone_) microphone_->stop();
    finish({});
}

void VideoRecorder::finish(const std::string& error) {
    Completion completion;
    bool opened = false;
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        finished_ = true;
        opened = opened_;
        completion = std::move(completion_);
    }
    if (!opened) {
        if (completion) completion(false, error.empty() ? "no picture was recorded" : error);
        return;
    }
    writer_.finish([completion, error](bool ok, const std::string& writerError) {
        if (completion) completion(ok && error.empty(), !writerError.empty() ? writerError : error);
    });
}

} // namespace zavrel::av

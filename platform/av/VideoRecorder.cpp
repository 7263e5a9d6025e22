/*
 * Turns camera frames and microphone sound into one movie, from a camera opened here or from a
 * running CaptureSession. Both ways of starting go through prepare(); after that cameraFrame()
 * packs each frame, opens the writer on the first and times the others from it, while the sound
 * callback joins in once the movie is open. mutex_ covers the state these threads share. finished_
 * lets just one ending through, be it stop(), the length limit, a lost camera or a writer that
 * fails to open; nothing resets it, so an object makes one movie.
 */
#include "platform/av/VideoRecorder.h"

#include <cstdio>
#include <vector>

#include <libyuv.h>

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
// Used both for the unit's format and for appendSound(), which must agree; the unit resamples when
// the device runs at another rate.
constexpr uint32_t kMicrophoneRate = 48000;
}

// The sources stop before the members they call into are destroyed. finish() is not called here,
// so a completion still waiting in completion_ is dropped uncalled.
VideoRecorder::~VideoRecorder() {
    if (capture_) capture_->stop();
    if (session_) session_->removeClient(this);
    if (microphone_) microphone_->stop();
}

int VideoRecorder::microphoneInput(void* user, const void* buffer, uint32_t size) {
    auto* self = static_cast<VideoRecorder*>(user);
    std::lock_guard lock(self->mutex_);
    // Sound before the first picture has no movie to go into yet.
    if (!self->opened_ || self->finished_) return 0;
    // Time since the movie was opened, on the steady clock, so that sound and pictures both count
    // from the first picture.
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
    // Before the camera starts, because its first frame may come at once and needs path_ and
    // completion_.
    prepare(path, std::move(completion));
    if (capture->start(videoRecordingFormat(quality), this) != 0) {
        if (microphone_) microphone_->stop();
        return report(capture->why());
    }
    capture_ = std::move(capture);
    return true;
}

void VideoRecorder::prepare(const std::string& path, Completion completion) {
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
}

bool VideoRecorder::start(CaptureSession& session, const std::string& path, Completion completion,
                          std::string* why) {
    if (capture_ || session_) {
        if (why) *why = "already recording";
        return false;
    }
    if (!session.isRunning()) {
        if (why) *why = "no camera";
        return false;
    }
    prepare(path, std::move(completion));
    session_ = &session;
    session.addClient(this);
    return true;
}

void VideoRecorder::pack(const CameraFrame& frame, std::vector<uint8_t>& packed) {
    if (movieWidth_ == 0) {
        movieWidth_ = frame.width;
        movieHeight_ = frame.height;
        movieLayout_ = frame.layout;
    }
    if (frame.width == movieWidth_ && frame.height == movieHeight_ && frame.layout == movieLayout_) {
        packed.resize(frame.packedSize());
        frame.copyPacked(packed.data());
        return;
    }
    // Another camera's picture: to I420 at its own size, scaled to the movie's, then its layout.
    const int sw = frame.width, sh = frame.height, scw = (sw + 1) / 2, sch = (sh + 1) / 2;
    // Chroma sides are rounded up, so an odd edge keeps its colour: 641 by 481 pixels take 321 by
    // 241 in each chroma plane.
    scratch_.resize(size_t(sw) * size_t(sh) + 2 * size_t(scw) * size_t(sch));
    uint8_t* sy = scratch_.data();
    uint8_t* su = sy + size_t(sw) * size_t(sh);
    uint8_t* sv = su + size_t(scw) * size_t(sch);
    if (frame.layout == PixelLayout::NV12)
        libyuv::NV12ToI420(frame.planes[0], frame.strides[0], frame.planes[1], frame.strides[1], sy, sw, su,
                           scw, sv, scw, sw, sh);
    else
        libyuv::I420Copy(frame.planes[0], frame.strides[0], frame.planes[1], frame.strides[1],
                         frame.planes[2], frame.strides[2], sy, sw, su, scw, sv, scw, sw, sh);
    const int w = movieWidth_, h = movieHeight_, cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::vector<uint8_t> i420(size_t(w) * size_t(h) + 2 * size_t(cw) * size_t(ch));
    uint8_t* y = i420.data();
    uint8_t* u = y + size_t(w) * size_t(h);
    uint8_t* v = u + size_t(cw) * size_t(ch);
    libyuv::I420Scale(sy, sw, su, scw, sv, scw, sw, sh, y, w, u, cw, v, cw, w, h, libyuv::kFilterBilinear);
    if (movieLayout_ == PixelLayout::I420) {
        packed = std::move(i420);
        return;
    }
    packed.resize(i420.size());
    // NV12 holds both chroma planes as pairs in one, so its stride is twice cw: 642 bytes for a
    // movie 641 wide.
    libyuv::I420ToNV12(y, w, u, cw, v, cw, packed.data(), w, packed.data() + size_t(w) * size_t(h), cw * 2, w,
                       h);
}

void VideoRecorder::cameraFrame(const CameraFrame& frame) {
    if (observer_) observer_(frame);
    std::vector<uint8_t> packed;
    // Packed before taking mutex_, so that copying or scaling a picture does not hold up the sound
    // callback.
    pack(frame, packed);
    bool reachedLimit = false;
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        if (!opened_) {
            const auto input =
                movieLayout_ == PixelLayout::I420 ? MovieWriter::Input::I420 : MovieWriter::Input::NV12;
            if (!writer_.open(path_, movieWidth_, movieHeight_, &openError_, input)) {
                // No later frame or sound tries again, and finish() will return at once; the
                // failure is reported below.
                finished_ = true;
            } else {
                opened_ = true;
                firstUs_ = frame.captureTimeUs;
                openedAt_ = std::chrono::steady_clock::now();
            }
        }
        if (opened_) {
            // A frame 33,366 us after the first is appended at 33 ms; with the default limit, one
            // at 180,000,000 us or later is left out and ends the movie.
            const int64_t elapsedUs = frame.captureTimeUs - firstUs_;
            if (elapsedUs >= maxDurationUs_)
                reachedLimit = true;
            else
                writer_.append(std::move(packed), 0, elapsedUs / 1000);
        }
    }
    // Only a failed open gets here with opened_ false. The completion is moved out under the lock
    // but called without it, since one that calls stop() would lock mutex_ again.
    if (!opened_) {
        Completion completion;
        {
            std::lock_guard lock(mutex_);
            completion = std::move(completion_);
        }
        if (completion) completion(false, openError_);
        return;
    }
    // Called after the lock above is released, because finish() takes it itself.
    if (reachedLimit) finish({});
}

void VideoRecorder::cameraLost(const std::string& why) {
    finish("camera lost: " + why);
}

void VideoRecorder::stop() {
    if (capture_) capture_->stop();
    if (session_) session_->removeClient(this);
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
    // No picture came, so there is no file to finish: the completion runs here, on the caller's
    // thread.
    if (!opened) {
        if (completion) completion(false, error.empty() ? kNothingRecorded : error);
        return;
    }
    writer_.finish([completion, error](bool ok, const std::string& writerError) {
        // A non-empty error makes the result a failure even when the writer succeeded; the
        // writer's own error is reported in preference.
        if (completion) completion(ok && error.empty(), !writerError.empty() ? writerError : error);
    });
}

} // namespace zavrel::av

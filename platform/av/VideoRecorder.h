// Records the front camera (the first camera when none faces front) into a QuickTime movie with an
// H.264 track, at one of three quality presets, for at most a given length (180 s), and the
// microphone of the configured sound device as AAC beside it (a machine whose device cannot be opened
// records pictures only). Pictures are taken on the camera's thread, sound on the voice unit's, and
// both are encoded on the movie writer's worker.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/av/Camera.h"
#include "platform/av/CaptureSession.h"
#include "platform/av/MovieWriter.h"
#include "platform/av/VoiceProcessingUnit.h"

namespace zavrel::av {

// The camera's quality values: 0 high, 1 medium, 2 low.
CameraFormat videoRecordingFormat(int quality);

class VideoRecorder : private CameraClient {
public:
    // On the writer's worker or the camera's thread: the movie is finished (ok) or failed.
    using Completion = std::function<void(bool ok, const std::string& error)>;
    // The error of a recording stopped before its first picture: nothing went wrong, nothing was kept.
    static constexpr const char* kNothingRecorded = "no picture was recorded";

    VideoRecorder() = default;
    ~VideoRecorder() override; // stops the camera, abandons an unfinished movie

    // Whether the machine offers a camera for recording.
    static bool hasCamera();
    // Starts the camera and records into the path; false with the reason when it cannot. The
    // completion comes once, after stop() or when the length limit is reached.
    bool start(const std::string& path, int quality, Completion completion, std::string* why = nullptr);
    // Records the pictures of a running session (which must outlive the recording or its stop())
    // instead of opening a camera: the movie keeps the size of its first picture, later pictures of
    // another size or layout (a switched camera) are scaled to it.
    bool start(CaptureSession& session, const std::string& path, Completion completion,
               std::string* why = nullptr);
    void stop();
    void setMaxDuration(double seconds) { maxDurationUs_ = int64_t(seconds * 1e6); }
    // Sees every picture recorded, on the camera's thread (a preview copies it). Set before start().
    void setFrameObserver(std::function<void(const CameraFrame&)> observer) {
        observer_ = std::move(observer);
    }
    int framesWritten() const { return writer_.framesWritten(); }
    int64_t soundSamplesWritten() const { return writer_.soundSamplesWritten(); }

private:
    void cameraFrame(const CameraFrame& frame) override;
    void cameraLost(const std::string& why) override;
    void finish(const std::string& error);
    static int microphoneInput(void* user, const void* buffer, uint32_t size);
    void prepare(const std::string& path, Completion completion);
    // The frame packed in the movie's size and layout into packed (camera thread).
    void pack(const CameraFrame& frame, std::vector<uint8_t>& packed);

    std::unique_ptr<CameraCapture> capture_;
    CaptureSession* session_ = nullptr;
    // The movie's picture, set by its first frame (camera thread, then read under mutex_).
    int movieWidth_ = 0, movieHeight_ = 0;
    PixelLayout movieLayout_ = PixelLayout::NV12;
    std::vector<uint8_t> scratch_; // camera thread only
    MovieWriter writer_;
    std::string path_;
    int64_t maxDurationUs_ = 180'000'000;
    std::function<void(const CameraFrame&)> observer_; // set before start, then only read
    // guards opened_, firstUs_, openedAt_, finished_, completion_ (camera and sound threads, callers)
    std::mutex mutex_;
    bool opened_ = false;
    bool finished_ = false;
    int64_t firstUs_ = -1;
    std::string openError_;
    Completion completion_;
    std::chrono::steady_clock::time_point openedAt_;
    // Last, so that it stops first: its input callback reaches the writer and the lock above.
    std::unique_ptr<VoiceProcessingUnit> microphone_;
};

} // namespace zavrel::av

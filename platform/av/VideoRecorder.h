// Records the front camera (the first camera when none faces front) into a QuickTime movie with one
// H.264 track, at one of three quality presets, for at most a given length (180 s). Pictures are
// taken on the camera's thread and encoded on the movie writer's worker. Sound is not recorded yet.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/av/Camera.h"
#include "platform/av/MovieWriter.h"

namespace zavrel::av {

// The camera's quality values: 0 high, 1 medium, 2 low.
CameraFormat videoRecordingFormat(int quality);

class VideoRecorder : private CameraClient {
public:
    // On the writer's worker or the camera's thread: the movie is finished (ok) or failed.
    using Completion = std::function<void(bool ok, const std::string& error)>;

    VideoRecorder() = default;
    ~VideoRecorder() override; // stops the camera, abandons an unfinished movie

    // Whether the machine offers a camera for recording.
    static bool hasCamera();
    // Starts the camera and records into the path; false with the reason when it cannot. The
    // completion comes once, after stop() or when the length limit is reached.
    bool start(const std::string& path, int quality, Completion completion, std::string* why = nullptr);
    void stop();
    void setMaxDuration(double seconds) { maxDurationUs_ = int64_t(seconds * 1e6); }
    int framesWritten() const { return writer_.framesWritten(); }

private:
    void cameraFrame(const CameraFrame& frame) override;
    void cameraLost(const std::string& why) override;
    void finish(const std::string& error);

    std::unique_ptr<CameraCapture> capture_;
    MovieWriter writer_;
    std::string path_;
    int64_t maxDurationUs_ = 180'000'000;
    std::mutex mutex_; // guards opened_, firstUs_, finished_, completion_ (camera thread and callers)
    bool opened_ = false;
    bool finished_ = false;
    int64_t firstUs_ = -1;
    std::string openError_;
    Completion completion_;
};

} // namespace zavrel::av

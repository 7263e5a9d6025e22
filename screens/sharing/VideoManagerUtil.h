// The video page's utility: sends one video to the video server at a time (VideoUploader) and
// reports to its upload delegate, moves uploaded files, and tells its video delegate when the lists
// of videos changed. Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "screens/sharing/VideoUploader.h"

namespace zavrel::av {
class CaptureSession;
class VideoRecorder;
} // namespace zavrel::av

namespace zavrel::sharing {

class RecordingAtEnd;

class UploadProcessDelegate {
public:
    virtual ~UploadProcessDelegate() = default;
    virtual void uploadedPercent(float percent) = 0;
    // Once per video, after every part answered: the status (0 when a part got no response).
    virtual void uploadResult(int status, const std::string& name) = 0;
};

class VideoDelegate {
public:
    virtual ~VideoDelegate() = default;
    virtual void videoRecordComplete() = 0;
};

struct VideoAlert {
    std::string title, message, button;
};

class VideoManagerUtil {
public:
    using AlertPresenter = std::function<void(const VideoAlert&)>;

    void setUploadDelegate(UploadProcessDelegate* delegate) { uploadDelegate_ = delegate; }
    void setVideoDelegate(VideoDelegate* delegate) { videoDelegate_ = delegate; }
    VideoDelegate* videoDelegate() const { return videoDelegate_; }
    // Where alerts go (the page shows them); without one they are only logged.
    void setAlertPresenter(AlertPresenter presenter) { alertPresenter_ = std::move(presenter); }
    void presentAlert(const VideoAlert& alert);

    // Starts sending "app/video/<name>" with the values (user, times, position, server); the serial
    // is made here. False, after the "Selected file is not valid !" alert, when the file cannot be read.
    bool uploadVideo(const std::string& name, VideoUploadValues values);
    // Stops every part of the video being sent; nothing more is reported for it.
    void cancelUpload();
    bool uploading() const { return uploader_.busy(); }
    void setSilenceLimit(long seconds) { uploader_.setSilenceLimit(seconds); }

    static std::string generateUuidString() { return sharing::generateUuidString(); }

    // Records the front camera at the quality (0 high, 1 medium, 2 low) until stopRecording(), the
    // length limit (180 s) or the program's end (whose wait lets the movie be stored). The movie is moved
    // into "app/video/" under its clock name off the main thread, then the video delegate hears
    // videoRecordComplete. Without a camera: the alert "Sorry but your device does not support video
    // recording" and false.
    bool RecordVideo(int quality);
    void stopRecording();
    bool recording() const { return recorder_ != nullptr; }
    int recordingFramesWritten() const;
    void setRecordingLimit(double seconds) { recordingLimit_ = seconds; }
    double recordingLimit() const { return recordingLimit_; }
    // Seconds since the recording started (0 when none runs).
    double recordingSeconds() const;
    // The camera the recording takes its pictures from, for a preview; null when none runs.
    std::shared_ptr<av::CaptureSession> recordingSession() const { return session_; }
    // Told on the main thread when a recording starts and when it has ended (stored or not).
    void setRecordingObserver(std::function<void(bool recording)> observer) {
        recordingObserver_ = std::move(observer);
    }
    // The name the last recording was stored under (empty when it failed).
    const std::string& lastRecordedName() const { return lastRecordedName_; }

    VideoManagerUtil();
    ~VideoManagerUtil();
    VideoManagerUtil(const VideoManagerUtil&) = delete;
    VideoManagerUtil& operator=(const VideoManagerUtil&) = delete;

private:
    UploadProcessDelegate* uploadDelegate_ = nullptr; // not owned
    VideoDelegate* videoDelegate_ = nullptr;          // not owned
    AlertPresenter alertPresenter_;
    VideoUploader uploader_;
    std::unique_ptr<av::VideoRecorder> recorder_;
    std::shared_ptr<RecordingAtEnd> recordingAtEnd_; // while recorder_ runs
    std::shared_ptr<av::CaptureSession> session_;    // the camera of the running recording
    std::chrono::steady_clock::time_point recordingStarted_;
    std::function<void(bool)> recordingObserver_;
    double recordingLimit_ = 180;
    std::string lastRecordedName_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace zavrel::sharing

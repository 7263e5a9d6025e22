/*
 * Sends videos through the uploader and records new ones from the camera, passing results to the
 * delegates and the observer. A recording runs as a camera session feeding a recorder that writes
 * a temporary file; when it ends, the writer's worker stores or removes that file and then posts
 * the rest to the main thread. The recorder, session and end-of-program guard are members only
 * while a recording runs, and alive_ keeps late callbacks away from a destroyed object.
 */
#include "screens/sharing/VideoManagerUtil.h"

#include <cstdio>
#include <ctime>
#include <optional>

#include "engine/services/NgnFileUtils.h"
#include "kit/base/tsk_debug.h"
#include "platform/av/CaptureSession.h"
#include "platform/av/VideoRecorder.h"
#include "platform/foundation/RunLoop.h"
#include "screens/sharing/RecordingsAtEnd.h"
#include "screens/sharing/VideoFiles.h"

namespace zavrel::sharing {

void VideoManagerUtil::presentAlert(const VideoAlert& alert) {
    TSK_DEBUG_INFO("alert %s: %s", alert.title.c_str(), alert.message.c_str());
    if (alertPresenter_) alertPresenter_(alert);
}

// Each call gets a fresh serial, also when the same video is sent again. The name travels with the
// result callback, so the delegate can tell which video an answer belongs to.
bool VideoManagerUtil::uploadVideo(const std::string& name, VideoUploadValues values) {
    values.serial = generateUuidString();
    const std::string path = engine::NgnFileUtils::generateFilePathFromFileOrDirectory(kVideoFolder + name);
    const bool started = uploader_.start(
        path, values,
        [this](float percent) {
            if (uploadDelegate_) uploadDelegate_->uploadedPercent(percent);
        },
        [this, name](int status) {
            if (uploadDelegate_) uploadDelegate_->uploadResult(status, name);
        });
    if (!started) presentAlert({"Warning", "Selected file is not valid !", "Close"});
    return started;
}

void VideoManagerUtil::cancelUpload() {
    uploader_.cancel();
}

VideoManagerUtil::VideoManagerUtil() = default;

VideoManagerUtil::~VideoManagerUtil() {
    *alive_ = false;
    // The recorder goes before the session is stopped, because it takes its pictures from that
    // session.
    recorder_.reset();
    recordingAtEnd_.reset(); // an abandoned movie's file goes with it
    if (session_) session_->stop();
}

namespace {

// The front camera, else the first one; none when the machine offers no camera.
std::optional<av::CameraDevice> recordingCamera() {
    const auto devices = av::cameraDevices();
    for (const auto& device : devices)
        if (device.position == av::CameraPosition::Front) return device;
    // With no front camera the first device in the list serves.
    if (devices.empty()) return std::nullopt;
    return devices.front();
}

} // namespace

// Refuses while a recorder exists, which includes the time between stopRecording() and the
// main-thread block that clears it. The members are set only after a successful start, so a failed
// one leaves no recording behind.
bool VideoManagerUtil::RecordVideo(int quality) {
    if (recorder_) return false;
    const auto camera = recordingCamera();
    if (!camera) {
        presentAlert({"", "Sorry but your device does not support video recording", "OK"});
        return false;
    }
    // One camera run for the recording and the preview the page shows of it.
    auto session = std::make_shared<av::CaptureSession>();
    auto recorder = std::make_unique<av::VideoRecorder>();
    recorder->setMaxDuration(recordingLimit_);
    const std::string temporary = temporaryRecordingPath();
    // The program's end stops the recording and waits for its movie to be stored.
    std::weak_ptr<bool> alive = alive_;
    auto atEnd = RecordingAtEnd::begin(temporary, [this, alive] {
        if (auto live = alive.lock(); live && *live) stopRecording();
    });
    std::string why;
    // The session must run before the recorder is started on it; if it fails, the recorder is not
    // started and why holds the session's reason.
    const bool started = session->start(*camera, av::videoRecordingFormat(quality), &why) &&
                         recorder->start(
                             *session, temporary,
                             [this, alive, temporary, atEnd](bool ok, const std::string& error) {
                                 // On the writer's worker: the move into the videos folder happens here, off
                                 // the main thread.
                                 std::string name;
                                 if (ok) {
                                     // The clock is read when the movie is finished, so the name
                                     // carries the end of the recording, not its beginning.
                                     // localtime_r fills a local struct, as this runs on a worker
                                     // thread and localtime shares its buffer.
                                     std::time_t now = std::time(nullptr);
                                     std::tm local{};
                                     localtime_r(&now, &local);
                                     if (auto stored = storeRecordedVideo(temporary, local)) name = *stored;
                                 } else if (error == av::VideoRecorder::kNothingRecorded) {
                                     TSK_DEBUG_INFO("recording stopped before its first picture");
                                 } else {
                                     TSK_DEBUG_ERROR("recording failed: %s", error.c_str());
                                 }
                                 // An empty name covers a failed recording, one without pictures
                                 // and a failed move; in each case the temporary file is removed,
                                 // and the main thread learns of it by the same empty name.
                                 if (name.empty()) std::remove(temporary.c_str());
                                 // Only now, with the movie stored or removed, may the program's
                                 // end stop waiting.
                                 atEnd->settled();
                                 // The members belong to the main thread, so they are changed
                                 // there, and only if the object still lives by then.
                                 foundation::dispatchMain([this, alive, name] {
                                     auto live = alive.lock();
                                     if (!live || !*live) return;
                                     // Cleared before the observer and the delegate are called, so
                                     // recording() is already false for them and a new recording
                                     // can be started from there.
                                     recorder_.reset();
                                     recordingAtEnd_.reset();
                                     if (session_) session_->stop();
                                     session_.reset();
                                     lastRecordedName_ = name;
                                     engine::NgnFileUtils::createDirectory(kUploadedFolder);
                                     if (recordingObserver_) recordingObserver_(false);
                                     if (!name.empty() && videoDelegate_)
                                         videoDelegate_->videoRecordComplete();
                                 });
                             },
                             &why);
    if (!started) {
        session->stop();
        TSK_DEBUG_ERROR("recording not started: %s", why.c_str());
        presentAlert({"", "Sorry but your device does not support video recording", "OK"});
        return false;
    }
    // The completion block needs the main thread, which is busy here, so it cannot clear these
    // members before they are set, even when the recording ends at once.
    recorder_ = std::move(recorder);
    recordingAtEnd_ = std::move(atEnd);
    session_ = std::move(session);
    recordingStarted_ = std::chrono::steady_clock::now();
    if (recordingObserver_) recordingObserver_(true);
    return true;
}

// Measured on the steady clock, so a change of the system time does not disturb it.
double VideoManagerUtil::recordingSeconds() const {
    if (!recorder_) return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - recordingStarted_).count();
}

int VideoManagerUtil::recordingFramesWritten() const {
    return recorder_ ? recorder_->framesWritten() : 0;
}

// Only asks the recorder to finish; storing the movie and clearing the members follow in the
// completion given to start().
void VideoManagerUtil::stopRecording() {
    if (recorder_) recorder_->stop();
}

} // namespace zavrel::sharing

// The video recorder's capture manager: one camera session that the preview, the movie recording and
// the stills share; the back camera first, switching between the cameras the machine offers; the
// movie (H.264 with the microphone's AAC, MP4) into a temporary file and then into the photo album;
// JPEG stills into the album; focus where the device has focus controls; cameras that come or go.
// Its delegate hears of each on any thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/av/CameraWatcher.h"
#include "platform/av/CaptureSession.h"
#include "platform/av/VideoRecorder.h"
#include "platform/ui/Geometry.h"

namespace zavrel::screens::chat {

class TomviCaptureManager;

class TomviCaptureManagerDelegate {
public:
    virtual ~TomviCaptureManagerDelegate() = default;
    virtual void captureManagerRecordingBegan(TomviCaptureManager&) {}
    // The movie's file, already copied into the album; "" when the recording failed (said before
    // through didFail).
    virtual void captureManagerRecordingFinished(TomviCaptureManager&, const std::string& path) {
        (void)path;
    }
    virtual void captureManagerStillImageCaptured(TomviCaptureManager&) {}
    virtual void captureManagerDidFail(TomviCaptureManager&, const std::string& description,
                                       const std::string& reason) {
        (void)description, (void)reason;
    }
    virtual void captureManagerDeviceConfigurationChanged(TomviCaptureManager&) {}
};

class TomviCaptureManager {
public:
    // album: the folder stills and finished movies are copied into ("" for none); movies are
    // recorded into temporaryFolder. The delegate must outlive the manager.
    TomviCaptureManager(TomviCaptureManagerDelegate* delegate, std::string album,
                        std::string temporaryFolder);
    // Stops the camera, abandons an unfinished movie; no callback after it.
    virtual ~TomviCaptureManager();
    // Before setupSession.
    void setDelegate(TomviCaptureManagerDelegate* delegate) { delegate_ = delegate; }

    // The back camera (else the first one) and the microphone; false when there is no camera.
    // Nothing runs yet.
    bool setupSession();
    // Starts the camera on a thread of its own; the calls below wait for it.
    void startRunning();
    const std::shared_ptr<av::CaptureSession>& session() const { return session_; }

    // The cameras offered now, looked at again (main thread, after a configuration change).
    void updateDevices();
    int cameraCount() const { return int(devices_.size()); }
    int micCount() const { return microphones_; }
    bool isFrontCamera() const;
    // The size of the camera's pictures (what a point of interest is measured against).
    ui::Size pictureSize() const;

    // The other camera; false when there is none or it did not start (said through didFail).
    bool toggleCamera();
    // Stops the camera and abandons a recording in progress (no movie goes anywhere); a photo already
    // taken is saved before it returns.
    void stopRunning();
    void startRecording();
    void stopRecording();
    bool isRecording() const { return recording_; }
    int framesWritten() const { return recorder_ ? recorder_->framesWritten() : 0; }
    // The next picture as a JPEG into the album, on a thread of the manager's own; stillImageCaptured
    // follows (didFail before it when it could not be saved).
    void captureStillImage();
    // Focus once or continuously at a point of interest (0..1 in the picture); a device without a
    // focus point of interest ignores it. Virtual: the device's focus, which a machine may lack.
    virtual void autoFocusAtPoint(ui::Point pointOfInterest);
    virtual void continuousFocusAtPoint(ui::Point pointOfInterest);
    virtual bool supportsFocusPointOfInterest() const;
    virtual av::FocusMode focusMode() const;
    // The last point of interest asked for ((0.5, 0.5) before any).
    ui::Point pointOfInterest() const { return pointOfInterest_; }
    // The still files saved so far.
    std::vector<std::string> savedStills() const;

private:
    void waitForStart() const;
    void fail(const std::string& description, const std::string& reason);
    void devicesChanged(const std::vector<av::CameraDevice>& devices);
    void recordingEnded(bool ok, const std::string& error);
    void saveStill(const std::vector<uint8_t>& rgba, int width, int height);
    void finishStills();
    std::string saveIntoAlbum(const std::string& bytes, const std::string& extension);

    TomviCaptureManagerDelegate* delegate_;
    const std::string album_, temporaryFolder_;
    std::shared_ptr<av::CaptureSession> session_ = std::make_shared<av::CaptureSession>();
    std::vector<av::CameraDevice> devices_; // main thread
    int microphones_ = 0;
    av::CameraFormat format_{640, 480, 30};
    mutable std::thread starting_; // the session's start; joined before the next use
    std::unique_ptr<av::VideoRecorder> recorder_;
    std::string moviePath_;
    std::atomic<bool> recording_{false};
    ui::Point pointOfInterest_{0.5, 0.5};
    mutable std::mutex stillsMutex_; // guards stills_, lastStill_
    std::vector<std::string> stills_;
    // The newest photo's worker; each joins the one before it, so joining this one joins them all.
    std::thread lastStill_;
    std::unique_ptr<av::CameraWatcher> watcher_;
    // Whether callbacks may still reach the delegate (cleared by the destructor first).
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

} // namespace zavrel::screens::chat

// The chat's video recorder: the camera's live picture, a switch between the cameras, focus by
// tapping (where the device can focus), stills into the photo album, and a movie recorded with the
// microphone (Record, Stop, or a shake: Control-Shift-Z). A finished movie that reads back goes to
// the delegate and the screen closes; a failed one is said and goes nowhere; Escape closes it
// without a movie. One camera session
// feeds the preview, the recording and the stills.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/CameraPreview.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "screens/chat/media/TomviCaptureManager.h"

namespace zavrel::screens::chat {

// Which buttons work, from the cameras and microphones the machine has.
struct RecorderButtons {
    bool cameraToggle = false, still = false, record = false;
};
RecorderButtons updateButtonStates(int cameras, int microphones);
// "locked", "auto", "continuous", else "".
std::string stringForFocusMode(int mode);

// How a preview fits the camera's picture into its frame.
enum class VideoGravity { Resize, ResizeAspect, ResizeAspectFill };
// A point tapped in a preview of frameSize as a point of interest: x and y in 0..1 in the camera's
// own landscape picture of apertureSize (empty: no picture yet, the centre).
ui::Point convertToPointOfInterest(ui::Point tapped, ui::Size frameSize, ui::Size apertureSize,
                                   VideoGravity gravity, bool mirrored);

class TomviViewController : public ui::ViewController, private TomviCaptureManagerDelegate {
public:
    // delegate: FinishRecordVideoWithPath with the movie's file. album: where stills and movies are
    // also saved ("" for none); the movie is recorded into temporaryFolder.
    TomviViewController(std::function<void(const std::string& path)> delegate, std::string album = {},
                        std::string temporaryFolder = {});
    ~TomviViewController() override;

    // Before the view loads; otherwise one is made when it does.
    void setCaptureManager(std::unique_ptr<TomviCaptureManager> manager);

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void motionBegan(ui::MotionType motion) override;

    void toggleRecording();
    void toggleCamera();
    void captureStillImage();
    // Escape: closes the screen without a movie, the camera stopped (as when the screen is closed by
    // any other road).
    void cancel();

    ui::Button* recordButton() const { return record_.get(); }
    ui::Button* cameraToggleButton() const { return cameraToggle_.get(); }
    ui::Button* stillButton() const { return still_.get(); }
    ui::View* videoPreviewView() const { return videoPreviewView_.get(); }
    ui::CameraPreview* preview() const { return preview_.get(); }
    ui::Label* focusModeLabel() const { return focusModeLabel_.get(); }
    TomviCaptureManager* captureManager() const { return captureManager_.get(); }
    bool isRecording() const { return captureManager_ && captureManager_->isRecording(); }

private:
    // Delegate callbacks, on any thread: each reaction runs on the main thread.
    void captureManagerRecordingBegan(TomviCaptureManager&) override;
    void captureManagerRecordingFinished(TomviCaptureManager&, const std::string& path) override;
    void captureManagerStillImageCaptured(TomviCaptureManager&) override;
    void captureManagerDidFail(TomviCaptureManager&, const std::string& description,
                               const std::string& reason) override;
    void captureManagerDeviceConfigurationChanged(TomviCaptureManager&) override;
    void onMain(std::function<void()> reaction);

    // Stops the camera and abandons a recording in progress; the screen is closed from then on.
    void stopCamera();
    void updateButtonStates();
    void showFocusMode();
    void tapToAutoFocus(ui::Point inPreview);
    void tapToContinouslyAutoFocus();

    std::function<void(const std::string&)> delegate_;
    std::string album_, temporaryFolder_;
    std::unique_ptr<TomviCaptureManager> captureManager_;
    std::shared_ptr<ui::View> videoPreviewView_;
    std::shared_ptr<ui::CameraPreview> preview_;
    std::shared_ptr<ui::Button> cameraToggle_, record_, still_;
    std::shared_ptr<ui::Label> focusModeLabel_;
    bool closed_ = false; // the finished movie went; main thread
    const std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace zavrel::screens::chat

// The chat's video recorder: the camera recorded with the microphone into a movie of at most 180 s,
// its pictures shown while it records. Record starts, Stop ends; a finished movie that FFmpeg reads
// back goes to the delegate and the screen closes; a failed one is said and goes nowhere.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/av/VideoRecorder.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/CameraPreview.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace zavrel::screens::chat {

// Which buttons work, from the cameras and microphones the machine has.
struct RecorderButtons {
    bool cameraToggle = false, still = false, record = false;
};
RecorderButtons updateButtonStates(int cameras, int microphones);
// "locked", "auto", "continuous", else "".
std::string stringForFocusMode(int mode);

class TomviViewController : public ui::ViewController {
public:
    static constexpr double kMaxSeconds = 180;

    // delegate: FinishRecordVideoWithPath with the movie's file.
    explicit TomviViewController(std::function<void(const std::string& path)> delegate);
    ~TomviViewController() override;

    void loadView() override;
    void viewWillDisappear(bool animated) override;
    void toggleRecording();

    ui::Button* recordButton() const { return record_.get(); }
    ui::Button* cameraToggleButton() const { return cameraToggle_.get(); }
    ui::Button* stillButton() const { return still_.get(); }
    ui::CameraPreview* preview() const { return preview_.get(); }
    bool isRecording() const { return recording_; }
    int framesWritten() const { return recorder_ ? recorder_->framesWritten() : 0; }

private:
    // On the main thread, from the recorder's completion.
    void recordingFinished(bool ok, const std::string& error);
    void showNewestPicture();

    std::function<void(const std::string&)> delegate_;
    std::string path_;
    bool recording_ = false;
    std::unique_ptr<av::VideoRecorder> recorder_;
    std::shared_ptr<ui::CameraPreview> preview_;
    std::shared_ptr<ui::Button> cameraToggle_, record_, still_;
    std::shared_ptr<ui::Label> focusModeLabel_;
    std::shared_ptr<foundation::Timer> previewTimer_;
    // The newest picture from the camera's thread, shown by the main thread.
    struct Newest {
        std::mutex mutex; // guards the fields below
        std::vector<uint8_t> bytes;
        int width = 0, height = 0;
        bool nv12 = true, fresh = false;
    };
    std::shared_ptr<Newest> newest_ = std::make_shared<Newest>();
    const std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace zavrel::screens::chat

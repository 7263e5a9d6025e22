#include "screens/chat/media/TomviViewController.h"

#include "engine/services/NgnStringUtils.h"
#include "platform/av/Camera.h"
#include "platform/av/MovieInfo.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Font.h"
#include "platform/ui/Ui.h"

namespace zavrel::screens::chat {

RecorderButtons updateButtonStates(int cameras, int microphones) {
    if (cameras > 1) return {true, true, true};
    if (cameras == 1) return {false, true, true};
    return {false, false, microphones > 0};
}

std::string stringForFocusMode(int mode) {
    switch (mode) {
    case 0:
        return "locked";
    case 1:
        return "auto";
    case 2:
        return "continuous";
    default:
        return {};
    }
}

TomviViewController::TomviViewController(std::function<void(const std::string& path)> delegate)
    : delegate_(std::move(delegate)) {}

TomviViewController::~TomviViewController() {
    if (previewTimer_) previewTimer_->invalidate();
    recorder_.reset(); // stops the camera: no picture or completion after this
}

void TomviViewController::loadView() {
    const ui::Rect bounds = ui::screenBounds();
    auto root = std::make_shared<ui::View>(bounds);
    root->setBackgroundColor(ui::Color::black());
    preview_ = std::make_shared<ui::CameraPreview>(ui::Rect(0, 20, bounds.width(), bounds.height() - 64));
    root->addSubview(preview_);
    focusModeLabel_ = std::make_shared<ui::Label>();
    focusModeLabel_->setFrame(ui::Rect(10, 30, bounds.width() - 20, 20));
    focusModeLabel_->setTextColor(ui::Color::white(1, 0.5));
    focusModeLabel_->setText("focus: " + stringForFocusMode(2));
    root->addSubview(focusModeLabel_);

    auto bar = std::make_shared<ui::View>(ui::Rect(0, bounds.height() - 44, bounds.width(), 44));
    bar->setBackgroundColor(ui::Color::white(0.15));
    const auto button = [&](double x, const std::string& title) {
        auto b = std::make_shared<ui::Button>(ui::Rect(x, 6, 90, 32), ui::ButtonType::System);
        b->setTitle(title);
        b->setTitleColor(ui::Color::white());
        bar->addSubview(b);
        return b;
    };
    cameraToggle_ = button(10, ui::localized("Camera"));
    record_ = button(115, ui::localized("Record"));
    record_->addTarget(
        *this, [this] { toggleRecording(); }, ui::TouchUpInside);
    still_ = button(220, ui::localized("Photo"));
    root->addSubview(bar);
    const int cameras = int(av::cameraDevices().size());
    const RecorderButtons states = updateButtonStates(cameras, 1);
    // The recorder takes the first camera and gives no stills: switching and photos stay off.
    cameraToggle_->setEnabled(false);
    still_->setEnabled(false);
    record_->setEnabled(states.record);
    setView(root);
}

void TomviViewController::viewWillDisappear(bool) {
    if (previewTimer_) previewTimer_->invalidate();
}

void TomviViewController::toggleRecording() {
    if (recording_) {
        record_->setEnabled(false);
        if (recorder_) recorder_->stop();
        return;
    }
    path_ = foundation::documentsDirectory() + "/" + engine::NgnStringUtils::generateUuidString() + ".mov";
    recorder_ = std::make_unique<av::VideoRecorder>();
    recorder_->setMaxDuration(kMaxSeconds);
    const auto newest = newest_;
    recorder_->setFrameObserver([newest](const av::CameraFrame& frame) {
        std::lock_guard lock(newest->mutex);
        newest->bytes.resize(frame.packedSize());
        frame.copyPacked(newest->bytes.data());
        newest->width = frame.width;
        newest->height = frame.height;
        newest->nv12 = frame.layout == av::PixelLayout::NV12;
        newest->fresh = true;
    });
    const std::weak_ptr<int> alive = alive_;
    std::string why;
    record_->setEnabled(false);
    const bool started = recorder_->start(
        path_, 1,
        [this, alive](bool ok, const std::string& error) {
            foundation::dispatchMain([this, alive, ok, error] {
                if (!alive.expired()) recordingFinished(ok, error);
            });
        },
        &why);
    if (!started) {
        recorder_.reset();
        record_->setEnabled(true);
        ui::AlertView::create(ui::localized("Error"), why, nullptr, ui::localized("OK"))->show();
        return;
    }
    recording_ = true;
    record_->setTitle(ui::localized("Stop"));
    record_->setEnabled(true);
    previewTimer_ = foundation::Timer::scheduledTimer(
        1.0 / 15, true, ui::tiedTo(*this, [this](foundation::Timer&) { showNewestPicture(); }));
}

void TomviViewController::showNewestPicture() {
    std::lock_guard lock(newest_->mutex);
    if (!newest_->fresh || newest_->width <= 0) return;
    newest_->fresh = false;
    ui::PlanarFrame frame;
    frame.width = newest_->width;
    frame.height = newest_->height;
    frame.format = newest_->nv12 ? ui::PlanarFormat::NV12 : ui::PlanarFormat::I420;
    const size_t luma = size_t(frame.width) * size_t(frame.height);
    const int cw = (frame.width + 1) / 2, ch = (frame.height + 1) / 2;
    frame.planes[0] = newest_->bytes.data();
    frame.strides[0] = frame.width;
    frame.planes[1] = newest_->bytes.data() + luma;
    frame.strides[1] = newest_->nv12 ? cw * 2 : cw;
    if (!newest_->nv12) {
        frame.planes[2] = newest_->bytes.data() + luma + size_t(cw) * size_t(ch);
        frame.strides[2] = cw;
    }
    preview_->showFrame(frame);
}

void TomviViewController::recordingFinished(bool ok, const std::string& error) {
    if (previewTimer_) previewTimer_->invalidate();
    recording_ = false;
    record_->setTitle(ui::localized("Record"));
    record_->setEnabled(true);
    // Only a finished movie that reads back goes on.
    if (!ok || !av::readMovieInfo(path_).readable) {
        ui::AlertView::create(ui::localized("Error"),
                              error.empty() ? ui::localized("The recording failed.") : error, nullptr,
                              ui::localized("OK"))
            ->show();
        return;
    }
    if (delegate_) delegate_(path_);
    dismissViewController(true);
}

} // namespace zavrel::screens::chat

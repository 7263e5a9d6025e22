/*
 * Runs the recorder screen over one capture manager: loadView builds the picture area and the
 * button bar, viewDidLoad binds the manager's session to the preview and starts the camera.
 * Buttons and shakes call into the manager; its callbacks, which may come on other threads, pass
 * through onMain before they touch a view. closed_ is shared by the ways out: a delivered movie
 * and stopCamera both set it, and a movie finishing after that is not delivered. Taps become focus
 * points through convertToPointOfInterest, which has to follow the preview's scaling and
 * mirroring.
 */
#include "screens/chat/media/TomviViewController.h"

#include "platform/av/MovieInfo.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"

namespace zavrel::screens::chat {

namespace {

// A 32-point button with 6 points above and below it adds up to this height.
constexpr double kBarHeight = 44;
constexpr double kStatusBarHeight = 20;
constexpr double kFlashSeconds = 0.4;

// The screen's view takes the first responder, so that a shake reaches the screen.
class RecorderView : public ui::View {
public:
    using ui::View::View;
    bool canBecomeFirstResponder() const override { return true; }
};

} // namespace

// Microphones count only when there is no camera: (0, 1) leaves just the record button working,
// while (1, 0) enables still and record without a microphone.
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

// The preview is upright and the picture landscape, so the axes swap: the way down the frame
// becomes the picture's x, the way from the right edge its y. With Resize in a 300 by 400 frame, a
// tap at (75, 100) gives (0.25, 0.75).
ui::Point convertToPointOfInterest(ui::Point tapped, ui::Size frameSize, ui::Size apertureSize,
                                   VideoGravity gravity, bool mirrored) {
    const double W = frameSize.width, H = frameSize.height;
    double x = tapped.x;
    const double y = tapped.y;
    if (W <= 0 || H <= 0) return {0.5, 0.5};
    // Flipped back before anything else, since the formulas below expect an unmirrored x.
    if (mirrored) x = W - x;
    if (gravity == VideoGravity::Resize) return {y / H, 1 - x / W};
    const double aw = apertureSize.width, ah = apertureSize.height;
    if (aw <= 0 || ah <= 0) return {0.5, 0.5}; // no picture to measure against
    // r is the turned picture's width over its height, v the frame's; the larger one tells which
    // sides get bars or are cropped. A 640 by 480 picture has r = 0.75.
    const double r = ah / aw, v = W / H;
    if (gravity == VideoGravity::ResizeAspect) {
        // For that picture in a 480 by 480 frame, x2 is 360 and b is 60: x = 60 maps to 1 and x =
        // 420 to 0, while x = 30 lies on a bar and gets the centre.
        if (v > r) {
            // Black bars left and right.
            const double x2 = H * r, b = (W - x2) / 2;
            if (x >= b && x <= b + x2) return {y / H, 1 - (x - b) / x2};
        } else {
            // Black bars above and below.
            const double y2 = W / r, b = (H - y2) / 2;
            if (y >= b && y <= b + y2) return {(y - b) / y2, 1 - x / W};
        }
        return {0.5, 0.5};
    }
    // Filling crops instead of leaving bars, so half the hidden length is added before dividing.
    // The same picture in a 480 by 480 frame has y2 = 640 with 80 hidden at the top, so y = 0
    // gives 0.125 rather than 0.
    if (v > r) {
        const double y2 = aw * (W / ah);
        return {(y + (y2 - H) / 2) / y2, (W - x) / W};
    }
    // Here the sides are cropped: a 180 by 480 frame gives x2 = 360 with 90 hidden on each side,
    // so x = 0 yields 0.75.
    const double x2 = ah * (H / aw);
    return {y / H, 1 - (x + (x2 - W) / 2) / x2};
}

TomviViewController::TomviViewController(std::function<void(const std::string& path)> delegate,
                                         std::string album, std::string temporaryFolder)
    : delegate_(std::move(delegate)), album_(std::move(album)), temporaryFolder_(std::move(temporaryFolder)) {
    if (temporaryFolder_.empty()) temporaryFolder_ = foundation::documentsDirectory() + "/tmp";
}

TomviViewController::~TomviViewController() {
    if (preview_) preview_->setSession(nullptr);
    // Reset by hand because members are destroyed in reverse order: alive_ would go before the
    // manager, and a callback still coming from another thread would read it in onMain.
    captureManager_.reset(); // stops the camera: no callback after this
}

void TomviViewController::loadView() {
    const ui::Rect bounds = ui::screenBounds();
    auto root = std::make_shared<RecorderView>(bounds);
    root->setBackgroundColor(ui::Color::black());
    videoPreviewView_ = std::make_shared<ui::View>(
        ui::Rect(0, kStatusBarHeight, bounds.width(), bounds.height() - kStatusBarHeight - kBarHeight));
    videoPreviewView_->setBackgroundColor(ui::Color::black());
    videoPreviewView_->setClipsToBounds(true);
    root->addSubview(videoPreviewView_);

    auto bar =
        std::make_shared<ui::View>(ui::Rect(0, bounds.height() - kBarHeight, bounds.width(), kBarHeight));
    bar->setBackgroundColor(ui::Color::white(0.15));
    const auto button = [&](double x, const std::string& title, std::function<void()> action) {
        auto b = std::make_shared<ui::Button>(ui::Rect(x, 6, 90, 32), ui::ButtonType::System);
        b->setTitle(title);
        b->setTitleColor(ui::Color::white());
        b->addTarget(*this, std::move(action), ui::TouchUpInside);
        bar->addSubview(b);
        return b;
    };
    cameraToggle_ = button(10, ui::localized("Camera"), [this] { toggleCamera(); });
    record_ = button(115, ui::localized("Record"), [this] { toggleRecording(); });
    still_ = button(220, ui::localized("Photo"), [this] { captureStillImage(); });
    root->addSubview(bar);
    // No bar shows it: the Escape key finds it.
    navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(
        ui::BarButtonSystemItem::Cancel, ui::tiedTo(*this, [this] { cancel(); })));
    setView(root);
}

void TomviViewController::cancel() {
    if (closed_) return;
    stopCamera();
    dismissViewController(true);
}

// Can run twice in one closing, from cancel and then from viewWillDisappear, so its steps must
// bear repeating. closed_ also turns away a finished movie whose reaction is still queued.
void TomviViewController::stopCamera() {
    closed_ = true;
    if (preview_) preview_->setSession(nullptr);
    if (captureManager_) captureManager_->stopRunning();
}

// A manager given here is taken as it is: viewDidLoad skips setupSession for it and goes straight
// on to the preview and startRunning.
void TomviViewController::setCaptureManager(std::unique_ptr<TomviCaptureManager> manager) {
    captureManager_ = std::move(manager);
    if (captureManager_) captureManager_->setDelegate(this);
}

void TomviViewController::viewDidLoad() {
    if (!captureManager_) {
        // The delegate base is private, so the conversion has to happen here, inside a member;
        // make_unique could not do it from a plain this.
        TomviCaptureManagerDelegate* self = this;
        captureManager_ = std::make_unique<TomviCaptureManager>(self, album_, temporaryFolder_);
        if (!captureManager_->setupSession()) {
            // No camera: no preview, focus label or focus taps; the record button still works with a
            // microphone.
            updateButtonStates();
            return;
        }
    }
    preview_ = std::make_shared<ui::CameraPreview>(videoPreviewView_->bounds());
    preview_->setContentMode(ui::ContentMode::ScaleAspectFill);
    // Index 0 keeps the picture beneath the focus label.
    videoPreviewView_->insertSubview(preview_, 0);
    preview_->setSession(captureManager_->session());
    captureManager_->startRunning();
    updateButtonStates();

    const ui::Rect area = videoPreviewView_->bounds();
    focusModeLabel_ = std::make_shared<ui::Label>();
    focusModeLabel_->setFrame(ui::Rect(10, 10, area.width() - 20, 20));
    focusModeLabel_->setBackgroundColor(ui::Color::clear());
    focusModeLabel_->setTextColor(ui::Color::white(1, 0.5));
    videoPreviewView_->addSubview(focusModeLabel_);
    showFocusMode();

    auto single =
        std::make_shared<ui::TapGestureRecognizer>(ui::tiedTo(*this, [this](ui::GestureRecognizer& g) {
            tapToAutoFocus(g.locationInView(videoPreviewView_.get()));
        }));
    auto twice = std::make_shared<ui::TapGestureRecognizer>(
        ui::tiedTo(*this, [this](ui::GestureRecognizer&) { tapToContinouslyAutoFocus(); }));
    twice->numberOfTapsRequired = 2;
    // Without this the first tap of a double tap would also focus at the tapped point.
    single->requireGestureRecognizerToFail(twice);
    videoPreviewView_->addGestureRecognizer(single);
    videoPreviewView_->addGestureRecognizer(twice);
}

void TomviViewController::viewDidAppear(bool) {
    view()->becomeFirstResponder();
}

void TomviViewController::viewWillDisappear(bool) {
    view()->resignFirstResponder();
    // Closed by any road (its own, what presented it going, a call coming): the camera, and a recording
    // in progress, end with it.
    if (isBeingDismissed()) stopCamera();
}

void TomviViewController::motionBegan(ui::MotionType motion) {
    // Only a shake, and only while the screen holds the first responder.
    if (motion == ui::MotionType::Shake && !closed_) toggleRecording();
}

// Reactions hold a bare this, so the weak pointer is tested on the main thread just before one
// runs. That is enough as long as the screen is also destroyed on the main thread.
void TomviViewController::onMain(std::function<void()> reaction) {
    const std::weak_ptr<int> alive = alive_;
    foundation::dispatchMain([alive, reaction = std::move(reaction)] {
        if (!alive.expired()) reaction();
    });
}

void TomviViewController::updateButtonStates() {
    if (!captureManager_) return;
    // The member of the same name hides the free function, hence the qualification.
    const RecorderButtons states =
        chat::updateButtonStates(captureManager_->cameraCount(), captureManager_->micCount());
    cameraToggle_->setEnabled(states.cameraToggle);
    still_->setEnabled(states.still);
    // A recording in progress keeps its Stop.
    if (!captureManager_->isRecording()) record_->setEnabled(states.record);
}

void TomviViewController::showFocusMode() {
    if (focusModeLabel_ && captureManager_)
        focusModeLabel_->setText("focus: " + stringForFocusMode(int(captureManager_->focusMode())));
}

// The button stays disabled after a start until the began or finished callback enables it, which
// keeps a second press from starting again. Its title follows the callbacks, not the press.
void TomviViewController::toggleRecording() {
    if (!captureManager_) return;
    if (captureManager_->isRecording()) {
        captureManager_->stopRecording();
        return;
    }
    record_->setEnabled(false);
    captureManager_->startRecording();
}

void TomviViewController::toggleCamera() {
    if (!captureManager_ || !captureManager_->toggleCamera()) return;
    captureManager_->continuousFocusAtPoint({0.5, 0.5});
    // tapToAutoFocus reads this flag back to flip x, so it must change together with the camera.
    if (preview_) preview_->setMirrored(captureManager_->isFrontCamera());
    showFocusMode();
}

void TomviViewController::captureStillImage() {
    if (!captureManager_) return;
    // Enabled again by updateButtonStates when the still's callback arrives, which follows a
    // failed save too.
    still_->setEnabled(false);
    captureManager_->captureStillImage();
    // A white flash over the picture.
    auto flash = std::make_shared<ui::View>(videoPreviewView_->frame());
    flash->setBackgroundColor(ui::Color::white());
    ui::View* host = view()->window() ? static_cast<ui::View*>(view()->window()) : view();
    host->addSubview(flash);
    // The closures own the flash, so it outlives this call until the fade ends and removes it.
    ui::View::animate(
        kFlashSeconds, [flash] { flash->setAlpha(0); }, [flash](bool) { flash->removeFromSuperview(); });
}

void TomviViewController::tapToAutoFocus(ui::Point inPreview) {
    if (!captureManager_ || !captureManager_->supportsFocusPointOfInterest()) return;
    // The gravity must match the preview's ScaleAspectFill, or taps would focus beside the point
    // touched.
    const ui::Point poi =
        convertToPointOfInterest(inPreview, videoPreviewView_->frame().size, captureManager_->pictureSize(),
                                 VideoGravity::ResizeAspectFill, preview_ && preview_->isMirrored());
    captureManager_->autoFocusAtPoint(poi);
    showFocusMode();
}

void TomviViewController::tapToContinouslyAutoFocus() {
    if (!captureManager_ || !captureManager_->supportsFocusPointOfInterest()) return;
    captureManager_->continuousFocusAtPoint({0.5, 0.5});
    showFocusMode();
}

void TomviViewController::captureManagerRecordingBegan(TomviCaptureManager&) {
    onMain([this] {
        record_->setTitle(ui::localized("Stop"));
        record_->setEnabled(true);
    });
}

void TomviViewController::captureManagerRecordingFinished(TomviCaptureManager&, const std::string& path) {
    onMain([this, path] {
        record_->setTitle(ui::localized("Record"));
        // Done before the checks below, so that after a failed recording the person can try again.
        record_->setEnabled(true);
        // Only a finished movie that reads back goes on; a failure has been said.
        if (path.empty() || closed_ || !av::readMovieInfo(path).readable) return;
        closed_ = true;
        // The delegate may let go of this screen (the chat drops its recorder once it has the movie).
        const auto keepAlive = shared_from_this();
        if (delegate_) delegate_(path);
        // The camera is still running here; viewWillDisappear stops it as the screen is dismissed.
        dismissViewController(true);
    });
}

void TomviViewController::captureManagerStillImageCaptured(TomviCaptureManager&) {
    onMain([this] { updateButtonStates(); });
}

void TomviViewController::captureManagerDidFail(TomviCaptureManager&, const std::string& description,
                                                const std::string& reason) {
    onMain([description, reason] {
        ui::AlertView::create(description, reason, nullptr, ui::localized("OK"))->show();
    });
}

void TomviViewController::captureManagerDeviceConfigurationChanged(TomviCaptureManager&) {
    onMain([this] {
        if (!captureManager_) return;
        // The button states are worked out from the device list, so it is refreshed first.
        captureManager_->updateDevices();
        updateButtonStates();
    });
}

} // namespace zavrel::screens::chat

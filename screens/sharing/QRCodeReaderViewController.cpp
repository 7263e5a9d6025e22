/*
 * Runs one camera scan from the first frame to the screen that shows its result. Each appearance
 * starts a capture whose frames reach the preview through a shared feed, while a repeating timer
 * moves the scan line. The first text read stops the camera and dismisses the scanner; the rest
 * happens in the dismissal's completion, which opens a content screen, shows an alert or looks an
 * id up on a worker thread. The lookup's answer returns to the main thread before it touches the
 * screen. Details and content screens both open through showResult.
 */
#include "screens/sharing/QRCodeReaderViewController.h"

#include <algorithm>
#include <thread>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "screens/contacts/CodeScanner.h"
#include "screens/sharing/QRCodeContentViewController.h"

namespace zavrel::sharing {

namespace {

// One step per tick: the 140 steps of a sweep take 2.8 s, so a full trip down and up takes 5.6 s.
constexpr double kScanLineSeconds = 0.02;
const ui::Color kScanGreen = ui::Color::rgb(46, 204, 113);

// The frame around the camera's picture; no package has it, so it is drawn: a thin white square with
// green corners.
ui::Image pickBgScan() {
    ui::Image image = ui::Image::named("pick_bgScan");
    if (!image.isNull()) return image;
    ui::ImageContext canvas(ui::Size{300, 300}, 0, false);
    auto& c = canvas.context();
    c.setStrokeColor(ui::Color(1, 1, 1, 0.6));
    c.setLineWidth(1);
    // The 1-point stroke is centred on its path, so the half-point offset makes it cover 10 to 11
    // exactly instead of blurring over two points.
    c.strokeRect(ui::Rect(10.5, 10.5, 279, 279));
    c.setFillColor(kScanGreen);
    const double arm = 30, thick = 5;
    const ui::Point corners[] = {{8, 8}, {292, 8}, {8, 292}, {292, 292}};
    // Each corner gets a horizontal and a vertical bar that run inwards; the negative offsets turn
    // them round at the right and bottom. For (292, 8), dx = -30 and tx = -5, so the bars cover x
    // 262 to 292 at y 8 to 13, and x 287 to 292 at y 8 to 38.
    for (const ui::Point& corner : corners) {
        const double x = corner.x, y = corner.y;
        const double dx = x < 150 ? 0 : -arm, dy = y < 150 ? 0 : -arm;
        const double tx = x < 150 ? 0 : -thick, ty = y < 150 ? 0 : -thick;
        c.fillRect(ui::Rect(x + dx, y + ty, arm, thick));
        c.fillRect(ui::Rect(x + tx, y + dy, thick, arm));
    }
    return canvas.image();
}

// The moving line: green, fading out at both ends.
ui::Image lineScan() {
    ui::Image image = ui::Image::named("lineScan.png");
    if (!image.isNull()) return image;
    ui::ImageContext canvas(ui::Size{220, 2}, 0, false);
    canvas.context().fillLinearGradient(ui::Rect(0, 0, 220, 2),
                                        {kScanGreen.withAlpha(0), kScanGreen, kScanGreen.withAlpha(0)},
                                        ui::Point{0, 1}, ui::Point{220, 1});
    return canvas.image();
}

} // namespace

QRCodeReaderViewController::QRCodeReaderViewController(std::shared_ptr<QRCodeScannerHost> host)
    : host_(std::move(host)), feed_(std::make_shared<CameraFrameFeed>()) {}

// Covers a scanner released without backAction or didReadCode, whose completions otherwise stop
// the timer.
QRCodeReaderViewController::~QRCodeReaderViewController() {
    stopCamera();
    stopTimer();
}

void QRCodeReaderViewController::viewDidLoad() {
    ui::View& root = *view();
    root.setBackgroundColor(ui::Color::gray());

    cancel_ = std::make_shared<ui::Button>(ui::Rect(100, 420, 120, 40), ui::ButtonType::System);
    cancel_->setTitle(ui::localized("Cancel"));
    cancel_->setTitleColor(ui::Color::white());
    cancel_->addTarget(
        *this, [this] { backAction(); }, ui::TouchUpInside);
    root.addSubview(cancel_);

    label_ = std::make_shared<ui::Label>(ui::Rect(10, 40, 300, 50));
    label_->setText(ui::localized("Align the QR Code within the frame to scan!"));
    label_->setNumberOfLines(2);
    label_->setLineBreakMode(ui::LineBreakMode::WordWrap);
    label_->setTextAlignment(ui::TextAlignment::Center);
    label_->setTextColor(ui::Color::white());
    label_->setBackgroundColor(ui::Color::clear());
    root.addSubview(label_);

    // The frame, the preview and the line share one geometry: the preview lies 10 points inside
    // the frame, from y 110 to 390, which is also the line's travel. Move one and the others must
    // follow.
    frame_ = std::make_shared<ui::ImageView>(ui::Rect(10, 100, 300, 300));
    frame_->setImage(pickBgScan());
    root.addSubview(frame_);

    line_ = std::make_shared<ui::ImageView>(ui::Rect(50, ScanLine::kTop, 220, 2));
    line_->setImage(lineScan());
    root.addSubview(line_);

    // Below every other element; the background shows through until the first frame.
    preview_ = std::make_shared<ui::CameraPreview>(ui::Rect(20, 110, 280, 280));
    preview_->setContentMode(ui::ContentMode::ScaleAspectFill);
    preview_->setClipsToBounds(true);
    root.insertSubview(preview_, 0);

    userName_.clear();
    scanLine_ = ScanLine{};
    timer_ = foundation::Timer::scheduledTimer(
        kScanLineSeconds, true, ui::tiedTo(*this, [this](foundation::Timer&) { animation1(); }));
}

void QRCodeReaderViewController::viewWillAppear(bool) {
    setupCamera();
}

// The timer keeps running here: it is created in viewDidLoad only, so a scanner that reappears
// would get its camera back but a line that stands still.
void QRCodeReaderViewController::viewWillDisappear(bool) {
    stopCamera();
}

bool QRCodeReaderViewController::timerRunning() const {
    return timer_ && timer_->isValid();
}

// Harmless when repeated or when no timer was made, so the completions and the destructor can each
// call it.
void QRCodeReaderViewController::stopTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void QRCodeReaderViewController::animation1() {
    scanLine_ = scanLine_.next();
    if (line_) line_->setFrame(ui::Rect(50, scanLine_.y(), 220, 2));
}

// Stops an earlier reader first, so that a second appearance does not leave two captures running.
void QRCodeReaderViewController::setupCamera() {
    stopCamera();
    // Each appearance starts a new capture; the preview is shown through the feed.
    auto feed = feed_;
    auto show = ui::tiedTo(*this, [this] {
        if (preview_) feed_->showIn(*preview_);
    });
    reader_ = contacts::startCodeScanner(
        host_->scannerCamera(), *this, [this](const std::string& text) { didReadCode(text); },
        [feed, show](const av::CameraFrame& frame) {
            // The callback holds the feed itself rather than the screen, and leaves drawing to the
            // main thread. A frame that take() turns down posts nothing.
            if (feed->take(frame)) foundation::dispatchMain(show);
        },
        kCaptureFormat);
}

// Clearing reader_ is also what makes isScanning() false. Back, disappearance and destruction can
// all come here for one scan, so an empty reader_ is accepted.
void QRCodeReaderViewController::stopCamera() {
    if (reader_) reader_->stop();
    reader_.reset();
}

// The camera stops at once, but the line moves on until the dismissal has finished. The captured
// self keeps the screen alive for that completion.
void QRCodeReaderViewController::backAction() {
    stopCamera();
    auto self = std::static_pointer_cast<QRCodeReaderViewController>(shared_from_this());
    dismissViewController(true, [self] { self->stopTimer(); });
}

void QRCodeReaderViewController::didReadCode(const std::string& text) {
    stopCamera();
    // A text that arrives while a screen presented over the scanner is closing is dropped.
    if (presentedViewController() && presentedViewController()->isBeingDismissed()) return;
    // Noted before the dismissal, because showResult runs after it and needs this screen when
    // there is no opener to push on.
    if (auto* presenter = presentingViewController()) presenter_ = presenter->shared_from_this();
    // The completion keeps the scanner alive until the result is on its way.
    auto self = std::static_pointer_cast<QRCodeReaderViewController>(shared_from_this());
    dismissViewController(true, [self, text] {
        // The outcome is handled only now, so the next screen is not pushed or presented while the
        // scanner is still closing.
        self->stopTimer();
        const ScanOutcome outcome = scanOutcome(text);
        switch (outcome.kind) {
        case ScanOutcome::Kind::LookUp:
            static bool vibrationLogged = false;
            if (!vibrationLogged) TSK_DEBUG_INFO("QR scanner: a desktop does not vibrate");
            vibrationLogged = true;
            self->userName_ = outcome.value;
            self->filterContactbyText(outcome.value);
            return;
        case ScanOutcome::Kind::NoUserId:
            self->noUser();
            return;
        case ScanOutcome::Kind::OpenLink:
        case ScanOutcome::Kind::ShowText: {
            auto content = std::make_shared<QRCodeContentViewController>();
            if (outcome.kind == ScanOutcome::Kind::OpenLink)
                content->setStrURL(outcome.value);
            else
                content->setStrTxtContent(outcome.value);
            self->showResult(content);
            return;
        }
        }
    });
}

// Does the blocking lookup on a detached thread, with lookingUp_ and the HUD marking the wait.
// Both are cleared on the main thread just before the answer is shown.
void QRCodeReaderViewController::filterContactbyText(const std::string& xtarnId) {
    lookingUp_ = true;
    ui::ProgressHUD::showFor(*this, {}, true);
    ui::ProgressHUD::setTapActionFor(*this, ui::tiedTo(*this, [this] { hudTapped(); }));
    auto self = std::static_pointer_cast<QRCodeReaderViewController>(shared_from_this());
    auto host = host_;
    // The host is copied so that the worker reads no member of the screen. The lambda is mutable
    // because it moves self on into the main-thread call; a const capture would be copied and
    // leave a reference behind on this thread.
    std::thread([host, xtarnId, self]() mutable {
        auto arrInfor = host->lookupDirectory(xtarnId);
        // The scanner is released on the main thread, never here.
        foundation::dispatchMain([self = std::move(self), xtarnId, arrInfor = std::move(arrInfor)] {
            self->lookingUp_ = false;
            ui::ProgressHUD::dismissFor(*self);
            self->showDetailContactView(xtarnId, arrInfor);
        });
    }).detach();
}

// Hides the HUD only: the lookup goes on and its result still opens.
void QRCodeReaderViewController::hudTapped() {
    TSK_DEBUG_INFO("They tapped the HUD");
    ui::ProgressHUD::dismissFor(*this);
}

void QRCodeReaderViewController::showDetailContactView(
    const std::string& xtarnId, const std::vector<contacts::DirectoryRecord>& arrInfor) {
    // The whole id must be equal: for a scanned 1234, a record with 12345 is passed over. An empty
    // id matches nothing, not even a record whose own id is empty.
    const auto match = std::find_if(arrInfor.begin(), arrInfor.end(), [&](const auto& record) {
        return !xtarnId.empty() && record.userId == xtarnId;
    });
    // An empty answer and an answer about somebody else end in the same alert; only the second is
    // logged.
    if (match == arrInfor.end()) {
        if (!arrInfor.empty())
            TSK_DEBUG_INFO("QR scanner: the directory answered %s for %s, not the same person",
                           arrInfor.front().userId.c_str(), xtarnId.c_str());
        noUser();
        return;
    }
    auto details = host_->contactDetailsScreen(*match);
    if (!details) {
        TSK_DEBUG_WARN("QR scanner: no contact details screen here");
        return;
    }
    showResult(details);
}

void QRCodeReaderViewController::noUser() {
    ui::AlertView::create(ui::localized("Scan QR Code"), ui::localized("No user was found."), nullptr,
                          ui::localized("OK"))
        ->show();
}

void QRCodeReaderViewController::showResult(std::shared_ptr<ui::ViewController> screen) {
    // An opener that is gone and an opener without a navigation controller both fall through to
    // the presenter.
    if (auto parent = mParentController_.lock(); parent && parent->navigationController()) {
        parent->navigationController()->pushViewController(screen, true);
        return;
    }
    // No opener to push on (the add-user screen sets none): the screen that presented the scanner
    // presents the result with a way back.
    auto presenter = presenter_.lock();
    if (!presenter) {
        TSK_DEBUG_WARN("QR scanner: nowhere to show the result");
        return;
    }
    auto nav = std::make_shared<ui::NavigationController>(screen);
    // Weak, because the navigation controller holds the screen, which holds the button and its
    // action; a strong capture would close that circle and keep all of them alive.
    std::weak_ptr<ui::NavigationController> weakNav = nav;
    screen->navigationItem().setLeftBarButtonItem(
        std::make_shared<ui::BarButtonItem>(ui::localized("Done"), ui::BarButtonItemStyle::Done, [weakNav] {
            if (auto n = weakNav.lock()) n->dismissViewController(true);
        }));
    presenter->presentViewController(nav, true);
}

} // namespace zavrel::sharing

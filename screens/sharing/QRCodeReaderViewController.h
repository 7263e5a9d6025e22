// The QR scanner, opened modally: the camera's picture inside a frame with a moving scan line. The
// first code read closes it; an add-me code is looked up in the directory and its contact details are
// pushed on the opener's navigation stack, any other code opens the content screen there.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/av/Camera.h"
#include "platform/qr/QrCode.h"
#include "platform/ui/Bars.h"
#include "platform/ui/CameraPreview.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "screens/contacts/DirectoryRecords.h"
#include "screens/sharing/CameraFrameFeed.h"
#include "screens/sharing/QRScanOutcome.h"

namespace zavrel::foundation {
class Timer;
}

namespace zavrel::sharing {

// What the scanner needs from the application.
class QRCodeScannerHost {
public:
    virtual ~QRCodeScannerHost() = default;
    // The camera to read; none without one (the user is told).
    virtual std::optional<av::CameraDevice> scannerCamera() = 0;
    // The directory's answer for the id (searched from 0, one entry). Blocking: called off the main
    // thread, from a thread of its own.
    virtual std::vector<contacts::DirectoryRecord> lookupDirectory(const std::string& xtarnId) = 0;
    // The details screen of the record's contact (the engine's contact when it is a friend); null
    // when there is none here. Main thread.
    virtual std::shared_ptr<ui::ViewController>
    contactDetailsScreen(const contacts::DirectoryRecord& record) = 0;
};

class QRCodeReaderViewController : public ui::ViewController {
public:
    // The camera's frames are read at this size (the "high" preset).
    static constexpr av::CameraFormat kCaptureFormat{640, 480, 15};

    explicit QRCodeReaderViewController(std::shared_ptr<QRCodeScannerHost> host);
    ~QRCodeReaderViewController() override;

    // The opener: result screens are pushed on its navigation stack. Held weakly. Without one (or once
    // it is gone) the results are presented from the screen that presented the scanner.
    void setMParentController(const std::shared_ptr<ui::ViewController>& parent) {
        mParentController_ = parent;
    }
    std::shared_ptr<ui::ViewController> mParentController() const { return mParentController_.lock(); }
    // Set by the openers; the scanner does not read it.
    void setGroupName(const std::string& name) { groupName_ = name; }
    const std::string& groupName() const { return groupName_; }
    const std::string& userName() const { return userName_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Cancel: closes the scanner without a result.
    void backAction();
    // One tick of the scan-line timer.
    void animation1();
    // A code was read (main thread).
    void didReadCode(const std::string& text);
    // Opens the entry whose id is the scanned one; the directory search also matches parts of ids.
    void showDetailContactView(const std::string& xtarnId,
                               const std::vector<contacts::DirectoryRecord>& arrInfor);

    // What tests and the screen's owner look at.
    const ScanLine& scanLine() const { return scanLine_; }
    bool isScanning() const { return reader_ != nullptr; }
    bool timerRunning() const;
    bool isLookingUp() const { return lookingUp_; }
    ui::ImageView* line() const { return line_.get(); }
    ui::CameraPreview* preview() const { return preview_.get(); }
    ui::Button* cancelButton() const { return cancel_.get(); }
    ui::Label* instructionLabel() const { return label_.get(); }

private:
    void setupCamera();
    void stopCamera();
    void stopTimer();
    void filterContactbyText(const std::string& xtarnId);
    void hudTapped();
    // Pushes on the opener's stack, or presents from the screen that presented the scanner.
    void showResult(std::shared_ptr<ui::ViewController> screen);
    void noUser();

    std::shared_ptr<QRCodeScannerHost> host_;
    std::weak_ptr<ui::ViewController> mParentController_;
    // Kept at dismissal: the screen that presented the scanner, for results without an opener.
    std::weak_ptr<ui::ViewController> presenter_;
    std::string groupName_, userName_;
    ScanLine scanLine_;
    std::shared_ptr<foundation::Timer> timer_;
    std::unique_ptr<qr::QrCameraReader> reader_;
    std::shared_ptr<CameraFrameFeed> feed_;
    std::shared_ptr<ui::CameraPreview> preview_;
    std::shared_ptr<ui::ImageView> frame_, line_;
    std::shared_ptr<ui::Button> cancel_;
    std::shared_ptr<ui::Label> label_;
    bool lookingUp_ = false;
};

} // namespace zavrel::sharing

// Adding one person to the user's private groups by service id: an id field (preset by the opener or
// read from a scanned "Friend>" code), a group field with its chooser, Done and Cancel. The add runs
// the add-contact routine off the main thread; its outcome is shown on the main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/av/Camera.h"
#include "platform/ui/Alert.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"
#include "screens/contacts/AddContactRoutine.h"
#include "screens/contacts/ScannerView.h"

namespace ui {
class Button;
}

namespace zavrel::foundation {
class Timer;
}

namespace zavrel::qr {
class QrCameraReader;
}

namespace zavrel::contacts {

class AddUserHost {
public:
    virtual ~AddUserHost() = default;
    virtual std::optional<std::string> ownId() = 0;
    // The private group names in the friend service's order ("" the default group).
    virtual std::vector<std::string> groupNames() = 0;
    virtual std::shared_ptr<AddContactServices> addContactServices() = 0;
    // The camera the scanner reads; none without one.
    virtual std::optional<av::CameraDevice> scannerCamera() = 0;
};

class AddUser : public ui::ViewController,
                public ui::TextFieldDelegate,
                public ui::AlertViewDelegate,
                public ui::ActionSheetDelegate {
public:
    static constexpr int kFriendCodeAlertTag = 200;

    explicit AddUser(std::shared_ptr<AddUserHost> host);
    ~AddUser() override;

    void setUser_id(std::string id) { user_id_ = std::move(id); }
    const std::string& user_id() const { return user_id_; }

    void loadView() override;
    void viewDidLoad() override;
    ui::View* fieldForTyping() override { return id_.get(); }
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    void Done();
    void Cancel();
    void GroupDetail();
    // Starts the scanner on the host's camera; false (and a message) without one.
    bool scanQRCode();
    // The scanner decoded a code.
    void captureResult(const std::string& text);
    void stopScanner();
    bool isScanning() const { return reader_ != nullptr; }
    ScannerView* scannerView() const { return scannerView_.get(); }
    // True while an add runs.
    bool isAdding() const { return adding_; }

    ui::TextField* idField() const { return id_.get(); }
    ui::TextField* groupField() const { return group_.get(); }
    ui::Button* doneButton() const { return done_.get(); }
    ui::Button* cancelButton() const { return cancel_.get(); }
    ui::Button* scanButton() const { return scan_.get(); }

    bool textFieldShouldReturn(ui::TextField& field) override;
    void clickedButtonAtIndex(ui::AlertView& alert, int index) override;
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;

private:
    void Adduser();
    // Back to the screen it was opened from: popped, or the navigation presented for it dismissed.
    void close();

    std::shared_ptr<AddUserHost> host_;
    std::string user_id_;
    std::vector<std::string> dataArray_;
    bool adding_ = false;
    std::shared_ptr<ui::TextField> id_, group_;
    std::shared_ptr<ui::Button> done_, cancel_, groupDetail_, scan_;
    std::shared_ptr<ui::ActionSheet> groupSheet_;
    std::unique_ptr<qr::QrCameraReader> reader_;
    std::shared_ptr<ScannerView> scannerView_;
    std::shared_ptr<foundation::Timer> scanTimer_;
    std::shared_ptr<ui::BarButtonItem> cancelScan_;
    std::vector<std::shared_ptr<ui::BarButtonItem>> leftItemsBeforeScan_;
};

} // namespace zavrel::contacts

// One table screen for six settings pages, chosen by nType: 0 "My Profile" (avatar, display name,
// status, own QR code, password change), 1 "NAT Traversal", 2 "Audio Codec", 3 "Video Codec",
// 4 "Change Password".
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ImagePickerController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Switch;
class TextField;
} // namespace ui

namespace zavrel::foundation {
class Timer;
}

namespace zavrel::engine {
class NgnConfigurationService;
}

namespace zavrel::screens {

class MyProfileController : public ui::ViewController,
                            public ui::TableViewDataSource,
                            public ui::TableViewDelegate,
                            public ui::ImagePickerControllerDelegate {
public:
    explicit MyProfileController(int nType = 0);
    ~MyProfileController() override;

    // Makes the "My QR Code" screen the profile's row pushes; the application sets it (the sharing
    // screens are built beside this one, not under it). Unset, the row does nothing.
    static std::function<std::shared_ptr<ui::ViewController>()>& makeMyQRCodeScreen();
    // Makes the scheduled messages list its "Scheduled Messages" row pushes; unset, the row does nothing.
    static std::function<std::shared_ptr<ui::ViewController>()>& makeScheduleScreen();
    // The social posting screen of the "Social" row (none: the row stays put).
    static std::function<std::shared_ptr<ui::ViewController>()>& makeSocialScreen();

    int nType() const { return nType_; }
    void setNType(int nType) { nType_ = nType; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // The password page's old password: the page is for typing. None on the other pages.
    ui::View* fieldForTyping() override;

    ui::TableView* tableView() const { return tableView_.get(); }
    // The page's controls once their rows were shown (null before).
    ui::TextField* textField(const std::string& name) const;
    ui::Switch* switchFor(const std::string& key) const;

    // Save of the password page.
    void onButtonChangePassDone();
    // Off the main thread, behind the progress overlay; an empty path removes the avatar.
    void changeMyAvatar(const std::string& path);
    void changeMyDisplayName(const std::string& name);
    void reloadData();

    // The status texts of the presence values ("" for those without one).
    static std::string statusText(int presence);
    // "Not Use", "Base Profile", "Main Profile", every other value "High Profile".
    static std::string hardwareEncoderText(int value);

    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

    void didFinishPickingMediaWithInfo(ui::ImagePickerController&, const ui::ImagePickerMediaInfo&) override;
    void imagePickerControllerDidCancel(ui::ImagePickerController&) override;

private:
    void fillProfileRow(class CellLabell& cell, const ui::IndexPath& ip);
    void fillPasswordRow(CellLabell& cell, int row);
    void fillNatRow(CellLabell& cell, int row);
    void fillCodecRow(CellLabell& cell, int row);
    void selectProfileRow(int section, int row);
    void showAvatarSheet();
    void showDisplayNameAlert();
    void showStatusSheet();
    void showHardwareEncoderSheet();
    void actionSwitch(const std::string& key);
    void textChangeStunServer();
    void textChangeStunPort();
    // Runs a blocking engine change off the main thread with the screen inert and the status shown.
    void runAccountChange(const std::string& status, std::function<bool()> change);
    void scheduleReload();

    int nType_;
    std::shared_ptr<engine::NgnConfigurationService> mConfigurationService;
    std::shared_ptr<ui::TableView> tableView_;
    std::vector<std::string> natList_, audioList_, videoList_, passList_;
    std::map<std::string, std::shared_ptr<ui::TextField>> fields_;
    std::map<std::string, std::shared_ptr<ui::Switch>> switches_;
    std::shared_ptr<foundation::Timer> reloadTimer_;
    std::shared_ptr<ui::ImagePickerController> picker_;
};

} // namespace zavrel::screens

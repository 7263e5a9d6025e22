// The settings tab: the user's own number, the profile and call settings pages, "Tell a Friend",
// Help, About, the version check, the reset of the media settings and Logout.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/HookList.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "screens/shell/SettingsTable.h"
#include "screens/shell/VersionCheckPrompt.h"

namespace ui {
class ActivityIndicator;
class TextField;
} // namespace ui

namespace zavrel::engine {
class NgnConfigurationService;
}

namespace zavrel::screens {

// What the settings tab asks of the application shell.
struct SettingsHost {
    // The introduction as help (no completion).
    std::function<void()> showIntroView;
    CheckVersion checkVersion;
    std::function<std::shared_ptr<ui::ViewController>()> makeAboutViewController;
    // The chat service logs out and stays disconnected.
    std::function<void()> xmppLogout;
    // The callbacks the wiring gives, as (name, set?).
    ui::HookList hooks() const {
        return {ui::hook("showIntroView", showIntroView), ui::hook("checkVersion", checkVersion),
                ui::hook("makeAboutViewController", makeAboutViewController),
                ui::hook("xmppLogout", xmppLogout)};
    }
};

class SettingsView : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    explicit SettingsView(SettingsHost host = {});
    ~SettingsView() override;

    void loadView() override;
    void viewDidLoad() override;

    ui::TableView* tableView() const { return tableView_.get(); }
    ui::ActivityIndicator* activityIndicator() const { return activityIndicator_.get(); }

    void Logout();
    void onButtonsettingdefaultClick();
    // The change-password dialog.
    void changePass();

    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    std::string titleForHeaderInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView&, int section) override;
    double heightForHeaderInSection(ui::TableView&, int section) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

private:
    void selectRow(SettingsRowKind kind);
    void tellAFriend(int button);
    void submitPassword();
    void showPasswordNotice(const std::string& message, bool reopen);

    SettingsHost host_;
    std::shared_ptr<engine::NgnConfigurationService> mConfigurationService;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::ActivityIndicator> activityIndicator_;
    std::shared_ptr<ui::TextField> oldPass_, newPass_, confirmNewPass_;
};

} // namespace zavrel::screens

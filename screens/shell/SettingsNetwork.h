// The login screen's network settings: registration over the mobile network, the SIP transport, the
// proxy port and the signalling compression, written into the account profile being signed in; also
// About and the version check.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "screens/shell/VersionCheckPrompt.h"

namespace ui {
class ActivityIndicator;
class NavigationBar;
class Switch;
class TextField;
} // namespace ui

namespace zavrel::engine {
class NgnConfigurationService;
}

namespace zavrel::screens {

class SettingsNetwork : public ui::ViewController,
                        public ui::TableViewDataSource,
                        public ui::TableViewDelegate {
public:
    using MakeAbout = std::function<std::shared_ptr<ui::ViewController>()>;
    explicit SettingsNetwork(CheckVersion checkVersion = {}, MakeAbout makeAbout = {});
    ~SettingsNetwork() override;

    void loadView() override;
    void viewDidLoad() override;

    ui::TableView* tableView() const { return tableView_.get(); }
    ui::NavigationBar* navigationBar() const { return bar_.get(); }
    ui::Switch* switchwifi() const { return switchwifi_.get(); }
    ui::Switch* switch3g() const { return switch3g_.get(); }
    ui::TextField* txtport() const { return txtport_.get(); }

    void done();
    void onButtonsettingdefaultClick();
    void actionswitch3g();
    void actionswitchwifi();
    // The port field's editing ended: a port from 1 to 65535, or nothing for the default, is stored;
    // anything else is refused with a message and the stored port comes back.
    void Textchangeport();

    int numberOfSectionsInTableView(ui::TableView&) override { return 5; }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    std::string titleForHeaderInSection(ui::TableView&, int section) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

private:
    std::string storedPortText();

    CheckVersion checkVersion_;
    MakeAbout makeAbout_;
    std::shared_ptr<engine::NgnConfigurationService> mConfigurationService;
    std::vector<std::string> titleNetworkArray_, typeNetworkArray_, transportNetworkArray_,
        connectionNetworkArray_, compressionArray_;
    std::shared_ptr<ui::NavigationBar> bar_;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::ActivityIndicator> activityIndicator_;
    std::shared_ptr<ui::Switch> switchwifi_, switch3g_;
    std::shared_ptr<ui::TextField> txtport_;
};

} // namespace zavrel::screens

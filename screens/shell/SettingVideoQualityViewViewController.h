// "Video Quality Settings": video bit rate and picture size for Wi-Fi and for the mobile network, and
// media over TCP through the media proxy. Also the small "Size of pictures" page.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "screens/shell/CellLabell.h"

namespace zavrel::engine {
class NgnConfigurationService;
}

namespace zavrel::screens {

class SettingVideoQualityCellTableViewCell : public CellLabell {
public:
    static constexpr const char* kReuseIdentifier = "SettingVideoCell";
    SettingVideoQualityCellTableViewCell() : CellLabell(kReuseIdentifier) {}
};

class SettingVideoQualityViewViewController : public ui::ViewController,
                                              public ui::TableViewDataSource,
                                              public ui::TableViewDelegate {
public:
    SettingVideoQualityViewViewController();
    void loadView() override;
    void viewDidLoad() override;

    ui::TableView* tableView() const { return tableView_.get(); }
    // "%d Kbps" below 1024, else "%.2f Mbps" of the value divided by 1024.
    static std::string bandwidthText(int kbps);
    // "Auto", "Small", "Medium", "Large", every other value "High Definition".
    static std::string sizeText(int size);

    int numberOfRowsInSection(ui::TableView&, int) override { return 6; }
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    std::string titleForHeaderInSection(ui::TableView&, int) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

private:
    void sheetChoice(int tag, int button);

    std::shared_ptr<engine::NgnConfigurationService> mConfigurationService;
    std::vector<std::string> videoQualityArray_;
    std::shared_ptr<ui::TableView> tableView_;
};

// "Size of pictures": PDF_PHOTO_SIZE in the standard user defaults, "large" or "half".
class WYSettingsViewController : public ui::ViewController,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate {
public:
    void loadView() override;
    ui::TableView* tableView() const { return tableView_.get(); }

    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    int numberOfRowsInSection(ui::TableView&, int section) override { return section == 0 ? 2 : 1; }
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    std::string titleForHeaderInSection(ui::TableView&, int) override { return "Size of pictures"; }
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void updateCell(ui::TableViewCell& cell, const ui::IndexPath& ip);

private:
    std::shared_ptr<ui::TableView> tableView_;
};

} // namespace zavrel::screens

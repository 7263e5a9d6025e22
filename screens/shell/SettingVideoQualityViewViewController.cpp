/*
 * Shows the WLAN, 3G/4G and transport settings as one table and, in a second controller, a choice
 * between two picture sizes. The row number links the parts of the first table: it picks the
 * label, the configuration key and, as tag 100 + row, the setting that a sheet's answer belongs
 * to. Neither controller keeps a copy of the values. A choice is written to its store first, and
 * the rows are then redrawn by reading it back.
 */
#include "screens/shell/SettingVideoQualityViewViewController.h"

#include <cstdio>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Ui.h"

namespace zavrel::screens {

namespace {

// In Kbps, in the order of the sheet's buttons: sheetChoice uses the button number as an index
// here, so button 3 stores 192.
constexpr int kBandwidths[] = {64, 96, 128, 192, 256, 384, 512};
// The position is the stored value: choosing "Medium" saves 2. Reordering the names would change
// the meaning of sizes already saved.
const char* const kSizes[] = {"Auto", "Small", "Medium", "Large", "High Definition"};
// Indexed by row, in step with kRowLabels. Each bandwidth key must stand directly before the size
// key of the same network, because sheetChoice steps back one entry to find it. The on/off
// settings start at row 4.
const char* const kRowKeys[] = {"WLAN_MEDIA_VIDEO_BANDWIDTH",  "WLAN_MEDIA_VIDEO_SIZE",
                                "3G_MEDIA_VIDEO_BANDWIDTH",    "3G_MEDIA_VIDEO_SIZE",
                                "MEDIA_VIDEO_TRANSPORT_TCP_2", "MEDIA_AUDIO_TRANSPORT_TCP_2"};
const char* const kRowLabels[] = {"WLAN bandwidth",
                                  "WLAN video size",
                                  "3G/4G bandwidth",
                                  "3G/4G video size",
                                  "Use TCP to transfer video data",
                                  "Use TCP to transfer audio data"};

} // namespace

SettingVideoQualityViewViewController::SettingVideoQualityViewViewController() = default;

// Switches unit at 1024: 512 gives "512 Kbps", 1536 gives "1.50 Mbps". The bandwidths offered here
// all stay below that limit, so the second form serves only values stored by other means.
std::string SettingVideoQualityViewViewController::bandwidthText(int kbps) {
    char text[32];
    if (kbps < 1024)
        std::snprintf(text, sizeof text, "%d Kbps", kbps);
    else
        std::snprintf(text, sizeof text, "%.2f Mbps", kbps / 1024.0);
    return text;
}

// Values outside 0 to 3, negative ones included, read as "High Definition", so the index never
// leaves the array.
std::string SettingVideoQualityViewViewController::sizeText(int size) {
    return ui::localized(size >= 0 && size <= 3 ? kSizes[size] : kSizes[4]);
}

void SettingVideoQualityViewViewController::loadView() {
    tableView_ = std::make_shared<ui::TableView>(ui::screenBounds(), ui::TableViewStyle::Grouped);
    setView(tableView_);
}

void SettingVideoQualityViewViewController::viewDidLoad() {
    setTitle(ui::localized("Video Quality Settings"));
    mConfigurationService = engine::NgnEngine::getInstance()->getConfigurationService();
    // The labels and the service must be in place before the reload below, since
    // cellForRowAtIndexPath uses both without a check.
    for (const char* label : kRowLabels)
        videoQualityArray_.push_back(ui::localized(label));
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    tableView_->reloadData();
}

std::string SettingVideoQualityViewViewController::titleForHeaderInSection(ui::TableView&, int) {
    return ui::localized("Video Quality Settings");
}

ui::TableViewCellPtr SettingVideoQualityViewViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                  const ui::IndexPath& ip) {
    // The cast gives null both when no cell is waiting and when it is of another type; either way
    // a new cell is made.
    auto reused = std::dynamic_pointer_cast<SettingVideoQualityCellTableViewCell>(
        table.dequeueReusableCellWithIdentifier(SettingVideoQualityCellTableViewCell::kReuseIdentifier));
    auto cell = reused ? reused : std::make_shared<SettingVideoQualityCellTableViewCell>();
    cell->setFrame(ui::Rect(0, 0, table.bounds().width(), 44));
    cell->clearForRow();
    const int row = ip.row;
    cell->label()->setText(videoQualityArray_[size_t(row)]);
    // Holds for the four rows that open a sheet; the switch rows replace it below with a checkmark
    // or nothing.
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    cell->layoutSubviews();
    const int value = mConfigurationService->getIntWithKey(kRowKeys[row]);
    if (row == 0 || row == 2) {
        cell->addValueLabel(bandwidthText(value));
    } else if (row == 1 || row == 3) {
        cell->addValueLabel(sizeText(value));
    } else {
        cell->setAccessoryType(mConfigurationService->getBoolWithKey(kRowKeys[row])
                                   ? ui::TableViewCellAccessoryType::Checkmark
                                   : ui::TableViewCellAccessoryType::None);
    }
    return cell;
}

void SettingVideoQualityViewViewController::didSelectRowAtIndexPath(ui::TableView& table,
                                                                    const ui::IndexPath& ip) {
    const int row = ip.row;
    // The transport rows flip their stored flag at once and need no sheet.
    if (row >= 4) {
        mConfigurationService->setBoolWithKey(kRowKeys[row],
                                              !mConfigurationService->getBoolWithKey(kRowKeys[row]));
        table.reloadData();
        return;
    }
    std::vector<std::string> buttons;
    if (row == 0 || row == 2) {
        for (int kbps : kBandwidths)
            buttons.push_back(ui::localized(bandwidthText(kbps)));
    } else {
        for (const char* size : kSizes)
            buttons.push_back(ui::localized(size));
    }
    auto sheet = ui::ActionSheet::create(videoQualityArray_[size_t(row)], nullptr, ui::localized("Cancel"),
                                         "", buttons);
    // Carries the row to sheetChoice: the 3G/4G size sheet has tag 103, which leads back to key 3.
    const int tag = 100 + row;
    sheet->setTag(tag);
    sheet->setPresenter(*this);
    // Tied to this controller, so an answer arriving after it is gone does not reach a dead
    // object.
    sheet->onClick = ui::tiedTo(*this, [this, tag](int button) { sheetChoice(tag, button); });
    sheet->showInView(view());
    table.reloadData();
}

void SettingVideoQualityViewViewController::sheetChoice(int tag, int button) {
    const bool bandwidth = tag == 100 || tag == 102;
    const int count = bandwidth ? int(std::size(kBandwidths)) : int(std::size(kSizes));
    // Any button number outside the list changes nothing; the table is still reloaded.
    if (button >= 0 && button < count) {
        const char* key = kRowKeys[tag - 100];
        if (bandwidth) {
            mConfigurationService->setIntWithKey(key, kBandwidths[button]);
        } else {
            mConfigurationService->setIntWithKey(key, button);
            // The entry before the size key: tag 103 gives index 2, the 3G/4G bandwidth.
            const char* bandwidthKey = kRowKeys[tag - 101];
            // High Definition raises a lower bandwidth to 512 and tells the user. With 256 stored
            // it becomes 512; 512 or more is left alone, and no alert appears.
            if (button == 4 && mConfigurationService->getIntWithKey(bandwidthKey) < 512) {
                mConfigurationService->setIntWithKey(bandwidthKey, 512);
                auto alert =
                    ui::AlertView::create(ui::localized("Warning..."),
                                          ui::localized("High definition video need more bandwidth, we "
                                                        "change the bandwidth to 512K automatically!"),
                                          nullptr, ui::localized("OK"));
                alert->setPresenter(*this);
                alert->show();
            }
        }
    }
    tableView_->reloadData();
}

// Size of pictures ---------------------------------------------------------------------------------

void WYSettingsViewController::loadView() {
    tableView_ = std::make_shared<ui::TableView>(ui::screenBounds(), ui::TableViewStyle::Grouped);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    setView(tableView_);
}

ui::TableViewCellPtr WYSettingsViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                     const ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCellWithIdentifier("WYSettingsTableViewCell");
    if (!cell)
        cell =
            std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "WYSettingsTableViewCell");
    updateCell(*cell, ip);
    return cell;
}

// Serves new and reused cells as well as cells already on screen, so text and checkmark are reset
// first; otherwise the old choice would keep its mark.
void WYSettingsViewController::updateCell(ui::TableViewCell& cell, const ui::IndexPath& ip) {
    cell.textLabel()->setText("");
    cell.setAccessoryType(ui::TableViewCellAccessoryType::None);
    if (ip.section == 1) {
        cell.textLabel()->setText("Push another view");
        cell.setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        return;
    }
    // The stored words differ from the labels: "Medium" is saved as "large", "Small" as "half".
    // With any other stored value neither row is checked.
    const std::string value = ip.row == 0 ? "large" : "half";
    cell.textLabel()->setText(ip.row == 0 ? "Medium" : "Small");
    if (foundation::UserDefaults::standardUserDefaults().stringForKey("PDF_PHOTO_SIZE") == value)
        cell.setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
}

void WYSettingsViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    // The row outside section 0 is only deselected.
    if (ip.section != 0) return;
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setString("PDF_PHOTO_SIZE", ip.row == 0 ? "large" : "half");
    defaults.synchronize();
    // Refreshes both rows in place, after the store is written because updateCell reads it back. A
    // row without a cell is skipped.
    for (int row = 0; row < 2; ++row)
        if (auto* cell = table.cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0)))
            updateCell(*cell, ui::IndexPath::forRow(row, 0));
}

} // namespace zavrel::screens

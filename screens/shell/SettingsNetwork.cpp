/*
 * Shows the network settings as a grouped table of five sections and writes each change to the
 * configuration service at once, so there is no separate save step. Cells are filled from the
 * stored values, and a tap on a transport or compression row stores the choice and reloads the
 * table to move the checkmark. The switches and the port field report through their own targets
 * instead. They are built when their row is first asked for and then kept as members. viewDidLoad
 * must fetch the configuration service and the row titles before the table asks for cells.
 */
#include "screens/shell/SettingsNetwork.h"

#include <strings.h>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Ui.h"
#include "screens/shell/CellLabell.h"
#include "screens/shell/SettingsChecks.h"

namespace zavrel::screens {

namespace {

constexpr double kBarHeight = 44;

bool sameText(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

} // namespace

SettingsNetwork::SettingsNetwork(CheckVersion checkVersion, MakeAbout makeAbout)
    : checkVersion_(std::move(checkVersion)), makeAbout_(std::move(makeAbout)) {}

SettingsNetwork::~SettingsNetwork() = default;

void SettingsNetwork::loadView() {
    auto root = std::make_shared<ui::View>(ui::screenBounds());
    root->setBackgroundColor(ui::Color::groupTableBackground());
    const ui::Rect b = root->bounds();
    bar_ = std::make_shared<ui::NavigationBar>();
    bar_->setFrame(ui::Rect(0, 0, b.width(), kBarHeight));
    tableView_ = std::make_shared<ui::TableView>(ui::Rect(0, kBarHeight, b.width(), b.height() - kBarHeight),
                                                 ui::TableViewStyle::Grouped);
    root->addSubview(tableView_);
    // The bar and later the indicator are added after the table, so they are drawn above it.
    root->addSubview(bar_);
    activityIndicator_ = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::Gray);
    // The indicator is 37 wide, so taking 18 from the middle centres it: in a width of 320 it runs
    // from 142 to 179.
    activityIndicator_->setFrame(ui::Rect(b.width() / 2 - 18, 240, 37, 37));
    activityIndicator_->setHidden(true);
    root->addSubview(activityIndicator_);
    setView(root);
}

void SettingsNetwork::viewDidLoad() {
    auto doneItem = std::make_shared<ui::BarButtonItem>(ui::localized("Done"), ui::BarButtonItemStyle::Done,
                                                        ui::tiedTo(*this, [this] { done(); }));
    auto settingdefault = std::make_shared<ui::BarButtonItem>(
        ui::BarButtonSystemItem::Refresh, ui::tiedTo(*this, [this] { onButtonsettingdefaultClick(); }));
    setTitle(ui::localized("Settings"));
    navigationItem().setTitle(ui::localized("Settings"));
    navigationItem().setLeftBarButtonItem(doneItem);
    navigationItem().setRightBarButtonItem(settingdefault);
    // The page draws its own bar, filled from the navigation item once the title and both buttons
    // are set.
    bar_->showItem(&navigationItem(), "", nullptr);

    // This comes before the reload below, because the cells read their values through this
    // pointer.
    mConfigurationService = engine::NgnEngine::getInstance()->getConfigurationService();
    auto L = [](std::initializer_list<const char*> keys) {
        std::vector<std::string> out;
        for (const char* k : keys)
            out.push_back(ui::localized(k));
        return out;
    };
    titleNetworkArray_ = L({"Type", "Transport", "Connection", "Compression", "About"});
    typeNetworkArray_ = L({"WIFI", "3G/2.5G"});
    transportNetworkArray_ = L({"UDP", "TCP"});
    connectionNetworkArray_ = L({"Proxy Port"});
    compressionArray_ = L({"None", "Zavrel Signal Compression"});
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    tableView_->reloadData();
}

int SettingsNetwork::numberOfRowsInSection(ui::TableView&, int section) {
    // These counts must match the title arrays filled in viewDidLoad and the cases in
    // cellForRowAtIndexPath, which index the arrays by row without a range check.
    static const int rows[] = {2, 2, 1, 2, 2};
    return section >= 0 && section < 5 ? rows[section] : 0;
}

std::string SettingsNetwork::titleForHeaderInSection(ui::TableView&, int section) {
    return section >= 0 && section < int(titleNetworkArray_.size()) ? titleNetworkArray_[size_t(section)]
                                                                    : std::string();
}

std::string SettingsNetwork::storedPortText() {
    const int port = mConfigurationService->getIntWithKey("NETWORK_PCSCF_PORT");
    // A stored 0 gives an empty text, so the field shows its placeholder instead of "0".
    return port >= 1 ? std::to_string(port) : std::string();
}

ui::TableViewCellPtr SettingsNetwork::cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = dequeueCellLabell(table);
    cell->setFrame(ui::Rect(0, 0, table.bounds().width(), 44));
    cell->clearForRow();
    // The accessory is set in both cases, so a reused cell cannot keep the checkmark of another
    // row.
    auto check = [&](bool on) {
        cell->setAccessoryType(on ? ui::TableViewCellAccessoryType::Checkmark
                                  : ui::TableViewCellAccessoryType::None);
    };
    switch (ip.section) {
    case 0: {
        cell->label()->setText(typeNetworkArray_[size_t(ip.row)]);
        // A reference to the member, so the switch created below is kept and used again at the
        // next reload instead of being built and wired anew.
        auto& sw = ip.row == 0 ? switchwifi_ : switch3g_;
        if (!sw) {
            sw = std::make_shared<ui::Switch>(cell->contentView()->bounds());
            if (ip.row == 0)
                sw->addTarget(
                    *this, [this] { actionswitchwifi(); }, ui::ValueChanged);
            else
                sw->addTarget(
                    *this, [this] { actionswitch3g(); }, ui::ValueChanged);
        }
        // The WIFI switch is shown on and locked; only the 3G switch follows its stored value.
        if (ip.row == 0) {
            sw->setOn(true);
            sw->setEnabled(false);
        } else {
            sw->setOn(mConfigurationService->getBoolWithKey("NETWORK_USE_3G"));
        }
        cell->addAtRight(sw);
        break;
    }
    case 1:
        cell->label()->setText(transportNetworkArray_[size_t(ip.row)]);
        // Case is ignored, so a stored "udp" still ticks the UDP row. Any text other than the two
        // names ticks neither.
        check(sameText(mConfigurationService->getStringWithKey("NETWORK_TRANSPORT"),
                       ip.row == 0 ? "UDP" : "TCP"));
        break;
    case 2:
        cell->label()->setText(connectionNetworkArray_[0]);
        if (!txtport_) {
            txtport_ = std::make_shared<ui::TextField>(ui::Rect(150, 4, 250, 40));
            txtport_->setTextColor(ui::Color::rgb(153, 102, 51));
            txtport_->setKeyboardType(ui::KeyboardType::NumbersAndPunctuation);
            txtport_->setReturnKeyType(ui::ReturnKeyType::Done);
            // What an empty field stands for (the default settings hold 0, meaning "the realm's").
            txtport_->setPlaceholder(std::to_string(
                defaultProxyPort(mConfigurationService->getStringWithKey("NETWORK_REALM"),
                                 mConfigurationService->getDefaultIntWithKey("NETWORK_PCSCF_PORT"))));
            txtport_->addTarget(
                *this, [this] { Textchangeport(); }, ui::EditingDidEnd);
            // The return key only gives up the focus; that ends the editing, and Textchangeport
            // then checks and stores the text.
            txtport_->addTarget(
                *this, [this] { txtport_->resignFirstResponder(); }, ui::EditingDidEndOnExit);
        }
        txtport_->setText(storedPortText());
        cell->contentView()->addSubview(txtport_);
        break;
    case 3: {
        cell->label()->setText(compressionArray_[size_t(ip.row)]);
        const bool bbq = mConfigurationService->getBoolWithKey("NETWORK_USE_SIGBBQ");
        const bool sigcomp = mConfigurationService->getBoolWithKey("NETWORK_USE_SIGCOMP");
        // "None" needs both flags off. With only NETWORK_USE_SIGCOMP on, neither row is ticked
        // until the person picks one.
        check(ip.row == 0 ? (!bbq && !sigcomp) : bbq);
        break;
    }
    case 4:
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        cell->label()->setText(ip.row == 0 ? ui::localized("About") + "\t(" + bundleShortVersion() + ")"
                                           : ui::localized("Check Version..."));
        break;
    }
    return cell;
}

void SettingsNetwork::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    if (ip.section == 1) {
        mConfigurationService->setStringWithKey("NETWORK_TRANSPORT", ip.row == 0 ? "UDP" : "TCP");
        table.reloadData();
    } else if (ip.section == 3) {
        // Both flags are written for either row: row 0 clears both, row 1 sets the first and
        // clears the second. After a tap exactly one row is therefore ticked.
        mConfigurationService->setBoolWithKey("NETWORK_USE_SIGBBQ", ip.row == 1);
        mConfigurationService->setBoolWithKey("NETWORK_USE_SIGCOMP", false);
        table.reloadData();
    } else if (ip.section == 4 && ip.row == 0 && makeAbout_) {
        // The About row does nothing when no factory was given, and a factory that returns null
        // presents nothing.
        if (auto about = makeAbout_()) presentViewController(about, true);
    } else if (ip.section == 4 && ip.row == 1) {
        runVersionCheck(*this, view(), activityIndicator_.get(), checkVersion_);
    }
}

void SettingsNetwork::done() {
    // Ending the edit first lets a port still being typed pass through Textchangeport before the
    // page is dismissed.
    view()->endEditing(true);
    dismissViewController(true);
}

void SettingsNetwork::actionswitch3g() {
    mConfigurationService->setBoolWithKey("NETWORK_USE_3G", switch3g_->isOn());
}

void SettingsNetwork::actionswitchwifi() {
    mConfigurationService->setBoolWithKey("NETWORK_USE_WIFI", switchwifi_->isOn());
}

void SettingsNetwork::Textchangeport() {
    SettingsRefusal refusal;
    // An empty field is accepted as 0 and stored. The optional is tested for having a value, not
    // for being non-zero, so that 0 takes this branch too.
    if (auto port = parsePort(txtport_->text(), true, &refusal)) {
        mConfigurationService->setIntWithKey("NETWORK_PCSCF_PORT", *port);
        // Writing the stored value back shows what was really kept: " 05060 " becomes "5060".
        txtport_->setText(storedPortText());
        return;
    }
    // The old port is put back before the notice appears, so the refused text does not stay in the
    // field.
    txtport_->setText(storedPortText());
    showNotice(*this, refusal.message);
}

void SettingsNetwork::onButtonsettingdefaultClick() {
    askToReset(*this, "Do you want to reset the network's settings?", [this] {
        mConfigurationService->resetNetworkSettings();
        // The reload reads the reset values back into the switches, the checkmarks and the port
        // field.
        tableView_->reloadData();
    });
}

} // namespace zavrel::screens

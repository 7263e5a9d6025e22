#include "screens/shell/SettingsView.h"

#include "engine/services/DownloadService.h"
#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnContact.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnPhoneNumber.h"
#include "engine/services/NgnPresenceService.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnStringUtils.h"
#include "engine/services/UploadService.h"
#include "kit/base/tsk_debug.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Composers.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Ui.h"
#include "screens/shell/AboutViewController.h"
#include "screens/shell/CellLabell.h"
#include "screens/shell/MyProfileController.h"
#include "screens/shell/OffMainThread.h"
#include "screens/shell/SettingVideoQualityViewViewController.h"
#include "screens/shell/SettingsChecks.h"

namespace zavrel::screens {

using engine::NgnEngine;

namespace {

constexpr const char* kTellAFriendBody =
    "This is link for you download Zavrel application, call video, chat message, share more some thing...";

const char* const kAdvanceRows[] = {"NAT Traversal", "Audio Codec", "Video Codec", "Video Quality Settings"};
const char* const kAboutRows[] = {"Tell a Friend", "Help", "About", "Check Version..."};

const char* composeResultText(ui::ComposeResult result, bool mail) {
    switch (result) {
    case ui::ComposeResult::Cancelled:
        return mail ? "Mail cancelled" : "Message cancelled";
    case ui::ComposeResult::Saved:
        return mail ? "Mail saved" : "Message sent";
    case ui::ComposeResult::Sent:
        return mail ? "Mail sent" : "Message sent";
    case ui::ComposeResult::Failed:
        break;
    }
    return mail ? "Mail failed" : "Message failed";
}

std::shared_ptr<ui::TextField> passwordField(double y, const std::string& placeholder, bool last) {
    auto field = std::make_shared<ui::TextField>(ui::Rect(12, y, 260, 25));
    field->setBackgroundColor(ui::Color::white());
    field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    field->setKeyboardType(ui::KeyboardType::NumbersAndPunctuation);
    field->setSecureTextEntry(true);
    field->setPlaceholder(ui::localized(placeholder));
    field->setReturnKeyType(last ? ui::ReturnKeyType::Done : ui::ReturnKeyType::Default);
    return field;
}

} // namespace

SettingsView::SettingsView(SettingsHost host) : host_(std::move(host)) {}

SettingsView::~SettingsView() {
    ui::stopObserving(*this);
}

void SettingsView::loadView() {
    auto root = std::make_shared<ui::View>(ui::screenBounds());
    root->setBackgroundColor(ui::Color::groupTableBackground());
    tableView_ = std::make_shared<ui::TableView>(root->bounds(), ui::TableViewStyle::Grouped);
    tableView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    root->addSubview(tableView_);
    activityIndicator_ = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::Gray);
    activityIndicator_->setFrame(ui::Rect(root->bounds().width() / 2 - 18, 200, 37, 37));
    activityIndicator_->setHidden(true);
    root->addSubview(activityIndicator_);
    setView(root);
}

void SettingsView::viewDidLoad() {
    setTitle(ui::localized("Settings"));
    navigationItem().setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(
        ui::BarButtonSystemItem::Refresh, ui::tiedTo(*this, [this] { onButtonsettingdefaultClick(); })));
    mConfigurationService = NgnEngine::getInstance()->getConfigurationService();
    titleArray_ = {ui::localized("Profile"), "", ui::localized("Advance"), ui::localized("About"), " "};
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    tableView_->reloadData();
}

int SettingsView::numberOfSectionsInTableView(ui::TableView&) {
    return int(titleArray_.size());
}

int SettingsView::numberOfRowsInSection(ui::TableView&, int section) {
    static const int rows[] = {2, 0, 4, 4};
    return section >= 0 && section < 4 ? rows[section] : 0;
}

std::string SettingsView::titleForHeaderInSection(ui::TableView&, int section) {
    return section >= 0 && section < int(titleArray_.size()) ? titleArray_[size_t(section)] : std::string();
}

std::shared_ptr<ui::View> SettingsView::viewForHeaderInSection(ui::TableView&, int section) {
    if (section != 4) return nullptr;
    auto holder = std::make_shared<ui::View>(ui::Rect(10, 0, 300, 50));
    auto logout = std::make_shared<ui::Button>(ui::Rect(10, 0, 300, 50));
    logout->setBackgroundColor(ui::Color::red());
    logout->setTitle(ui::localized("Logout"));
    logout->setTitleColor(ui::Color::white());
    logout->setCornerRadius(8);
    logout->addTarget(
        *this, [this] { Logout(); }, ui::TouchUpInside);
    holder->addSubview(logout);
    return holder;
}

double SettingsView::heightForHeaderInSection(ui::TableView&, int section) {
    return section == 4 ? 50 : -1;
}

ui::TableViewCellPtr SettingsView::cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = dequeueCellLabell(table);
    cell->setFrame(ui::Rect(0, 0, table.bounds().width(), 44));
    cell->clearForRow();
    if (ip.section == 0 && ip.row == 0) {
        cell->label()->setText(ui::localized("My Number"));
        std::string number;
        if (auto me = NgnEngine::getInstance()->myContact())
            if (auto main = me->getMainPhoneNumber()) number = main->number();
        cell->addValueLabel(number);
        return cell;
    }
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    if (ip.section == 0) {
        cell->label()->setText(ui::localized("My Profile"));
    } else if (ip.section == 2) {
        cell->label()->setText(ui::localized(kAdvanceRows[ip.row]));
    } else if (ip.section == 3 && ip.row == 2) {
        cell->label()->setText(ui::localized("About") + "\t(" + bundleShortVersion() + ")");
    } else if (ip.section == 3) {
        cell->label()->setText(ui::localized(kAboutRows[ip.row]));
    }
    return cell;
}

void SettingsView::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    auto* nav = navigationController();
    if (ip.section == 0 && ip.row == 1 && nav) {
        nav->pushViewController(std::make_shared<MyProfileController>(0), true);
    } else if (ip.section == 2 && ip.row < 3 && nav) {
        nav->pushViewController(std::make_shared<MyProfileController>(ip.row + 1), true);
    } else if (ip.section == 2 && ip.row == 3 && nav) {
        nav->pushViewController(std::make_shared<SettingVideoQualityViewViewController>(), true);
    } else if (ip.section == 3 && ip.row == 0) {
        auto sheet = ui::ActionSheet::create(
            ui::localized("Tell a Friend"), nullptr, ui::localized("Cancel"), "",
            {ui::localized("Tell a Friend via SMS"), ui::localized("Tell a Friend via Email")});
        sheet->setTag(105);
        sheet->setPresenter(*this);
        sheet->onClick = ui::tiedTo(*this, [this](int index) {
            tellAFriend(index);
            tableView_->reloadData();
        });
        sheet->showFromBarButtonItem(navigationItem().rightBarButtonItem().get(), true);
    } else if (ip.section == 3 && ip.row == 1) {
        if (host_.showIntroView) host_.showIntroView();
    } else if (ip.section == 3 && ip.row == 2 && host_.makeAboutViewController && nav) {
        // Pushed under this tab's own bar: the About screen's bar would be a second one.
        auto about = host_.makeAboutViewController();
        if (auto* own = dynamic_cast<AboutViewController*>(about.get())) {
            own->view();
            own->navigationBar()->setHidden(true);
        }
        if (about) nav->pushViewController(about, true);
    } else if (ip.section == 3 && ip.row == 3) {
        runVersionCheck(*this, view(), activityIndicator_.get(), host_.checkVersion);
    }
    table.reloadData();
}

void SettingsView::tellAFriend(int button) {
    if (button == 0) {
        // The desktop has no text messages; the composer tells the person so.
        ui::MessageComposeViewController composer;
        composer.setBody(ui::localized(kTellAFriendBody));
        composer.present([](ui::ComposeResult r) { TSK_DEBUG_INFO("%s", composeResultText(r, false)); });
    } else if (button == 1) {
        if (!ui::MailComposeViewController::canSendMail()) {
            TSK_DEBUG_INFO("Device is unable to send email in its current state.");
            return;
        }
        ui::MailComposeViewController composer;
        composer.setSubject(ui::localized("Sent From Zavrel"));
        composer.setMessageBody(ui::localized(kTellAFriendBody), false);
        composer.present([](ui::ComposeResult r) { TSK_DEBUG_INFO("%s", composeResultText(r, true)); });
    }
}

void SettingsView::Logout() {
    engine::DownloadService::sharedInstance().cancelAll();
    engine::UploadService::sharedInstance().cancelAll();
    if (host_.xmppLogout) host_.xmppLogout();
    auto engine = NgnEngine::getInstance();
    mConfigurationService->setBoolWithKey("AutoLogin", false);
    auto sip = engine->getSipService();
    sip->setAllowAutoLoginAfterOffline(false);
    engine->getPresenceService()->setMyPresence(0);
    // Unregistering stops the stack, which waits for the network: off the main thread. The
    // registration events reach the shell, whose watchdog then shows the login screen.
    std::function<bool()> work = [sip] { return sip->unRegisterIdentity(); };
    runOffMainThread<bool>(*this, std::move(work), [](bool) {});
}

void SettingsView::onButtonsettingdefaultClick() {
    askToReset(*this, "Do you want to reset the settings?", [this] {
        view()->endEditing(true);
        mConfigurationService->resetProfileSettings();
        tableView_->reloadData();
    });
}

void SettingsView::changePass() {
    auto alert = ui::AlertView::create(ui::localized("Change Password"), "\n\n\n\n\n", nullptr,
                                       ui::localized("Cancel"), {ui::localized("Submit")});
    alert->setTag(2);
    alert->setPresenter(*this);
    auto fields = std::make_shared<ui::View>(ui::Rect(0, 0, 284, 100));
    oldPass_ = passwordField(0, "Old Password", false);
    newPass_ = passwordField(35, "New Password", false);
    confirmNewPass_ = passwordField(70, "Confirm New Password", true);
    for (const auto& f : {oldPass_, newPass_, confirmNewPass_})
        fields->addSubview(f);
    alert->setContentView(fields);
    alert->onClick = ui::tiedTo(*this, [this](int index) {
        if (index == 1) submitPassword();
    });
    alert->show();
}

void SettingsView::submitPassword() {
    const std::string oldText = oldPass_->text(), newText = newPass_->text(),
                      confirm = confirmNewPass_->text();
    if (oldText != mConfigurationService->getStringWithKey("IDENTITY_PASSWORD")) {
        showPasswordNotice("Input old password", true);
        return;
    }
    if (newText.empty() || confirm.empty() || newText != confirm) {
        showPasswordNotice("New Password do not match", true);
        return;
    }
    // The web request runs off the main thread behind the progress overlay; the engine stores the new
    // password (in the keychain only when it is remembered) and hands it to the SIP stack.
    ui::ProgressHUD::show(ui::localized("Changing..."), true);
    std::function<bool()> work = [newText] { return NgnEngine::getInstance()->changeMyPassword(newText); };
    runOffMainThread<bool>(
        *this, std::move(work),
        [this](bool ok) {
            showPasswordNotice(ok ? "Change Password is successful" : "Change Password is fail", false);
        },
        [] { ui::ProgressHUD::dismiss(); });
}

void SettingsView::showPasswordNotice(const std::string& message, bool reopen) {
    auto notice =
        ui::AlertView::create(ui::localized("Notice"), ui::localized(message), nullptr, ui::localized("OK"));
    notice->setPresenter(*this);
    if (reopen) notice->onClick = ui::tiedTo(*this, [this](int) { changePass(); });
    notice->show();
}

} // namespace zavrel::screens

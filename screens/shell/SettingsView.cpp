/*
 * Runs the settings tab: it draws the rows listed in the settings table and carries out what each
 * one stands for. A tap is looked up as a row kind and handed to selectRow, which pushes a page,
 * opens a sheet or calls one of the host's functions. Logout, the reset to defaults and the
 * password change act on the configuration service fetched in viewDidLoad, so the view must be
 * loaded before they run. Slow network work, unregistering and changing the password, goes through
 * runOffMainThread.
 */
#include "screens/shell/SettingsView.h"

#include "engine/services/DataApp.h"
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
#include "screens/sharing/PageController.h"
#include "screens/shell/AboutViewController.h"
#include "screens/shell/CellLabell.h"
#include "screens/shell/MyProfileController.h"
#include "screens/shell/OffMainThread.h"
#include "screens/shell/SettingVideoQualityViewViewController.h"
#include "screens/shell/SettingsChecks.h"
#include "screens/shell/SettingsTable.h"

namespace zavrel::screens {

using engine::NgnEngine;

namespace {

// The sentence is also its own localisation key: both composers pass it through ui::localized.
constexpr const char* kTellAFriendBody =
    "This is link for you download Zavrel application, call video, chat message, share more some thing...";

const char* composeResultText(ui::ComposeResult result, bool mail) {
    switch (result) {
    case ui::ComposeResult::Cancelled:
        return mail ? "Mail cancelled" : "Message cancelled";
    case ui::ComposeResult::Saved:
        return mail ? "Mail saved" : "Message sent";
    case ui::ComposeResult::Sent:
        return mail ? "Mail sent" : "Message sent";
    // Failed leaves the switch and shares the last return, which also covers a value not listed
    // above.
    case ui::ComposeResult::Failed:
        break;
    }
    return mail ? "Mail failed" : "Message failed";
}

// The placeholder is a localisation key and is translated here, so callers pass the plain English
// text. Only the last field of the form gets the Done key.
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
    // The table follows the root view when its size changes; the indicator below keeps the place
    // worked out here.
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
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    tableView_->reloadData();
}

int SettingsView::numberOfSectionsInTableView(ui::TableView&) {
    return int(settingsSections().size());
}

int SettingsView::numberOfRowsInSection(ui::TableView&, int section) {
    const SettingsSection* s = settingsSectionAt(section);
    // The blank section and the Logout section have no rows and give 0, as does an index outside
    // the table.
    return s ? int(s->rows.size()) : 0;
}

std::string SettingsView::titleForHeaderInSection(ui::TableView&, int section) {
    const SettingsSection* s = settingsSectionAt(section);
    if (!s) return {};
    // The blank titles keep their room and are no keys.
    const std::string title = s->title;
    // find_first_not_of returns npos for both "" and " ", so these come back unchanged, while
    // "Advance" is looked up as a key.
    return title.find_first_not_of(' ') == std::string::npos ? title : ui::localized(title);
}

std::shared_ptr<ui::View> SettingsView::viewForHeaderInSection(ui::TableView&, int section) {
    const SettingsSection* s = settingsSectionAt(section);
    // Sections without the flag return no view and are left with the text from
    // titleForHeaderInSection.
    if (!s || !s->logoutButton) return nullptr;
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
    const SettingsSection* s = settingsSectionAt(section);
    // The 50 matches the height of the holder built in viewForHeaderInSection; change both
    // together, or the button and its room no longer agree.
    return s && s->logoutButton ? 50 : -1;
}

ui::TableViewCellPtr SettingsView::cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = dequeueCellLabell(table);
    cell->setFrame(ui::Rect(0, 0, table.bounds().width(), 44));
    // A dequeued cell may have served another row, so it is cleared before anything is put into
    // it, and also before the early return for an unknown row.
    cell->clearForRow();
    const SettingsRow* row = settingsRowAt(ip.section, ip.row);
    if (!row) return cell;
    switch (row->kind) {
    case SettingsRowKind::MyNumber: {
        cell->label()->setText(ui::localized(row->title));
        std::string number;
        // Both the contact and its main number can be absent; the number then stays empty and the
        // row still appears with its title.
        if (auto me = NgnEngine::getInstance()->myContact())
            if (auto main = me->getMainPhoneNumber()) number = main->number();
        cell->addValueLabel(number);
        break;
    }
    case SettingsRowKind::About:
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        cell->label()->setText(ui::localized(row->title) + "\t(" + bundleShortVersion() + ")");
        break;
    // A new row kind that needs only a title and an arrow is covered here without a case of its
    // own. It does need one in selectRow, which has no default.
    default:
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        cell->label()->setText(ui::localized(row->title));
        break;
    }
    return cell;
}

void SettingsView::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    const SettingsRow* row = settingsRowAt(ip.section, ip.row);
    if (row) selectRow(row->kind);
    // The reload follows every tap, also on a row that leads nowhere.
    table.reloadData();
}

void SettingsView::selectRow(SettingsRowKind kind) {
    auto* nav = navigationController();
    // A missing navigation controller or a null page makes this a no-op, so the cases below need
    // no tests of their own.
    auto push = [nav](std::shared_ptr<ui::ViewController> screen) {
        if (nav && screen) nav->pushViewController(std::move(screen), true);
    };
    switch (kind) {
    case SettingsRowKind::MyNumber:
        break;
    case SettingsRowKind::MyProfile:
        // One controller class serves four rows and is told by this number which to show: 0 for My
        // Profile, 1 for NAT Traversal, 2 for Audio Codec and 3 for Video Codec.
        push(std::make_shared<MyProfileController>(0));
        break;
    case SettingsRowKind::Videos:
        push(std::make_shared<sharing::PageController>());
        break;
    case SettingsRowKind::NatTraversal:
        push(std::make_shared<MyProfileController>(1));
        break;
    case SettingsRowKind::AudioCodec:
        push(std::make_shared<MyProfileController>(2));
        break;
    case SettingsRowKind::VideoCodec:
        push(std::make_shared<MyProfileController>(3));
        break;
    case SettingsRowKind::VideoQuality:
        push(std::make_shared<SettingVideoQualityViewViewController>());
        break;
    case SettingsRowKind::PictureSize: {
        auto page = std::make_shared<WYSettingsViewController>();
        page->setTitle(ui::localized("Size of pictures"));
        push(page);
        break;
    }
    case SettingsRowKind::TellAFriend: {
        auto sheet = ui::ActionSheet::create(
            ui::localized("Tell a Friend"), nullptr, ui::localized("Cancel"), "",
            {ui::localized("Tell a Friend via SMS"), ui::localized("Tell a Friend via Email")});
        // The sheet returns at once; the choice arrives later in onClick, which is tied to this
        // screen because it uses its members. The index follows the order of the two titles above,
        // SMS then Email, and tellAFriend relies on that order.
        sheet->setTag(105);
        sheet->setPresenter(*this);
        sheet->onClick = ui::tiedTo(*this, [this](int index) {
            tellAFriend(index);
            tableView_->reloadData();
        });
        sheet->showFromBarButtonItem(navigationItem().rightBarButtonItem().get(), true);
        break;
    }
    case SettingsRowKind::Help:
        if (host_.showIntroView) host_.showIntroView();
        break;
    case SettingsRowKind::About: {
        if (!host_.makeAboutViewController) break;
        // Pushed under this tab's own bar: the About screen's bar would be a second one.
        auto about = host_.makeAboutViewController();
        // The factory promises only a ViewController. A page of another type, or null, skips this
        // block; push then takes the page as it is and ignores null.
        if (auto* own = dynamic_cast<AboutViewController*>(about.get())) {
            // view() is called for its effect, not its result: it loads the page, so that its bar
            // exists before it is hidden.
            own->view();
            own->navigationBar()->setHidden(true);
        }
        push(about);
        break;
    }
    case SettingsRowKind::CheckVersion:
        runVersionCheck(*this, view(), activityIndicator_.get(), host_.checkVersion);
        break;
    }
}

// Button 0 opens the message composer and 1 the mail composer; any other index, such as that of a
// cancelled sheet, does nothing. The completion callbacks capture nothing of this screen and only
// write the outcome to the log.
void SettingsView::tellAFriend(int button) {
    if (button == 0) {
        // The desktop has no text messages; the composer tells the person so.
        ui::MessageComposeViewController composer;
        composer.setBody(ui::localized(kTellAFriendBody));
        composer.present([](ui::ComposeResult r) { TSK_DEBUG_INFO("%s", composeResultText(r, false)); });
    } else if (button == 1) {
        // Tested before a composer is built; when mail cannot be sent, the choice ends with a log
        // line.
        if (!ui::MailComposeViewController::canSendMail()) {
            TSK_DEBUG_INFO("Device is unable to send email in its current state.");
            return;
        }
        ui::MailComposeViewController composer;
        composer.setSubject(ui::localized("Sent From Zavrel"));
        // The false marks the body as plain text, not HTML.
        composer.setMessageBody(ui::localized(kTellAFriendBody), false);
        composer.present([](ui::ComposeResult r) { TSK_DEBUG_INFO("%s", composeResultText(r, true)); });
    }
}

void SettingsView::Logout() {
    // Running transfers are cancelled first, while the account's data and its connection are still
    // in place; the steps after this take them down.
    engine::DownloadService::sharedInstance().cancelAll();
    engine::UploadService::sharedInstance().cancelAll();
    if (host_.xmppLogout) host_.xmppLogout();
    engine::DataApp::getInstance().logout();
    auto engine = NgnEngine::getInstance();
    // Both automatic login settings are turned off before unregistering starts, so that going
    // offline does not lead straight back to a login.
    mConfigurationService->setBoolWithKey("AutoLogin", false);
    auto sip = engine->getSipService();
    sip->setAllowAutoLoginAfterOffline(false);
    engine->getPresenceService()->setMyPresence(0);
    // Unregistering stops the stack, which waits for the network: off the main thread. The
    // registration events reach the shell, whose watchdog then shows the login screen.
    std::function<bool()> work = [sip] { return sip->unRegisterIdentity(); };
    // The work uses only its own copy of sip and nothing of this screen, so it does not depend on
    // the screen while it runs. Its result is dropped, because the outcome is reported through the
    // registration events.
    runOffMainThread<bool>(*this, std::move(work), [](bool) {});
}

void SettingsView::onButtonsettingdefaultClick() {
    askToReset(*this, "Do you want to reset the settings?", [this] {
        // Editing ends before the reset, so a value stored by a field as it loses focus is reset
        // with the rest instead of being written over the defaults.
        view()->endEditing(true);
        mConfigurationService->resetProfileSettings();
        tableView_->reloadData();
    });
}

// Puts up the password form. The three fields are members because submitPassword reads them after
// the click, and each call replaces them with new, empty ones. submitPassword, showPasswordNotice
// and this method form a loop that runs until the input is accepted or the person cancels.
void SettingsView::changePass() {
    auto alert = ui::AlertView::create(ui::localized("Change Password"), "\n\n\n\n\n", nullptr,
                                       ui::localized("Cancel"), {ui::localized("Submit")});
    alert->setTag(2);
    alert->setPresenter(*this);
    auto fields = std::make_shared<ui::View>(ui::Rect(0, 0, 284, 100));
    // The fields are 25 high and start 35 apart, so the last one ends at 95 inside the 100 of the
    // container. At 260 wide from x 12 they leave 12 free on both sides of its 284.
    oldPass_ = passwordField(0, "Old Password", false);
    newPass_ = passwordField(35, "New Password", false);
    confirmNewPass_ = passwordField(70, "Confirm New Password", true);
    for (const auto& f : {oldPass_, newPass_, confirmNewPass_})
        fields->addSubview(f);
    alert->setContentView(fields);
    alert->onClick = ui::tiedTo(*this, [this](int index) {
        // Index 1 is "Submit"; cancelling leaves the password untouched.
        if (index == 1) submitPassword();
    });
    alert->show();
    // The alert is for typing: the old password is typed at once.
    oldPass_->becomeFirstResponder();
}

void SettingsView::submitPassword() {
    const std::string oldText = oldPass_->text(), newText = newPass_->text(),
                      confirm = confirmNewPass_->text();
    // The old password is compared with the stored one on the device, so a typing mistake is
    // answered without a web request.
    if (oldText != mConfigurationService->getStringWithKey("IDENTITY_PASSWORD")) {
        showPasswordNotice("Input old password", true);
        return;
    }
    // The tests for empty text are needed beside the comparison: two empty fields are equal and
    // would otherwise pass as a new password.
    if (newText.empty() || confirm.empty() || newText != confirm) {
        showPasswordNotice("New Password do not match", true);
        return;
    }
    // The web request runs off the main thread behind the progress overlay; the engine stores the new
    // password (in the keychain only when it is remembered) and hands it to the SIP stack.
    // The overlay is this screen's: it goes with the screen, and the engine keeps the answer without it.
    ui::ProgressHUD::showFor(*this, ui::localized("Changing..."), true);
    // newText is captured by value, so the worker thread does not read the text fields, which
    // belong to the main thread and may be replaced by another changePass.
    std::function<bool()> work = [newText] { return NgnEngine::getInstance()->changeMyPassword(newText); };
    runOffMainThread<bool>(*this, std::move(work), [this](bool ok) {
        // The overlay is taken down before the notice appears, on success and on failure alike.
        // Neither outcome reopens the form, since the input itself had passed the checks.
        ui::ProgressHUD::dismissFor(*this);
        showPasswordNotice(ok ? "Change Password is successful" : "Change Password is fail", false);
    });
}

void SettingsView::showPasswordNotice(const std::string& message, bool reopen) {
    auto notice =
        ui::AlertView::create(ui::localized("Notice"), ui::localized(message), nullptr, ui::localized("OK"));
    notice->setPresenter(*this);
    // With reopen the form comes back only after the notice is closed, so the two alerts do not
    // overlap. The index is ignored because the notice has a single button.
    if (reopen) notice->onClick = ui::tiedTo(*this, [this](int) { changePass(); });
    notice->show();
}

} // namespace zavrel::screens

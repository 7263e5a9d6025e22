/*
 * Signs a user in to the SIP server and manages the saved accounts, profiles named "id@server". A
 * login passes from the form checks through name resolution and saving to beginRegistration, which
 * stops the old stack and asks the shell to register. The outcome arrives later in
 * onRegistrationEvent, which retries on a second server, reports the failure or closes the screen.
 * In between the overlay is up and the controls are disabled, so a path that ends the login must
 * undo both. viewWillAppear adds the observers and viewDidDisappear removes them, so outcomes are
 * handled while the screen is shown.
 */
#include "screens/shell/LoginViewController.h"

#include <algorithm>
#include <cctype>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnContact.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnProfileService.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnStringUtils.h"
#include "engine/services/NgnWebServiceUtils.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "engine/sip/NgnSipSession.h"
#include "messaging/XMPPService.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "screens/shell/CreateNewUser.h"
#include "screens/shell/OffMainThread.h"
#include "screens/shell/ShellDelegate.h"
#include "screens/shell/TextTrim.h"

namespace zavrel::screens {

namespace {

using engine::NgnEngine;

// The characters a URL host may hold (letters, digits, "-._~", the sub-delimiters, ":" and the
// brackets of an IPv6 address, "%" of an escape).
bool isValidHost(const std::string& host) {
    // Bytes from 0x80 up pass, so UTF-8 names are accepted. An empty host passes too;
    // onLoginButtonPress rejects it beforehand.
    for (unsigned char c : host) {
        if (std::isalnum(c) || c >= 0x80) continue;
        if (std::string("-._~!$&'()*+,;=:[]%").find(char(c)) == std::string::npos) return false;
    }
    return true;
}

// "host:port" to "host" (an IPv6 address keeps its colons).
std::string hostPart(const std::string& server) {
    // For the bracketed form the text between the brackets is taken, and a port after them is
    // dropped.
    if (!server.empty() && server[0] == '[') return server.substr(1, server.find(']') - 1);
    // A single colon means a port follows: "host:5060" gives "host". With more than one colon the
    // text is a bare IPv6 address and stays whole.
    const size_t colon = server.rfind(':');
    if (colon != std::string::npos && server.find(':') == colon) return server.substr(0, colon);
    return server;
}

// The tag numbers the field's place in the form; textFieldShouldReturn goes from tag n to n + 1.
std::shared_ptr<ui::TextField> field(const std::string& placeholder, int tag) {
    auto f = std::make_shared<ui::TextField>();
    f->setPlaceholder(ui::localized(placeholder));
    f->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    f->setTag(tag);
    return f;
}

std::shared_ptr<ui::Button> button(const std::string& title, const ui::Color& background) {
    auto b = std::make_shared<ui::Button>(ui::ButtonType::Custom);
    b->setTitle(ui::localized(title));
    b->setTitleColor(ui::Color::white());
    b->setTitleColor(ui::Color::gray(), ui::StateDisabled);
    b->setBackgroundColor(background);
    b->setCornerRadius(10);
    return b;
}

constexpr double kFormShownY = 300; // the 568-point screen, keyboard down
constexpr double kFormEditingY = 25;

} // namespace

LoginViewController::LoginViewController() = default;
LoginViewController::~LoginViewController() {
    // The observers capture this, so they must not outlive it, even if the screen goes without
    // viewDidDisappear.
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

void LoginViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 568));
    root->setBackgroundColor(ui::Color(0.11, 0.33, 0.55, 1));
    auto logo = std::make_shared<ui::Label>(ui::localized("zavrel"));
    logo->setFont(ui::Font::boldSystemFont(34));
    logo->setTextColor(ui::Color::white());
    logo->setTextAlignment(ui::TextAlignment::Center);
    logo->setFrame(ui::Rect(0, 120, 320, 60));
    root->addSubview(logo);
    labelAgent_ = std::make_shared<ui::Label>();
    labelAgent_->setFrame(ui::Rect(0, 190, 320, 20));
    root->addSubview(labelAgent_);

    frame_ = std::make_shared<ui::View>(ui::Rect(20, kFormShownY, 280, 250));
    userName_ = field("User ID", 1);
    userName_->setKeyboardType(ui::KeyboardType::NumbersAndPunctuation);
    password_ = field("Password", 2);
    password_->setSecureTextEntry(true);
    domain_ = field("Server domain or IP address", 3);
    domain_->setKeyboardType(ui::KeyboardType::URL);
    for (auto* f : {userName_.get(), password_.get(), domain_.get()}) {
        f->setAutocapitalizationType(ui::AutocapitalizationType::None);
        f->setReturnKeyType(ui::ReturnKeyType::Next);
        f->setDelegate(this);
    }
    // Replaces the Next set in the loop: this is the last field, and its Return signs in.
    domain_->setReturnKeyType(ui::ReturnKeyType::Done);
    auto rememberLabel = std::make_shared<ui::Label>(ui::localized("Remember password"));
    rememberLabel->setTextColor(ui::Color::white());
    remem_ = std::make_shared<ui::Switch>();
    loginButton_ = button("Login", ui::Color(0.2, 0.6, 0.25, 1));
    settingButton_ = button("Settings", ui::Color(0.35, 0.35, 0.4, 1));
    profileButton_ = button("Users", ui::Color(0.35, 0.35, 0.4, 1));
    btnNewUser_ = button("New user", ui::Color::clear());
    btnForgotPassword_ = button("Forgot password", ui::Color::clear());
    for (ui::View* v : std::initializer_list<ui::View*>{userName_.get(), password_.get(), domain_.get(),
                                                        rememberLabel.get(), remem_.get(), loginButton_.get(),
                                                        settingButton_.get(), profileButton_.get(),
                                                        btnNewUser_.get(), btnForgotPassword_.get()})
        frame_->addSubview(v->shared_from_this());
    // The heights add up to 32 * 3 + 31 + 40 + 30 = 197, and five gaps of 8 make 237, which fits
    // the form's 250. Another row would need a taller frame_.
    ui::layout::column()
        .spacing(8)
        .fixed(userName_, 32)
        .fixed(password_, 32)
        .fixed(domain_, 32)
        .fixed(ui::layout::row().flexible(rememberLabel).fixed(remem_, 51), 31)
        .fixed(ui::layout::row()
                   .spacing(8)
                   .flexible(loginButton_, 2)
                   .flexible(settingButton_)
                   .flexible(profileButton_),
               40)
        .fixed(ui::layout::row().flexible(btnNewUser_).flexible(btnForgotPassword_), 30)
        .apply(frame_->bounds());
    root->addSubview(frame_);
    setView(root);

    loginButton_->addTarget(
        *this, [this] { onLoginButtonPress(); }, ui::TouchUpInside);
    settingButton_->addTarget(
        *this, [this] { settingButtonPress(); }, ui::TouchUpInside);
    profileButton_->addTarget(
        *this, [this] { bttouch(); }, ui::TouchUpInside);
    btnNewUser_->addTarget(
        *this, [this] { onNewUser(); }, ui::TouchUpInside);
    btnForgotPassword_->addTarget(
        *this, [this] { onForgotPassword(); }, ui::TouchUpInside);
}

void LoginViewController::viewDidLoad() {
    btnNewUser_->setHidden(true);
    btnForgotPassword_->setHidden(true);
    labelAgent_->setText("");
    NgnEngine* engine = NgnEngine::getInstance();
    mConfigurationService = engine->getConfigurationService();
    mProfileService = engine->getProfileService();
    auto list = profiles();
    // The first saved account becomes the current one, or an empty name when there is none.
    // fillFields then reads the current profile's settings, so it has to come after.
    engine->setProfile(list.empty() ? std::string() : list.front());
    fillFields();
    frame_->setBackgroundColor(ui::Color::clear());
}

std::vector<std::string> LoginViewController::profiles() const {
    // "@realm" is the placeholder profile of a fresh start, not a user's.
    std::vector<std::string> out;
    // Picker rows and remIndex_ index this filtered list, not the one the profile service returns.
    for (const auto& p : mProfileService->getProfiles())
        if (!p.empty() && p[0] != '@') out.push_back(p);
    return out;
}

void LoginViewController::fillFields() {
    userName_->setText(mConfigurationService->getStringWithKey("IDENTITY_IMPI"));
    std::string server = mConfigurationService->getStringWithKey("NETWORK_SERVER");
    // A profile without NETWORK_SERVER falls back to its realm. NETWORK_SERVER is preferred
    // because loginAlter overwrites the realm with the second server, while this one stays as the
    // user entered it.
    if (server.empty()) server = mConfigurationService->getStringWithKey("NETWORK_REALM");
    domain_->setText(server);
    remem_->setOn(mConfigurationService->getBoolWithKey("REMEMBER_IDENTITY_PASSWORD"));
    // Reads the switch set on the line before, so the two lines cannot be swapped.
    password_->setText(remem_->isOn() ? mConfigurationService->getStringWithKey("IDENTITY_PASSWORD") : "");
}

void LoginViewController::viewWillAppear(bool) {
    // Each showing reads the current profile again: after a logout the form shows the stored id and
    // server, and a password only when it was remembered (never what was typed before).
    fillFields();
    auto* delegate = ShellDelegate::shared();
    if (delegate && delegate->xmppService()) delegate->xmppService()->logout();
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.addObserver(this, engine::kNgnRegistrationEventArgs_Name,
                       [this](const foundation::Notification& n) {
                           if (auto e = n.objectAs<engine::NgnRegistrationEventArgs>())
                               onRegistrationEvent(e->eventType(), e->sipCode(), e->sipPhrase());
                       });
    center.addObserver(this, ui::KeyboardWillShowNotification, [this](const foundation::Notification& n) {
        // Only a keyboard on the screen moves the form up out of its way; with none (a desktop's
        // keyboard has no height) the form would only cover the title.
        if (ui::keyboardFrame(n.userInfo).height() <= 0) return;
        ui::View::animate(0.3, [this] {
            auto f = frame_->frame();
            frame_->setFrame(ui::Rect(f.x(), kFormEditingY, f.width(), f.height()));
        });
    });
    center.addObserver(this, ui::KeyboardWillHideNotification, [this](const foundation::Notification&) {
        ui::View::animate(0.3, [this] {
            auto f = frame_->frame();
            frame_->setFrame(ui::Rect(f.x(), kFormShownY, f.width(), f.height()));
        });
    });
}

// Signs in without a tap once a registration has succeeded (onRegistrationEvent sets AutoLogin)
// and the password is remembered. It runs after viewWillAppear, so the form is filled and the
// registration observer is in place.
void LoginViewController::viewDidAppear(bool) {
    // Without its password (a passwords file set aside, say) a sign-in can only fail, and its failure
    // would hide why: the form waits for the password instead.
    if (remem_->isOn() && mConfigurationService->getBoolWithKey("AutoLogin") && !password_->text().empty())
        loginToSipServer();
}

ui::View* LoginViewController::fieldForTyping() {
    // The first empty field in form order gets the typing, or the user name when all are filled.
    // The null test covers a call before loadView, which returns null.
    for (const auto* field : {&userName_, &password_, &domain_})
        if (*field && (*field)->text().empty()) return field->get();
    return userName_.get();
}

void LoginViewController::viewWillDisappear(bool) {
    if (auto* delegate = ShellDelegate::shared()) delegate->selectTabContacts();
}

void LoginViewController::viewDidDisappear(bool) {
    if (profileSheet_) profileSheet_->dismissPicker();
    // Pairs with viewWillAppear, which would otherwise add a second set of observers at the next
    // showing.
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    auto* delegate = ShellDelegate::shared();
    if (delegate && delegate->xmppService()) delegate->xmppService()->setUseLogout(false);
}

// Window ----------------------------------------------------------------------------------------------

void LoginViewController::show() {
    if (!window_) {
        window_ = std::make_shared<ui::Window>();
        window_->setBackgroundColor(ui::Color::clear());
        // Above the main window, which is made first.
        window_->setWindowLevel(ui::WindowLevelNormal + 1);
    }
    // A root view controller marks the screen as shown, so a second show changes nothing;
    // closeWindow clears it.
    if (window_->rootViewController()) return;
    window_->setRootViewController(shared_from_this());
    window_->makeKeyAndVisible();
    view()->setAlpha(0);
    ui::View::animate(0.2, [this] { view()->setAlpha(1); });
}

void LoginViewController::hide() {
    if (!window_ || !window_->rootViewController()) return;
    ui::View::animate(
        0.2, [this] { view()->setAlpha(0); },
        [this, life = lifetime()](bool) {
            // The fade takes 0.2 seconds, in which the screen may be destroyed. The captured
            // lifetime tells, and no member may be touched before this test.
            if (life.expired()) return;
            closeWindow();
            if (auto* delegate = ShellDelegate::shared(); delegate && delegate->window())
                delegate->window()->makeKeyAndVisible();
        });
}

void LoginViewController::closeWindow() {
    if (!window_) return;
    // While shown, the window is what holds this screen: keep both until the window is hidden.
    auto self = shared_from_this();
    auto window = window_;
    // Without the root, show and isShown take the screen as closed; the window object stays for
    // the next show.
    window->setRootViewController(nullptr);
    window->setHidden(true);
}

bool LoginViewController::isShown() const {
    return window_ && window_->rootViewController() && !window_->isHidden();
}

void LoginViewController::closeView() {
    // The shell's own alerts stay: the layer draws them in a window above every screen.
    hide();
}

// Login -----------------------------------------------------------------------------------------------

void LoginViewController::onLoginButtonPress() {
    view()->endEditing(true);
    // The id, the presence of a server and the server's characters are checked in this order, and
    // the first failure ends the login with one alert before anything is saved or disabled.
    const std::string id = engine::NgnContact::covertToXTARNId(trimWhitespace(userName_->text()));
    if (id.empty()) {
        ShellDelegate::iZavrelAlert(ui::localized("Please enter the user id!"));
        return;
    }
    const std::string server = trimWhitespace(domain_->text());
    if (server.empty()) {
        ShellDelegate::iZavrelAlert(ui::localized("Please enter the server!"));
        return;
    }
    if (!isValidHost(server)) {
        ShellDelegate::iZavrelAlert(ui::localized("Please enter the valid server domain or ip address!"));
        return;
    }
    ui::ProgressHUD::showFor(*this, ui::localized("Login..."), true);
    setControlsEnabled(false);
    // The values are copied before the thread change, so what is saved is what was in the form at
    // the tap.
    const std::string passwordText = password_->text();
    const bool remember = remem_->isOn();
    // Name resolution blocks: off the main thread, behind the overlay.
    runOffMainThread<bool>(
        *this,
        [host = hostPart(server)] { return engine::NgnWebServiceUtils::getIPWithHostName(host).has_value(); },
        [this, id, server, passwordText, remember](bool resolved) {
            if (!resolved) {
                ui::ProgressHUD::dismissFor(*this);
                setControlsEnabled(true);
                ShellDelegate::iZavrelAlert(ui::localized("Can not connect the server!"));
                return;
            }
            NgnEngine* engine = NgnEngine::getInstance();
            // An id of 1001 and a server of host:5060 make the profile "1001@host:5060"; the port
            // was cut off for the name lookup alone.
            const std::string profile = id + "@" + server;
            mProfileService->addProfile(profile);
            // The profile must be current before the settings are written, because they are stored
            // for the current profile.
            engine->setProfile(profile);
            // Remembers which server is being tried; onRegistrationEvent compares it with the
            // second server.
            currentServer_ = server;
            // The remember switch first, so that the password goes to the keychain only when asked.
            mConfigurationService->setStringWithKey("NETWORK_SERVER", server);
            mConfigurationService->setBoolWithKey("REMEMBER_IDENTITY_PASSWORD", remember);
            mConfigurationService->setStringWithKey("IDENTITY_PASSWORD", passwordText);
            mConfigurationService->setStringWithKey("IDENTITY_PASSWORD_MD5",
                                                    engine::NgnStringUtils::md5(passwordText));
            mConfigurationService->setStringWithKey("IDENTITY_IMPI", id);
            mConfigurationService->setStringWithKey("NETWORK_REALM", currentServer_);
            // The overlay and the disabled controls stay on; from here beginRegistration or
            // onRegistrationEvent ends them.
            beginRegistration();
        });
}

void LoginViewController::beginRegistration() {
    // The stack stop waits for the server's answer to the unregistration: off the main thread.
    runOffMainThread<bool>(
        *this, [] { return NgnEngine::getInstance()->getSipService()->stopStackSynchronously(); },
        [this](bool) {
            // The result of the stop is ignored. If the shell cannot start a registration, the
            // form is released here rather than waiting for an event; otherwise that is left to
            // onRegistrationEvent.
            auto* delegate = ShellDelegate::shared();
            if (!delegate || !delegate->queryConfigurationAndRegister()) {
                ui::ProgressHUD::dismissFor(*this);
                setControlsEnabled(true);
            }
        });
}

// Registers with the settings stored for the current profile; the form checks and the name lookup
// of onLoginButtonPress are left out.
void LoginViewController::loginToSipServer() {
    ui::ProgressHUD::showFor(*this, ui::localized("Login..."), true);
    setControlsEnabled(false);
    beginRegistration();
}

// Tries the server in currentServer_, which the caller has just changed. Only the realm is
// rewritten: NETWORK_SERVER keeps the first server, which is the key for getSecondServers.
void LoginViewController::loginAlter() {
    ui::ProgressHUD::showFor(*this, ui::localized("Login..."), true);
    mConfigurationService->setStringWithKey("NETWORK_REALM", currentServer_);
    beginRegistration();
}

// The login button's state doubles as the mark of a login in progress: textFieldShouldReturn
// checks it before it signs in.
void LoginViewController::setControlsEnabled(bool enabled) {
    for (ui::Control* c :
         std::initializer_list<ui::Control*>{loginButton_.get(), settingButton_.get(), profileButton_.get(),
                                             remem_.get(), userName_.get(), password_.get(), domain_.get()})
        c->setEnabled(enabled);
}

void LoginViewController::onRegistrationEvent(int eventType, int sipCode, const std::string& sipPhrase) {
    NgnEngine* engine = NgnEngine::getInstance();
    switch (eventType) {
    case engine::REGISTRATION_OK:
        mConfigurationService->setBoolWithKey("AutoLogin", true);
        setControlsEnabled(true);
        ui::ProgressHUD::dismissFor(*this);
        closeView();
        // An alert from an earlier failed attempt no longer applies now that the registration has
        // succeeded, so it is taken down.
        if (failAlert_ && failAlert_->isVisible()) failAlert_->dismissWithClickedButtonIndex(0, true);
        failAlert_.reset();
        break;
    case engine::REGISTRATION_INPROGRESS:
        setControlsEnabled(false);
        ui::ProgressHUD::showFor(*this, ui::localized("Login..."), true);
        break;
    case engine::REGISTRATION_NOK: {
        const auto second =
            engine->getSecondServers(mConfigurationService->getStringWithKey("NETWORK_SERVER"));
        // One retry for a login: after server A fails, currentServer_ becomes B and loginAlter
        // runs; when B fails too, the second server equals currentServer_ and the failure is
        // reported. Code 401, unauthorised in SIP, skips the retry, as the server did answer.
        if (second && !second->empty() && sipCode != 401 && *second != currentServer_) {
            ui::ProgressHUD::dismissFor(*this);
            currentServer_ = *second;
            // Queued, so that the new registration begins after this event handler has returned.
            // The controls stay disabled through the retry.
            foundation::dispatchMain(ui::tiedTo(*this, [this] { loginAlter(); }));
            return;
        }
        // The alert needs the application in the foreground, and is left out while the SIP service
        // allows automatic login after going offline. The form is released in either case.
        if (ui::Application::sharedApplication().applicationState() == ui::ApplicationState::Active &&
            !engine->getSipService()->isAllowAutoLoginAfterOffline()) {
            if (failAlert_ && failAlert_->isVisible()) failAlert_->dismissWithClickedButtonIndex(0, false);
            const std::string result = engine::NgnSipSession::getRegistrationResult(sipCode, sipPhrase);
            // A REGISTER that could not even be sent was told already, as the registration was asked
            // for: the same words once more would only stack a second alert under the first.
            const auto shown = ui::AlertView::visibleAlerts();
            if (std::none_of(shown.begin(), shown.end(),
                             [&](const auto& a) { return a->message() == result; })) {
                failAlert_ = ui::AlertView::create(ui::localized("Login fail title"), result, nullptr,
                                                   ui::localized("OK"));
                failAlert_->show();
            }
        }
        setControlsEnabled(true);
        ui::ProgressHUD::dismissFor(*this);
        break;
    }
    // Other events release the form and end the messaging session; the screen stays, and no alert
    // is shown.
    default: {
        setControlsEnabled(true);
        auto* delegate = ShellDelegate::shared();
        if (delegate && delegate->xmppService()) delegate->xmppService()->logout();
        ui::ProgressHUD::dismissFor(*this);
        break;
    }
    }
}

// Other actions ---------------------------------------------------------------------------------------

bool LoginViewController::textFieldShouldReturn(ui::TextField& f) {
    // Return on tag 1 moves to 2 and on 2 to 3. The domain field looks for 4, finds none and falls
    // through to the sign-in. The test against 0 keeps untagged views out.
    if (ui::View* parent = f.superview()) {
        for (const auto& v : parent->subviews())
            if (v->tag() == f.tag() + 1 && v->tag() != 0) {
                v->becomeFirstResponder();
                return true;
            }
    }
    view()->endEditing(true);
    // The last field's Return signs in, as a desktop form's does.
    if (&f == domain_.get() && loginButton_->isEnabled()) onLoginButtonPress();
    return true;
}

void LoginViewController::settingButtonPress() {
    const std::string id = engine::NgnContact::covertToXTARNId(trimWhitespace(userName_->text()));
    // The typed account becomes current before the settings screen is made, so that screen opens
    // with this profile selected. addProfile is not called, so the account is not entered in the
    // saved list here.
    NgnEngine::getInstance()->setProfile(id + "@" + trimWhitespace(domain_->text()));
    view()->endEditing(true);
    auto* delegate = ShellDelegate::shared();
    if (delegate) presentViewController(delegate->makeNetworkSettingsScreen(), true);
}

void LoginViewController::bttouch() {
    if (profileSheet_) profileSheet_->dismissPicker();
    profileSheet_ = ui::ActionSheetStringPicker::create(
        ui::localized("Users"), profiles(), 0,
        ui::tiedTo(*this, [this](ui::ActionSheetStringPicker&, int row, std::optional<std::string>, bool) {
            if (pickProfileAt(row)) done_clicked();
        }));
    // Delete acts on the account the wheel shows when it is tapped.
    std::weak_ptr<ui::ActionSheetStringPicker> sheet = profileSheet_;
    // The callback holds the sheet weakly, since the sheet keeps the callback and a strong pointer
    // would keep both alive for good.
    profileSheet_->addActionButtonWithTitle(ui::localized("Delete"), ui::tiedTo(*this, [this, sheet] {
                                                auto shown = sheet.lock();
                                                if (shown && pickProfileAt(shown->selectedIndex()))
                                                    confirmDelete();
                                            }));
    profileSheet_->showSarnel(*view());
}

bool LoginViewController::pickProfileAt(int row) {
    const auto list = profiles();
    // The list is read anew and may be shorter than when the sheet was opened, so the row is
    // checked. On success mPickedProfile and remIndex_ are set together, which delete_clicked
    // relies on.
    if (row < 0 || size_t(row) >= list.size()) return false;
    mPickedProfile = list[size_t(row)];
    remIndex_ = row;
    return true;
}

// Null unless the sheet is on screen, although the pointer is kept after it closes.
ui::ActionSheetStringPicker* LoginViewController::profileSheet() const {
    return profileSheet_ && profileSheet_->isShowingPicker() ? profileSheet_.get() : nullptr;
}

void LoginViewController::done_clicked() {
    if (mPickedProfile.empty()) return;
    NgnEngine::getInstance()->setProfile(mPickedProfile);
    fillFields();
    const size_t at = mPickedProfile.find('@');
    // A profile with no stored id fills the form from its name, split at the first '@':
    // "1001@host" gives "1001" and "host".
    if (userName_->text().empty() && at != std::string::npos) {
        userName_->setText(mPickedProfile.substr(0, at));
        domain_->setText(mPickedProfile.substr(at + 1));
        remem_->setOn(true);
    }
}

void LoginViewController::confirmDelete() {
    if (mPickedProfile.empty()) return;
    // A saved account goes with its settings: one slip on the sheet must not lose it.
    std::string question = ui::localized("Delete the saved account %@?");
    // The placeholder is two characters long and gives way to the account name; a translation
    // without it is shown as it is.
    if (const size_t at = question.find("%@"); at != std::string::npos)
        question.replace(at, 2, mPickedProfile);
    deleteAlert_ = ui::AlertView::create(ui::localized("Users"), question, nullptr, ui::localized("Cancel"),
                                         {ui::localized("Delete")});
    deleteAlert_->onClick = ui::tiedTo(*this, [this](int index) {
        if (index == deleteAlert_->firstOtherButtonIndex()) delete_clicked();
    });
    deleteAlert_->show();
}

void LoginViewController::delete_clicked() {
    if (mPickedProfile.empty()) return;
    mProfileService->removeProfile(mPickedProfile);
    auto list = profiles();
    if (!list.empty()) {
        // The selection moves to the entry that took the deleted one's place, or to the new last
        // one: of three accounts with index 2 deleted, two are left and the index becomes 1. The
        // form is not changed.
        if (remIndex_ >= int(list.size())) remIndex_ = int(list.size()) - 1;
        mPickedProfile = list[size_t(remIndex_)];
        return;
    }
    // No saved account is left, so the form is emptied and the server goes back to the default.
    userName_->setText("");
    password_->setText("");
    domain_->setText(mConfigurationService->getDefaultStringWithKey("NETWORK_REALM"));
    mPickedProfile.clear();
}

void LoginViewController::onNewUser() {
    auto screen = std::make_shared<CreateNewUser>();
    presentViewController(
        screen, true, ui::tiedTo(*this, [this] {
            const std::string user = mConfigurationService->getStringWithKey("NewUser");
            // With no new account stored, the form keeps its contents.
            if (user.empty()) return;
            userName_->setText(user);
            domain_->setText(mConfigurationService->getDefaultStringWithKey("NETWORK_REALM"));
            password_->setText(remem_->isOn() ? mConfigurationService->getStringWithKey("NewUserPassword")
                                              : "");
        }));
}

void LoginViewController::onForgotPassword() {
    auto screen = std::make_shared<CreateNewUser>();
    // Has to come before the screen is presented, while its view is not yet loaded.
    screen->ResetPassword();
    presentViewController(screen, true);
}

} // namespace zavrel::screens

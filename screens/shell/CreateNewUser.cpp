/*
 * Runs the first step of creating an account or resetting a password: the user picks a country,
 * enters a phone number and asks for a verification code. onClickNext checks the number and locks
 * the form, getVerifyCode sends the request, and onVerifyCodeReply unlocks the form and either
 * opens VerifyView or explains the refusal. If the account already exists, the user can agree to a
 * reset, which sends the request again in that mode. m_bResetPassword carries the current mode
 * from the request to the next screen.
 */
#include "screens/shell/CreateNewUser.h"

#include <algorithm>
#include <map>
#include <strings.h>

#include "platform/foundation/FileLocations.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Ui.h"
#include "screens/shell/AccountRequest.h"
#include "screens/shell/AccountScreenStyle.h"
#include "screens/shell/ShellDelegate.h"
#include "screens/shell/VerifyView.h"

namespace zavrel::screens {

namespace {

// Parallel lists shared by all instances: the name and the code at one index belong together. Each
// screen that loads refills them.
std::vector<std::string> gCountryNames, gCountryCodes; // main thread only

std::string countryTitle(const std::string& code, const std::string& name, int blanks) {
    return code + std::string(size_t(blanks), ' ') + name;
}

} // namespace

CreateNewUser::CreateNewUser() = default;
CreateNewUser::~CreateNewUser() = default;

// Turns the file's code-to-name table into a name-to-code map, then writes out two lists in name
// order. If the file can't be read or isn't a dictionary, both lists end up empty and the picker
// has no rows.
void CreateNewUser::loadCountries() {
    foundation::Value list;
    std::map<std::string, std::string> codeByName;
    if (foundation::readPropertyListFile(foundation::resourcePath("Countries.plist"), list) &&
        list.isDictionary()) {
        // Of two codes with the same name the last one read wins.
        for (const auto& [code, name] : *list.dictionary())
            if (name.isString()) codeByName[*name.string()] = code;
    }
    gCountryNames.clear();
    for (const auto& entry : codeByName)
        gCountryNames.push_back(entry.first);
    // The map orders names by byte value, which puts capitals before small letters, so they are
    // sorted again without case. Names that differ just in case keep their map order.
    std::stable_sort(
        gCountryNames.begin(), gCountryNames.end(),
        [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    gCountryCodes.clear();
    // The codes are gathered after the sort so that their indexes match the names.
    for (const auto& n : gCountryNames)
        gCountryCodes.push_back(codeByName[n]);
}

const std::vector<std::string>& CreateNewUser::countryNames() {
    return gCountryNames;
}
const std::vector<std::string>& CreateNewUser::countryCodes() {
    return gCountryCodes;
}

void CreateNewUser::loadView() {
    using namespace account_style;
    auto root = screenRoot();
    // The title is chosen here, so m_bForceResetPassword has to be set before the view loads.
    btnBack_ = addTitleBar(*root, m_bForceResetPassword ? "Reset Password" : "New User");
    user_id_ = makeField("Mobile phone number");
    user_id_->setKeyboardType(ui::KeyboardType::PhonePad);
    user_name_ = makeField("Your name");
    btnCountryCode_ = std::make_shared<ui::Button>(ui::ButtonType::RoundedRect);
    btnNext_ = makeWideButton("Next");
    running_ = makeIndicator();
    layoutForm(*root, {{btnCountryCode_, 36}, {user_id_, 36}, {user_name_, 36}}, btnNext_, running_);
    setView(root);
    btnBack_->addTarget(
        *this, [this] { back(); }, ui::TouchUpInside);
    btnNext_->addTarget(
        *this, [this] { onClickNext(); }, ui::TouchUpInside);
    btnCountryCode_->addTarget(
        *this, [this] { chooseCountry(); }, ui::TouchUpInside);
}

void CreateNewUser::viewDidLoad() {
    btnCountryCode_->setTitle(countryTitle("86", "China", 15));
    // Starts with a usable code, so a request can be sent without opening the picker and even when
    // the country list is empty.
    saveCountryCode_ = "86";
    loadCountries();
}

void CreateNewUser::chooseCountry() {
    // A new picker and sheet are made at each opening; keeping them in members lets done_clicked
    // reach the sheet later.
    pickerView_ = std::make_shared<ui::PickerView>(ui::Rect(0, 0, 320, 216));
    pickerView_->setDataSource(this);
    pickerView_->setDelegate(this);
    menuAction_ =
        ui::ActionSheet::create(ui::localized("Country code"), nullptr, "", "", {ui::localized("Done")});
    menuAction_->setContentView(pickerView_);
    menuAction_->setPresenter(*this);
    menuAction_->showInView(view());
}

void CreateNewUser::done_clicked() {
    // Does nothing if the sheet was never opened or has already gone.
    if (menuAction_ && menuAction_->isVisible()) menuAction_->dismissWithClickedButtonIndex(0, true);
}

int CreateNewUser::numberOfRowsInComponent(ui::PickerView&, int) {
    return int(gCountryCodes.size());
}

std::string CreateNewUser::titleForRow(ui::PickerView&, int row, int) {
    // A row outside the list gives an empty title instead of reading past the end.
    return row >= 0 && size_t(row) < gCountryNames.size() ? gCountryNames[size_t(row)] : std::string();
}

void CreateNewUser::didSelectRow(ui::PickerView&, int row, int) {
    if (row < 0 || size_t(row) >= gCountryCodes.size()) return;
    // The choice takes effect as soon as a row is selected; closing the sheet isn't needed to
    // confirm it.
    didSelectCountryWithName(gCountryNames[size_t(row)], gCountryCodes[size_t(row)]);
}

void CreateNewUser::didSelectCountryWithName(const std::string& name, const std::string& code) {
    btnCountryCode_->setTitle(countryTitle(code, name, 16));
    // The button's title is for display alone; this string is what getVerifyCode sends.
    saveCountryCode_ = code;
}

void CreateNewUser::back() {
    dismissViewController(true);
}

void CreateNewUser::setBusy(bool busy) {
    // The country and back buttons aren't in the list, so they still respond while a request runs.
    account_style::setBusy(busy, *btnNext_, {user_id_.get(), user_name_.get()}, *running_);
}

void CreateNewUser::onClickNext() {
    view()->endEditing(true);
    // Just an empty number is refused here. Its format isn't checked, and the name may be left
    // blank.
    if (user_id_->text().empty()) {
        ui::AlertView::create(ui::localized("Notice"), ui::localized("Phone number can not empty!"), nullptr,
                              ui::localized("Cancel"))
            ->show();
        return;
    }
    setBusy(true);
    // Set afresh on every tap, so a reset agreed to in an earlier alert doesn't carry over to a
    // new attempt.
    m_bResetPassword = m_bForceResetPassword;
    getVerifyCode(m_bResetPassword);
}

void CreateNewUser::getVerifyCode(bool reset) {
    const std::string number = user_id_->text();
    // The phone number doubles as the user id. Passing this screen as the context means that the
    // reply is dropped if the screen is destroyed first, so the callback can use its members.
    sendAccountRequest(*this,
                       {{"x", reset ? "170" : "150"},
                        {"user_id", number},
                        {"user_name", user_name_->text()},
                        {"country_code", saveCountryCode_},
                        {"mobile_num", number}},
                       [this](std::optional<std::string> body) { onVerifyCodeReply(body); });
}

void CreateNewUser::onVerifyCodeReply(const std::optional<std::string>& body) {
    // A failed connection becomes an empty body, which doesn't parse, so it leads to the same
    // alert as a reply that isn't a JSON object.
    const AccountReply reply = parseAccountReply(body.value_or(""));
    // Unlocked before any branch, so the user can try again whatever the outcome.
    setBusy(false);
    if (!reply.parsed) {
        ShellDelegate::iZavrelAlert(ui::localized("Fail to connect server!"));
        return;
    }
    if (reply.success) {
        auto verify = std::make_shared<VerifyView>();
        // The number and mode are handed over before VerifyView is presented. The mode is
        // m_bResetPassword, not the forced flag, because the user may have agreed to a reset on
        // the way.
        verify->setPhoneNumber(user_id_->text(), m_bResetPassword);
        presentViewController(verify, true);
        return;
    }
    if (reply.err == 200) {
        ui::AlertView::create("", ui::localized("The current account does not exist!"), nullptr,
                              ui::localized("OK"))
            ->show();
    } else if (reply.err == 1000) {
        auto alert = ui::AlertView::create(
            ui::localized("zavrel"),
            ui::localized("The current account already exists!\n\nDo you want to reset the password?"),
            nullptr, ui::localized("No"), {ui::localized("Yes")});
        alert->setPresenter(*this);
        alert->onClick = ui::tiedTo(*this, [this](int index) {
            // Index 1 is "Yes"; any other index leaves the form as it was, already unlocked.
            if (index != 1) return;
            // The form is locked again because this path skips onClickNext. The second request
            // sends x=170 in place of 150, and its reply comes back through onVerifyCodeReply.
            setBusy(true);
            m_bResetPassword = true;
            getVerifyCode(true);
        });
        alert->show();
    } else {
        ShellDelegate::iZavrelAlert(
            ui::localized("Server can not send verify code to this phone, please try again!"));
    }
}

} // namespace zavrel::screens

// The new-account screen (and, after ResetPassword, the password-reset one): a mobile number, a
// name and a country code ask the web service for a verification code by SMS; the verification
// screen then completes the request.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Alert.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/Picker.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"

namespace zavrel::screens {

class CreateNewUser : public ui::ViewController,
                      public ui::PickerViewDataSource,
                      public ui::PickerViewDelegate {
public:
    CreateNewUser();
    ~CreateNewUser() override;

    void loadView() override;
    void viewDidLoad() override;
    ui::View* fieldForTyping() override { return user_id_.get(); }

    void ResetPassword() { m_bForceResetPassword = true; }
    void onClickNext();
    void chooseCountry();
    void back();
    void done_clicked();
    void didSelectCountryWithName(const std::string& name, const std::string& code);
    void getVerifyCode(bool reset);

    ui::TextField* user_id() const { return user_id_.get(); }
    ui::TextField* user_name() const { return user_name_.get(); }
    ui::Button* btnCountryCode() const { return btnCountryCode_.get(); }
    ui::Button* btnNext() const { return btnNext_.get(); }
    ui::ActivityIndicator* running() const { return running_.get(); }
    ui::PickerView* pickerView() const { return pickerView_.get(); }
    std::string saveCountryCode() const { return saveCountryCode_; }
    bool isResetPassword() const { return m_bResetPassword; }

    // The country lists of the "Countries" resource: names sorted without case, codes in that order.
    static const std::vector<std::string>& countryNames();
    static const std::vector<std::string>& countryCodes();

    int numberOfComponentsInPickerView(ui::PickerView&) override { return 1; }
    int numberOfRowsInComponent(ui::PickerView&, int) override;
    std::string titleForRow(ui::PickerView&, int row, int) override;
    void didSelectRow(ui::PickerView&, int row, int) override;

private:
    void setBusy(bool busy);
    void onVerifyCodeReply(const std::optional<std::string>& body);
    static void loadCountries();

    std::shared_ptr<ui::TextField> user_id_, user_name_;
    std::shared_ptr<ui::Button> btnCountryCode_, btnNext_, btnBack_;
    std::shared_ptr<ui::ActivityIndicator> running_;
    std::shared_ptr<ui::PickerView> pickerView_;
    std::shared_ptr<ui::ActionSheet> menuAction_;
    std::string saveCountryCode_ = "86";
    bool m_bForceResetPassword = false;
    bool m_bResetPassword = false;
};

} // namespace zavrel::screens

// The verification screen: the code that arrived by SMS completes a new account or a password reset;
// the service id of the account is then kept for the login screen ("NewUser").
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"

namespace zavrel::screens {

class VerifyView : public ui::ViewController {
public:
    VerifyView();
    ~VerifyView() override;

    void loadView() override;
    void viewDidLoad() override;
    ui::View* fieldForTyping() override { return verifyCode_.get(); }

    void setPhoneNumber(const std::string& number, bool resetPassword);
    void setVerifyCodes(const std::string& code) { strVerifyCode_ = code; }
    void onClickNext();
    void back();
    void getXtarnID();

    ui::Label* labelPhoneNumber() const { return labelPhoneNumber_.get(); }
    ui::TextField* verifyCode() const { return verifyCode_.get(); }
    ui::Button* btnNext() const { return btnNext_.get(); }
    ui::ActivityIndicator* running() const { return running_.get(); }
    bool isResetPassword() const { return m_resetPassword; }

private:
    void setBusy(bool busy);
    void onReply(const std::optional<std::string>& body);

    std::shared_ptr<ui::Label> labelPhoneNumber_;
    std::shared_ptr<ui::TextField> verifyCode_;
    std::shared_ptr<ui::Button> btnNext_, btnBack_;
    std::shared_ptr<ui::ActivityIndicator> running_;
    std::string strPhoneNumber_, strVerifyCode_;
    bool m_resetPassword = false;
};

} // namespace zavrel::screens

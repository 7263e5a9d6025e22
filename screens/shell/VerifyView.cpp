/*
 * Sends the typed code with the phone number to the account service and acts on the answer. The
 * caller sets number, mode and perhaps a code first; loadView builds the form and viewDidLoad
 * fills it. Next goes through onClickNext and getXtarnID to onReply, with the form busy in
 * between. A failed reply leaves the screen open for another try, while a good one stores the new
 * account's id and closes this screen and the one that presented it.
 */
#include "screens/shell/VerifyView.h"

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Ui.h"
#include "screens/shell/AccountRequest.h"
#include "screens/shell/AccountScreenStyle.h"
#include "screens/shell/ShellDelegate.h"

namespace zavrel::screens {

VerifyView::VerifyView() = default;
VerifyView::~VerifyView() = default;

// Must be called before the view loads: viewDidLoad copies the number to the label, and the
// request reads it from there. The mode is read when the request is sent and again on success.
void VerifyView::setPhoneNumber(const std::string& number, bool resetPassword) {
    strPhoneNumber_ = number;
    m_resetPassword = resetPassword;
}

void VerifyView::loadView() {
    using namespace account_style;
    auto root = screenRoot();
    btnBack_ = addTitleBar(*root, "Verification");
    auto hint = std::make_shared<ui::Label>(ui::localized("The verification code was sent by SMS to:"));
    hint->setFont(ui::Font::systemFont(14));
    labelPhoneNumber_ = std::make_shared<ui::Label>();
    labelPhoneNumber_->setFont(ui::Font::boldSystemFont(20));
    verifyCode_ = makeField("Verification code");
    verifyCode_->setKeyboardType(ui::KeyboardType::NumbersAndPunctuation);
    btnNext_ = makeWideButton("Next");
    running_ = makeIndicator();
    layoutForm(*root, {{hint, 20}, {labelPhoneNumber_, 28}, {verifyCode_, 36}}, btnNext_, running_);
    setView(root);
    btnBack_->addTarget(
        *this, [this] { back(); }, ui::TouchUpInside);
    btnNext_->addTarget(
        *this, [this] { onClickNext(); }, ui::TouchUpInside);
}

void VerifyView::viewDidLoad() {
    labelPhoneNumber_->setText(strPhoneNumber_);
    verifyCode_->setText(strVerifyCode_);
}

void VerifyView::back() {
    dismissViewController(true);
}

void VerifyView::setBusy(bool busy) {
    account_style::setBusy(busy, *btnNext_, {verifyCode_.get()}, *running_);
}

// The keyboard closes first, then the form turns busy before the request goes out; onReply ends
// the busy state.
void VerifyView::onClickNext() {
    view()->endEditing(true);
    setBusy(true);
    getXtarnID();
}

void VerifyView::getXtarnID() {
    // Both modes send the same fields; m_resetPassword changes just the value of "x".
    sendAccountRequest(*this,
                       {{"x", m_resetPassword ? "180" : "160"},
                        {"user_id", labelPhoneNumber_->text()},
                        {"verify_code", verifyCode_->text()}},
                       [this](std::optional<std::string> body) { onReply(body); });
}

void VerifyView::onReply(const std::optional<std::string>& body) {
    // No body at all is parsed as an empty text, so a failed connection takes the same path as an
    // unreadable reply.
    const AccountReply reply = parseAccountReply(body.value_or(""));
    // Comes before the checks so that the form is usable again on each way out, including the
    // early returns.
    setBusy(false);
    if (!reply.parsed) {
        ShellDelegate::iZavrelAlert(ui::localized("Fail to connect server!"));
        return;
    }
    if (!reply.success) {
        ShellDelegate::iZavrelAlert(ui::localized("Please input the correct verification code!"));
        return;
    }
    auto config = engine::NgnEngine::getInstance()->getConfigurationService();
    config->setStringWithKey("NewUser", reply.xtarnId);
    // Clears a password kept from an earlier account, which would not belong to the new id.
    config->setStringWithKey("NewUserPassword", "");
    // Copied now so that the message below does not depend on this screen's members once the
    // dismissal has begun.
    const bool reset = m_resetPassword;
    // Both account screens go: this one, then the one that presented it.
    ui::ViewController* creator = presentingViewController();
    std::weak_ptr<ui::ViewController> weakCreator = creator ? creator->shared_from_this() : nullptr;
    dismissViewController(true, [weakCreator] {
        if (auto c = weakCreator.lock()) c->dismissViewController(true);
    });
    ShellDelegate::iZavrelAlert(
        reset ? ui::localized(
                    "Your new password has been sent to your phone by SMS, please use this new password!")
              : ui::localized(
                    "The account information has been sent to your phone by SMS, please use this account to "
                    "login!"));
}

} // namespace zavrel::screens

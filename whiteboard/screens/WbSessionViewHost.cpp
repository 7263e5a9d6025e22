/*
 * Draws the session's progress and alerts on a screen's view and passes button states,
 * participants and the return to the call to optional hooks. The progress mask is built on first
 * use and reused until hidden. Ordinary alerts go through present, which ties them to this host; a
 * join failure is stored first and shown without a presenter, at once or when the screen asks. The
 * latest alert is held weakly for shownAlert.
 */
#include "whiteboard/screens/WbSessionViewHost.h"

#include "platform/ui/Alert.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/View.h"

namespace zavrel::whiteboard {

WbSessionViewHost::WbSessionViewHost(ui::View& view) : view_(view) {}

WbSessionViewHost::~WbSessionViewHost() {
    hideProgress();
    showPendingJoinFailure(); // not lost when the screen goes without disappearing
}

void WbSessionViewHost::showProgress(const std::string& text) {
    // Later calls while the mask is up change the label's text only.
    if (!mask_) {
        // Dark, over the whole screen, and taking every touch while the join runs.
        mask_ = std::make_shared<ui::View>(view_.bounds());
        mask_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        mask_->setBackgroundColor(ui::Color::black().withAlpha(0.6));
        auto box = std::make_shared<ui::View>(ui::Rect(0, 0, 200, 110));
        box->setBackgroundColor(ui::Color::black().withAlpha(0.8));
        box->setCornerRadius(10);
        auto spinner = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::WhiteLarge);
        spinner->setCenter(ui::Point{100, 38});
        spinner->startAnimating();
        box->addSubview(spinner);
        label_ = std::make_shared<ui::Label>();
        label_->setFrame(ui::Rect(10, 68, 180, 24));
        label_->setTextColor(ui::Color::white());
        label_->setFont(ui::Font::boldSystemFont(15));
        label_->setTextAlignment(ui::TextAlignment::Center);
        box->addSubview(label_);
        // Centred once here; the flexible margins keep it centred when the mask changes size with
        // the view.
        box->setCenter(mask_->bounds().center());
        box->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin |
                                 ui::FlexibleBottomMargin);
        mask_->addSubview(box);
        view_.addSubview(mask_);
    }
    label_->setText(text);
}

void WbSessionViewHost::hideProgress() {
    if (!mask_) return;
    // The superview holds the mask as well, so dropping the pointer alone would leave it on the
    // screen.
    mask_->removeFromSuperview();
    mask_.reset();
    label_.reset();
}

std::string WbSessionViewHost::progressText() const {
    return label_ ? label_->text() : std::string();
}

void WbSessionViewHost::showParticipants(const std::vector<WbParticipant>& participants) {
    if (onParticipants) onParticipants(participants);
}

void WbSessionViewHost::setInviteEnabled(bool enabled) {
    // Stored before the hook runs, so a hook that asks inviteEnabled gets the new value, and the
    // value is kept when no hook is set.
    inviteEnabled_ = enabled;
    if (onInviteEnabled) onInviteEnabled(enabled);
}

void WbSessionViewHost::setConnectTitle(const std::string& title) {
    connectTitle_ = title;
    if (onConnectTitle) onConnectTitle(title);
}

void WbSessionViewHost::showAlert(const std::string& title, const std::string& message) {
    present(ui::AlertView::create(title, message, nullptr, "OK"));
}

void WbSessionViewHost::showJoinFailure(const std::string& title, const std::string& message) {
    // A second failure replaces one still waiting; only the latest is shown.
    pendingJoinFailure_.emplace(title, message);
    if (!holdJoinFailure) showPendingJoinFailure();
}

void WbSessionViewHost::showPendingJoinFailure() {
    if (!pendingJoinFailure_) return;
    auto alert =
        ui::AlertView::create(pendingJoinFailure_->first, pendingJoinFailure_->second, nullptr, "OK");
    // Emptied once the alert has its texts, so a later call, such as the destructor's, does not
    // show the failure twice.
    pendingJoinFailure_.reset();
    alert->show();
    alert_ = alert;
}

void WbSessionViewHost::returnToCall() {
    // The mask goes first, as the hook may close the screen.
    hideProgress();
    if (onReturnToCall) onReturnToCall();
}

std::shared_ptr<ui::AlertView> WbSessionViewHost::present(std::shared_ptr<ui::AlertView> alert) {
    alert->setPresenter(*this);
    alert->show();
    alert_ = alert;
    return alert;
}

std::shared_ptr<ui::AlertView> WbSessionViewHost::shownAlert() const {
    auto a = alert_.lock();
    // An alert may still be held elsewhere after it was dismissed, so being alive is not enough.
    return a && a->isVisible() ? a : nullptr;
}

void WbSessionViewHost::invite(WhiteBoardSession& session, WbMessenger messenger) {
    // The layer's alert lays its field out under the title; the two line feeds that made room for a
    // field placed by hand are not needed.
    auto alert = ui::AlertView::create("Invite", "", nullptr, "Cancel", {"Submit"});
    alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    ui::TextField* field = alert->textFieldAtIndex(0);
    field->setTag(kInviteFieldTag);
    field->setPlaceholder("Zavrel id:");
    field->setBackgroundColor(ui::Color::white());
    field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    field->setKeyboardType(ui::KeyboardType::Default);
    field->setAutocapitalizationType(ui::AutocapitalizationType::None);
    field->setReturnKeyType(ui::ReturnKeyType::Done);
    // The alert owns its click handler; a strong pointer inside it would form a cycle and keep the
    // alert alive.
    std::weak_ptr<ui::AlertView> weak = alert;
    alert->onClick = ui::tiedTo(*this, [&session, messenger = std::move(messenger), weak](int index) {
        auto a = weak.lock();
        // Index 0 is "Cancel", 1 is "Submit".
        if (index != 1 || !a) return;
        session.sendInvitation(a->textFieldAtIndex(0)->text(), messenger);
    });
    present(alert);
}

} // namespace zavrel::whiteboard

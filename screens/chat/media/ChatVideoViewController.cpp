#include "screens/chat/media/ChatVideoViewController.h"

#include "engine/services/NgnStringUtils.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Font.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Ui.h"
#include "screens/chat/ChatMediaFiles.h"

namespace zavrel::screens::chat {

namespace {

constexpr double kTopBarHeight = 64;

std::shared_ptr<ui::Button> menuItem(ui::View& menu, double x, const std::string& title,
                                     const std::string& glyph) {
    auto b = std::make_shared<ui::Button>(ui::Rect(x, 20, 70, 50));
    b->setImage(ui::Image::icon(glyph, 30));
    b->setTintColor(ui::Color::darkGray());
    menu.addSubview(b);
    auto label = std::make_shared<ui::Label>();
    label->setFrame(ui::Rect(x - 5, 72, 80, 20));
    label->setText(title);
    label->setFont(ui::Font::systemFont(12));
    label->setTextAlignment(ui::TextAlignment::Center);
    menu.addSubview(label);
    return b;
}

} // namespace

ChatVideoViewController::ChatVideoViewController(const std::string& path, Actions actions)
    : videoURL_(path), actions_(std::move(actions)) {}

ChatVideoViewController::~ChatVideoViewController() {
    if (player_) player_->stop();
}

void ChatVideoViewController::loadView() {
    const ui::Rect bounds = ui::screenBounds();
    auto root = std::make_shared<ui::View>(bounds);
    root->setBackgroundColor(ui::Color::black());

    auto bar = std::make_shared<ui::View>(ui::Rect(0, 0, bounds.width(), kTopBarHeight));
    bar->setBackgroundColor(ui::Color::white(0.97));
    doneButton_ = std::make_shared<ui::Button>(ui::Rect(4, 24, 70, 36), ui::ButtonType::System);
    doneButton_->setTitle(ui::localized("Done"));
    doneButton_->addTarget(
        *this, [this] { done(); }, ui::TouchUpInside);
    bar->addSubview(doneButton_);
    shareButton_ =
        std::make_shared<ui::Button>(ui::Rect(bounds.width() - 48, 24, 44, 36), ui::ButtonType::System);
    shareButton_->setImage(ui::Image::icon("send-to-symbolic", 22));
    shareButton_->addTarget(
        *this, [this] { actionShowMenu(); }, ui::TouchUpInside);
    bar->addSubview(shareButton_);
    root->addSubview(bar);

    // The player below the bar, when the file is there.
    if (foundation::fileExists(videoURL_)) {
        player_ = std::make_shared<ui::MoviePlayer>(
            ui::Rect(0, kTopBarHeight, bounds.width(), bounds.height() - kTopBarHeight));
        if (!player_->setContentURL(videoURL_)) player_.reset();
    }
    if (player_) root->addSubview(player_);
    auto tap = std::make_shared<ui::TapGestureRecognizer>(ui::tiedTo(*this, [this](ui::GestureRecognizer& g) {
        if (g.locationInView(view()).y < view()->bounds().height() - kShareMenuHeight && showShareMenuBar_)
            setShareMenuShown(false);
    }));
    root->addGestureRecognizer(tap);

    shareMenu_ = std::make_shared<ui::View>(
        ui::Rect(0, bounds.height() - kShareMenuHeight, bounds.width(), kShareMenuHeight));
    shareMenu_->setBackgroundColor(ui::Color::white(0.95));
    forwardButton_ = menuItem(*shareMenu_, 20, ui::localized("Forward"), "mail-forward-symbolic");
    forwardButton_->addTarget(
        *this, [this] { forwardVideo(); }, ui::TouchUpInside);
    saveButton_ = menuItem(*shareMenu_, 110, ui::localized("Save"), "document-save-symbolic");
    saveButton_->addTarget(
        *this, [this] { saveVideo(); }, ui::TouchUpInside);
    shareMenu_->setHidden(true);
    root->addSubview(shareMenu_);

    toast_ = std::make_shared<ui::Label>();
    toast_->setFrame(ui::Rect(20, bounds.height() / 2 - 20, bounds.width() - 40, 40));
    toast_->setBackgroundColor(ui::Color::rgb(0, 0, 0, 0.75));
    toast_->setTextColor(ui::Color::white());
    toast_->setTextAlignment(ui::TextAlignment::Center);
    toast_->setCornerRadius(8);
    toast_->setHidden(true);
    root->addSubview(toast_);
    setView(root);
}

void ChatVideoViewController::viewWillAppear(bool) {
    if (player_) player_->play();
}

void ChatVideoViewController::viewWillDisappear(bool) {
    if (player_) player_->stop();
    if (showShareMenuBar_) setShareMenuShown(false);
}

void ChatVideoViewController::done() {
    dismissViewController(true);
}

void ChatVideoViewController::setShareMenuShown(bool shown) {
    showShareMenuBar_ = shown;
    shareMenu_->setHidden(!shown);
}

void ChatVideoViewController::actionShowMenu() {
    setShareMenuShown(!showShareMenuBar_);
}

void ChatVideoViewController::saveVideo() {
    if (showShareMenuBar_) setShareMenuShown(false);
    auto processing =
        ui::ActionSheet::create(ui::localized("Processing, please wait......"), nullptr, "", "");
    processing->showInView(view());
    const std::string folder = actions_.albumFolder ? actions_.albumFolder() : std::string();
    std::string bytes;
    bool saved = false;
    if (!folder.empty() && foundation::readFile(videoURL_, bytes) && foundation::ensureDirectory(folder)) {
        const std::string ext = pathExtensionOf(videoURL_);
        const std::string path =
            folder + "/" + engine::NgnStringUtils::generateUuidString() + (ext.empty() ? ".mp4" : "." + ext);
        saved = foundation::writeFileAtomically(path, bytes);
        if (saved) savedFile_ = path;
    }
    processing->dismissWithClickedButtonIndex(0, true);
    ui::AlertView::create(
        ui::localized("Save Video/Audio"),
        ui::localized(saved ? "Successful to save Video/Audio!" : "Failed to save Video/Audio!"), nullptr,
        ui::localized("OK"))
        ->show();
}

void ChatVideoViewController::forwardVideo() {
    if (showShareMenuBar_) setShareMenuShown(false);
    if (!actions_.pickContact) return;
    actions_.pickContact(ui::tiedTo(*this, [this](const std::string& party, const std::string&) {
        // Said to have gone only when it did.
        if (actions_.forward && actions_.forward(party))
            showToast(ui::localized("Forward sucessfully to") + " " + party);
        else
            showToast(ui::localized("Forward failed"));
    }));
}

std::string ChatVideoViewController::toastText() const {
    return toast_ && !toast_->isHidden() ? toast_->text() : std::string();
}

void ChatVideoViewController::showToast(const std::string& text) {
    toast_->setText(text);
    toast_->setHidden(false);
    foundation::Timer::scheduledTimer(
        2.0, false, ui::tiedTo(*this, [this](foundation::Timer&) { toast_->setHidden(true); }));
}

} // namespace zavrel::screens::chat

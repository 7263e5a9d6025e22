#include "screens/chat/media/ChatImageViewController.h"

#include <algorithm>

#include "engine/services/NgnStringUtils.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Font.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Ui.h"

namespace zavrel::screens::chat {

namespace {

constexpr double kTopBarHeight = 44;

// A menu item: its picture above its title.
std::shared_ptr<ui::Button> menuButton(ui::View& menu, double x, const std::string& title,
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

ChatImageViewController::ChatImageViewController(const ui::Image& image, Actions actions)
    : image_(image), actions_(std::move(actions)) {}

ChatImageViewController::~ChatImageViewController() {
    if (scrollView_) scrollView_->setDelegate(nullptr);
}

void ChatImageViewController::loadView() {
    const ui::Rect bounds = ui::screenBounds();
    auto root = std::make_shared<ui::View>(bounds);
    root->setBackgroundColor(ui::Color::lightGray());

    // The zooming area and the picture at its own size.
    scrollView_ = std::make_shared<ui::ScrollView>(
        ui::Rect(0, kTopBarHeight, bounds.width(), bounds.height() - kTopBarHeight));
    scrollView_->setBackgroundColor(ui::Color::lightGray());
    scrollView_->setDelegate(this);
    const ui::Size size = image_.isNull() ? ui::Size{1, 1} : image_.size();
    imageView_ = std::make_shared<ui::ImageView>();
    imageView_->setFrame(ui::Rect(0, 0, size.width, size.height));
    imageView_->setImage(image_);
    imageView_->setContentMode(ui::ContentMode::ScaleToFill);
    scrollView_->addSubview(imageView_);
    scrollView_->setContentSize(size);
    auto doubleTap =
        std::make_shared<ui::TapGestureRecognizer>(ui::tiedTo(*this, [this](ui::GestureRecognizer& g) {
            scrollViewDoubleTapped(g.locationInView(imageView_.get()));
        }));
    doubleTap->numberOfTapsRequired = 2;
    scrollView_->addGestureRecognizer(doubleTap);
    auto twoFingers = std::make_shared<ui::TapGestureRecognizer>(
        ui::tiedTo(*this, [this](ui::GestureRecognizer&) { scrollViewTwoFingerTapped(); }));
    twoFingers->numberOfTouchesRequired = 2;
    scrollView_->addGestureRecognizer(twoFingers);
    auto singleTap = std::make_shared<ui::TapGestureRecognizer>(
        ui::tiedTo(*this, [this](ui::GestureRecognizer& g) { handleSingleTap(g.locationInView(view())); }));
    scrollView_->addGestureRecognizer(singleTap);
    root->addSubview(scrollView_);

    // Back and Share over the picture.
    topBar_ = std::make_shared<ui::View>(ui::Rect(0, 0, bounds.width(), kTopBarHeight));
    topBar_->setBackgroundColor(ui::Color::white(0.97));
    backButton_ = std::make_shared<ui::Button>(ui::Rect(4, 4, 70, 36), ui::ButtonType::System);
    backButton_->setTitle(ui::localized("Back"));
    backButton_->addTarget(
        *this, [this] { back(); }, ui::TouchUpInside);
    topBar_->addSubview(backButton_);
    shareButton_ =
        std::make_shared<ui::Button>(ui::Rect(bounds.width() - 48, 4, 44, 36), ui::ButtonType::System);
    shareButton_->setImage(ui::Image::icon("send-to-symbolic", 22));
    shareButton_->addTarget(
        *this, [this] { actionBtnTouched(); }, ui::TouchUpInside);
    topBar_->addSubview(shareButton_);
    root->addSubview(topBar_);

    // The share menu: Forward and Save.
    shareMenu_ = std::make_shared<ui::View>(
        ui::Rect(0, bounds.height() - kShareMenuHeight, bounds.width(), kShareMenuHeight));
    shareMenu_->setBackgroundColor(ui::Color::white(0.95));
    forwardButton_ = menuButton(*shareMenu_, 20, ui::localized("Forward"), "mail-forward-symbolic");
    forwardButton_->addTarget(
        *this, [this] { forwardImage(); }, ui::TouchUpInside);
    saveButton_ = menuButton(*shareMenu_, 110, ui::localized("Save"), "document-save-symbolic");
    saveButton_->addTarget(
        *this, [this] { saveImage(); }, ui::TouchUpInside);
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

void ChatImageViewController::viewWillAppear(bool) {
    if (!firstTime_) return;
    // Fitted once; later appearances (after the picker or an alert) keep the zoom.
    firstTime_ = false;
    const ui::Size content = imageView_->frame().size;
    const ui::Rect area = scrollView_->bounds();
    const double fitted =
        std::min(area.width() / std::max(1.0, content.width), area.height() / std::max(1.0, content.height));
    scrollView_->setMinimumZoomScale(fitted);
    scrollView_->setMaximumZoomScale(kMaximumZoom);
    scrollView_->setZoomScale(fitted);
    centerScrollViewContents();
}

void ChatImageViewController::viewWillDisappear(bool) {
    if (showShareMenuBar_) setShareMenuShown(false);
}

void ChatImageViewController::centerScrollViewContents() {
    const ui::Rect area = scrollView_->bounds();
    ui::Rect frame = imageView_->frame();
    frame.origin.x = frame.width() < area.width() ? (area.width() - frame.width()) / 2 : 0;
    frame.origin.y = frame.height() < area.height() ? (area.height() - frame.height()) / 2 : 0;
    imageView_->setFrame(frame);
}

void ChatImageViewController::scrollViewDoubleTapped(ui::Point p) {
    const double scale = std::min(scrollView_->zoomScale() * 1.5, scrollView_->maximumZoomScale());
    const ui::Rect area = scrollView_->bounds();
    const double w = area.width() / scale, h = area.height() / scale;
    scrollView_->zoomToRect(ui::Rect(p.x - w / 2, p.y - h / 2, w, h), true);
    centerScrollViewContents();
}

void ChatImageViewController::scrollViewTwoFingerTapped() {
    scrollView_->setZoomScale(std::max(scrollView_->zoomScale() / 1.5, scrollView_->minimumZoomScale()),
                              true);
    centerScrollViewContents();
}

void ChatImageViewController::back() {
    dismissViewController(true);
}

void ChatImageViewController::setShareMenuShown(bool shown) {
    showShareMenuBar_ = shown;
    shareMenu_->setHidden(!shown);
}

void ChatImageViewController::actionBtnTouched() {
    setShareMenuShown(!showShareMenuBar_);
}

void ChatImageViewController::handleSingleTap(ui::Point p) {
    if (p.y < view()->bounds().height() - kShareMenuHeight && showShareMenuBar_) setShareMenuShown(false);
}

void ChatImageViewController::saveImage() {
    if (showShareMenuBar_) setShareMenuShown(false);
    auto processing =
        ui::ActionSheet::create(ui::localized("Processing, please wait......"), nullptr, "", "");
    processing->showInView(view());
    const std::string folder = actions_.albumFolder ? actions_.albumFolder() : std::string();
    bool saved = false;
    if (!folder.empty() && !image_.isNull() && foundation::ensureDirectory(folder)) {
        const std::string path = folder + "/" + engine::NgnStringUtils::generateUuidString() + ".png";
        const auto png = image_.pngData();
        saved = !png.empty() && foundation::writeFileAtomically(path, std::string(png.begin(), png.end()));
        if (saved) savedFile_ = path;
    }
    processing->dismissWithClickedButtonIndex(0, true);
    ui::AlertView::create(ui::localized("Save image"),
                          ui::localized(saved ? "Successful to save image!" : "Failed to save image!"),
                          nullptr, ui::localized("OK"))
        ->show();
}

void ChatImageViewController::forwardImage() {
    if (showShareMenuBar_) setShareMenuShown(false);
    if (!actions_.pickContact) return;
    actions_.pickContact(ui::tiedTo(*this, [this](const std::string& party, const std::string& name) {
        // Said to have gone only when it did.
        if (actions_.forward && actions_.forward(party))
            showToast(ui::localized("Forward sucessfully to") + " " + name);
        else
            showToast(ui::localized("Forward failed"));
    }));
}

std::string ChatImageViewController::toastText() const {
    return toast_ && !toast_->isHidden() ? toast_->text() : std::string();
}

void ChatImageViewController::showToast(const std::string& text) {
    toast_->setText(text);
    toast_->setHidden(false);
    foundation::Timer::scheduledTimer(
        2.0, false, ui::tiedTo(*this, [this](foundation::Timer&) { toast_->setHidden(true); }));
}

} // namespace zavrel::screens::chat

/*
 * Shows one picture in a scroll view whose content is the picture at its own size, so a zoom scale
 * of 1 means one image unit per view unit. loadView() builds the views and gestures, and the first
 * appearance works out the fitted scale, which is also the lower zoom limit. Each zoom, by pinch
 * or tap, ends in centring the picture again. Forwarding and saving go through the share menu, to
 * which this class supplies the file writing.
 */
#include "screens/chat/media/ChatImageViewController.h"

#include <algorithm>

#include "engine/services/NgnStringUtils.h"
#include "platform/foundation/FileUtil.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Ui.h"

namespace zavrel::screens::chat {

namespace {

constexpr double kTopBarHeight = 44;

} // namespace

ChatImageViewController::ChatImageViewController(const ui::Image& image, Actions actions)
    : image_(image), shareMenu_(*this, std::move(actions)) {}

ChatImageViewController::~ChatImageViewController() {
    // The scroll view keeps a plain pointer to this controller and can be held elsewhere too, so
    // the pointer is cleared first.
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
    // A null image gets a size of 1 by 1, so the content never has an empty area.
    const ui::Size size = image_.isNull() ? ui::Size{1, 1} : image_.size();
    imageView_ = std::make_shared<ui::ImageView>();
    imageView_->setFrame(ui::Rect(0, 0, size.width, size.height));
    imageView_->setImage(image_);
    imageView_->setContentMode(ui::ContentMode::ScaleToFill);
    scrollView_->addSubview(imageView_);
    scrollView_->setContentSize(size);
    auto doubleTap =
        std::make_shared<ui::TapGestureRecognizer>(ui::tiedTo(*this, [this](ui::GestureRecognizer& g) {
            // The point is taken in the picture's own coordinates, which scrollViewDoubleTapped()
            // needs for its zoom rectangle.
            scrollViewDoubleTapped(g.locationInView(imageView_.get()));
        }));
    doubleTap->numberOfTapsRequired = 2;
    scrollView_->addGestureRecognizer(doubleTap);
    auto twoFingers = std::make_shared<ui::TapGestureRecognizer>(
        ui::tiedTo(*this, [this](ui::GestureRecognizer&) { scrollViewTwoFingerTapped(); }));
    twoFingers->numberOfTouchesRequired = 2;
    scrollView_->addGestureRecognizer(twoFingers);
    // The share menu gets each single tap in the root view's coordinates, the view it is built
    // into.
    auto singleTap = std::make_shared<ui::TapGestureRecognizer>(
        ui::tiedTo(*this, [this](ui::GestureRecognizer& g) { shareMenu_.tapped(g.locationInView(view())); }));
    // A click is a single tap only once it is no double click.
    singleTap->requireGestureRecognizerToFail(doubleTap);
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
    shareMenu_.build(
        *root, [this] { forwardImage(); }, [this] { saveImage(); });
    setView(root);
}

void ChatImageViewController::viewWillAppear(bool) {
    if (!firstTime_) return;
    // Fitted once; later appearances (after the picker or an alert) keep the zoom.
    firstTime_ = false;
    // The frame must be read before any zoom is set, while it still has the picture's own size.
    const ui::Size content = imageView_->frame().size;
    const ui::Rect area = scrollView_->bounds();
    // The smaller ratio lets both sides fit. A 1000 by 2000 picture in a 320 by 436 area gives
    // min(0.32, 0.218) = 0.218. A small picture is enlarged: 100 by 100 gives 3.2. The max() calls
    // keep the divisors at 1 or more.
    const double fitted =
        std::min(area.width() / std::max(1.0, content.width), area.height() / std::max(1.0, content.height));
    scrollView_->setMinimumZoomScale(fitted);
    scrollView_->setMaximumZoomScale(kMaximumZoom);
    scrollView_->setZoomScale(fitted);
    centerScrollViewContents();
}

void ChatImageViewController::viewWillDisappear(bool) {
    // The menu is closed on leaving, so the screen does not come back with it open.
    if (shareMenu_.shown()) shareMenu_.setShown(false);
}

void ChatImageViewController::centerScrollViewContents() {
    const ui::Rect area = scrollView_->bounds();
    ui::Rect frame = imageView_->frame();
    // Each axis is handled alone. A picture 200 wide in an area of 320 starts at x = 60; one wider
    // than the area starts at 0, because a negative origin would put its left part out of
    // scrolling reach.
    frame.origin.x = frame.width() < area.width() ? (area.width() - frame.width()) / 2 : 0;
    frame.origin.y = frame.height() < area.height() ? (area.height() - frame.height()) / 2 : 0;
    imageView_->setFrame(frame);
}

void ChatImageViewController::scrollViewDoubleTapped(ui::Point p) {
    // From scale 1 a double tap goes to 1.5; from 3 it would reach 4.5 and is held at 4.
    const double scale = std::min(scrollView_->zoomScale() * 1.5, scrollView_->maximumZoomScale());
    const ui::Rect area = scrollView_->bounds();
    // A rectangle of the area's size divided by the scale fills the area at exactly that scale. At
    // 1.5, an area of 320 by 436 shows about 213 by 291 of the picture, centred on the tapped
    // point.
    const double w = area.width() / scale, h = area.height() / scale;
    scrollView_->zoomToRect(ui::Rect(p.x - w / 2, p.y - h / 2, w, h), true);
    centerScrollViewContents();
}

void ChatImageViewController::scrollViewTwoFingerTapped() {
    // The reverse step of the double tap, stopped at the fitted scale. With a minimum of 0.8,
    // scale 1 would fall to 0.67 and becomes 0.8.
    scrollView_->setZoomScale(std::max(scrollView_->zoomScale() / 1.5, scrollView_->minimumZoomScale()),
                              true);
    centerScrollViewContents();
}

void ChatImageViewController::back() {
    dismissViewController(true);
}

void ChatImageViewController::actionBtnTouched() {
    shareMenu_.setShown(!shareMenu_.shown());
}

void ChatImageViewController::saveImage() {
    // The menu passes in the folder and gets back the written file's path, or an empty string when
    // the image is null, the encoding yields nothing or the write fails.
    shareMenu_.save(
        [this](const std::string& folder) {
            if (image_.isNull()) return std::string();
            // A fresh UUID as the name keeps one save from overwriting another.
            const std::string path = folder + "/" + engine::NgnStringUtils::generateUuidString() + ".png";
            const auto png = image_.pngData();
            const bool saved =
                !png.empty() && foundation::writeFileAtomically(path, std::string(png.begin(), png.end()));
            return saved ? path : std::string();
        },
        "Save image", "Successful to save image!", "Failed to save image!");
}

void ChatImageViewController::forwardImage() {
    shareMenu_.forward(MediaShareMenu::Recipient::Name);
}

} // namespace zavrel::screens::chat

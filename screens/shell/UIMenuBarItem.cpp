/*
 * Builds a square control holding a picture and a title, and wires its touches: a press colours
 * the square, a release or cancel clears it, and a release inside also runs the action. The item
 * is no view itself; the menu bar takes its control through containViewPtr, puts it on a page and
 * gives it the final position. The targets call back into the item, so the destructor disconnects
 * them before the control can outlive it.
 */
#include "screens/shell/UIMenuBarItem.h"

#include "platform/ui/Control.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"

namespace zavrel::screens {

namespace {
// A picture of its own, drawn from the given one's pixels.
ui::Image copyOf(const ui::Image& image) {
    // A null picture gives an empty one, without opening a drawing context for it.
    if (image.isNull()) return {};
    ui::ImageContext copy(image.size(), image.scale());
    copy.context().drawImage(image, ui::Rect({}, image.size()));
    return copy.image();
}
} // namespace

UIMenuBarItem::UIMenuBarItem(const std::string& title, Action action, const ui::Image& image)
    : title_(title),
      // A picture of its own, made from the given one's pixels.
      image_(copyOf(image)), action_(std::move(action)), sizeValue_((ui::screenBounds().width() - 40) / 3) {
    containView_ = std::make_shared<ui::Control>(ui::Rect());
    containView_->addTarget(
        [this] {
            // An item may be built without an action; a tap then has nothing to run, and calling
            // an empty std::function would throw.
            if (action_) action_();
        },
        ui::TouchUpInside);
    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setText(title_);
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    titleLabel_->setNumberOfLines(1);
    titleLabel_->setLineBreakMode(ui::LineBreakMode::TruncatingTail);
    titleLabel_->setFont(ui::Font::boldSystemFont(13));
    titleLabel_->setTextColor(ui::Color::rgb(0, 122, 255));
    titleLabel_->setBackgroundColor(ui::Color::clear());
    imageView_ = std::make_shared<ui::ImageView>(image_);
    imageView_->setUserInteractionEnabled(false);
    containView_->addSubview(imageView_);
    containView_->addSubview(titleLabel_);

    containView_->setBackgroundColor(ui::Color::clear());
    containView_->addTarget([this] { addHighlight(); }, ui::TouchDown);
    containView_->addTarget([this] { removeHighlight(); },
                            ui::TouchUpInside | ui::TouchUpOutside | ui::TouchCancel);
    layout();
}

UIMenuBarItem::~UIMenuBarItem() {
    // The targets capture this, while a page may still share the control, so they must go before
    // the item does.
    containView_->removeAllTargets();
    containView_->removeFromSuperview();
}

// Frames are relative to the square, whose origin stays 0,0 until the menu bar places it. With S =
// 100 and a 40 by 40 picture, the picture sits at x 30, y 20, its centre 10 above the middle, and
// the title takes the strip from 75 to 100.
void UIMenuBarItem::layout() {
    const double S = sizeValue_;
    containView_->setFrame(ui::Rect(0, 0, S, S));
    const ui::Size is = image_.size();
    imageView_->setFrame(ui::Rect(S / 2 - is.width / 2, S / 2 - 10 - is.height / 2, is.width, is.height));
    titleLabel_->setFrame(ui::Rect(2, S - 25, S - 4, 25));
}

void UIMenuBarItem::setTitle(const std::string& title) {
    title_ = title;
    titleLabel_->setText(title);
}

// Dimming is just the look; the control's own enabled flag is what stops the taps, so both change
// together.
void UIMenuBarItem::setEnabled(bool on) {
    enabled_ = on;
    if (!on) {
        imageView_->setAlpha(0.25);
        containView_->setEnabled(false);
    } else {
        // Enabling again must also take taps again, not only look enabled.
        imageView_->setAlpha(1.0);
        containView_->setEnabled(true);
    }
}

void UIMenuBarItem::addHighlight() {
    containView_->setBackgroundColor(ui::Color(1.0, 0.5, 0, 0.8));
}
void UIMenuBarItem::removeHighlight() {
    containView_->setBackgroundColor(ui::Color::clear());
}

} // namespace zavrel::screens

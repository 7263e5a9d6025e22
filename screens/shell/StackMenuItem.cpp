/*
 * Builds a menu row whose width follows its title. The constructor lays out icon and label, then
 * shrinks the row's own frame to fit them and, for alignments other than 0, moves the icon to the
 * far end. After that the changing part is the highlight, a translucent rounded overlay that
 * setHighlight creates and drops; whether the overlay exists is the highlight state itself.
 */
#include "screens/shell/StackMenuItem.h"

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

namespace zavrel::screens {

namespace {

const ui::Font& titleFont() {
    static const ui::Font f = ui::Font::boldSystemFont(16);
    return f;
}

ui::TextAlignment textAlignment(int a) {
    switch (a) {
    case 0:
        return ui::TextAlignment::Left;
    case 1:
        return ui::TextAlignment::Center;
    case 2:
        return ui::TextAlignment::Right;
    default:
        return ui::TextAlignment::Justified;
    }
}

const ui::Color kShadowColor = ui::Color::darkGray();
constexpr ui::Size kShadowOffset{2, 2};

} // namespace

StackMenuItem::StackMenuItem(const ui::Rect& frame, const std::string& title, const ui::Image& image, int a)
    : ui::View(frame) {
    const double w = frame.width(), h = frame.height();
    stackIimageView_ = std::make_shared<ui::ImageView>(ui::Rect(a != 0 ? w - h : 0, 0, h, h));
    stackIimageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    stackIimageView_->setImage(image);
    // The measured width drives the whole layout, so the label must be given this same font. An
    // empty title counts as width 0 without being measured.
    const double t = title.empty() ? 0 : ui::measureText(title, titleFont()).width;
    stackTitleLabel_ = std::make_shared<ui::Label>(ui::Rect(a == 2 ? 0 : h + 5, 2, t + 10, h - 4));
    stackTitleLabel_->setText(title);
    stackTitleLabel_->setTextAlignment(textAlignment(a));
    stackTitleLabel_->setFont(titleFont());
    stackTitleLabel_->setBackgroundColor(ui::Color::clear());
    stackTitleLabel_->setTextColor(ui::Color::white());
    stackTitleLabel_->setShadow(kShadowColor, kShadowOffset);
    // Touches on a row are the menu's.
    for (ui::View* v :
         {static_cast<ui::View*>(stackIimageView_.get()), static_cast<ui::View*>(stackTitleLabel_.get())})
        v->setUserInteractionEnabled(false);
    addSubview(stackIimageView_);
    addSubview(stackTitleLabel_);

    const double E = t + h + 5;
    // With a 200 by 40 frame and a title 60 wide, E is 105 and the row becomes 113 wide. For
    // alignment 2 its x moves by 200 - 105 - 4 = 91, towards the right of the given frame.
    ui::View::setFrame(ui::Rect(a == 2 ? frame.x() + (w - E - 4) : frame.x(), frame.y(), E + 8, h));
    // The icon was placed against the given width, so it is placed again against the new one: 113
    // - 40 = 73 in the same example.
    if (a != 0) {
        ui::Rect f = stackIimageView_->frame();
        stackIimageView_->setFrame(ui::Rect(E + 8 - h, f.y(), f.width(), f.height()));
    }
}

StackMenuItem::~StackMenuItem() = default;

void StackMenuItem::setHighlight(bool on) {
    // Asking for the state the row already has does nothing, so a second overlay is never stacked
    // on the first.
    if (on && !highlightView_) {
        highlightView_ = std::make_shared<ui::View>(ui::Rect(0, 0, bounds().width(), bounds().height()));
        highlightView_->setCornerRadius(10);
        highlightView_->setClipsToBounds(true);
        highlightView_->setBackgroundColor(ui::Color::darkGray().withAlpha(0.2));
        highlightView_->setUserInteractionEnabled(false);
        addSubview(highlightView_);
    } else if (!on && highlightView_) {
        highlightView_->removeFromSuperview();
        highlightView_.reset();
    }
}

} // namespace zavrel::screens

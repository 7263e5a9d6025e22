#include "screens/ptt/CellPTT.h"

#include "screens/ptt/PushToTalkStyle.h"

namespace zavrel::ptt {

CellPTT::CellPTT(const std::string& reuseIdentifier) : ui::CollectionViewCell(reuseIdentifier) {
    const double side = style::kAvatarSide;
    const double x = (style::kCellSize.width - side) / 2;
    AvataView_ = std::make_shared<ui::ImageView>(ui::Rect(x, 8, side, side));
    AvataView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    lblname_ = std::make_shared<ui::Label>(ui::Rect(0, 8 + side + 6, style::kCellSize.width, 18));
    lblname_->setFont(ui::Font::systemFont(12));
    lblname_->setTextColor(ui::Color::white());
    lblname_->setTextAlignment(ui::TextAlignment::Center);
    lblname_->setLineBreakMode(ui::LineBreakMode::TruncatingTail);
    contentView()->addSubview(AvataView_);
    contentView()->addSubview(lblname_);
}

void CellPTT::initUI() {
    if (isTalking)
        startTalkingAnimation();
    else
        stopTalkingAnimation();
    lblname_->setText(nameOfmem);
    AvataView_->setImage(Avata);
    AvataView_->setCornerRadius(style::kAvatarRadius);
    AvataView_->setClipsToBounds(true);
    AvataView_->setBorderColor(isAdmin ? ui::Color(0, 0.8, 0) : ui::Color::white());
    AvataView_->setBorderWidth(isAdmin ? 1.5 : 1.0);
}

void CellPTT::startTalkingAnimation() {
    // A red glow around the picture pulsing from full to faint and back, without end.
    AvataView_->setShadow(ui::Color(1, 0, 0), 1.0, {0, 0}, 8);
    ui::AnimationOptions pulse;
    pulse.repeat = true;
    pulse.autoreverse = true;
    ui::View::animate(
        0.5, [this] { AvataView_->setShadowOpacity(0.1); }, {}, pulse);
    talkingAnimation_ = true;
}

void CellPTT::stopTalkingAnimation() {
    ui::View::performWithoutAnimation([this] { AvataView_->setShadowOpacity(0); });
    talkingAnimation_ = false;
}

} // namespace zavrel::ptt

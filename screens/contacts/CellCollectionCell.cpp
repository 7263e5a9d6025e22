/*
 * Builds a tile with the avatar as its background and the name strip and presence line in the
 * content view over it. The constructor only makes the views. initUI then gives them frames and
 * reads name and avarta as they stand, so setting either field afterwards does not by itself alter
 * the tile.
 */
#include "screens/contacts/CellCollectionCell.h"

namespace zavrel::contacts {

CellCollectionCell::CellCollectionCell(const std::string& reuseIdentifier)
    : ui::CollectionViewCell(reuseIdentifier) {
    image_ = std::make_shared<ui::ImageView>();
    scrollLabel_ = std::make_shared<ui::AutoScrollLabel>();
    statusLine_ = std::make_shared<ui::Button>();
    label_ = std::make_shared<ui::Label>();
    test_ = std::make_shared<ui::Label>();
    view_ = std::make_shared<ui::View>();
    contentView()->addSubview(scrollLabel_);
    contentView()->addSubview(statusLine_);
}

std::shared_ptr<CellCollectionCell> CellCollectionCell::initWithFrame(const ui::Rect& frame) {
    auto cell = std::make_shared<CellCollectionCell>();
    cell->setFrame(frame);
    // Both fields still have their defaults here, so the tile starts without a name.
    cell->initUI(frame);
    return cell;
}

void CellCollectionCell::initUI(const ui::Rect&) {
    setCornerRadius(7);
    setClipsToBounds(true);
    image_->setImage(avarta);
    image_->setFrame(ui::Rect(0, 0, 72, 73));
    setBackgroundView(image_);
    scrollLabel_->setFrame(ui::Rect(0, 49, 72, 23));
    scrollLabel_->setAlpha(0.6);
    scrollLabel_->mainLabel()->setShadow(ui::Color::black(), ui::Size{3, 2});
    scrollLabel_->followingLabel()->setShadow(ui::Color::black(), ui::Size{3, 2});
    scrollLabel_->setTextColor(ui::Color::white());
    scrollLabel_->setBackgroundColor(ui::Color::clear());
    scrollLabel_->setTextAlignment(ui::TextAlignment::Center);
    scrollLabel_->setText(name);
    // Covers the strip's last 4 points (68 to 72) and is drawn over them, being added after it.
    statusLine_->setFrame(ui::Rect(0, 68, 72, 4));
}

} // namespace zavrel::contacts

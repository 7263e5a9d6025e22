/*
 * Builds a reusable history row and fills it from ready-made texts. The constructor lays out the
 * subviews once, and setRow overwrites their contents whenever the table hands the cell to another
 * call or group. Status icons come from a cache shared between cells, so scrolling does not draw
 * them again.
 */
#include "screens/dialer/RecentCell.h"

#include <map>

#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "screens/call/CallIcons.h"

namespace zavrel::dialer {

namespace {

// The status icons, drawn once from the desktop's symbolic glyphs.
ui::Image statusIcon(const std::string& name) {
    static const std::map<std::string, std::pair<const char*, ui::Color>> kGlyphs = {
        {"call_outgoing", {"call-outgoing-symbolic", ui::Color::rgb(0, 122, 255)}},
        {"call_incoming", {"call-incoming-symbolic", ui::Color::rgb(40, 160, 60)}},
        {"missed_call", {"call-missed-symbolic", ui::Color::rgb(220, 30, 30)}},
    };
    static std::map<std::string, ui::Image> cache;
    auto found = kGlyphs.find(name);
    if (found == kGlyphs.end()) return {};
    // Unknown names have already returned an empty image, so just the names in kGlyphs get an
    // entry. The first lookup inserts a null image, which is then drawn in place.
    auto& image = cache[name];
    if (image.isNull()) image = call::callIcon(found->second.first, found->second.second, 20);
    return image;
}

} // namespace

RecentCell::RecentCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {
    sate_call_ = std::make_shared<ui::ImageView>(ui::Rect(10, 14, 20, 20));
    // The name ends at x = 234, short of the disclosure button that RecentsView places at 240 by
    // default.
    scrollLabel_ = std::make_shared<ui::AutoScrollLabel>(ui::Rect(38, 3, 196, 24));
    scrollLabel_->setFont(ui::Font::boldSystemFont(16));
    scrollLabel_->setLabelSpacing(35);
    scrollLabel_->setScrollSpeed(30);
    scrollLabel_->setPauseInterval(1.7);
    scrollLabel_->setFadeLength(12);
    scrollLabel_->setTextAlignment(ui::TextAlignment::Left);
    labelDate_ = std::make_shared<ui::Label>(ui::Rect(38, 27, 130, 18));
    labelDate_->setFont(ui::Font::systemFont(12));
    labelDate_->setTextColor(ui::Color::gray());
    labelType_ = std::make_shared<ui::Label>(ui::Rect(170, 27, 64, 18));
    labelType_->setFont(ui::Font::systemFont(12));
    labelType_->setTextColor(ui::Color::gray());
    labelType_->setTextAlignment(ui::TextAlignment::Right);
    for (const auto& v :
         {std::static_pointer_cast<ui::View>(sate_call_), std::static_pointer_cast<ui::View>(scrollLabel_),
          std::static_pointer_cast<ui::View>(labelDate_), std::static_pointer_cast<ui::View>(labelType_)})
        contentView()->addSubview(v);
}

// Sets every part, the colour included, because a reused cell still holds the previous row. An
// icon name without a glyph clears the old picture.
void RecentCell::setRow(const RecentRowText& row) {
    scrollLabel_->setText(row.name);
    scrollLabel_->setTextColor(row.red ? ui::Color::red() : ui::Color::black());
    icon_ = row.icon;
    sate_call_->setImage(statusIcon(row.icon));
    labelType_->setText(row.duration);
    labelDate_->setText(row.date);
}

} // namespace zavrel::dialer

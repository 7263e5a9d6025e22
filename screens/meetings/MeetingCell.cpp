/*
 * Draws one meeting as a row, with the frame arithmetic kept in a free function apart from the
 * views. The constructor builds the subviews once, and show fills them from a meeting and may be
 * called again for another one. The status code decides the picture, the accessory and whether
 * Join is visible. layoutSubviews reads that visibility back to size the texts, so the button's
 * hidden flag links show to the layout.
 */
#include "screens/meetings/MeetingCell.h"

#include "platform/ui/Image.h"
#include "platform/ui/Ui.h"

namespace zavrel::meetings {

MeetingCellFrames meetingCellFrames(double width, bool showsJoin) {
    constexpr double kPad = 10, kIcon = 24, kJoinW = 56, kJoinH = 30;
    const double textX = kPad + kIcon + kPad;
    // At width 320 the texts start at 44 and are 200 wide beside the Join button, 266 without it;
    // a width too small for them gives 0 instead of a negative size.
    const double textRight = showsJoin ? width - kPad - kJoinW - kPad : width - kPad;
    const double textW = textRight > textX ? textRight - textX : 0;
    MeetingCellFrames f;
    f.status = ui::Rect(kPad, (kMeetingRowHeight - kIcon) / 2, kIcon, kIcon);
    f.topic = ui::Rect(textX, 8, textW, 24);
    f.start = ui::Rect(textX, 32, textW, 20);
    // The Join frame is worked out even when the button is hidden; only the text width depends on
    // showsJoin.
    f.join = ui::Rect(width - kPad - kJoinW, (kMeetingRowHeight - kJoinH) / 2, kJoinW, kJoinH);
    return f;
}

std::string meetingStatusIcon(const std::string& status) {
    if (status == kStatusOngoing) return "meeting_state_inprogress.png";
    if (status == kStatusUpcoming) return "meeting_state_pending.png";
    if (status == kStatusEnded) return "meeting_state_started.png";
    return "";
}

namespace {

// The desktop's stand-ins for the status pictures.
ui::Image statusImage(const std::string& icon) {
    if (icon == "meeting_state_inprogress.png") return ui::Image::icon("media-playback-start-symbolic", 24);
    if (icon == "meeting_state_pending.png") return ui::Image::icon("alarm-symbolic", 24);
    if (icon == "meeting_state_started.png") return ui::Image::icon("object-select-symbolic", 24);
    // An unknown status has no icon name and ends here, so a row shown again gets an empty image
    // and not the previous meeting's picture.
    return {};
}

} // namespace

MeetingCell::MeetingCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, kMeetingCellId) {
    status_ = std::make_shared<ui::ImageView>();
    topic_ = std::make_shared<ui::Label>();
    topic_->setFont(ui::Font::boldSystemFont(16));
    start_ = std::make_shared<ui::Label>();
    start_->setFont(ui::Font::systemFont(13));
    start_->setTextColor(ui::Color::gray());
    join_ = std::make_shared<ui::Button>(ui::ButtonType::Custom);
    join_->setTitle(ui::localized("Join"));
    join_->setTitleColor(ui::Color::black());
    // join_bg: a light green rounded plate.
    join_->setBackgroundColor(ui::Color(0.72, 0.9, 0.62, 1));
    join_->setCornerRadius(6);
    // The element type is spelled out because the list mixes pointers to different view classes,
    // which a bare braced list could not deduce.
    for (const auto& v : std::initializer_list<std::shared_ptr<ui::View>>{status_, topic_, start_, join_})
        contentView()->addSubview(v);
}

void MeetingCell::show(const MeetingInfo& meeting) {
    icon_ = meetingStatusIcon(meeting.meeting_status);
    status_->setImage(statusImage(icon_));
    topic_->setText(meeting.topic);
    start_->setText(meetingTimeText(meeting.start_time));
    // A status other than ongoing or ended, even an unknown one, gets the plain disclosure
    // indicator and no Join button.
    const bool ongoing = meeting.meeting_status == kStatusOngoing;
    // A past meeting's button opens its people as a recent meeting.
    setAccessoryType(ongoing ? ui::TableViewCellAccessoryType::None
                     : meeting.meeting_status == kStatusEnded
                         ? ui::TableViewCellAccessoryType::DetailDisclosureButton
                         : ui::TableViewCellAccessoryType::DisclosureIndicator);
    join_->setHidden(!ongoing);
    // The text widths depend on the visibility just set, so the frames must be worked out again.
    setNeedsLayout();
}

void MeetingCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const auto f = meetingCellFrames(contentView()->bounds().width(), !join_->isHidden());
    status_->setFrame(f.status);
    topic_->setFrame(f.topic);
    start_->setFrame(f.start);
    join_->setFrame(f.join);
}

} // namespace zavrel::meetings

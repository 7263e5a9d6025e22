// A row of the meeting list: the status picture, the topic, the start and the Join button.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "screens/meetings/MeetingData.h"

namespace zavrel::meetings {

inline constexpr const char* kMeetingCellId = "MeetingCell";
inline constexpr double kMeetingRowHeight = 60;

// Where the parts of a row go in a content view of the given width.
struct MeetingCellFrames {
    ui::Rect status, topic, start, join;
};
MeetingCellFrames meetingCellFrames(double width, bool showsJoin);

// The picture of a status ("1" in progress, "0" pending, "2" started); "" for any other.
std::string meetingStatusIcon(const std::string& status);

class MeetingCell : public ui::TableViewCell {
public:
    MeetingCell();
    // Shows a meeting; the Join button only for an ongoing one.
    void show(const MeetingInfo& meeting);

    ui::ImageView* statusView() const { return status_.get(); }
    ui::Label* topicLabel() const { return topic_.get(); }
    ui::Label* startLabel() const { return start_.get(); }
    ui::Button* joinButton() const { return join_.get(); }
    const std::string& statusIcon() const { return icon_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::ImageView> status_;
    std::shared_ptr<ui::Label> topic_, start_;
    std::shared_ptr<ui::Button> join_;
    std::string icon_;
};

} // namespace zavrel::meetings

// Where the parts of a meeting row go, by width and by whether the Join button shows.
#include <gtest/gtest.h>

#include "screens/meetings/MeetingCell.h"

namespace {

using namespace zavrel::meetings;

TEST(MeetingCellLayout, TextStopsBeforeTheJoinButtonAndNeverGetsANegativeWidth) {
    struct Case {
        double width;
        bool join;
        double textWidth, joinX;
    };
    const Case cases[] = {
        {320, true, 320 - 44 - 10 - 56 - 10, 254},
        {320, false, 320 - 44 - 10, 254},
        {80, true, 0, 14}, // too narrow: the text shrinks to nothing, not below
    };
    for (const Case& c : cases) {
        const auto f = meetingCellFrames(c.width, c.join);
        EXPECT_DOUBLE_EQ(f.topic.width(), c.textWidth) << c.width << c.join;
        EXPECT_DOUBLE_EQ(f.start.width(), c.textWidth) << c.width << c.join;
        EXPECT_DOUBLE_EQ(f.join.x(), c.joinX) << c.width << c.join;
        // Everything inside the 60-point row.
        for (const auto& r : {f.status, f.topic, f.start, f.join}) {
            EXPECT_GE(r.y(), 0);
            EXPECT_LE(r.y() + r.height(), kMeetingRowHeight);
        }
    }
}

TEST(MeetingCellLayout, EachStatusHasItsPicture) {
    const std::pair<const char*, const char*> cases[] = {{"1", "meeting_state_inprogress.png"},
                                                         {"0", "meeting_state_pending.png"},
                                                         {"2", "meeting_state_started.png"},
                                                         {"7", ""}};
    for (const auto& [status, icon] : cases)
        EXPECT_EQ(meetingStatusIcon(status), icon) << status;
}

} // namespace

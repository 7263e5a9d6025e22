// A meeting submitted from outside the creation screen (the contact grid, recent meetings): a fresh
// record with the people in order, submitted through a creation screen made once the record is set,
// and joined at once only when the record asks for it then.
#include <gtest/gtest.h>

#include "platform/ui/Ui.h"
#include "screens/meetings/CreateMeeting.h"
#include "screens/meetings/MeetingSubmission.h"

namespace zavrel::meetings {
namespace {

struct Joins {
    std::vector<std::pair<std::string, std::string>> calls;
    JoinRoom room() {
        return
            [this](const std::string& id, const std::string& password) { calls.emplace_back(id, password); };
    }
};

Participant person(const std::string& name, const std::string& id) {
    return Participant{{"name", name}, {"id", id}, {"rollUser", kRoleNormal}};
}

TEST(MeetingSubmissionTest, TheGridsMeetingStartsAFreshRecordAndJoinsAtOnceOnlyWhenAsked) {
    ui::setTestMode(true);
    Joins joins;
    int made = 0;
    MCUdata::resetInstance();
    MCUdata::getInstance()->strTopic = "kept";
    // Nobody chosen: nothing is made, the record stays.
    callMCUWith(
        {}, [&] { return ++made, std::shared_ptr<CreateMeeting>(); }, joins.room());
    EXPECT_EQ(made, 0);
    EXPECT_EQ(MCUdata::getInstance()->strTopic, "kept");

    struct Case {
        bool askedOnSubmit;
        std::vector<std::pair<std::string, std::string>> expectedJoins;
    };
    const Case cases[] = {{false, {}}, {true, {{"77", "pw"}}}};
    for (const auto& c : cases) {
        joins.calls.clear();
        callMCUWith(
            {person("Cleo", "0300"), person("Bob", "0200")},
            [&]() -> std::shared_ptr<CreateMeeting> {
                auto record = MCUdata::getInstance();
                // Made once the record is fresh and holds the people in order.
                EXPECT_FALSE(record->strTopic.has_value());
                EXPECT_EQ(record->selectedListID,
                          (std::vector<Participant>{person("Cleo", "0300"), person("Bob", "0200")}));
                if (c.askedOnSubmit) {
                    record->isCallMCUNow = true;
                    record->meeting_id = "77";
                    record->strPassword = "pw";
                }
                return nullptr;
            },
            joins.room());
        EXPECT_EQ(joins.calls, c.expectedJoins) << c.askedOnSubmit;
        EXPECT_FALSE(MCUdata::getInstance()->isCallMCUNow) << "the request is used once";
    }
    MCUdata::resetInstance();
}

} // namespace
} // namespace zavrel::meetings

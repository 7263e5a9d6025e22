/*
 * Checks how an incoming message event becomes a history record. Each event is built from a map of
 * extras and a body, then converted with a given arrival time, and the record's fields are
 * compared. The cases cover the fallbacks for the start time and the message id, and a room
 * message whose sender differs from the remote party.
 */
#include <gtest/gtest.h>

#include "engine/services/NgnHistoryEvent.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "screens/chat/IncomingChatRecord.h"

using namespace zavrel::engine;

namespace {

// Builds an incoming event with exactly the given extras, so a key left out of the map is really
// absent from the event.
NgnMessagingEventArgs event(const std::map<std::string, std::string>& extras, const std::string& body) {
    NgnMessagingEventArgs e(1, MESSAGING_EVENT_INCOMING, "Incoming Request.", {body.begin(), body.end()});
    for (const auto& [k, v] : extras)
        e.putExtraWithKey(k, zavrel::foundation::Value(v));
    return e;
}

} // namespace

TEST(IncomingChatRecord, FieldsFromTheExtras) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> extras;
        double start;
        std::string msgId;
    };
    // "time" is in milliseconds and its fraction is dropped: 1700000000999 gives 1700000000.
    // Without "msgId" the id is the arrival time written with two decimals, "1700005000.00".
    const std::vector<Case> cases = {
        {"live",
         {{"username", "1002"}, {"from", "1002"}, {"msgId", "m7"}, {"contentType", "text/plain"}},
         1700005000,
         "m7"},
        {"offline", {{"username", "1002"}, {"time", "1700000000999"}, {"msgId", "m8"}}, 1700000000, "m8"},
        // A "time" no message can have is the arrival time.
        {"short time", {{"username", "1002"}, {"time", "12345"}}, 1700005000, "1700005000.00"},
        {"far future", {{"username", "1002"}, {"time", "1e300"}, {"msgId", "m9"}}, 1700005000, "m9"},
        {"no message id", {{"username", "1002"}}, 1700005000, "1700005000.00"},
    };
    for (const Case& c : cases) {
        // The second argument is the arrival time, used as the start when the extras hold no
        // usable "time".
        const auto record = zavrel::screens::incomingChatRecord(event(c.extras, "hello"), 1700005000);
        ASSERT_TRUE(record) << c.name;
        EXPECT_EQ(record->status(), HistoryEventStatus_Incoming) << c.name;
        EXPECT_EQ(record->remoteParty(), "1002") << c.name;
        EXPECT_EQ(record->start(), c.start) << c.name;
        EXPECT_EQ(record->msgId(), c.msgId) << c.name;
    }
    // For a room, "username" stays the remote party while "from" and "displayname" give the sender
    // and its shown name.
    const auto room = zavrel::screens::incomingChatRecord(
        event({{"username", "team@conference.sip"}, {"from", "System"}, {"displayname", "Sys"}},
              "You created this group"),
        1);
    EXPECT_EQ(room->sender(), "System");
    EXPECT_EQ(room->senderDisplay(), "Sys");
    auto* sms = dynamic_cast<NgnHistorySMSEvent*>(room.get());
    ASSERT_NE(sms, nullptr);
    EXPECT_EQ(sms->getContentAsString().value_or(""), "You created this group");
}

// Per-room records in the preferences and the joined-room list.
#include <gtest/gtest.h>
#include <thread>

#include "messaging/XMPPRoomRecords.h"
#include "platform/foundation/UserDefaults.h"

namespace zavrel::messaging {
namespace {

using R = XMPPRoomRecords;

// The records live in the shared preferences, so a reused name would bring in entries from another
// test. The counter gives records1, records2 and so on; it is not atomic, so call this from the
// test thread only.
std::string freshRoom() {
    static int n = 0;
    return "records" + std::to_string(++n) + "@conference.sip";
}

// Each row seeds the stored text, applies one change and compares both the raw text and the count.
// Entries are id,name pairs separated by semicolons; an id added without a name serves as its own
// name, so 22 becomes 22,22.
TEST(RoomRecords, SingleMemberChangesFollowTheStoredFormat) {
    struct Case {
        const char* stored;
        const char* op; // "+" add, "-" remove
        const char* id;
        const char* expected;
        unsigned count;
    } cases[] = {
        {"", "+", "22", "22,22", 1},
        {"22,22", "+", "22", "22,22", 1},
        {"11,N1;22,N2;33,N3", "-", "22", "11,N1;;33,N3", 2},
        {"11,N1;22,N2", "-", "2", "11,N1;22,N2", 2}, // ids match whole
        {"21,N1;1,N2", "-", "1", "21,N1;", 1},
        {"11", "+", "5", "11,;5,5", 2}, // the comma rule
        {"11", "-", "5", "11,", 1},
        {"", "-", "5", "", 0},
        {"11,N1;7", "-", "7", "11,N1;", 1}, // a last entry without a name
        {"11,N1;7", "+", "7", "11,N1;7", 2},
    };
    for (const auto& c : cases) {
        const std::string room = freshRoom();
        R::setParticipantsName(room, c.stored);
        if (std::string(c.op) == "+")
            R::addParticipantReplaceOld(room, c.id);
        else
            R::removeParticipantReplaceOld(room, c.id);
        EXPECT_EQ(R::getParticipantsName(room), c.expected) << c.stored << " " << c.op << c.id;
        // Removing an entry can leave an empty slot, as in 11,N1;;33,N3, and the count has to skip
        // it: that text counts as 2, and 21,N1; as 1.
        EXPECT_EQ(R::getRoomParticipantsCount(room), c.count) << c.stored << " " << c.op << c.id;
    }
}

TEST(RoomRecords, MergeAddsOnlyNewIds) {
    const std::string room = freshRoom();
    R::addParticipantsName(room, "11,N1;22,N2");
    // 22 is already listed and is skipped, 33 is appended, and the empty entries after it are
    // dropped instead of being stored.
    R::addParticipantsName(room, "22,N2;33,N3;;");
    EXPECT_EQ(R::getParticipantsName(room), "11,N1;22,N2;33,N3");
    // Only the member list is written here, so the creator has to come from its order: 11 stands
    // first and counts, 22 behind it does not.
    EXPECT_TRUE(R::isRoomCreatedByMe(room, "11"));
    EXPECT_FALSE(R::isRoomCreatedByMe(room, "22"));
    EXPECT_TRUE(R::hasParticipant(room, "33"));
    EXPECT_FALSE(R::hasParticipant(room, "3"));
}

TEST(RoomRecords, NamesWithSeparatorsStayOneEntry) {
    const std::string room = freshRoom();
    // The name holds a comma, a semicolon and a percent sign. participantEntry has to encode the
    // separators, or the joined text would split into more than the two entries meant here.
    R::addParticipantsName(room, R::participantEntry("11", "Smith, John; Jr. 100%") + ";" +
                                     R::participantEntry("22", "Ann"));
    R::addParticipantReplaceOld(room, "33");
    const auto people = R::getParticipants(room);
    ASSERT_EQ(people.size(), 3u);
    EXPECT_EQ(people[0], (std::pair<std::string, std::string>{"11", "Smith, John; Jr. 100%"}));
    EXPECT_EQ(people[1].first, "22");
    EXPECT_EQ(people[2].first, "33");
    R::removeParticipantReplaceOld(room, "11");
    EXPECT_EQ(R::getRoomParticipantsCount(room), 2u);
    EXPECT_EQ(R::unescapeField("%2"), "%2"); // a cut escape reads as it is
}

TEST(RoomRecords, ConcurrentMemberChangesAreNotLost) {
    const std::string room = freshRoom();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                R::addParticipantReplaceOld(room, std::to_string(t * 100 + i));
        });
    }
    for (auto& th : threads)
        th.join();
    // Thread t adds ids t * 100 to t * 100 + 24, so no two threads share an id and 8 * 25 gives
    // 200. An update lost between two threads would lower the count.
    EXPECT_EQ(R::getRoomParticipantsCount(room), 200u);
}

TEST(RoomRecords, SubjectAdminAndMarks) {
    const std::string room = freshRoom();
    EXPECT_EQ(R::getStoredRoomSubject(room), "");
    R::saveRoomSubject(room, "Plans");
    EXPECT_EQ(R::getStoredRoomSubject(room), "Plans");
    EXPECT_EQ(
        foundation::UserDefaults::standardUserDefaults().stringForKey(R::roomUserPart(room) + "_subject"),
        "Plans");
    // With an empty user part the key would be just _subject, the same for all such rooms, so the
    // call must store nothing.
    R::saveRoomSubject("@conference.sip", "ignored"); // no user part
    EXPECT_FALSE(foundation::UserDefaults::standardUserDefaults().hasKey("_subject"));
    R::saveRoomAdmin(room, "77");
    EXPECT_EQ(R::getRoomAdmin(room), "77");
    const std::string user = R::roomUserPart(room);
    EXPECT_FALSE(R::isKickedFromRoom(user));
    R::saveKickedByAdmin(user, true);
    EXPECT_TRUE(R::isKickedFromRoom(user));
    R::saveBannedByAdmin(user, true);
    EXPECT_TRUE(R::isBannedFromRoom(user));
    // A value of another kind reads as empty.
    foundation::UserDefaults::standardUserDefaults().setInteger(user + "_participant", 5);
    EXPECT_EQ(R::getParticipantsName(room), "");
}

TEST(JoinedRooms, ListTextAndBackupWrites) {
    R::JoinedRooms list;
    list.setAccount("me1", "srv");
    std::vector<std::string> written;
    list.setBackupWriter([&](const std::string& text) { written.push_back(text); });
    // The account is set first because the preferences key is built from it, here me1_srv_groups.
    // The texts expected below also need that key to hold no rooms when the test starts.
    list.loadSavedRooms();
    EXPECT_TRUE(list.addJoinedRoomToBackup("a@conference.sip"));
    EXPECT_EQ(foundation::UserDefaults::standardUserDefaults().stringForKey("me1_srv_groups"),
              "a@conference.sip,");
    EXPECT_FALSE(list.addJoinedRoomToBackup("a@conference.sip"));
    EXPECT_TRUE(list.addJoinedRoomToBackup("b@conference.sip"));
    EXPECT_EQ(list.storedRooms(), (std::vector<std::string>{"b@conference.sip", "a@conference.sip"}));
    list.removeJoinedRoomFromBackup("b@conference.sip");
    list.removeJoinedRoomFromBackup("a@conference.sip");
    // Five calls give four writes, because the repeated add of a changes nothing. New rooms go in
    // front, and removing b leaves a comma before a.
    EXPECT_EQ(written, (std::vector<std::string>{"a@conference.sip,", "b@conference.sip,a@conference.sip,",
                                                 ",a@conference.sip", ""}));
    EXPECT_TRUE(list.storedRooms().empty());

    // A backup reply adds new rooms without writing the backup back.
    EXPECT_TRUE(list.mergeBackup(",c@conference.sip,,d@conference.sip"));
    EXPECT_FALSE(list.mergeBackup("c@conference.sip"));
    EXPECT_EQ(written.size(), 4u);
    EXPECT_EQ(foundation::UserDefaults::standardUserDefaults().stringForKey("me1_srv_groups"),
              "c@conference.sip,d@conference.sip");

    // Another account on the same store reads its own list.
    R::JoinedRooms other;
    other.setAccount("me2", "srv");
    other.loadSavedRooms();
    EXPECT_TRUE(other.rooms().empty());
    other.keepOldSavedRoomsToBackup("x@conference.sip,y@conference.sip");
    EXPECT_EQ(other.rooms().size(), 2u);
    EXPECT_TRUE(other.hasJoinedRoomInBackup("y@conference.sip"));
}

} // namespace
} // namespace zavrel::messaging

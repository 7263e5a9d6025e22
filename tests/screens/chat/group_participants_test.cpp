// Who the settings panel lists for a room and under which name and status icon.
#include <gtest/gtest.h>

#include "screens/chat/GroupParticipants.h"

namespace chat = zavrel::screens::chat;
using chat::RoomContact;

namespace {

// Knows 1002 alone, so other ids take the stranger's path. The flags written here are false, so a
// known contact in the results was marked by groupParticipants itself.
std::optional<RoomContact> lookup(const std::string& id) {
    if (id == "1002") return RoomContact{"1002", "Bob", "", "", false, "", false};
    return std::nullopt;
}

// Keeps order and repeats, so comparing the ids also checks the sequence and that nobody is listed
// twice.
std::vector<std::string> idsOf(const std::vector<RoomContact>& list) {
    std::vector<std::string> out;
    for (const auto& c : list)
        out.push_back(c.xtarnId);
    return out;
}

} // namespace

// In the first case 1003 and 1002 keep the occupants' order although they are stored the other way
// round, and 1004, stored but absent, follows. With occupants 12 and 123 and only 123 stored, 12
// is dropped: ids must match whole.
TEST(GroupParticipants, OccupantsNamedByWholeStoredIdsThenStoredMembersOnce) {
    using Stored = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* what;
        std::vector<std::string> occupants;
        Stored stored;
        std::vector<std::string> listed;
    } cases[] = {
        {"occupants in order, then absent members",
         {"1003", "1002"},
         {{"1002", "B"}, {"1003", "C"}, {"1004", "D"}},
         {"1003", "1002", "1004"}},
        {"a nickname inside another id is not that id", {"12", "123"}, {{"123", "x"}}, {"123"}},
        {"an id inside a nickname is not that nickname", {"123"}, {{"12", "x"}}, {"12"}},
        {"the push-to-talk service never", {"pushtt", "1002"}, {{"pushtt", ""}, {"1002", "B"}}, {"1002"}},
        {"an occupant not stored is not listed", {"1009"}, {}, {}},
        {"an entry without id is skipped, twice stored once",
         {},
         {{"", "x"}, {"1002", "B"}, {"1002", "B"}},
         {"1002"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(idsOf(chat::groupParticipants(c.occupants, c.stored, "1001", lookup)), c.listed) << c.what;
}

// The own id, 1001, is listed like the others when it is an occupant. 1005 has an empty stored
// name, and its id is not put in the name's place.
TEST(GroupParticipants, FoundContactsAreKnownOthersAreMadeFromTheirIdsAndStoredNames) {
    const auto list = chat::groupParticipants({"1002", "1001", "1005"},
                                              {{"1001", "A"}, {"1002", "B"}, {"1005", ""}}, "1001", lookup);
    // Stops the test on a wrong size, since the checks below index the list.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[0].known);
    EXPECT_EQ(list[0].displayName, "Bob") << "a contact's own name wins over the stored one";
    EXPECT_FALSE(list[1].known);
    EXPECT_EQ(list[1].xtarnId, "1001");
    EXPECT_EQ(list[1].displayName, "A") << "a stranger keeps the invitation's name";
    EXPECT_EQ(list[2].displayName, "") << "no name stored, none shown";
}

TEST(GroupParticipants, RowNamesAndStatusIcons) {
    const RoomContact named{"1002", "Bob", "", "", false, "", true};
    const RoomContact split{"1003", "", "Carol", "Jones", false, "", true};
    // Differs from split in the fifth field alone, which puts the last name first.
    const RoomContact lastFirst{"1003", "", "Carol", "Jones", true, "", true};
    // With no display name and one of the two name parts missing, the row name stays empty instead
    // of showing "Dave".
    const RoomContact half{"1004", "", "Dave", "", false, "", true};
    EXPECT_EQ(chat::participantRowName(named, "", true), "Bob");
    // The second argument is the admin's id: the suffix appears when it equals the contact's own,
    // and an empty one marks nobody.
    EXPECT_EQ(chat::participantRowName(named, "1002", true), "Bob (Group admin)");
    EXPECT_EQ(chat::participantRowName(named, "1002", false), "Bob") << "the call chooser marks no admin";
    EXPECT_EQ(chat::participantRowName(split, "", true), "Carol Jones");
    EXPECT_EQ(chat::participantRowName(lastFirst, "", true), "Jones Carol");
    EXPECT_EQ(chat::participantRowName(half, "", true), "");

    // Several statuses share an icon: 2 and 5 are busy, 3 and 4 away. An unset status looks the
    // same as 0, and a failure message prints it as -1.
    const std::pair<std::optional<int>, const char*> icons[] = {
        {1, "contact_status_online.png"},    {2, "contact_status_busy.png"},
        {5, "contact_status_busy.png"},      {3, "contact_status_away.png"},
        {4, "contact_status_away.png"},      {8, "contact_status_idle.png"},
        {0, "contact_status_invisible.png"}, {std::nullopt, "contact_status_invisible.png"}};
    for (const auto& [status, icon] : icons)
        EXPECT_EQ(chat::participantStatusIcon(status), icon) << (status ? *status : -1);
}

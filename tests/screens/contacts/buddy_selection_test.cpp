// The multi-select bookkeeping: persons, typed ids, checked groups and their counts.
#include <gtest/gtest.h>

#include "screens/contacts/BuddySelection.h"

namespace zavrel::contacts {
namespace {

// Each call builds a fresh object, so toggling person("03") twice only cancels out if the
// selection matches persons by their data and not by object identity.
Person person(std::string id) {
    Person p;
    p.xtarnId = id;
    p.displayName = "P" + id;
    p.isXTARNContact = true;
    return p;
}

class BuddySelectionTest : public testing::Test {
protected:
    // The key "" is a real group with one person, so a single toggle is enough to check it, while
    // "Work" needs all three of its persons.
    std::map<std::string, std::vector<Person>> buddyList = {
        {"", {person("01")}},
        {"Work", {person("02"), person("03"), person("04")}},
    };
    // Returns four rows for three persons: the leading sub-group row is there to show that only
    // contact rows are chosen and counted.
    std::vector<TreeViewItem> workChildren() const {
        std::vector<TreeViewItem> out{TreeViewItem::fromGroupName("Sub", 0)};
        for (const auto& p : buddyList.at("Work"))
            out.push_back(TreeViewItem::fromContact(p));
        return out;
    }
    BuddySelection selection;
};

TEST_F(BuddySelectionTest, ChoosingEveryPersonChecksTheGroupAndUnchoosingOneUnchecksIt) {
    EXPECT_FALSE(selection.doneEnabled());
    // Two of the three "Work" persons are chosen here, which must leave the group unchecked until
    // 04 follows.
    for (const char* id : {"02", "03"})
        EXPECT_EQ(selection.togglePerson(person(id), buddyList).added.size(), 1u);
    EXPECT_FALSE(selection.isGroupChecked("Work"));
    selection.togglePerson(person("04"), buddyList);
    EXPECT_TRUE(selection.isGroupChecked("Work"));
    EXPECT_EQ(selection.groupCount("Work"), 3);
    EXPECT_TRUE(selection.doneEnabled());

    const auto change = selection.togglePerson(person("03"), buddyList);
    // ASSERT ends the test here on a wrong size, so removed[0] is never read from an empty vector.
    ASSERT_EQ(change.removed.size(), 1u);
    EXPECT_EQ(change.removed[0].xtarnId, "03");
    EXPECT_FALSE(selection.isGroupChecked("Work"));
    EXPECT_EQ(selection.groupCount("Work"), 2);
    // The entries were 02, 03, 04; taking out 03 closes the gap, so 04 moves from index 2 to 1.
    EXPECT_EQ(selection.indexOf("04"), 1);
}

TEST_F(BuddySelectionTest, TappingTwiceRemovesAgainAndTheCountNeverGoesBelowZero) {
    selection.togglePerson(person("01"), buddyList);
    EXPECT_TRUE(selection.isGroupChecked(""));
    selection.togglePerson(person("01"), buddyList);
    EXPECT_TRUE(selection.entries().empty());
    EXPECT_EQ(selection.groupCount(""), 0);
    EXPECT_FALSE(selection.doneEnabled());
}

TEST_F(BuddySelectionTest, APersonOutsideEveryGroupTouchesNoGroup) {
    // Before, "no group" and the default group shared the name "", so a company user checked "My Contacts".
    selection.togglePerson(person("77"), buddyList);
    EXPECT_FALSE(selection.isGroupChecked(""));
    EXPECT_EQ(selection.groupCount(""), 0);
    EXPECT_EQ(selection.entries().size(), 1u);
}

TEST_F(BuddySelectionTest, CheckingAGroupCountsItsPersonsNotItsLastPosition) {
    // Choosing 03 alone leaves "Work" unchecked, so the toggle that follows checks the group and
    // adds just 02 and 04.
    selection.togglePerson(person("03"), buddyList);
    const auto change = selection.toggleGroup("Work", workChildren());
    EXPECT_EQ(change.added.size(), 2u); // 03 was chosen already: not added twice
    EXPECT_EQ(selection.entries().size(), 3u);
    EXPECT_EQ(selection.groupCount("Work"), 3); // the sub-group row is not a person
    // Unchoosing one person from the checked group leaves the count right.
    selection.togglePerson(person("02"), buddyList);
    EXPECT_EQ(selection.groupCount("Work"), 2);
    EXPECT_FALSE(selection.isGroupChecked("Work"));
}

TEST_F(BuddySelectionTest, UncheckingAGroupUnchoosesItsPersons) {
    // 01 belongs to the group "", so it must survive when "Work" is unchecked and be the one entry
    // left.
    selection.togglePerson(person("01"), buddyList);
    selection.toggleGroup("Work", workChildren());
    // The same call with the same rows now goes the other way, because the group is already
    // checked: all three persons come back as removed.
    const auto change = selection.toggleGroup("Work", workChildren());
    EXPECT_EQ(change.removed.size(), 3u);
    EXPECT_EQ(selection.groupCount("Work"), 0);
    ASSERT_EQ(selection.entries().size(), 1u);
    EXPECT_EQ(selection.entries()[0].xtarnId, "01");
    EXPECT_TRUE(selection.callEnabled());
}

TEST_F(BuddySelectionTest, TypedIdsMixWithPersonsAndTheResultIsACopy) {
    selection.togglePerson(person("02"), buddyList);
    selection.addTypedId("0999");
    // The result must be taken before clear(); its two entries, in the order they were chosen,
    // have to outlive the emptied selection.
    const auto result = selection.result();
    selection.clear(); // the next appearance empties the selection
    ASSERT_EQ(result.size(), 2u);
    EXPECT_FALSE(result[0].typedId);
    EXPECT_TRUE(result[1].typedId);
    EXPECT_EQ(result[1].xtarnId, "0999");
    EXPECT_TRUE(selection.entries().empty());
    // Removing an id that is no longer chosen reports false.
    EXPECT_FALSE(selection.removeId("0999"));
}

TEST_F(BuddySelectionTest, GroupOfIsTheFirstGroupInKeyOrder) {
    // 03 is now in both "Alpha" and "Work"; std::map iterates its keys sorted, so "Alpha" is met
    // first.
    buddyList["Alpha"] = {person("03")};
    EXPECT_EQ(BuddySelection::groupOf(person("03"), buddyList), "Alpha");
    EXPECT_EQ(BuddySelection::groupOf(person("01"), buddyList), "");
    // nullopt means no group at all, which callers must keep apart from "", the key of a real
    // group.
    EXPECT_EQ(BuddySelection::groupOf(person("55"), buddyList), std::nullopt);
}

} // namespace
} // namespace zavrel::contacts

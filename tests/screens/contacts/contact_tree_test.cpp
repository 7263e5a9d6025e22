// Trees, orders and titles of the buddy list, over plain copies of contacts and directory users.
#include <gtest/gtest.h>

#include "platform/ui/Ui.h"
#include "screens/contacts/ContactSearch.h"
#include "screens/contacts/ContactTree.h"
#include "screens/contacts/GroupPath.h"

namespace zavrel::contacts {
namespace {

// Builds contacts and a small company by hand and checks how they become ordered trees, counts,
// search results, row texts and the group path. Each Person is wrapped in a TreeViewItem, next to
// items that are groups, and names() turns a list into text so that a whole order can be compared
// at once. The company is reached through the functions of a CompanyDirectory, so a test can
// replace one to change the hierarchy. A ListFilter carries the own id and the invited ids that
// decide who is left out of a list.
Person contact(std::string id, std::string name, int presence = 0, bool service = true) {
    Person p;
    p.xtarnId = std::move(id);
    p.displayName = std::move(name);
    p.mainNumber = p.xtarnId;
    p.presence = presence;
    p.isXTARNContact = service;
    return p;
}

// A directory user with the same display and user name. The name is copied into contact() and not
// moved, because it is needed again on the next line.
Person user(std::string id, std::string name, int presence = 0) {
    Person p = contact(std::move(id), name, presence);
    p.userName = name;
    p.isDirectoryUser = true;
    return p;
}

// Group names stand in brackets, so a group cannot be mistaken for a person of the same name.
std::vector<std::string> names(const std::vector<TreeViewItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.isGroup ? "[" + item.shownGroupName() + "]" : item.person.displayName);
    return out;
}

TEST(PresenceOrderTest, RanksOneTwoFiveThreeFourEightThenOthers) {
    // The rank does not follow the number: 5 comes before 3. Offline, which is 0, shares the last
    // rank with any status not listed, such as 6 or 99.
    const std::pair<int, int> cases[] = {{1, 0}, {2, 1}, {5, 2}, {3, 3}, {4, 4},
                                         {8, 5}, {0, 6}, {6, 6}, {7, 6}, {99, 6}};
    for (const auto& [status, rank] : cases)
        EXPECT_EQ(presenceRank(status), rank) << status;
}

TEST(PresenceOrderTest, GroupsFirstThenBucketsInInputOrderThenDeviceContacts) {
    std::vector<TreeViewItem> items = {
        TreeViewItem::fromContact(contact("01", "Away A", 3)),
        TreeViewItem::fromContact(contact("02", "Device", 1, false)),
        TreeViewItem::fromGroupName("G1", 0),
        TreeViewItem::fromContact(contact("03", "Online A", 1)),
        TreeViewItem::fromContact(contact("04", "Phone", 5)),
        TreeViewItem::fromContact(contact("05", "Offline", 0)),
        TreeViewItem::fromContact(contact("06", "Busy", 2)),
        TreeViewItem::fromContact(contact("07", "Online B", 1)),
        TreeViewItem::fromContact(contact("08", "Idle", 8)),
        TreeViewItem::fromContact(contact("09", "Four", 4)),
        TreeViewItem::fromGroupName("G2", 0),
        TreeViewItem::fromContact(contact("10", "Me", 1)),
    };
    ListFilter filter;
    // Makes "Me" the own account, which is left out of the result although it is online.
    filter.ownId = "10";
    // Both groups come first although G2 stood near the end. Online A stays ahead of Online B as
    // in the input, so the sort must be stable. Device is online too, but it is no service contact
    // and goes after everyone, even those offline.
    EXPECT_EQ(names(sortByStatus(items, filter)),
              (std::vector<std::string>{"[G1]", "[G2]", "Online A", "Online B", "Busy", "Phone", "Away A",
                                        "Four", "Idle", "Offline", "Device"}));
}

TEST(PresenceOrderTest, InvitedPeopleAreHiddenOnlyWhileAddingParticipants) {
    std::vector<TreeViewItem> items = {TreeViewItem::fromContact(contact("01", "A", 1)),
                                       TreeViewItem::fromContact(contact("02", "B", 1))};
    ListFilter filter;
    // The ids alone change nothing. They take effect together with the flag set below, and the
    // flag without ids hides nobody either.
    filter.invitedIds = {"02"};
    EXPECT_EQ(names(sortByStatus(items, filter)).size(), 2u);
    filter.isAddGroupParticipant = true;
    EXPECT_EQ(names(sortByStatus(items, filter)), std::vector<std::string>{"A"});
    filter.invitedIds.clear();
    EXPECT_EQ(names(sortByStatus(items, filter)).size(), 2u);
}

TEST(PresenceOrderTest, PrivateDictionaryDropsDeviceContactsAndSortsByNameWithinAStatus) {
    std::map<std::string, std::vector<Person>> groups = {
        {"",
         {contact("01", "zed", 1), contact("02", "Amy", 0), contact("03", "bob", 1),
          contact("04", "dev", 1, false), contact("09", "me", 1)}},
        {"Family", {}},
    };
    ListFilter filter;
    filter.ownId = "09";
    // The device contact and the own account are dropped. Bob and zed are both online and go by
    // name without regard to input order, then Amy, who is offline, although her name sorts first.
    const auto sorted = sortListWithStatus(groups, filter);
    ASSERT_EQ(sorted.size(), 2u);
    std::vector<std::string> got;
    for (const auto& p : sorted.at(""))
        got.push_back(p.displayName);
    EXPECT_EQ(got, (std::vector<std::string>{"bob", "zed", "Amy"}));
    // A group without people keeps its entry, so it can still be shown.
    EXPECT_TRUE(sorted.at("Family").empty());
}

// A small company: Root -> Sales (Ann, Bob; sub-group EU with Eve) and Dev (Dan).
CompanyDirectory company() {
    CompanyDirectory d;
    // Gives only the direct children of a group. An unknown or lowest group has none, which ends
    // the walk down the tree.
    d.childGroups = [](const std::string& parent) {
        std::vector<engine::NgnGroupTree> out;
        if (parent == "Root") {
            out.emplace_back("g-sales", "Sales", "Root");
            out.emplace_back("g-dev", "Dev", "Root");
        } else if (parent == "g-sales") {
            out.emplace_back("g-eu", "EU", "g-sales");
        }
        return out;
    };
    // Gives the users of one group without those of its sub-groups. The id 099 is the one the
    // tests use as the own account.
    d.users = [](const std::string& group) {
        std::vector<Person> out;
        if (group == "g-sales") out = {user("011", "bob", 0), user("012", "Ann", 2), user("099", "Me", 1)};
        if (group == "g-eu") out = {user("013", "Eve", 1)};
        if (group == "g-dev") out = {user("014", "Dan", 1)};
        return out;
    };
    // The lambda holds its own copy of the users function, so it does not refer back to d and
    // works in copies of the directory. A test that replaced users alone would still get counts
    // from the old function.
    d.usersCount = [users = d.users](const std::string& group) { return int(users(group).size()); };
    return d;
}

// A directory whose groups form cycles: each group is counted once and the walk ends.
TEST(ContactTreeTest, ACycleInTheCompanyDirectoryIsCountedOnce) {
    CompanyDirectory d = company();
    // Only the hierarchy is replaced and the users stay those of company(). Sales is listed as its
    // own child and again below EU, which makes one cycle of a single step and one of two.
    d.childGroups = [](const std::string& parent) {
        std::vector<engine::NgnGroupTree> out;
        if (parent == "Root") out.emplace_back("g-sales", "Sales", "Root");
        if (parent == "g-sales") {
            out.emplace_back("g-sales", "Sales again", "g-sales");
            out.emplace_back("g-eu", "EU", "g-sales");
        }
        if (parent == "g-eu") out.emplace_back("g-sales", "Sales above", "g-eu");
        return out;
    };
    // Three users in Sales and one in EU. A walk that entered Sales again would count more, or not
    // end.
    EXPECT_EQ(itemsCountForGroupTree(engine::NgnGroupTree("g-sales", "Sales", "Root"), d), 4);
    // The same cycle reached from the root. There are no private groups, so the company's four
    // users are the whole count.
    const auto level = buildTopLevel({}, d, ListFilter());
    EXPECT_EQ(level.count, 4);
}

TEST(ContactTreeTest, TopLevelHasCompanyGroupsFirstThenPrivateGroupsInKeyOrder) {
    std::map<std::string, std::vector<Person>> groups = {
        {"Work", {contact("021", "Wendy", 3), contact("022", "Walt", 1)}},
        {"", {contact("023", "Zoe", 0)}},
        {"Family", {}},
    };
    ListFilter filter;
    filter.ownId = "099";
    const auto level = buildTopLevel(groups, company(), filter);
    EXPECT_TRUE(level.isTopLevel);
    // One entry that holds the company groups and one for each of the three private groups, the
    // empty one included.
    ASSERT_EQ(level.items.size(), 4u);
    EXPECT_EQ(level.items[0].shownGroupName(), ui::localized("Company Groups"));
    // The entry above the company groups has no count of its own, although the groups below it
    // have theirs.
    EXPECT_EQ(level.items[0].itemsCount, 0);
    EXPECT_EQ(names(level.items[0].subTreeViewItemArray), (std::vector<std::string>{"[Sales]", "[Dev]"}));
    // Sales counts its own users and those of EU (the own account is counted, only not listed).
    EXPECT_EQ(level.items[0].subTreeViewItemArray[0].itemsCount, 4);
    // Below the top level the users keep the directory's order, sub-groups first. They are not
    // sorted and the own account is still among them; buildCompanyLevel() does both when a group
    // is opened.
    EXPECT_EQ(names(level.items[0].subTreeViewItemArray[0].subTreeViewItemArray),
              (std::vector<std::string>{"[EU]", "bob", "Ann", "Me"}));
    EXPECT_EQ(level.items[1].groupName, "");
    EXPECT_EQ(level.items[2].groupName, "Family");
    EXPECT_EQ(level.items[3].groupName, "Work");
    // Walt is online and Wendy away, so presence turns the input order round.
    EXPECT_EQ(names(level.items[3].subTreeViewItemArray), (std::vector<std::string>{"Walt", "Wendy"}));
    // Four for Sales with EU, one for Dev and three private contacts. Groups themselves are not
    // counted, so the empty Family adds nothing.
    EXPECT_EQ(level.count, 4 + 1 + 3);
}

TEST(ContactTreeTest, CompanyLevelIsInNameOrderThenPresenceOrder) {
    ListFilter filter;
    filter.ownId = "099";
    const auto level = buildCompanyLevel("g-sales", company(), filter);
    EXPECT_FALSE(level.isTopLevel);
    // Ann (busy) after nobody online; bob offline last; the own account left out.
    EXPECT_EQ(names(level.items), (std::vector<std::string>{"[EU]", "Ann", "bob"}));
    // One user in EU and three in Sales. The own account counts here although the list above
    // leaves it out, so the count can exceed the people shown.
    EXPECT_EQ(level.count, 1 + 3);
    // A company group is keyed by its id, not by the name "EU" on its row. Such an id is also what
    // buildCompanyLevel() takes to open a group.
    EXPECT_EQ(level.items[0].levelKey(), "g-eu");
}

TEST(ContactTreeTest, CompanyNameOrder) {
    // The people made here share one id, so only the pin and the display name can decide the
    // order.
    auto named = [](std::string pin, std::string name) {
        Person p = user("1", std::move(name));
        p.namePin = std::move(pin);
        return TreeViewItem::fromGroupUser(p);
    };
    // The names are chosen against the expected order: "b" must still come before "a", because the
    // kind of group is compared before the name.
    const auto tree = TreeViewItem::fromGroupTree(engine::NgnGroupTree("g", "b", "Root"), 0);
    const auto plain = TreeViewItem::fromGroupName("a", 0);
    EXPECT_TRUE(companyNameBefore(tree, plain)); // a company group before a named one
    EXPECT_FALSE(companyNameBefore(plain, tree));
    EXPECT_TRUE(companyNameBefore(plain, named("a", "a"))); // groups before people
    // The pins decide, Anna before bert, although the display names z and a would give the
    // opposite.
    EXPECT_TRUE(companyNameBefore(named("Anna", "z"), named("bert", "a")));
    // "x" and "X" count as equal, so the comparison goes on to the display names. The next line
    // swaps those to show that the result turns round.
    EXPECT_TRUE(companyNameBefore(named("x", "Alice"), named("X", "bob"))); // equal pins: display names
    EXPECT_FALSE(companyNameBefore(named("x", "bob"), named("X", "Alice")));
}

TEST(ContactTreeTest, SearchMatchesNameNumberAndAccountAndListsEachPersonOnce) {
    Person bob = contact("01002", "Bob Brown", 1);
    bob.accountName = "bobby";
    // Its number would match "01009", so only the empty name can be the reason it is not found.
    Person noName = contact("01009", "", 1);
    Person device = contact("", "bob's phone", 0, false);
    device.mainNumber = "+420 777";
    // Bob is in two groups and also among the directory matches of some cases, so he reaches the
    // search up to three times and must come out once.
    std::map<std::string, std::vector<Person>> groups = {{"", {bob, noName, device}}, {"Work", {bob}}};
    const Person bobUser = user("01002", "Bob Brown"), alice = user("01003", "alice bobek");

    // The directory's own matches come from its database; the case lists what it returned.
    struct Case {
        std::string keyword;
        std::vector<Person> directory;
        std::vector<std::string> expected;
    };
    // Results are in name order without regard to case, so alice comes before Bob. "1002" is found
    // inside 01002, "BOBBY" by the account name, and "777" by the main number of a person without
    // a service id.
    const Case cases[] = {
        {"bob", {bobUser, alice}, {"alice bobek", "Bob Brown", "bob's phone"}},
        {"1002", {bobUser}, {"Bob Brown"}},
        {"BOBBY", {}, {"Bob Brown"}},
        {"777", {}, {"bob's phone"}},
        {"01009", {}, {}}, // no display name: never found
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword);
        EXPECT_EQ(names(searchItems(groups, c.directory, c.keyword)), c.expected);
    }
}

// Keystrokes typed one after another: each gives what a fresh search gives; one that extends the last
// keyword looks only among the last matches, any other at every contact.
TEST(ContactSearchTest, KeystrokesNarrowTheLastMatchesAndFindWhatAFreshSearchFinds) {
    Person anna = contact("01001", "Anna Novák"), bohdan = contact("01002", "Bohdan Nováček"),
           petra = contact("01003", "Petra Dvořák"), jan = contact("01004", "Jan Noha"),
           eva = contact("01005", "Eva Malá");
    // Eva is found by her account and Jan by his number, which shows that narrowing looks at the
    // same fields as a full search.
    eva.accountName = "nova.eva";
    jan.mainNumber = "+420 601";
    const std::map<std::string, std::vector<Person>> groups = {{"", {anna, petra, eva}},
                                                               {"Work", {bohdan, jan}}};
    const Person directoryUser = user("02001", "Nora Nováková");
    struct Keystroke {
        const char* keyword;
        size_t scanned; // contacts looked at
    };
    // The order of the table matters, because the index remembers the last keyword and its
    // matches. "NOVÁ" looks at four contacts, the matches of the "no" just before it, and not at
    // the three that were left after the earlier "nov".
    const Keystroke typed[] = {
        {"n", 5},    // first: every contact; all but Petra match
        {"no", 4},   // among the four
        {"nov", 4},  // Jan's "noha" drops out
        {"nová", 3}, // Eva's account "nova.eva" drops out
        {"no", 5},   // shorter: every contact again
        {"NOVÁ", 4}, // case folded, it extends "no"
        {"x", 5},    // not an extension: every contact
        {"601", 5},  // Jan's number
        {"", 0},     // nothing typed finds no one
        {"a", 5},    // after nothing: every contact
    };
    // One index serves all the keystrokes. A new one for each would look at all five contacts
    // every time and hide the narrowing.
    ContactSearchIndex index(groups);
    for (const auto& k : typed) {
        SCOPED_TRACE(k.keyword);
        // The directory user is handed over for the first keyword only. "Nora Nováková" would
        // match "no" as well, so the comparison fails if the index carries directory matches over
        // to the next search.
        const std::vector<Person> directory =
            std::string(k.keyword) == "n" ? std::vector<Person>{directoryUser} : std::vector<Person>{};
        EXPECT_EQ(names(index.search(directory, k.keyword)),
                  names(searchItems(groups, directory, k.keyword)));
        // Counts private contacts and not directory users: the first search looks at five although
        // a sixth person was passed in.
        EXPECT_EQ(index.lastScanned(), k.scanned);
    }
}

TEST(ContactTreeTest, SearchKeepsPeopleWithoutAServiceId) {
    // Both lack an id and have the same name. If the empty id were taken as an identity when
    // repeats are removed, one of them would be lost.
    Person a = contact("", "anna", 0, false), b = contact("", "anna", 0, false);
    const auto found = searchItems({{"", {a, b}}}, {}, "ann");
    EXPECT_EQ(found.size(), 2u);
}

TEST(RowTextTest, GroupHeaderTitles) {
    // The empty key and "~" have titles of their own, and Family is translated. Any other name is
    // shown as it is, with the count after three spaces.
    const std::pair<std::string, std::string> cases[] = {
        {"", ui::localized("My Contacts") + "   (3)"},
        {"~", "#   (3)"},
        {"Family", ui::localized("Family") + "   (3)"},
        {"Friends", "Friends   (3)"},
    };
    for (const auto& [name, title] : cases)
        EXPECT_EQ(groupHeaderTitle(name, 3), title) << name;
    EXPECT_EQ(groupHeaderTitle("Empty", 0), "Empty   (0)");
    auto item = TreeViewItem::fromGroupTree(engine::NgnGroupTree("g", "Sales", "Root"), 5);
    item.groupName = "ignored";
    // The title shows the two entries below the group, not the count of 5 given at creation, and
    // the name of the company group, not groupName.
    item.subTreeViewItemArray.resize(2);
    EXPECT_EQ(companyGroupRowTitle(item), "Sales   (2)");
}

TEST(RowTextTest, PersonNameNumberAndPresenceIcon) {
    Person p;
    p.firstName = "Jan";
    p.lastName = "Novák";
    EXPECT_EQ(personRowName(p, false), "Jan Novák");
    EXPECT_EQ(personRowName(p, true), "Novák Jan");
    p.lastName.clear();
    // A first name alone is not used. The row falls back to the display name, which is still empty
    // here and is set on the next line.
    EXPECT_EQ(personRowName(p, false), "");
    p.displayName = "Honza";
    EXPECT_EQ(personRowName(p, true), "Honza");

    p.mainNumber = "01002";
    EXPECT_EQ(personRowNumber(p), "01002");
    p.accountName = "honza";
    // The account is added in parentheses when there is one.
    EXPECT_EQ(personRowNumber(p), "01002 (honza)");

    // Several statuses share a picture: 2 and 5 are busy, 3 and 4 away. A status without its own
    // picture, such as 6, gets the same one as offline.
    const std::pair<int, const char*> icons[] = {
        {1, "contact_status_online.png"},    {2, "contact_status_busy.png"},
        {5, "contact_status_busy.png"},      {3, "contact_status_away.png"},
        {4, "contact_status_away.png"},      {8, "contact_status_idle.png"},
        {0, "contact_status_invisible.png"}, {6, "contact_status_invisible.png"},
    };
    for (const auto& [status, icon] : icons)
        EXPECT_EQ(presenceIconName(status), icon) << status;
}

TEST(RowTextTest, SectionIndex) {
    const std::vector<std::string> keys = {"A", "B", "~"};
    // "CG" is put in front of the keys, and "~" is shown as "#". A first argument of 1, or false
    // as the second, gives no index at all.
    EXPECT_EQ(sectionIndexTitles(0, true, keys), (std::vector<std::string>{"CG", "A", "B", "#"}));
    EXPECT_TRUE(sectionIndexTitles(0, false, keys).empty());
    EXPECT_TRUE(sectionIndexTitles(1, true, keys).empty());
    const std::vector<std::string> entries = {"Alpha", "Beta", "Bravo"};
    EXPECT_EQ(indexForFirstChar("CG", entries), 0);
    // Takes the first entry with that letter, so "B" leads to Beta at 1 and not to Bravo at 2.
    // "CG" leads to the top, and so does a letter that no entry has.
    EXPECT_EQ(indexForFirstChar("B", entries), 1);
    EXPECT_EQ(indexForFirstChar("Q", entries), 0);
}

TEST(GroupPathTest, BackOneAndThePopoverOfLevelsAbove) {
    // A path starts with the company root and ends with the level being shown, so a path of one
    // entry has nothing above it.
    std::vector<TreeViewItem> path = {companyRoot()};
    EXPECT_EQ(groupPathBackOne(1), std::nullopt); // at the root a tap does nothing
    EXPECT_TRUE(groupPathPopoverRows(path).empty());
    auto a = TreeViewItem::fromGroupTree(engine::NgnGroupTree("a", "A", "Root"), 0);
    auto b = TreeViewItem::fromGroupTree(engine::NgnGroupTree("b", "B", "a"), 0);
    b.groupName.clear(); // shown by its company group's name
    auto c = TreeViewItem::fromGroupTree(engine::NgnGroupTree("c", "C", "b"), 0);
    path = {companyRoot(), a, b, c};
    // Four entries have indexes 0 to 3 with C shown at 3, so one step back is index 2, which is B.
    EXPECT_EQ(groupPathBackOne(4), 2u);
    // The nearest level comes first and the root last. The level being shown is not offered.
    EXPECT_EQ(groupPathPopoverRows(path),
              (std::vector<std::string>{"B", "A", ui::localized("Company Groups")}));
    // The rows run against the path: with four entries, row 0 is index 2, row 1 is index 1 and row
    // 2 is the root at 0. Row 3 lies past the end and gives no target.
    const std::pair<size_t, std::optional<size_t>> targets[] = {{0, 2}, {1, 1}, {2, 0}, {3, std::nullopt}};
    for (const auto& [row, index] : targets)
        EXPECT_EQ(groupPathTarget(4, row), index) << row;
    EXPECT_EQ(groupPathTarget(1, 0), std::nullopt);
}

} // namespace
} // namespace zavrel::contacts

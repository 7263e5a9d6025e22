// Groups of people met together: edges from the counted pairs, their clustering at the similarity
// threshold, and each group's members and top friend.
#include <gtest/gtest.h>

#include "screens/meetings/FrequentContacts.h"
#include "screens/meetings/StartScreenModel.h"

namespace {

using namespace zavrel::meetings;
using zavrel::foundation::Dictionary;

// Builds a count dictionary in which every key has been counted once.
Dictionary keys(std::initializer_list<const char*> names) {
    Dictionary d;
    for (const char* n : names)
        d[n] = "1";
    return d;
}

// Contacts appear in the results as indexes into the contacts list, and pair keys put the later
// contact first, so "BA" joins A and B.
TEST(FrequentContactsTest, RankingsOfTheEdgeCases) {
    struct Case {
        const char* name;
        std::vector<std::string> contacts;
        std::vector<const char*> nodes, pairs;
        std::vector<size_t> topFriends;
        std::vector<std::vector<size_t>> members;
    };
    // Two edges that share a contact are compared by their outer ends, each taken with its own
    // neighbours: those in common divided by those in either. In A-E, edges BA and DA compare {A,
    // B} with {A, D, E}, 1 of 4, and merge. Edges DA and ED compare {A, B, C, D} with {D, E}, 1 of
    // 5, and stay apart, so D belongs to both groups.
    const Case cases[] = {
        {"A-B-C: two edges sharing A at 1/3 make one group",
         {"A", "B", "C"},
         {"A", "B", "C"},
         {"BA", "CA"},
         {0},
         {{0, 1, 2}}},
        {"A-E: 1/3 and 1/4 merge at A, exactly 1/5 at D does not",
         {"A", "B", "C", "D", "E"},
         {"A", "B", "C", "D", "E"},
         {"BA", "CA", "DA", "ED"},
         {0, 4},
         {{0, 1, 2, 3}, {3, 4}}},
        {"a pair stored in the other order is found once", {"A", "B"}, {"A", "B"}, {"AB"}, {1}, {{0, 1}}},
        {"a self edge is a group of its own, never compared",
         {"A", "B"},
         {"A", "B"},
         {"AA", "BA"},
         {0, 1},
         {{0}, {0, 1}}},
        {"contacts not counted are not ranked", {"X", "A", "Y", "B"}, {"A", "B"}, {"BA"}, {3}, {{1, 3}}},
        {"no node counts: results without groups", {"A", "B"}, {}, {"BA"}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dictionary nodes, pairs;
        for (const char* n : c.nodes)
            nodes[n] = "1";
        for (const char* p : c.pairs)
            pairs[p] = "1";
        const auto r = rankFriends(c.contacts, nodes, pairs, false);
        // The result must exist even without groups, as in the last case; the next test covers the
        // inputs that give no result at all.
        ASSERT_TRUE(r);
        EXPECT_EQ(r->topFriends, c.topFriends);
        EXPECT_EQ(r->members, c.members);
    }
}

TEST(FrequentContactsTest, NothingIsRankedWithoutPairsOrHistory) {
    const std::vector<std::string> contacts{"A", "B"};
    EXPECT_FALSE(rankFriends(contacts, keys({"A", "B"}), {}, false)) << "no pair file";
    EXPECT_FALSE(rankFriends(contacts, keys({"A", "B"}), keys({"BA"}), true)) << "no meeting in the history";
}

TEST(FrequentContactsTest, TheEdgesNeverOutnumberTheCountedPairs) {
    // Two contacts share an id: three matching pairs, one counted.
    EXPECT_EQ(countedEdges({"A", "B", "A"}, keys({"BA"})), (std::vector<Edge>{{0, 1}}));
    // Edges hold the lower index first, although the key "CB" names the later contact first.
    EXPECT_EQ(countedEdges({"A", "B", "C"}, keys({"BA", "CB"})), (std::vector<Edge>{{0, 1}, {1, 2}}));
    EXPECT_TRUE(countedEdges({}, keys({"BA"})).empty());
}

// Groups come back normalised: within an edge the smaller node is first, and a group's edges
// ascend, whatever the order of the rows.
TEST(FrequentContactsTest, ClusteringAtTheThreshold) {
    struct Case {
        const char* name;
        std::vector<Edge> rows;
        EdgeGroups groups;
    };
    const Case cases[] = {
        {"a triangle is one group", {{0, 1}, {1, 2}, {0, 2}}, {{{0, 1}, {0, 2}, {1, 2}}}},
        {"a repeated or reversed edge is one edge", {{1, 0}, {0, 1}}, {{{0, 1}}}},
        {"a chain of four: ends at 1/3 merge along", {{0, 1}, {1, 2}, {2, 3}}, {{{0, 1}, {1, 2}, {2, 3}}}},
        {"negative nodes are left out", {{-1, 2}, {0, 1}}, {{{0, 1}}}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(partition(c.rows), c.groups);
    }
    // Exactly 1/5 merges only below the widened single-precision threshold.
    const std::vector<Edge> star{{0, 1}, {0, 2}, {0, 3}, {3, 4}};
    // The same shape as the A-E case above. The default threshold keeps edge 3-4 separate; 0.19 is
    // below 1/5 and lets it join the rest.
    EXPECT_EQ(partition(star).size(), 2u);
    EXPECT_EQ(partition(star, 0.19f).size(), 1u);
}

// In the triangle each of 1, 3 and 5 has two edges, so the tie goes to the last, 5. A self edge
// gives a group of one, listed once.
TEST(FrequentContactsTest, AGroupsMembersAscendAndTheLastOfEqualsIsTopFriend) {
    const FriendGroup tie = friendGroupOf({{1, 3}, {3, 5}, {1, 5}});
    EXPECT_EQ(tie.members, (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(tie.topFriend, 5);
    const FriendGroup self = friendGroupOf({{2, 2}});
    EXPECT_EQ(self.members, std::vector<int>{2});
    EXPECT_EQ(self.topFriend, 2);
}

} // namespace

namespace {

using namespace zavrel::meetings;

// The order holds indexes into the current names. With Cleo, Zed, Ann stored, Cleo gives 2, Zed
// matches nobody, Ann gives 0, and the unplaced Bob, 1, is appended. Equal names are used up one
// by one, so no index repeats.
TEST(StartScreenModelTest, TheGridFollowsTheDraggedOrderAndKeepsEveryContact) {
    struct Case {
        const char* name;
        std::vector<std::string> names, stored;
        std::vector<size_t> order;
    };
    const Case cases[] = {
        {"no stored order", {"Ann", "Bob", "Cleo"}, {}, {0, 1, 2}},
        {"the stored order", {"Ann", "Bob", "Cleo"}, {"Cleo", "Ann", "Bob"}, {2, 0, 1}},
        {"a name gone: the unmatched contact comes last",
         {"Ann", "Bob", "Cleo"},
         {"Cleo", "Zed", "Ann"},
         {2, 0, 1}},
        {"a stored order of another length is ignored", {"Ann", "Bob"}, {"Bob"}, {0, 1}},
        {"equal names take the first remaining", {"Ann", "Ann", "Bob"}, {"Bob", "Ann", "Ann"}, {2, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dragOrder(c.names, c.stored), c.order);
    }
}

TEST(StartScreenModelTest, PresenceStatusesAndTitles) {
    // Several presences share a status: 0, 6 and 7 all become 1, while only 8 becomes 4.
    const std::pair<int, int> statuses[] = {{1, 0}, {3, 2}, {4, 2}, {2, 3}, {5, 3},
                                            {8, 4}, {0, 1}, {6, 1}, {7, 1}};
    for (const auto& [presence, status] : statuses)
        EXPECT_EQ(tileStatusOfPresence(presence), status) << presence;
    EXPECT_EQ(startTitle(0), "Start");
    EXPECT_EQ(startTitle(3), "3 contacts selected");
}

TEST(StartScreenModelTest, AStoredRankingReadsBackAndIsFreshOnlyForTheSameNonZeroCount) {
    EXPECT_FALSE(loadRanking("nobody"));
    StoredRanking r;
    MeetingInfo m;
    m.meeting_id = "40";
    m.topic = "Retro";
    // Two history entries, so the ranking counts as fresh for a history of 2 and stale for 3.
    r.history = {m, m};
    r.topFriends = {"01001", "0200"};
    r.members = {{"0200", "0300", "0400"}, {"0200", "0300"}};
    saveRanking("ann", r);
    const auto back = loadRanking("ann");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->history, r.history);
    EXPECT_EQ(back->topFriends, r.topFriends);
    EXPECT_EQ(back->members, r.members);
    EXPECT_TRUE(rankingIsFresh(back, 2));
    EXPECT_FALSE(rankingIsFresh(back, 3));
    EXPECT_FALSE(rankingIsFresh(std::nullopt, 0));
    StoredRanking none;
    // An empty ranking matches a count of 0 but is still not fresh, so equal counts alone are not
    // enough.
    EXPECT_FALSE(rankingIsFresh(none, 0));
    // The dragged order is stored for the same profile through its own pair of functions and read
    // back in the same sequence.
    storeDragOrder("ann", {"Cleo", "Ann"});
    EXPECT_EQ(storedDragOrder("ann"), (std::vector<std::string>{"Cleo", "Ann"}));
}

} // namespace

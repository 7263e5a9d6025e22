// The check of the wiring's hosts against the table of hooks empty on purpose, over small made-up
// censuses: what it names, and what the table excuses.
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "screens/wiring/HookCheck.h"

using zavrel::wiring::hooksEmptyOnPurpose;
using zavrel::wiring::staleEmptyOnPurpose;
using zavrel::wiring::unexplainedEmptyHooks;

namespace {

using Census = std::map<std::string, ui::HookList>;

// Every host and hook the table names, each set or not as asked.
Census tableHosts(bool set) {
    // Entries that share a host end up in one list: operator[] creates it at the first of them,
    // and push_back adds the rest.
    Census census;
    for (const auto& e : hooksEmptyOnPurpose())
        census[e.host].push_back({e.hook, set});
    return census;
}

TEST(HookCheck, NamesTheHostAndTheHookThatNoOneSetUnlessTheTableExcusesIt) {
    struct Case {
        const char* name;
        Census census;
        std::vector<std::string> unexplained;
    };
    // Whole vectors are compared, so order counts too: "Host A: one" is expected before "Host B:
    // one", the order in which the map holds its hosts.
    const Case cases[] = {
        {"all set", {{"Host A", {{"one", true}, {"two", true}}}}, {}},
        {"one unset", {{"Host A", {{"one", true}, {"two", false}}}}, {"Host A: two"}},
        {"unset in two hosts",
         {{"Host A", {{"one", false}}}, {"Host B", {{"one", false}, {"two", true}}}},
         {"Host A: one", "Host B: one"}},
        {"the table's own, unset", tableHosts(false), {}},
        {"no host", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unexplainedEmptyHooks(c.census), c.unexplained) << c.name;
}

TEST(HookCheck, ATableEntryThatIsSetOrNamesNoHookIsStale) {
    EXPECT_TRUE(staleEmptyOnPurpose(tableHosts(false)).empty());

    // front() needs the table to hold at least one entry.
    const auto& first = hooksEmptyOnPurpose().front();
    Census census = tableHosts(false);
    for (auto& h : census[first.host])
        if (h.name == first.hook) h.set = true;
    // Only one hook was turned on, so exactly one line is expected; the other entries are still
    // unset.
    EXPECT_EQ(staleEmptyOnPurpose(census),
              std::vector<std::string>{std::string(first.host) + ": " + first.hook +
                                       " (set now; remove it from the table)"});

    // Built afresh, because the census above still has the first hook set.
    census = tableHosts(false);
    // This drops all of the host's hooks, so other entries of the same host may be reported too;
    // hence only the front is compared below.
    census.erase(first.host);
    const auto stale = staleEmptyOnPurpose(census);
    ASSERT_FALSE(stale.empty());
    EXPECT_EQ(stale.front(), std::string(first.host) + ": " + first.hook + " (no such hook)");
}

TEST(HookCheck, EveryTableEntryGivesItsReason) {
    // A reason needs at least nine characters, so an empty one fails.
    for (const auto& e : hooksEmptyOnPurpose())
        EXPECT_GT(std::string(e.reason).size(), 8u) << e.host << ": " << e.hook;
}

} // namespace

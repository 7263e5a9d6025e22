// The selector's two presence orders: private groups (8 among the others, by name within a state)
// and company levels (groups first, 8 in its own place, the user and non-service contacts left out).
#include <gtest/gtest.h>

#include "screens/meetings/SelectorOrder.h"

namespace {

using namespace zavrel::meetings;

OrderedPerson p(const std::string& name, int presence, bool service = true, const std::string& id = "") {
    OrderedPerson o;
    o.displayName = o.namePin = name;
    o.xtarnId = id.empty() ? name : id;
    o.isXTARNContact = service;
    o.presence = presence;
    return o;
}

std::vector<std::string> names(const std::vector<OrderedPerson>& people) {
    std::vector<std::string> out;
    for (const auto& x : people)
        out.push_back(x.displayName);
    return out;
}

TEST(SelectorOrderTest, PrivateAndCompanyOrdersByPresence) {
    OrderedPerson group;
    group.displayName = "b-group";
    group.isGroup = true;
    const std::vector<OrderedPerson> rows{p("off", 0),
                                          p("eight", 8),
                                          p("away", 3),
                                          p("zed", 1),
                                          p("vac", 4),
                                          p("phone", 5),
                                          p("busy", 2),
                                          p("amy", 1),
                                          group,
                                          p("local", 1, false),
                                          p("me", 1, true, "01001")};
    EXPECT_EQ(names(privateGroupOrder(rows)),
              (std::vector<std::string>{"b-group", "amy", "me", "zed", "busy", "phone", "away", "vac",
                                        "eight", "off"}));
    EXPECT_EQ(
        names(companyLevelOrder(rows, "01001")),
        (std::vector<std::string>{"b-group", "zed", "amy", "busy", "phone", "away", "vac", "eight", "off"}));
    // Equal pinyin keys: the display name decides.
    OrderedPerson x = p("Xu B", 1), y = p("Xu A", 1);
    x.namePin = y.namePin = "xu";
    EXPECT_EQ(names(privateGroupOrder({x, y})), (std::vector<std::string>{"Xu A", "Xu B"}));
}

} // namespace

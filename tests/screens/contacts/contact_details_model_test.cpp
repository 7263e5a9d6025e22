// The details screen's actions by kind of contact, and the group chooser's rows and wire names.
#include <gtest/gtest.h>

#include "platform/ui/Ui.h"
#include "screens/contacts/ContactDetailsModel.h"
#include "screens/contacts/GroupChooser.h"

namespace zavrel::contacts {
namespace {

using B = DetailsBarButton;

TEST(ContactDetailsModelTest, BarButtonsAndFooterByKind) {
    // The name only labels a row in failure output; facts and the expected results are filled by
    // position, so the order of the members matters.
    struct Case {
        const char* name;
        DetailsContactFacts facts;
        std::vector<B> right;
        bool footer;
    };
    // Neighbouring rows differ in few facts, to show what each one decides. Equal ids in the first
    // two fields empty the bar and turn the footer off even with every flag true. From
    // "friend_known", clearing the second flag swaps Action and Trash for Add.
    const Case cases[] = {
        {"own", {"01001", "01001", true, true, true}, {}, false},
        {"friend_known", {"01002", "01001", true, true, true}, {B::Action, B::Trash}, true},
        {"service_unknown_in_table", {"01002", "01001", true, false, true}, {B::Add}, true},
        // Outside the personal table every bar button goes, the footer stays on.
        {"service_not_personal", {"01002", "01001", true, true, false}, {}, true},
        {"address_book_person", {"", "01001", false, false, false}, {}, false},
        {"own_id_not_configured", {"01002", std::nullopt, true, true, true}, {B::Action, B::Trash}, true},
        {"address_book_with_id_in_table", {"0777", "01001", false, false, true}, {B::Edit}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto buttons = detailsButtons(c.facts);
        EXPECT_EQ(buttons.right, c.right);
        EXPECT_EQ(buttons.footerEnabled, c.footer);
    }
    EXPECT_EQ(detailsNameText("Bob", ""), "Bob");
    // The comparison is exact: "bob" differs from "Bob" only in case, yet it is still appended.
    EXPECT_EQ(detailsNameText("Bob", "bob"), "Bob (bob)");
}

TEST(GroupChooserTest, RowsStartAndWireNames) {
    const std::string my = ui::localized("My Contacts"), newGroup = ui::localized("New Group");
    // "" and the localized default name stand for the same group, so they merge into one row at
    // the front.
    EXPECT_EQ(groupChooserRows({"", "Family", my, "Work"}, true),
              (std::vector<std::string>{my, "Family", "Work", newGroup}));
    // Here the default group keeps its place after "Work", and false leaves out the new-group row.
    EXPECT_EQ(groupChooserRows({"Work", ""}, false), (std::vector<std::string>{"Work", my}));
    EXPECT_EQ(preselectedGroup({}), my);
    EXPECT_EQ(preselectedGroup({"", "Work"}), my);
    // The first group in the list wins, so the order of the input matters.
    EXPECT_EQ(preselectedGroup({"Work", ""}), "Work");
    const std::vector<std::string> rows = {"Family", "Work"};
    EXPECT_EQ(initialRow(rows, "Work"), 1u);
    // A name that is not among the rows falls back to row 0.
    EXPECT_EQ(initialRow(rows, my), 0u);
    // The localized name is for display only; it is turned back into "" for the wire.
    EXPECT_EQ(wireGroupName(my), "");
    EXPECT_EQ(wireGroupName("Work"), "Work");
    EXPECT_TRUE(isNewGroupRow(newGroup));
    EXPECT_FALSE(isNewGroupRow("Work"));
}

} // namespace
} // namespace zavrel::contacts

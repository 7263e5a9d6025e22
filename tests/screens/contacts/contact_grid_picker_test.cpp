// The contact grid of the contacts tab's panel row as a person drives it: taps and strokes choose
// tiles, every change of the choice reaches the row's owner in the order chosen, the meeting goes out
// with that order, and a row keeps one grid however often it is laid out.
#include <QApplication>
#include <gtest/gtest.h>

#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/contacts/CellCollectionCell.h"
#include "screens/contacts/CellSL.h"
#include "screens/contacts/CollectionImageViewViewController.h"

namespace zavrel::contacts {
namespace {

namespace ut = ui::testing;

// Chooses people in a CollectionImageViewViewController, first on its own and then inside a CellSL
// row, and compares the results by display name. The fixture is itself the grid's delegate and
// keeps each choice the grid passes on, while the row tests listen through the row's callbacks.
// Tiles are addressed by position in the flattened list, which in the fixture is Bob 0, Cleo 1,
// Dan 2, Eve 3 and Fay 4. The row creates its grid during layout, so those tests lay it out before
// asking for the grid.
Person person(const std::string& id, const std::string& name) {
    Person p;
    p.xtarnId = id;
    p.displayName = name;
    p.mainNumber = id;
    p.isXTARNContact = true;
    return p;
}

std::vector<std::string> names(const std::vector<Person>& people) {
    std::vector<std::string> out;
    for (const auto& p : people)
        out.push_back(p.displayName);
    return out;
}

// Each entry of passed is the whole choice after a change, not the difference from the one before.
class ContactGridPickerTest : public testing::Test, public PassListDelegate {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        grid = std::make_shared<CollectionImageViewViewController>();
        grid->setDelegate(this);
        // Family is written first, yet the empty key sorts before it, so Bob, Cleo and Dan take
        // positions 0 to 2 and Eve and Fay 3 and 4.
        grid->setBuddylist({{"Family", {person("01005", "Eve"), person("01006", "Fay")}},
                            {"", {person("01002", "Bob"), person("01003", "Cleo"), person("01004", "Dan")}}});
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        window->setRootViewController(grid);
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        QApplication::processEvents();
    }
    // Takes the grid out of the window while the fixture, its delegate, is still alive.
    void TearDown() override { window->setRootViewController(nullptr); }
    void PassCheckedNSMutableArray(const std::vector<Person>& chosen) override {
        passed.push_back(names(chosen));
    }
    // Looks the tile up again for each tap instead of keeping a pointer. A missing tile leaves
    // only this helper, so the test goes on after the failure.
    void tapTile(int p) {
        auto* tile = grid->tile(p);
        ASSERT_NE(tile, nullptr) << p;
        ut::tap(*tile);
        QApplication::processEvents();
    }

    std::shared_ptr<CollectionImageViewViewController> grid;
    std::shared_ptr<ui::Window> window;
    std::vector<std::vector<std::string>> passed;
};

TEST_F(ContactGridPickerTest, TapsChooseInOrderAndEachChangeIsPassedOn) {
    // The groups in key order, each as given.
    EXPECT_EQ(names(grid->listfriends()), (std::vector<std::string>{"Bob", "Cleo", "Dan", "Eve", "Fay"}));
    tapTile(2);
    tapTile(0);
    tapTile(2); // the first chosen, unchosen
    // Three taps give three passes. Taking Dan out leaves Bob, who moves up to first place.
    EXPECT_EQ(passed, (std::vector<std::vector<std::string>>{{"Dan"}, {"Dan", "Bob"}, {"Bob"}}));
    // The look: the avatar faded and no mark unless chosen.
    const std::pair<int, bool> looks[] = {{0, true}, {1, false}, {2, false}};
    for (const auto& [p, chosen] : looks) {
        auto* tile = grid->tile(p);
        ASSERT_NE(tile, nullptr);
        EXPECT_DOUBLE_EQ(tile->image()->alpha(), chosen ? 1.0 : 0.3) << p;
        // The mark is present on unchosen tiles too and is hidden by its alpha, so it must be
        // found before its alpha is compared.
        auto* mark = tile->contentView()->viewWithTag(CollectionImageViewViewController::kMarkTag);
        ASSERT_NE(mark, nullptr) << p;
        EXPECT_DOUBLE_EQ(mark->alpha(), chosen ? 1.0 : 0.0) << p;
    }
}

TEST_F(ContactGridPickerTest, AStrokeTogglesEachTileOnceAndANewStrokeTogglesTheLastAgain) {
    ui::CollectionView& view = *grid->grid();
    tapTile(1); // Cleo chosen before the stroke
    // The stroke runs from the centre of tile 0 to the centre of tile 3 and crosses the two
    // between. Each is toggled once: Bob, Dan and Eve become chosen, Cleo, chosen before, is
    // dropped, and Fay is not touched.
    const ui::Point a = view.frameForItemAtIndexPath(ui::IndexPath::forItem(0, 0)).center();
    const ui::Point d = view.frameForItemAtIndexPath(ui::IndexPath::forItem(3, 0)).center();
    ut::drag(view, a, d, 24);
    QApplication::processEvents();
    const bool afterStroke[] = {true, false, true, true, false};
    for (int p = 0; p < 5; ++p)
        EXPECT_EQ(grid->isSelected(p), afterStroke[p]) << p;
    EXPECT_EQ(names(grid->passListChecked()), (std::vector<std::string>{"Bob", "Dan", "Eve"}));
    EXPECT_EQ(view.contentOffset().y, 0) << "the stroke chose, it did not scroll";
    // A short second stroke that begins on Eve, the last tile of the first one. The memory of
    // tiles already toggled lasts for one stroke, so Eve is toggled again and dropped while Dan
    // stays chosen.
    ut::drag(view, d, ui::Point{d.x, d.y + 20}, 6);
    QApplication::processEvents();
    EXPECT_FALSE(grid->isSelected(3));
    EXPECT_TRUE(grid->isSelected(2));
}

TEST_F(ContactGridPickerTest, AMeetingGoesOutWithTheChosenInTheOrderChosenAndNotWithoutAny) {
    std::vector<std::vector<std::string>> meetings;
    grid->submitMeeting = [&](const std::vector<Person>& chosen) { meetings.push_back(names(chosen)); };
    // With nothing chosen the callback must not run at all, not even with an empty list.
    grid->callMCU();
    EXPECT_TRUE(meetings.empty());
    tapTile(4);
    tapTile(0);
    tapTile(2);
    grid->callMCU();
    // Positions 4, 0 and 2 were tapped, so the order is Fay, Bob, Dan and not the order of the
    // grid.
    EXPECT_EQ(meetings, (std::vector<std::vector<std::string>>{{"Fay", "Bob", "Dan"}}));
}

TEST(ContactGridRowTest, ARowKeepsOneGridAndANewListStartsTheChoiceAgain) {
    ui::setTestMode(true);
    auto row = std::make_shared<CellSL>();
    std::vector<size_t> chosenCounts;
    row->passCheckedList = [&](const std::vector<Person>& chosen) { chosenCounts.push_back(chosen.size()); };
    row->setTempbuddylist({{"", {person("01002", "Bob"), person("01003", "Cleo")}}});
    // The frame is set by hand, as the row is in no window here and layoutSubviews() is called
    // directly.
    row->setFrame(ui::Rect(0, 0, 320, 400));
    row->layoutSubviews();
    auto* grid = row->COview();
    ASSERT_NE(grid, nullptr);
    row->setFrame(ui::Rect(0, 0, 320, 500));
    row->layoutSubviews();
    EXPECT_EQ(row->COview(), grid) << "one grid per row, not per layout";
    // Counts how often the grid's view occurs among the row's subviews. Each match adds one, so 2
    // would mean that the second layout had added it again.
    int grids = 0;
    for (const auto& sub : row->contentView()->subviews())
        grids += sub.get() == grid->view();
    EXPECT_EQ(grids, 1);
    // The grid fills what is left below the bar and follows the new row height of 500, not the 400
    // of the first layout.
    EXPECT_EQ(grid->view()->frame(), ui::Rect(0, CellSL::kBarHeight, 320, 500 - CellSL::kBarHeight));

    grid->selectPosition(1);
    EXPECT_EQ(chosenCounts, std::vector<size_t>{1});
    // Position 1 was chosen in the old list. The new list goes to the same grid, which must forget
    // the choice, or Dan's list would carry over a position it does not have.
    row->setTempbuddylist({{"", {person("01004", "Dan")}}});
    EXPECT_EQ(names(grid->listfriends()), std::vector<std::string>{"Dan"});
    EXPECT_TRUE(grid->passListChecked().empty());
    EXPECT_FALSE(grid->isSelected(1));
}

// The row's meeting button is the grid's meeting: nothing without a choice, else the persons in the
// order chosen; Delete only reports its tag.
TEST(ContactGridRowTest, TheMeetingButtonHasTheGridSubmitAndDeleteReportsItsTag) {
    ui::setTestMode(true);
    auto row = std::make_shared<CellSL>();
    std::vector<int> tags;
    std::vector<std::vector<std::string>> meetings;
    row->actionDetail = [&](int tag) { tags.push_back(tag); };
    row->submitMeeting = [&](const std::vector<Person>& chosen) { meetings.push_back(names(chosen)); };
    row->setTempbuddylist({{"", {person("01002", "Bob"), person("01003", "Cleo"), person("01004", "Dan")}}});
    row->setFrame(ui::Rect(0, 0, 320, 400));
    auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    auto root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    // The row is placed in a shown window, so its buttons can receive real taps.
    root->view()->addSubview(row);
    window->makeKeyAndVisible();
    ut::ensureShown(*window);
    row->layoutSubviews();
    QApplication::processEvents();
    auto* grid = row->COview();
    ASSERT_NE(grid, nullptr);
    ut::tap(*row->actionButton(CellSL::kMeetingTag));
    EXPECT_TRUE(meetings.empty()) << "nothing chosen";
    // Position 2 is chosen before 0, so the meeting lists Dan before Bob.
    grid->selectPosition(2);
    grid->selectPosition(0);
    ut::tap(*row->actionButton(CellSL::kMeetingTag));
    ut::tap(*row->actionButton(CellSL::kDeleteTag));
    EXPECT_EQ(meetings, (std::vector<std::vector<std::string>>{{"Dan", "Bob"}}));
    // The meeting button was tapped twice, yet only the tag of Delete arrives: the meeting goes
    // through submitMeeting and is not reported to actionDetail.
    EXPECT_EQ(tags, std::vector<int>{CellSL::kDeleteTag});
    window->setRootViewController(nullptr);
}

} // namespace
} // namespace zavrel::contacts

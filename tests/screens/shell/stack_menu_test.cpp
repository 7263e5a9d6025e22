/*
 * Tests a menu of icon and title rows that opens in its own dimmed window and fans out from a
 * start point. The fixture's open() shows a menu over a caller view and registers a recording
 * parent; the tests then send touches to the menu and read back the rows, the key window and the
 * recorded choice. Turned rows overlap, so touch points come from a search for a place no earlier
 * row covers. TearDown releases whatever menu a test left, so releaseMenu() has to bear being
 * called again on a menu that is already closed.
 */
#include <QApplication>
#include <algorithm>
#include <cmath>

#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "screens/shell/StackMenu.h"
#include "screens/shell/StackMenuItem.h"
#include "tests/screens/shell/test_icons.h"
#include "tests/screens/shell/widget_fixture.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/wait_until.h"

using namespace ui;
using widgettest::WidgetTest;
using zavrel::screens::EVentTouch;
using zavrel::screens::StackMenu;
using zavrel::screens::StackMenuItem;

namespace {

// Keeps each index it is told, in order, so an empty list shows that no choice was reported.
class Parent : public EVentTouch {
public:
    std::vector<int> chosen;
    void touchEvent(int index) override { chosen.push_back(index); }
};

// In the matrix of a rotation a is the cosine and b the sine. atan2 keeps the sign, so a turn of
// -2 degrees reads as -2 and not as 358.
double degrees(const AffineTransform& t) {
    return std::atan2(t.b, t.a) * 180 / M_PI;
}

class StackMenuTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        caller = add<View>(Rect(0, 0, 320, 568));
    }
    void TearDown() override {
        // A test may have dropped its menu already, hence the check. The menu goes before the base
        // TearDown, while the fixture still holds the caller it was opened over.
        if (menu) menu->releaseMenu();
        menu.reset();
        ut::wait(10);
        WidgetTest::TearDown();
    }
    void open(int count, int direction = 4, Point start = {253, 65}) {
        std::vector<std::string> titles = {"New meeting", "Join", "Schedule", "Contacts", "Settings"};
        // Cuts the five titles down to count; a larger count would add rows with empty titles.
        titles.resize(size_t(count));
        std::vector<Image> icons;
        for (int i = 0; i < count; ++i)
            icons.push_back(widgettest::testIcon(Color::rgb(40 * i, 160, 255 - 40 * i), i));
        // The 40 is the row height, which the expected positions below count in. The block only
        // counts its calls, so a test can show that a choice goes to the parent instead.
        menu = StackMenu::showStackMenu(titles, icons, start, caller.get(), 40, direction,
                                        [this](int) { ++blockCalls; });
        menu->setParentID(&parent);
    }
    // A point on row k that no earlier row covers (rows overlap as they fan out).
    Point pointOn(size_t k) const {
        // The search starts at the middle of the right end, goes left in steps of 4 and then down
        // in steps of 2, so only the lower half is tried. That suits a menu opening downwards,
        // where earlier rows cover a later one from above. Where two rows overlap the earlier one
        // is taken to get the touch, so later rows are not checked.
        const Rect r = StackMenu::coveredFrame(*menu->items()[k]);
        for (double y = r.midY(); y < r.maxY(); y += 2)
            for (double x = r.maxX() - 8; x > r.minX(); x -= 4) {
                bool free = true;
                for (size_t j = 0; j < k; ++j)
                    free = free && !StackMenu::coveredFrame(*menu->items()[j]).contains({x, y});
                if (free) return {x, y};
            }
        // ADD_FAILURE marks the test as failed but does not stop it, so the caller still needs
        // some point back.
        ADD_FAILURE() << "row " << k << " is covered everywhere";
        return {};
    }

    std::shared_ptr<View> caller;
    std::shared_ptr<StackMenu> menu;
    Parent parent;
    int blockCalls = 0;
};

TEST_F(StackMenuTest, RowsFanOutDownAndLeftTurningFurtherEach) {
    open(4);
    ASSERT_EQ(menu->items().size(), 4u);
    ASSERT_NE(menu->overlayWindow(), nullptr);
    EXPECT_TRUE(menu->overlayWindow()->isKeyWindow());
    EXPECT_EQ(menu->overlayWindow()->alpha(), 0.8);
    EXPECT_EQ(menu->overlayWindow()->backgroundColor(), Color::black());
    // With the start at y 65, row i begins at 65 + 40 * i. The comparison is exact although the
    // rows are turned, so frame() has to give the place before the turn.
    const double tops[] = {65, 105, 145, 185};
    for (size_t i = 0; i < 4; ++i) {
        const StackMenuItem& item = *menu->items()[i];
        // The rows live in the overlay window and the caller outside it, so the frame is converted
        // in two steps: out of the menu, then into the caller.
        const Rect inCaller = caller->convertRectFrom(menu->convertRect(item.frame(), nullptr), nullptr);
        EXPECT_EQ(inCaller.y(), tops[i]) << i;
        EXPECT_EQ(inCaller.maxX(), 257) << "right aligned rows end at the start x + 4";
        EXPECT_NEAR(degrees(item.transform()), -2.0 * double(i), 1e-9) << i;
        EXPECT_FALSE(item.isHidden());
        EXPECT_EQ(item.alpha(), 1.0);
        EXPECT_EQ(item.stackTitleLabel()->textAlignment(), TextAlignment::Right);
        EXPECT_EQ(item.stackIimageView()->frame(), Rect(item.frame().width() - 40, 0, 40, 40))
            << "icon on the right";
    }
    EXPECT_TRUE(menu->hasBlock());
}

// Directions 1 and 3 go up, with the second row's top two row heights above the start, 65 - 80 =
// -15. Directions 2 and 4 go down, with it one row height below, at 105. The turn is positive for
// 1 and 2 and negative for 3 and 4. From a start x of 100, left aligned rows begin at 100 and
// right aligned ones end at 104.
TEST_F(StackMenuTest, EachDirectionFansItsOwnWay) {
    struct Case {
        int direction;
        double secondTop;
        double secondTurn;
        TextAlignment align;
    } cases[] = {
        {1, 65 - 80, 2, TextAlignment::Right},
        {2, 65 + 40, 2, TextAlignment::Left},
        {3, 65 - 80, -2, TextAlignment::Left},
        {4, 65 + 40, -2, TextAlignment::Right},
    };
    for (const Case& c : cases) {
        open(3, c.direction, {100, 65});
        const StackMenuItem& second = *menu->items()[1];
        EXPECT_EQ(second.frame().y(), c.secondTop) << c.direction;
        EXPECT_NEAR(degrees(second.transform()), c.secondTurn, 1e-9) << c.direction;
        EXPECT_EQ(second.stackTitleLabel()->textAlignment(), c.align) << c.direction;
        if (c.align == TextAlignment::Left)
            EXPECT_EQ(second.frame().x(), 100) << c.direction;
        else
            EXPECT_EQ(second.frame().maxX(), 104) << c.direction;
        menu->releaseMenu();
    }
}

TEST_F(StackMenuTest, MissingTitlesAndImagesLeaveRowsWithoutThem) {
    menu = StackMenu::create({"Only"},
                             {Image::filled({10, 10}, Color::red()), Image::filled({10, 10}, Color::red()),
                              Image::filled({10, 10}, Color::red())},
                             {200, 100}, caller.get(), 40, 2);
    // The longer list sets the number of rows: one title with three images gives three, two titles
    // without images give two, and two empty lists give none.
    ASSERT_EQ(menu->items().size(), 3u);
    EXPECT_EQ(menu->items()[0]->stackTitleLabel()->text(), "Only");
    EXPECT_EQ(menu->items()[1]->stackTitleLabel()->text(), "");
    EXPECT_EQ(menu->items()[2]->stackTitleLabel()->text(), "");
    EXPECT_EQ(menu->items()[2]->stackTitleLabel()->frame().width(), 10);
    EXPECT_TRUE(menu->items()[0]->isHidden()) << "hidden until shown";
    EXPECT_EQ(menu->items()[0]->alpha(), 0.5);
    menu->releaseMenu();
    menu = StackMenu::create({"a", "b"}, {}, {200, 100}, caller.get(), 40, 2);
    ASSERT_EQ(menu->items().size(), 2u);
    EXPECT_TRUE(menu->items()[1]->stackIimageView()->image().isNull());
    menu->releaseMenu();
    menu = StackMenu::create({}, {}, {200, 100}, caller.get(), 40, 2);
    EXPECT_TRUE(menu->items().empty());
}

TEST_F(StackMenuTest, DraggingFromRowToRowChoosesTheLastOne) {
    open(4);
    // Kept as an address to search for after closing, when the menu no longer has this window; it
    // must not be dereferenced then.
    const Window* window = menu->overlayWindow();
    // Both points are worked out before the press, because closing moves the rows away from where
    // they were touched.
    const Point two = pointOn(2), three = pointOn(3);
    ut::press(*menu, two);
    EXPECT_TRUE(menu->items()[2]->highlight());
    EXPECT_FALSE(menu->items()[3]->highlight());
    ut::moveTo(*menu, three);
    EXPECT_FALSE(menu->items()[2]->highlight());
    EXPECT_TRUE(menu->items()[3]->highlight()) << "highlighted alone";
    ut::release(*menu, three);
    EXPECT_EQ(parent.chosen, (std::vector<int>{3}));
    EXPECT_EQ(menu->overlayWindow(), nullptr) << "released after both closing animations";
    const auto shown = Window::windows();
    EXPECT_EQ(std::find(shown.begin(), shown.end(), window), shown.end()) << "the dimmed window is gone";
    EXPECT_FALSE(menu->hasBlock());
    EXPECT_EQ(blockCalls, 0) << "the block is never called";
    // The chosen row stays visible and ends unturned on the first row's place at alpha 0.5, while
    // row 0 is hidden.
    EXPECT_TRUE(menu->items()[0]->isHidden());
    EXPECT_FALSE(menu->items()[3]->isHidden());
    EXPECT_EQ(menu->items()[3]->frame(), menu->items()[0]->frame());
    EXPECT_EQ(menu->items()[3]->alpha(), 0.5);
    EXPECT_TRUE(menu->items()[3]->transform().isIdentity());
}

TEST_F(StackMenuTest, ATouchOutsideEveryRowClosesWithoutAChoice) {
    open(4);
    // A touch that begins beside the rows still highlights a row it comes over; where it ends
    // decides whether there is a choice.
    ut::press(*menu, {20, 500});
    ut::moveTo(*menu, pointOn(1));
    EXPECT_TRUE(menu->items()[1]->highlight());
    ut::moveTo(*menu, {20, 520});
    EXPECT_FALSE(menu->items()[1]->highlight()) << "moving off clears";
    ut::release(*menu, {20, 520});
    EXPECT_TRUE(parent.chosen.empty());
    EXPECT_EQ(menu->overlayWindow(), nullptr);
    // Without a choice the rows gather on the first row's place too, but fade to 0.2 instead of
    // 0.5.
    for (auto& item : menu->items()) {
        EXPECT_EQ(item->frame(), menu->items()[0]->frame());
        EXPECT_EQ(item->alpha(), 0.2);
    }
}

TEST_F(StackMenuTest, TwoFingersAreIgnoredAndAParentIsOptional) {
    open(3);
    // The point lies on a row, so a tap with one finger would choose it and close the menu, as the
    // tap below does.
    ut::twoFingerTap(*menu, pointOn(1));
    EXPECT_NE(menu->overlayWindow(), nullptr) << "still open";
    EXPECT_TRUE(parent.chosen.empty());
    menu->setParentID(nullptr);
    ut::tap(*menu, pointOn(1));
    EXPECT_EQ(menu->overlayWindow(), nullptr);
    EXPECT_TRUE(parent.chosen.empty());
}

TEST_F(StackMenuTest, ClosingGivesTheKeysBackToTheWindowBelow) {
    auto main = std::make_shared<Window>();
    // main has to hold the keys before the menu opens, since closing gives them back to the window
    // that had them.
    main->makeKeyAndVisible();
    open(2);
    EXPECT_EQ(Window::keyWindow(), menu->overlayWindow());
    ut::tap(*menu, pointOn(0));
    EXPECT_EQ(parent.chosen, (std::vector<int>{0}));
    EXPECT_EQ(Window::keyWindow(), main.get());
    main->setHidden(true);
}

TEST_F(StackMenuTest, ADroppedMenuFreesItsWindowAndGivesTheKeysBack) {
    auto main = std::make_shared<Window>();
    main->makeKeyAndVisible();
    // Counted once main and the caller exist but before the menu opens, so the difference is what
    // the menu adds.
    const long before = View::liveViewCount();
    const size_t windowsBefore = Window::windows().size();
    open(3);
    EXPECT_EQ(Window::keyWindow(), menu->overlayWindow());
    EXPECT_GT(View::liveViewCount(), before);
    menu.reset(); // its last outside owner lets go
    // The keys and the window list must be right as soon as the menu is dropped; only the count of
    // live views is given time to fall.
    EXPECT_EQ(Window::keyWindow(), main.get());
    EXPECT_EQ(Window::windows().size(), windowsBefore);
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return View::liveViewCount() == before; }, 2000))
        << View::liveViewCount() - before << " views left";
    main->setHidden(true);
}

TEST_F(StackMenuTest, AParentThatWentHearsNothing) {
    auto gone = std::make_unique<Parent>();
    open(2);
    menu->setParentID(gone.get());
    gone.reset();
    // The menu has to notice that its parent was destroyed: a plain pointer would still be set
    // here, and the tap would call into freed memory.
    EXPECT_EQ(menu->parentID(), nullptr);
    ut::tap(*menu, pointOn(1)); // chooses a row with nobody to tell
    EXPECT_EQ(menu->overlayWindow(), nullptr);
}

TEST(StackMenuGeometry, TurnsAboutAPointAndFitsTheStatusBar) {
    const AffineTransform t = StackMenu::rotateAroundPoint(M_PI / 2, {10, 0});
    const Point p = t.apply({10, 0});
    EXPECT_NEAR(p.x, 10, 1e-9) << "the pivot stays";
    EXPECT_NEAR(p.y, 0, 1e-9);
    // Seen from the pivot the origin is at (-10, 0). A quarter turn takes that to (0, -10), and
    // adding the pivot back gives (10, -10).
    const Point q = t.apply({0, 0});
    EXPECT_NEAR(q.x, 10, 1e-9);
    EXPECT_NEAR(q.y, -10, 1e-9);
    struct Case {
        int orientation;
        Rect frame;
    } cases[] = {
        {0, {0, 20, 320, 548}}, {1, {0, 0, 320, 548}}, {2, {0, 0, 300, 568}}, {3, {20, 0, 300, 568}}};
    // The bar's 20 comes off a different side for each orientation: top for 0, bottom for 1, right
    // for 2, left for 3. For 0 that leaves y 20 and height 548.
    for (const Case& c : cases)
        EXPECT_EQ(StackMenu::rectInWindowBounds(Rect(0, 0, 320, 568), c.orientation, 20), c.frame)
            << c.orientation;
}

TEST_F(StackMenuTest, Snapshots) {
    const QImage picture = snapshotAtScales("StackMenu", [this] {
        // The callback opens a new menu each time it runs, so one left by an earlier run is closed
        // first.
        if (menu) menu->releaseMenu();
        open(4);
        for (auto& item : menu->items())
            item->stackTitleLabel()->setTextColor(Color(0, 1, 1, 1));
        menu->clearHighlightWithExcept(menu->items()[1].get());
        // A snapshot of a view draws nothing of it while its own alpha is below 1: the picture
        // shows the dimming as opaque black.
        menu->overlayWindow()->setAlpha(1);
        // Shares the ownership the window already has; a second, separate owner would delete it
        // twice.
        return std::static_pointer_cast<View>(menu->overlayWindow()->sharedFromThis());
    });
    // Four rows fanned out over the dimmed window, the second one highlighted, as reviewed.
    const std::string path = zavrel::test::makeTempDir("stack_menu") + "/stack_menu@2x.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(path)));
    EXPECT_TRUE(zavrel::test::matchesReference(path, "stack_menu"));
}

} // namespace

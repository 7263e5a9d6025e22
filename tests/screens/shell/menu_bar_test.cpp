/*
 * Checks a bar of square buttons laid out in pages of eight, four across and two down, with a page
 * indicator when there is more than one page. makeItems numbers its buttons from 0 and each action
 * adds its number to tapped, which the touch tests read to learn what ran. Layout tests use a bar
 * on its own, touch tests place one through the fixture's add, and the show test opens a key
 * window for the bar to find. Several tests work out a touch point inside a button and convert it
 * to the bar's coordinates.
 */
#include <QApplication>
#include <cmath>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "screens/shell/UIMenuBar.h"
#include "screens/shell/UIMenuBarItem.h"
#include "tests/screens/shell/test_icons.h"
#include "tests/screens/shell/widget_fixture.h"

using namespace ui;
using widgettest::WidgetTest;
using zavrel::screens::UIMenuBar;
using zavrel::screens::UIMenuBarItem;
using zavrel::screens::UIMenuBarItemPtr;

namespace {

const char* const kTitles[] = {"Photo", "Camera", "Video",   "Location", "Card",
                               "File",  "Board",  "Meeting", "Voice",    "QR"};
const Color kColors[] = {Color::rgb(255, 59, 48),  Color::rgb(255, 149, 0), Color::rgb(76, 217, 100),
                         Color::rgb(90, 200, 250), Color::rgb(0, 122, 255), Color::rgb(88, 86, 214)};

class MenuBarTest : public WidgetTest {
protected:
    // Titles repeat after ten items and colours after six, so item 11 is titled Camera and has
    // colour 5. Each action captures the fixture, which must outlive the items, and its own number
    // by value.
    std::vector<UIMenuBarItemPtr> makeItems(int n) {
        std::vector<UIMenuBarItemPtr> items;
        for (int i = 0; i < n; ++i)
            items.push_back(std::make_shared<UIMenuBarItem>(
                kTitles[i % 10], [this, i] { tapped.push_back(i); },
                widgettest::testIcon(kColors[i % 6], i)));
        return items;
    }
    void TearDown() override {
        if (window) window->setHidden(true);
        window.reset();
        WidgetTest::TearDown();
    }
    void openWindow() {
        window = std::make_shared<Window>();
        window->setBackgroundColor(Color::white());
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
    }
    std::vector<int> tapped;
    std::shared_ptr<Window> window;
};

TEST_F(MenuBarTest, ButtonsAreSquaresWithThePictureAboveTheTitle) {
    UIMenuBarItem item(
        "Photo", [] {}, widgettest::testIcon(Color::red(), 0, 40));
    EXPECT_NEAR(item.sizeValue(), 280 / 3.0, 1e-9);
    const double S = item.sizeValue();
    EXPECT_EQ(item.containView()->frame(), Rect(0, 0, S, S));
    EXPECT_EQ(item.imageView()->center(), Point(S / 2, S / 2 - 10));
    EXPECT_EQ(item.titleLabel()->frame(), Rect(2, S - 25, S - 4, 25));
    EXPECT_EQ(item.titleLabel()->font(), Font::boldSystemFont(13));
    EXPECT_EQ(item.titleLabel()->textColor(), Color::rgb(0, 122, 255));
    EXPECT_EQ(item.titleLabel()->text(), "Photo");
    item.setTitle("Picture");
    EXPECT_EQ(item.titleLabel()->text(), "Picture");
    EXPECT_FALSE(item.image() == widgettest::testIcon(Color::red(), 0, 40)) << "a picture of its own";
    EXPECT_EQ(item.image().size(), (Size{40, 40}));
}

TEST_F(MenuBarTest, EightButtonsMakeOnePageWithoutIndicator) {
    auto bar = std::make_shared<UIMenuBar>();
    EXPECT_EQ(bar->frame(), Rect(0, 0, 320, 284));
    EXPECT_EQ(bar->tintColor(), Color::black());
    bar->setItems(makeItems(8));
    EXPECT_EQ(bar->pages(), 1);
    EXPECT_TRUE(bar->pageControl()->isHidden());
    EXPECT_FALSE(bar->containerView()->isScrollEnabled());
    EXPECT_EQ(bar->containerView()->frame(), Rect(0, 0, 320, 284));
    ASSERT_EQ(bar->containerScrollViews().size(), 1u);
    // Columns 80 wide, buttons 93.33 square: they overlap, starting at x -6 in their column.
    const double S = 280 / 3.0;
    // The four corners of the grid. Centring a 93.33 button in an 80 x 142 cell gives offsets
    // -6.67 and 24.33, whose whole parts are the -6 and 24 here; column 3 is then 240 - 6 = 234
    // and the second row 142 + 24 = 166.
    struct Slot {
        int k;
        Rect frame;
    } cases[] = {{0, {-6, 24, S, S}}, {3, {234, 24, S, S}}, {4, {-6, 166, S, S}}, {7, {234, 166, S, S}}};
    for (const Slot& s : cases)
        EXPECT_EQ(bar->items()[size_t(s.k)]->containView()->frame(), s.frame) << s.k;
}

TEST_F(MenuBarTest, NineButtonsMakeTwoPages) {
    auto bar = std::make_shared<UIMenuBar>(Rect(0, 0, 320, 284), makeItems(9));
    EXPECT_EQ(bar->pages(), 2);
    EXPECT_FALSE(bar->pageControl()->isHidden());
    EXPECT_EQ(bar->pageControl()->numberOfPages(), 2);
    EXPECT_EQ(bar->pageControl()->frame(), Rect(0, 264, 320, 20));
    // The visible indicator takes 20 points off the bottom, 284 - 20 = 264, so rows are 132 high
    // and the ninth button's offset becomes (132 - 93.33) / 2 = 19.33, checked as 19.
    EXPECT_EQ(bar->containerView()->frame(), Rect(0, 0, 320, 264));
    EXPECT_EQ(bar->containerView()->contentSize(), (Size{640, 264}));
    ASSERT_EQ(bar->containerScrollViews().size(), 2u);
    View* second = bar->containerScrollViews()[1].get();
    EXPECT_EQ(second->frame(), Rect(320, 0, 320, 264));
    ASSERT_EQ(second->subviews().size(), 1u);
    EXPECT_EQ(second->subviews()[0].get(), bar->items()[8]->containView());
    EXPECT_EQ(bar->items()[8]->containView()->frame(), Rect(-6, 19, 280 / 3.0, 280 / 3.0)) << "top-left slot";

    // Fewer items again: one page, and the old buttons are gone.
    auto keep = bar->items();
    bar->setItems(makeItems(3));
    EXPECT_EQ(bar->pages(), 1);
    // keep is a copy of the old list, so item 8 and its button are still alive to be asked for a
    // superview.
    EXPECT_EQ(keep[8]->containView()->superview(), nullptr);
    EXPECT_EQ(bar->containerScrollViews().size(), 1u);
}

TEST_F(MenuBarTest, TappingAButtonRunsItsActionWithAHighlightWhileDown) {
    auto bar = add<UIMenuBar>(Rect(0, 284, 320, 284), Rect(0, 0, 320, 284), makeItems(8));
    Control* button = bar->items()[5]->containView();
    const Point at = button->convertPoint(button->bounds().center(), bar.get());
    ut::press(*bar, at);
    // Press and release are separate calls so that the highlight can be read while the finger is
    // down.
    EXPECT_EQ(button->backgroundColor(), Color(1.0, 0.5, 0, 0.8));
    ut::release(*bar, at);
    EXPECT_EQ(button->backgroundColor(), Color::clear());
    EXPECT_EQ(tapped, (std::vector<int>{5}));
    // Pressed, then released outside: no action, no highlight.
    ut::press(*bar, at);
    // The centre of button 5 is at y 166 + 46.67 = 212.67, so 150 higher is 62.67, on button 1 in
    // the row above. Neither button may run.
    ut::moveTo(*bar, {at.x, at.y - 150});
    ut::release(*bar, {at.x, at.y - 150});
    EXPECT_EQ(button->backgroundColor(), Color::clear());
    EXPECT_EQ(tapped, (std::vector<int>{5}));
}

TEST_F(MenuBarTest, AnActionMayReplaceTheItemsOfTheBar) {
    auto bar = add<UIMenuBar>(Rect(0, 284, 320, 284), Rect(0, 0, 320, 284), makeItems(2));
    // The tapped item's action gives the bar new items, which frees the tapped one.
    auto replacing = std::make_shared<UIMenuBarItem>(
        "Swap", [&] { bar->setItems(makeItems(3)); }, Image());
    std::shared_ptr<Control> button = replacing->containViewPtr();
    bar->setItems({replacing});
    // Gives up the test's own hold on the item, so setItems destroys it while its own action is
    // still running. button is held separately to be checked afterwards.
    replacing.reset();
    const Point at = button->convertPoint(button->bounds().center(), bar.get());
    // No weak reference to the item here: its memory goes with it, so that AddressSanitizer sees any
    // later touch of it.
    ut::tap(*bar, at);
    ASSERT_EQ(bar->items().size(), 3u);
    EXPECT_EQ(button->superview(), nullptr); // the freed item's button left the bar
}

TEST_F(MenuBarTest, ADisabledButtonFadesAndIgnoresTaps) {
    auto bar = add<UIMenuBar>(Rect(0, 284, 320, 284), Rect(0, 0, 320, 284), makeItems(8));
    UIMenuBarItem& item = *bar->items()[1];
    const Point at = item.containView()->convertPoint(item.containView()->bounds().center(), bar.get());
    item.setEnabled(false);
    EXPECT_EQ(item.imageView()->alpha(), 0.25);
    ut::tap(*bar, at);
    EXPECT_TRUE(tapped.empty());
    item.setEnabled(true);
    EXPECT_EQ(item.imageView()->alpha(), 1.0);
    ut::tap(*bar, at);
    EXPECT_EQ(tapped, (std::vector<int>{1})) << "enabled again takes taps again";
}

TEST_F(MenuBarTest, SwipingTurnsPagesAndTheIndicatorFollows) {
    auto bar = add<UIMenuBar>(Rect(0, 284, 320, 284), Rect(0, 0, 320, 284), makeItems(12));
    ut::drag(*bar, {300, 130}, {20, 130}, 12);
    // Twelve items make pages of eight and four. The finger moved 280 points, yet the offset must
    // settle on a full page width.
    EXPECT_EQ(bar->containerView()->contentOffset().x, 320);
    EXPECT_EQ(bar->pageControl()->currentPage(), 1);
    // Converted after the swipe, so the scroll offset counts: item 9 starts at x 74 on page two,
    // which now begins at the bar's left edge, giving (120, 65).
    ut::tap(*bar, bar->items()[9]->containView()->convertPoint({46, 46}, bar.get()));
    EXPECT_EQ(tapped, (std::vector<int>{9}));
    // A tap on the indicator left of the current dot turns back.
    ut::tap(*bar->pageControl(), {40, 10});
    EXPECT_EQ(bar->pageControl()->currentPage(), 0);
    // The indicator drives the pages as well as following them.
    EXPECT_EQ(bar->containerView()->contentOffset().x, 0);
}

TEST_F(MenuBarTest, ShowSlidesUpIntoTheKeyWindowOnceAndDismissTakesItOut) {
    openWindow();
    auto bar = std::make_shared<UIMenuBar>(Rect(0, 0, 320, 200), makeItems(4));
    bar->show();
    bar->show();
    EXPECT_EQ(std::count_if(window->subviews().begin(), window->subviews().end(),
                            [&](auto& v) { return v == bar; }),
              1);
    // 568 - 200 = 368: the bar rests on the window's bottom edge. The tap at y 420 is therefore 52
    // down inside it, on the first button.
    EXPECT_EQ(bar->frame(), Rect(0, 368, 320, 200));
    EXPECT_EQ(bar->tintColor(), Color::rgb(212, 224, 236));
    EXPECT_EQ(bar->backgroundColor(), Color::rgb(212, 224, 236));
    ut::tap(*window, {40, 420});
    EXPECT_EQ(tapped, (std::vector<int>{0}));
    // Something laid over it since: dismiss still takes the bar away, not the newcomer.
    auto other = std::make_shared<View>(Rect(0, 0, 10, 10));
    window->addSubview(other);
    bar->dismiss();
    EXPECT_EQ(bar->superview(), nullptr);
    EXPECT_EQ(other->superview(), window.get());
    // 568 is the window's height, so the bar is left just below its bottom edge.
    EXPECT_EQ(bar->frame().y(), 568);
}

TEST_F(MenuBarTest, Snapshots) {
    const QImage img = snapshotAtScales("UIMenuBar", [this] {
        auto bar = std::make_shared<UIMenuBar>(Rect(0, 0, 320, 284), makeItems(10));
        // The tint is set by hand because show(), which gives the bar this colour, isn't called
        // here.
        bar->setTintColor(Color::rgb(212, 224, 236));
        bar->items()[2]->setEnabled(false);
        return bar;
    });
    // The first icon's red disc, at 2x, above its title.
    const QColor c = img.pixelColor(2 * 40, 2 * 40);
    EXPECT_GT(c.red(), 200);
    EXPECT_LT(c.green(), 100);
    // Eight buttons of the first page, the third faded, and the page indicator, as reviewed.
    expectLooksLikeReference(img, "menu_bar");
}

} // namespace

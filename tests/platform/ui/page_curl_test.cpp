/*
 * Draws a page curl to pixels and runs the transition built on it, judging both by sampled colours
 * and by the view tree. The sheet on top is plain red and the one beneath plain blue, so a single
 * colour channel tells which of them shows at a point. The channel helpers split the packed
 * 0xRRGGBB value that sampling returns.
 */
#include "platform/ui/PageCurl.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace ui;
using uitest::UiTest;

namespace {

using PageCurlTest = UiTest;

unsigned red(unsigned c) {
    return (c >> 16) & 0xFF;
}
unsigned green(unsigned c) {
    return (c >> 8) & 0xFF;
}
unsigned blue(unsigned c) {
    return c & 0xFF;
}

TEST_F(PageCurlTest, ACurledPageShowsWhatIsUnderItAndItsFoldedBack) {
    auto curl =
        std::make_shared<PageCurlView>(Rect(0, 0, 200, 300), Image::filled({200, 300}, Color::rgb(255, 0, 0)),
                                       Image::filled({200, 300}, Color::rgb(0, 0, 255)));
    root->addSubview(curl);
    // Averages a 6 by 6 square around the point, so at(194, 294) covers 191 to 197 by 291 to 297
    // and stays inside the 200 by 300 curl.
    auto at = [&](double x, double y) {
        return uitest::rgbOf(ut::averageColor(*curl, Rect(x - 3, y - 3, 6, 6)));
    };
    struct Case {
        double progress;
        bool topLeftIsPage, bottomRightIsPage;
    } cases[] = {{0, true, true}, {0.5, true, false}, {1, false, false}};
    for (const auto& c : cases) {
        curl->setProgress(c.progress);
        EXPECT_EQ(red(at(8, 8)) > 200, c.topLeftIsPage) << c.progress << std::hex << " " << at(8, 8);
        EXPECT_EQ(blue(at(194, 294)) > 200, !c.bottomRightIsPage)
            << c.progress << std::hex << " " << at(194, 294);
    }
    // Half turned: just short of the fold the sheet's pale back lies over the page.
    curl->setProgress(0.5);
    // Neither sheet has any green in it, so green above 120 can only come from the folded back.
    const unsigned flap = at(42, 229);
    EXPECT_GT(green(flap), 120u) << std::hex << flap;
    EXPECT_GT(red(flap), 200u) << std::hex << flap;
    // Out of range is held to the ends.
    curl->setProgress(3);
    EXPECT_EQ(curl->progress(), 1);
}

TEST_F(PageCurlTest, TheTransitionPutsTheNewViewInPlaceEitherWay) {
    const long before = View::liveViewCount();
    for (auto direction : {PageCurlDirection::Up, PageCurlDirection::Down}) {
        auto from = std::make_shared<View>(Rect(20, 40, 200, 300));
        from->setBackgroundColor(Color::rgb(255, 0, 0));
        root->addSubview(from);
        // Starts with a frame unlike that of from, so the frame check below proves that the
        // transition handed the old frame over.
        auto to = std::make_shared<View>(Rect(0, 0, 10, 10));
        to->setBackgroundColor(Color::rgb(0, 0, 255));
        bool done = false;
        pageCurlTransition(from, to, direction, 0.4, [&] { done = true; });
        // Read straight after the call with no events run in between: in this fixture the
        // transition has finished by the time it returns.
        EXPECT_TRUE(done);
        EXPECT_EQ(from->superview(), nullptr);
        ASSERT_EQ(to->superview(), root.get());
        EXPECT_EQ(to->frame(), Rect(20, 40, 200, 300));
        EXPECT_EQ(root->subviews().size(), 1u) << "the curl is gone";
        EXPECT_GT(blue(uitest::rgbOf(ut::averageColor(*root, Rect(100, 150, 20, 20)))), 200u);
        // Without this the view would stay in root and the next direction would count two
        // subviews.
        to->removeFromSuperview();
    }
    EXPECT_EQ(View::liveViewCount(), before) << "nothing left behind once the test's views go";
    // Without a superview there is nothing to turn: it completes at once and changes nothing.
    auto alone = std::make_shared<View>(Rect(0, 0, 50, 50));
    auto next = std::make_shared<View>();
    bool done = false;
    pageCurlTransition(alone, next, PageCurlDirection::Up, 0.4, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(next->superview(), nullptr);
}

} // namespace

// Relay texts through the replay into the screen's target: page commands reach the page controller on
// the main thread in order with the drawing, and the document information is read where it arrives.
#include <gtest/gtest.h>
#include <thread>

#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"
#include "whiteboard/command/WhiteBoardReplay.h"
#include "whiteboard/screens/WbScreenReplayTarget.h"

using namespace zavrel::whiteboard;

namespace {

std::string frame(const std::string& command) {
    return "frame>5>bob>3>" + command + "\x03\x04";
}

} // namespace

TEST(WbScreenReplayTarget, RelayTextsFromAnotherThreadMoveThePagesInOrder) {
    ui::setTestMode(true);
    zavrel::test::removeTree(FileUtils::whiteboardDirectory());
    auto pad = std::make_shared<UIFGView>();
    auto controller = std::make_unique<WbPageController>(*pad);
    WbScreenReplayTarget target(*controller);
    WhiteBoardReplay replay(target, "http://relay.invalid",
                            [](const std::string&, std::string&) { return false; });
    std::thread strand([&] {
        target.documentInformation(
            R"({"documents":{"base":{"doc_info":"3>1>base","pages":{}}},"current_page":"0>base>1"})");
        const char* texts[] = {
            "draw>base>1>7>shape>line>0>0>-65536>3.0>0>0>4>10.0>10.0>90.0>90.0>",
            "navi>base>2>1>",
            "draw>base>2>7>shape>rect>0>0>-65536>3.0>0>0>4>10.0>10.0>90.0>90.0>",
            "draw>base>2>7>shape>rect>0>0>-65536>3.0>0>0>4>20.0>20.0>90.0>90.0>",
            "draw>base>3>7>removepage>",
            "navi>base>9>1>", // no such page: ignored
            "paper>d5>2>{\"name\":\"Plan\"}",
        };
        for (const char* t : texts) {
            const std::string text = frame(t);
            for (auto piece : splitFrame(text)) {
                const WbPiece p = parsePiece(piece, 1);
                EXPECT_TRUE(p.ok) << t << ": " << p.error;
                replay.apply(p);
            }
        }
    });
    strand.join();
    const bool arrived = zavrel::test::waitUntil([&] { return controller->documents().count() == 2; });
    ASSERT_TRUE(arrived) << controller->documents().count() << " docs, page "
                         << controller->documents().currPage();
    EXPECT_EQ(controller->documents().documentNames(), (std::vector<std::string>{"base", "Plan"}));
    EXPECT_EQ(controller->documents().document(0)->numberOfPage(), 2);
    EXPECT_EQ(controller->documents().currPage(), 1);
    EXPECT_EQ(pad->getTrackCount(), 2);
    // Page 1 kept its line.
    controller->processNavigationPage("base", 1, 10);
    EXPECT_EQ(pad->getTrackCount(), 1);
    // A stored page list arrived: the group's pending page is asked for once.
    std::vector<std::string> asked;
    controller->pageNavigation = [&](const std::string& d, int p) {
        asked.push_back(d + "/" + std::to_string(p));
    };
    controller->pageSync().reset({}, "base", 2);
    target.afterPageGet();
    target.afterPageGet();
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !asked.empty(); }));
    QApplication::processEvents();
    EXPECT_EQ(asked, (std::vector<std::string>{"base/2"}));
    EXPECT_EQ(controller->pageSync().synCurrPage(), -1);
    controller.reset();
    // A text arriving after the screen went reaches nothing.
    target.processNavigationPage("base", 2, 1);
    QApplication::processEvents();
}

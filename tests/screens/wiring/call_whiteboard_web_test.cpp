// The call's whiteboard shows what its server sends beside the drawing: a shared web page in the
// browser engine over the page, and the server's message. Its own binary: only it loads the engine.
#include <cstdlib>

#include "tests/screens/wiring/call_whiteboard_fixture.h"

using namespace callboard;

namespace {

// Before the application object exists: the engine shares its graphics contexts, and in tests (run
// as root, without a GPU) Chromium runs without its sandbox and zygote.
const bool kEngineReady = [] {
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QT_QUICK_BACKEND", "software", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --no-zygote --disable-gpu", 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

using CallWhiteboardFromItsServer = CallWhiteboardRoads;

} // namespace

// The relay shares a page with the group while the user draws in the call: the page opens over the
// drawing, its scripts running; the server's message comes over it and OK keeps it; Escape closes the
// page and keeps the board, the next Escape goes back to the call.
TEST_F(CallWhiteboardFromItsServer, ASharedPageAndTheServersMessageShowOverTheBoardAndEscapeReturns) {
    relay_->http().route("/shared.html", [](const test::HttpRequest&) {
        return test::HttpReply{200,
                               {{"Content-Type", "text/html"}},
                               "<html><head><title>loading</title></head><body>"
                               "<script>document.title = 'shared ' + (6 * 7);</script></body></html>"};
    });
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(acceptBobsVideoCall());
    WhiteBoardViewController* board = openBoard();
    ASSERT_TRUE(board);
    auto boardShown = [&] {
        return page_->videoCallController().whiteBoadController()->presentingViewController();
    };
    EXPECT_EQ(board->webPageView(), nullptr);

    relay_->sendToAll(
        test::relayFrame("server", "message>base>1>web_open:" + relay_->webBase() + "/shared.html", false));
    ASSERT_TRUE(
        waitUntil([&] { return board->webView() && board->webView()->title() == "shared 42"; }, 60000));
    ui::View* shared = board->webPageView();
    EXPECT_FALSE(shared->isHidden());
    // Over the page: in front of the drawing's scroll view, on the board itself.
    ASSERT_EQ(shared->superview(), board->view());
    const auto& children = board->view()->subviews();
    auto at = [&](const ui::View* v) {
        return std::find_if(children.begin(), children.end(), [v](const auto& c) { return c.get() == v; }) -
               children.begin();
    };
    EXPECT_GT(at(shared), at(board->scrollView()));
    EXPECT_EQ(board->webView()->currentURL(), relay_->webBase() + "/shared.html");

    // The server's message comes over it, not hidden under the browser; OK keeps page and board.
    EXPECT_TRUE(waitUntil([&] { return board->webView()->isNativeChildShown(); }));
    relay_->sendToAll(test::relayFrame("server", "sim>Group closes soon", false));
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& a : ut::shownAlerts())
            if (a->title() == "Message from server" && a->message() == "Group closes soon") return true;
        return false;
    }));
    EXPECT_TRUE(waitUntil([&] { return !board->webView()->isNativeChildShown(); }));
    EXPECT_TRUE(ut::answerAlert("OK"));
    EXPECT_TRUE(waitUntil([&] { return ut::shownAlerts().empty(); }));
    EXPECT_FALSE(shared->isHidden());
    EXPECT_TRUE(waitUntil([&] { return board->webView()->isNativeChildShown(); }));
    EXPECT_TRUE(boardShown());

    // Escape closes the page, then leaves the board.
    ut::pressEscape(*board->view());
    EXPECT_TRUE(shared->isHidden());
    EXPECT_TRUE(boardShown());
    EXPECT_TRUE(waitUntil([&] { return !board->webView()->isNativeChildShown(); }));
    ut::pressEscape(*board->view());
    ASSERT_TRUE(backOnTheCall());

    ut::tap(page_->videoCallController().buttonToolBarEnd());
    EXPECT_TRUE(waitUntil([&] { return !page_->isOnScreen(); }, kWait));
}

// A page the group shares opens over the whiteboard in the browser engine, its scripts running; Done
// or Escape closes it. Its own binary: only it loads the engine.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "tests/fixtures/whiteboard_relay.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"
#include "whiteboard/command/FileUtils.h"
#include "whiteboard/screens/WhiteBoardViewController.h"

using namespace zavrel::whiteboard;
using zavrel::test::waitUntil;
using zavrel::test::WhiteboardRelay;
namespace ut = ui::testing;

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

TEST(WbWebPage, ASharedPageOpensWithItsScriptsAndDoneClosesIt) {
    ui::setTestMode(true);
    zavrel::test::removeTree(FileUtils::whiteboardDirectory());
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    relay.http().route("/shared.html", [](const zavrel::test::HttpRequest&) {
        return zavrel::test::HttpReply{
            200,
            {{"Content-Type", "text/html"}},
            "<html><head><title>loading</title></head><body>"
            "<script>document.title = 'shared ' + (6 * 7);</script></body></html>"};
    });
    auto window = std::make_shared<ui::Window>();
    auto page = std::make_shared<ui::ViewController>();
    window->setRootViewController(page);
    window->makeKeyAndVisible();
    WbSessionConfig account;
    account.user = account.identity = "alice";
    account.webBase = relay.webBase();
    account.replyWaitSeconds = 5;
    auto screen = std::make_shared<WhiteBoardViewController>(account);
    screen->setServer("127.0.0.1");
    screen->setPort(relay.port());
    screen->setGroup("g1");
    screen->setGroupPass("gpw");
    screen->isFromCall = true;
    page->presentViewController(screen, false);
    ASSERT_TRUE(waitUntil(
        [&] {
            return screen->session() && screen->session()->wbStatus() == 6 &&
                   !screen->sessionHost()->progressShown();
        },
        20000));
    EXPECT_EQ(screen->webPageView(), nullptr); // no browser until a page comes
    relay.sendToAll(zavrel::test::relayFrame(
        "server", "message>base>1>web_open:" + relay.webBase() + "/shared.html", false));
    ASSERT_TRUE(
        waitUntil([&] { return screen->webView() && screen->webView()->title() == "shared 42"; }, 60000));
    EXPECT_FALSE(screen->webPageView()->isHidden());
    ut::tap(*screen->webPageView(), {38, 22}); // the bar's Done
    EXPECT_TRUE(screen->webPageView()->isHidden());
    // Shared again: Escape closes the page and keeps the whiteboard.
    relay.sendToAll(zavrel::test::relayFrame(
        "server", "message>base>1>web_open:" + relay.webBase() + "/shared.html", false));
    ASSERT_TRUE(waitUntil([&] { return !screen->webPageView()->isHidden(); }, 60000));
    ut::pressEscape(*screen->view());
    EXPECT_TRUE(screen->webPageView()->isHidden());
    EXPECT_EQ(screen->presentingViewController(), page.get());
    screen->exit();
    screen->dismissViewController(false);
    screen.reset();
    window.reset();
    QApplication::processEvents();
}

} // namespace

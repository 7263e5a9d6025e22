// The scripted web view runs pages' scripts in the browser engine, offscreen.
#include <QApplication>
#include <cstdlib>

#include "platform/ui/Alert.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/ScriptedWebView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/loaded_library.h"
#include "tests/support/wait_until.h"

using namespace ui;
using uitest::UiTest;

namespace {

// Before the application object exists: the engine shares its graphics contexts, and in tests (run
// as root, without a GPU) Chromium runs without its sandbox and zygote.
const bool kEngineReady = [] {
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QT_QUICK_BACKEND", "software", 1); // no OpenGL on the offscreen platform
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --no-zygote --disable-gpu", 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

class Navigation : public ScriptedWebViewDelegate {
public:
    std::vector<std::string> asked;
    int started = 0, finished = 0, failed = 0;
    bool allow = false;
    bool webViewShouldStartLoad(ScriptedWebView&, const std::string& url, ScriptedNavigationType) override {
        asked.push_back(url);
        return allow;
    }
    void webViewDidStartLoad(ScriptedWebView&) override { ++started; }
    void webViewDidFinishLoad(ScriptedWebView&) override { ++finished; }
    void webViewDidFailLoad(ScriptedWebView&, const std::string&) override { ++failed; }
};

class ScriptedWebTest : public UiTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(kEngineReady);
        UiTest::SetUp();
        web = add<ScriptedWebView>(Rect(10, 60, 300, 200));
        web->setDelegate(&nav);
    }
    void TearDown() override {
        web.reset();
        UiTest::TearDown();
    }
    std::string evaluate(const std::string& script) {
        std::string result = "(none)";
        bool done = false;
        web->evaluateJavaScript(script, [&](const std::string& r) {
            result = r;
            done = true;
        });
        EXPECT_TRUE(zavrel::test::waitUntil([&] { return done; }, 30000)) << script;
        return result;
    }
    Navigation nav;
    std::shared_ptr<ScriptedWebView> web;
};

// The browser engine is a module that the first scripted view loads: a program that shows none never
// loads Qt WebEngine. First in the file, so that no view was made before it.
TEST(ScriptedWebModule, QtWebEngineLoadsWithTheFirstScriptedView) {
    ASSERT_TRUE(kEngineReady);
    EXPECT_FALSE(zavrel::test::isLibraryLoaded("libQt5WebEngine"));
    ScriptedWebView web(Rect(0, 0, 100, 100));
    EXPECT_TRUE(zavrel::test::isLibraryLoaded("libQt5WebEngineCore"));
    EXPECT_TRUE(zavrel::test::isLibraryLoaded("zavrel_web"));
}

TEST_F(ScriptedWebTest, APageRunsItsScriptsAndAnswersOurs) {
    web->loadHTMLString("<html><body><p id='p'>x</p><script>document.title = 'sum ' + (2 + 3);"
                        "document.getElementById('p').textContent = 'ran';</script></body></html>");
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return nav.finished == 1; }, 30000));
    EXPECT_EQ(nav.started, 1); // each load starts before it finishes
    EXPECT_EQ(web->title(), "sum 5");
    EXPECT_EQ(evaluate("document.getElementById('p').textContent"), "ran");
    EXPECT_EQ(evaluate("6 * 7"), "42");
}

TEST_F(ScriptedWebTest, NavigationsAskTheDelegateWhichMayRefuseThem) {
    web->loadHTMLString("<html><body>start</body></html>");
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return nav.finished == 1; }, 30000));
    // Refused, so nothing is fetched: the placeholder host never resolves.
    evaluate("location.href = 'https://example.com/next'; 1");
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !nav.asked.empty(); }, 30000));
    EXPECT_EQ(nav.asked.front(), "https://example.com/next");
    ut::wait(200);
    EXPECT_EQ(evaluate("document.body.textContent"), "start") << "the page stayed";
}

TEST_F(ScriptedWebTest, TheNativeChildCoversTheViewIsClippedAndHidesWithIt) {
    web->loadHTMLString("<html><body style='background:#f00'></body></html>");
    web->syncNativeChild();
    ASSERT_TRUE(web->isNativeChildShown());
    EXPECT_EQ(web->nativeChildVisibleFrame(), Rect(10, 60, 300, 200));
    // What the window shows there is the page: red inside the view's frame, white outside it.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return nav.finished == 1; }, 30000));
    auto pixel = [&](int x, int y) {
        const double s = scale();
        return ut::grabHost(*root).pixel(int(x * s), int(y * s)) & 0xFFFFFF;
    };
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return pixel(160, 160) == 0xFF0000u; }, 10000))
        << std::hex << pixel(160, 160);
    EXPECT_EQ(pixel(5, 160), 0xFFFFFFu);
    EXPECT_EQ(pixel(160, 270), 0xFFFFFFu);
    // Moved by its superview, it follows by itself.
    auto box = add<View>(Rect(0, 300, 320, 100));
    box->setClipsToBounds(true);
    box->addSubview(web);
    web->setFrame(Rect(20, 50, 300, 200));
    EXPECT_TRUE(zavrel::test::waitUntil(
        [&] { return web->nativeChildVisibleFrame() == Rect(20, 350, 300, 50); }, 5000))
        << "clipped to the box";
    box->setHidden(true);
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return !web->isNativeChildShown(); }, 5000));
    box->setHidden(false);
    web->removeFromSuperview();
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return !web->isNativeChildShown(); }, 5000))
        << "out of the window";
}

// What a window above the view's own shows is cut out of the native child, which would paint over it:
// an alert (with its dimming over everything) hides it until answered; the indicator of the screen
// (which lies in the screen, over the view) takes its box only.
TEST_F(ScriptedWebTest, AnAlertAboveHidesTheNativeChildAndAnIndicatorLeavesItShown) {
    auto window = std::make_shared<Window>();
    auto screen = std::make_shared<ViewController>();
    window->setRootViewController(screen);
    screen->view()->addSubview(web);
    window->makeKeyAndVisible();
    web->loadHTMLString("<html><body style='background:#f00'></body></html>");
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return web->isNativeChildShown(); }, 10000));
    auto alert = AlertView::create("Over the page", "Seen", nullptr, "OK");
    alert->show();
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return !web->isNativeChildShown(); }, 5000));
    alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return web->isNativeChildShown(); }, 5000));
    ProgressHUD::showFor(*screen, "Working");
    ASSERT_TRUE(ProgressHUD::isVisible());
    web->syncNativeChild();
    EXPECT_TRUE(web->isNativeChildShown());
    ProgressHUD::dismissAll();
    web->removeFromSuperview();
    window->setHidden(true);
}

} // namespace

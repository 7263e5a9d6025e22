// A web page opened by a program run as root (as these tests are): the browser engine refuses root
// with its sandbox on, which would end the whole program. The program, not this test, turns the
// sandbox off; the test sets only what the offscreen platform needs (no GPU).
#include <QApplication>
#include <cstdlib>
#include <unistd.h>

#include "platform/ui/ScriptedWebView.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/wait_until.h"

using namespace ui;

namespace {

const bool kOffscreenReady = [] {
    ::unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    setenv("QT_QUICK_BACKEND", "software", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

class Loads : public ScriptedWebViewDelegate {
public:
    int finished = 0, failed = 0;
    void webViewDidFinishLoad(ScriptedWebView&) override { ++finished; }
    void webViewDidFailLoad(ScriptedWebView&, const std::string&) override { ++failed; }
};

class ScriptedWebAsRoot : public uitest::UiTest {};

TEST_F(ScriptedWebAsRoot, APageOpensAndRunsItsScript) {
    ASSERT_TRUE(kOffscreenReady);
    Loads loads;
    auto web = add<ScriptedWebView>(Rect(10, 60, 300, 200));
    web->setDelegate(&loads);
    web->loadHTMLString("<html><body><script>document.title = 'opened ' + (40 + 2);</script></body></html>");
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return loads.finished + loads.failed > 0; }, 60000));
    EXPECT_EQ(loads.finished, 1);
    EXPECT_EQ(web->title(), "opened 42");
    if (::geteuid() == 0) {
        EXPECT_STREQ(std::getenv("QTWEBENGINE_DISABLE_SANDBOX"), "1");
    }
    web.reset();
}

} // namespace

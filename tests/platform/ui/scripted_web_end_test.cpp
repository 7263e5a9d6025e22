// A program that showed a scripted web page and put it away ends cleanly by SIGTERM, as the
// application does: screens keep their views until the program's very end, after the application
// object, and the browser engine's view must not outlive the application's rendering.
#include <QApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/ui/ScriptedWebView.h"
#include "platform/ui/Ui.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "tests/support/test_home.h"

namespace {

class Loads : public ui::ScriptedWebViewDelegate {
public:
    void webViewDidFinishLoad(ui::ScriptedWebView& web) override { putAway(web); }
    void webViewDidFailLoad(ui::ScriptedWebView& web, const std::string&) override { putAway(web); }

private:
    static void putAway(ui::ScriptedWebView& web) {
        web.setHidden(true);
        web.syncNativeChild();
        std::raise(SIGTERM);
    }
};

// As a screen holds them: kept until the program's static teardown.
std::shared_ptr<ui::View> g_root;
std::shared_ptr<ui::ScriptedWebView> g_web;
Loads g_loads;

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QT_QUICK_BACKEND", "software", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --no-zygote --disable-gpu", 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    const std::string home = zavrel::test::makeFreshHome();
    int rc = 0;
    {
        QApplication app(argc, argv);
        ui::Application::quitOnTerminationSignals();
        ui::setTestMode(true);
        g_root = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 568));
        ui::testing::ensureShown(*g_root);
        g_web = std::make_shared<ui::ScriptedWebView>(ui::Rect(10, 60, 300, 200));
        g_root->addSubview(g_web);
        g_web->setDelegate(&g_loads);
        g_web->loadHTMLString("<html><body style='background:#c83cb4'>shared</body></html>");
        // A page that never loads is a failure, not a hang.
        QTimer::singleShot(120000, [] {
            std::fprintf(stderr, "the page never loaded\n");
            std::_Exit(2);
        });
        rc = app.exec();
    }
    zavrel::test::removeTree(home);
    return rc;
}

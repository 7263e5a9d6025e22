#include "tests/app/crawler/crawl_application_fixture.h"

#include <QCoreApplication>
#include <cstdlib>

namespace {

// Before the application object exists: the web engine (a call's whiteboard shows web pages) shares
// its graphics contexts, and in tests (run as root, without a GPU) Chromium runs without its sandbox
// and zygote.
const bool kWebEngineReady = [] {
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QT_QUICK_BACKEND", "software", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --no-zygote --disable-gpu", 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

} // namespace

// zavrel: the desktop client. The main window keeps the phone's 320 x 568 point layout, scaled by
// ZAVREL_SCALE (default 1).
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/media/NgnProxyPluginMgr.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "engine/sip/NgnSipSession.h"
#include "engine/sip/NgnSipStack.h"
#include "messaging/iZavrelMessageManagerEngineContext.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

constexpr int kWidthPoints = 320;
constexpr int kHeightPoints = 568;

double scaleFactor() {
    const char* env = std::getenv("ZAVREL_SCALE");
    if (!env) return 1.0;
    char* end = nullptr;
    double v = std::strtod(env, &end);
    return (end != env && v >= 0.5 && v <= 4.0) ? v : 1.0;
}

void printUsage() {
    std::puts("usage: zavrel [--version] [--help] [--close-after MS] [--register]");
}

// Registers the configured account and reports each registration event on the standard output.
void registerConfiguredAccount() {
    using namespace zavrel::engine;
    NgnSipStack::setApplicationVersion(ZAVREL_VERSION);
    zavrel::foundation::NotificationCenter::defaultCenter().addObserver(
        nullptr, kNgnRegistrationEventArgs_Name, [](const zavrel::foundation::Notification& n) {
            auto e = n.objectAs<NgnRegistrationEventArgs>();
            if (!e) return;
            static const char* const kTypes[] = {
                "registered", "not registered", "registering",        "unregistered",
                "?",          "unregistering",  "signed in elsewhere"};
            const int type = e->eventType();
            std::printf("registration: %s (%d)", type >= 0 && type <= 6 ? kTypes[type] : "?", e->sipCode());
            if (type == REGISTRATION_NOK)
                std::printf(": %s",
                            NgnSipSession::getRegistrationResult(e->sipCode(), e->sipPhrase()).c_str());
            std::printf("\n");
            std::fflush(stdout);
        });
    // The camera and the video views reach calls through the proxy plugins, set up before any stack.
    zavrel::engine::NgnProxyPluginMgr::initialize();
    auto sip = NgnEngine::getInstance()->getSipService();
    sip->start();
    // Chat routing over this engine (one-to-one chat as SIP MESSAGE).
    zavrel::messaging::installEngineMessageContext(*NgnEngine::getInstance(), nullptr);
    const int sent = sip->registerIdentity();
    if (sent == 0)
        std::puts("registration: Can not connect the server! (check NETWORK_REALM and IDENTITY_IMPI)");
    if (sent < 0) std::puts("registration: REGISTER could not be sent");
}

} // namespace

int main(int argc, char** argv) {
    int closeAfterMs = -1;
    bool registerAccount = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("zavrel %s\n", ZAVREL_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            printUsage();
            return 0;
        }
        if (std::strcmp(argv[i], "--register") == 0) {
            registerAccount = true;
            continue;
        }
        if (std::strcmp(argv[i], "--close-after") == 0 && i + 1 < argc) {
            closeAfterMs = std::atoi(argv[++i]);
            continue;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("zavrel");
    QApplication::setApplicationVersion(ZAVREL_VERSION);

    const double scale = scaleFactor();
    QWidget window;
    window.setWindowTitle("zavrel");
    window.setFixedSize(static_cast<int>(kWidthPoints * scale), static_cast<int>(kHeightPoints * scale));
    window.show();

    // Used by tests and scripts: closes the window the way a user would.
    if (closeAfterMs >= 0) QTimer::singleShot(closeAfterMs, &window, &QWidget::close);
    if (registerAccount) registerConfiguredAccount();
    const int result = app.exec();
    if (registerAccount) zavrel::engine::NgnEngine::getInstance()->getSipService()->unRegisterIdentity();
    return result;
}

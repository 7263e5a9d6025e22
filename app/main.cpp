// zavrel: the desktop client. The main window keeps the phone's 320 x 568 point layout, scaled by
// ZAVREL_SCALE (default 1). The desktop window's life stands in for the phone's: shown and activated
// is active, minimised is the background, closed is termination.
#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/WhiteboardLog.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"
#include "platform/push/LocalEndpoint.h"
#include "platform/push/PushPayload.h"
#include "platform/ui/StartupWarmUp.h"
#include "platform/ui/Window.h"
#include "screens/shell/ZavrelUrl.h"
#include "screens/wiring/ZavrelApplication.h"
#include "whiteboard/canvas/PageRender.h"

namespace {

void printUsage() {
    std::puts("usage: zavrel [--version] [--help] [--close-after MS] [--register] [--print-milestones]\n"
              "              [--whiteboard-log HOST:PORT GROUP [PASSWORD]] [--call PARTY] [--ptt ROOM]\n"
              "              [--whiteboard-render PAGE.txt OUT.png]\n"
              "  --register          register the configured account without the screens and print each\n"
              "                      registration event\n"
              "  --whiteboard-render draw a stored page command list to a PNG at 2x and exit\n"
              "  --whiteboard-log    join a whiteboard group on a relay and print each received command\n"
              "  --print-milestones  print \"login shown <ms>\" once the login screen is on screen, then\n"
              "                      \"signed in\", \"settings shown\" and \"signed out\" as they happen\n"
              "  --call PARTY        place an audio and video call to PARTY once signed in\n"
              "  --ptt ROOM          join the push-to-talk session of the group room ROOM once signed in\n"
              "                      to the registrar and the chat server\n"
              "  --push FILE         hand the push payload (JSON) in FILE to the running instance, or\n"
              "                      start with it\n"
              "  zavrel://USER:PASSWORD@HOST[:PORT]/call?id=PARTY\n"
              "                      a link: asks, then signs in and calls (handed to the running\n"
              "                      instance when there is one)\n"
              "The log shows warnings and errors; ZAVREL_DEBUG=1 adds every SIP message, the chat\n"
              "server's connection attempts and codec notices.");
}

QtMessageHandler g_qtMessages = nullptr;

// Every view is drawn by the raster engine (QT_XCB_GL_INTEGRATION=none below), so the platform's notice
// that it cannot make an OpenGL context, given at every start on every desktop, is for the debug log.
void qtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.contains("Cannot create platform OpenGL context")) {
        TSK_DEBUG_INFO("%s", qPrintable(message));
        return;
    }
    if (g_qtMessages) g_qtMessages(type, context, message);
}

// Without a session bus address, D-Bus looks for the user's bus socket and else forks "dbus-launch" to
// start a bus, at the first window (the accessibility bridge asks for the bus) while the window waits.
// Where there is neither a bus socket nor a dbus-launch, that fork cannot end in a bus: the bus is
// told absent at once, which is what the fork would have found.
void tellAbsentSessionBus() {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) return;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
        if (access((std::string(runtime) + "/bus").c_str(), F_OK) == 0) return;
    std::string dirs = "/usr/bin:";
    if (const char* path = std::getenv("PATH")) dirs += path;
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && access((dir + "/dbus-launch").c_str(), X_OK) == 0) return;
        start = end + 1;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
}

} // namespace

int main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    // Warnings and errors by default; ZAVREL_DEBUG=1 adds the traffic and notices behind them.
    tsk_debug_set_level(tsk_debug_level_for_switch(std::getenv("ZAVREL_DEBUG")));
    int closeAfterMs = -1;
    bool registerAccount = false;
    std::string callParty;
    std::string pttRoom;
    bool printMilestones = false;
    std::vector<std::string> whiteboardLog;
    std::vector<std::string> whiteboardRender;
    std::string pushFile;
    std::string link;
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
        if (std::strcmp(argv[i], "--print-milestones") == 0) {
            printMilestones = true;
            continue;
        }
        if (std::strcmp(argv[i], "--whiteboard-log") == 0 && i + 2 < argc) {
            const bool password = i + 3 < argc && std::strncmp(argv[i + 3], "--", 2) != 0;
            whiteboardLog = {argv[i + 1], argv[i + 2], password ? argv[i + 3] : ""};
            i += password ? 3 : 2;
            continue;
        }
        if (std::strcmp(argv[i], "--whiteboard-render") == 0 && i + 2 < argc) {
            whiteboardRender = {argv[i + 1], argv[i + 2]};
            i += 2;
            continue;
        }
        if (std::strcmp(argv[i], "--call") == 0 && i + 1 < argc) {
            callParty = argv[++i];
            continue;
        }
        if (std::strcmp(argv[i], "--ptt") == 0 && i + 1 < argc) {
            pttRoom = argv[++i];
            continue;
        }
        if (std::strcmp(argv[i], "--close-after") == 0 && i + 1 < argc) {
            closeAfterMs = std::atoi(argv[++i]);
            continue;
        }
        if (std::strcmp(argv[i], "--push") == 0 && i + 1 < argc) {
            pushFile = argv[++i];
            continue;
        }
        // The desktop file's "zavrel %u": a link of the application's scheme.
        if (zavrel::screens::isZavrelScheme(argv[i])) link = argv[i];
    }
    std::string pushPayload;
    if (!pushFile.empty()) {
        std::ifstream in(pushFile, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "zavrel: cannot read %s\n", pushFile.c_str());
            return 1;
        }
        pushPayload.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (std::string error; !zavrel::push::readPushPayload(pushPayload, &error)) {
            std::fprintf(stderr, "zavrel: %s: %s\n", pushFile.c_str(), error.c_str());
            return 1;
        }
    }

    // Every view is drawn by the raster engine. Without this the desktop's GLX integration loads the
    // Mesa driver for each window (on a machine without a GPU, some 45 MB of LLVM) for nothing; a
    // session that needs OpenGL sets the variable itself.
    setenv("QT_XCB_GL_INTEGRATION", "none", 0);
    tellAbsentSessionBus();
    // GnuTLS comes into the process only under libcurl's RTMP support, which initialises it itself
    // when an rtmp address is used. Its implicit start when loaded (the version check loads libcurl)
    // reads p11-kit's module configuration and fills its tables: some 0.7 MB for nothing.
    setenv("GNUTLS_NO_IMPLICIT_INIT", "1", 0);
    g_qtMessages = qInstallMessageHandler(qtMessage);
    // The whiteboard's log and its page rendering show no window: they run without a display.
    if (!whiteboardLog.empty() || !whiteboardRender.empty()) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The browser engine of the web views (a scanned link) shares its contexts; set before the
    // application object, as the engine asks.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    ui::StartupWarmUp warmUp;
    QApplication app(argc, argv);
    warmUp.finish();
    QApplication::setApplicationName("zavrel");
    QApplication::setApplicationVersion(ZAVREL_VERSION);
    // SIGTERM and SIGINT (a session's logout, Ctrl-C) end the application as closing its window does:
    // the main loop returns and the account is unregistered below.
    ui::Application::quitOnTerminationSignals();

    // A second start hands its link or payload to the running instance and ends.
    if (!link.empty() || !pushPayload.empty()) {
        using zavrel::push::HandOver;
        const bool handed = !link.empty()
                                ? zavrel::push::LocalEndpoint::handOver({HandOver::Kind::Url, link})
                                : zavrel::push::LocalEndpoint::handOver({HandOver::Kind::Push, pushPayload});
        if (handed) {
            // The running window says why it refuses a malformed link; so does this start's end.
            std::string error;
            if (!link.empty() && !zavrel::screens::parseZavrelUrl(link, &error)) {
                std::fprintf(stderr, "zavrel: link refused: %s\n", error.c_str());
                return 1;
            }
            std::puts("handed over to the running instance");
            return 0;
        }
    }

    // Used by tests and scripts: closes the window the way a user would.
    if (closeAfterMs >= 0) QTimer::singleShot(closeAfterMs, &app, [] { QApplication::closeAllWindows(); });

    if (!whiteboardRender.empty()) {
        const std::string error =
            zavrel::whiteboard::renderStoredPageFile(whiteboardRender[0], whiteboardRender[1]);
        if (!error.empty()) std::fprintf(stderr, "zavrel: %s\n", error.c_str());
        return error.empty() ? 0 : 1;
    }
    if (!whiteboardLog.empty())
        return zavrel::app::runWhiteboardLog(whiteboardLog[0], whiteboardLog[1], whiteboardLog[2]);

    // One instance per data folder: a second would sign the same account in again and write the same
    // database and settings beside the first (a registration on its own as well).
    if (zavrel::push::LocalEndpoint::answers()) {
        std::fprintf(stderr,
                     "zavrel: a zavrel runs already on the data folder %s: use its window, or close it\n"
                     "first, or give this one a data folder of its own (ZAVREL_HOME=FOLDER zavrel)\n",
                     zavrel::foundation::documentsDirectory().c_str());
        return 1;
    }

    if (registerAccount) return zavrel::wiring::runRegistrationOnly(ZAVREL_VERSION);

    zavrel::wiring::LaunchOptions options;
    options.version = ZAVREL_VERSION;
    options.callParty = callParty;
    options.pttRoom = pttRoom;
    options.pushPayload = pushPayload;
    options.link = link;
    options.printMilestones = printMilestones;
    options.started = started;
    return zavrel::wiring::ZavrelApplication::build(std::move(options))->run();
}

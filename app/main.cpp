// zavrel: the desktop client. The main window keeps the phone's 320 x 568 point layout, scaled by
// ZAVREL_SCALE (default 1). The desktop window's life stands in for the phone's: shown and activated
// is active, minimised is the background, closed is termination.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/WhiteboardLog.h"
#include "engine/media/NgnProxyPluginMgr.h"
#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "engine/sip/NgnSipSession.h"
#include "engine/sip/NgnSipStack.h"
#include "messaging/XMPPService.h"
#include "messaging/iZavrelMessageManager.h"
#include "messaging/iZavrelMessageManagerEngineContext.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/push/LocalEndpoint.h"
#include "platform/push/PushPayload.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "screens/call/CallWhiteboardScreen.h"
#include "screens/call/EngineWhiteboardScreen.h"
#include "screens/sharing/ConfiguredTwitterAccounts.h"
#include "screens/sharing/DocumentFileManagerViewController.h"
#include "screens/sharing/EngineDriveUploadHost.h"
#include "screens/sharing/EngineQRCodeHost.h"
#include "screens/sharing/GraphFacebookHost.h"
#include "screens/sharing/QRCodeGenerator.h"
#include "screens/sharing/fillterPicture.h"
#include "screens/shell/LoginViewController.h"
#include "screens/shell/MyProfileController.h"
#include "screens/shell/SettingsView.h"
#include "screens/shell/ZavrelUrl.h"
#include "screens/shell/iZavrelAppDelegate.h"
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
              "                      instance when there is one)");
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

// Minimising the desktop window sends the application to the background; showing it again brings it
// back. (Activation and deactivation come from the UI layer itself.)
class MinimiseWatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowStateChange) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && w->isWindow()) {
                auto& app = ui::Application::sharedApplication();
                if (w->isMinimized())
                    app.setApplicationState(ui::ApplicationState::Background);
                else if (app.applicationState() == ui::ApplicationState::Background)
                    app.setApplicationState(ui::ApplicationState::Active);
            }
        }
        return false;
    }
};

// The states after the login that --print-milestones reports, each when it begins.
struct Milestones {
    bool signedIn = false;
    bool settingsShown = false;

    void update(zavrel::screens::iZavrelAppDelegate& delegate) {
        const bool registered = zavrel::engine::NgnEngine::getInstance()->getSipService()->isRegistered();
        const bool loginShown = delegate.loginViewController()->isShown();
        if (!signedIn && registered && !loginShown) {
            signedIn = true;
            say("signed in");
        }
        bool settings = false;
        if (auto* tabs = delegate.tabBarController())
            if (auto* nav = dynamic_cast<ui::NavigationController*>(tabs->selectedViewController()))
                settings = dynamic_cast<zavrel::screens::SettingsView*>(nav->topViewController()) != nullptr;
        settings = settings && !loginShown;
        if (settings && !settingsShown) say("settings shown");
        settingsShown = settings;
        if (signedIn && !registered && loginShown) {
            signedIn = false;
            say("signed out");
        }
    }
    static void say(const char* what) {
        std::printf("%s\n", what);
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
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
    // The browser engine of the web views (a scanned link) shares its contexts; set before the
    // application object, as the engine asks.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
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

    if (registerAccount) {
        // No screens: a plain window of the phone's size while the account registers.
        QWidget window;
        window.setWindowTitle("zavrel");
        window.setFixedSize(320, 568);
        window.show();
        registerConfiguredAccount();
        const int result = app.exec();
        zavrel::engine::NgnEngine::getInstance()->getSipService()->unRegisterIdentity();
        return result;
    }

    MinimiseWatcher minimiseWatcher;
    app.installEventFilter(&minimiseWatcher);
    // The camera and the video views reach calls through the proxy plugins, set up before any stack.
    zavrel::engine::NgnProxyPluginMgr::initialize();
    // "My QR Code" of the profile: the add-me code of the signed-in user.
    zavrel::screens::MyProfileController::makeMyQRCodeScreen() = [] {
        return std::make_shared<zavrel::sharing::QRCodeGenerator>(
            std::make_shared<zavrel::sharing::EngineQRCodeHost>());
    };
    // "Social" of the profile: Facebook through the browser sign-in, the configured Twitter account.
    zavrel::screens::MyProfileController::makeSocialScreen() = [] {
        return std::make_shared<zavrel::sharing::fillterPicture>(
            zavrel::sharing::GraphFacebookHost::fromSettings(),
            std::make_shared<zavrel::sharing::ConfiguredTwitterAccounts>());
    };
    // A call's whiteboard, wired to the engine, and its document screen: the group's documents on the
    // configured document server.
    zavrel::call::CallSharingScreen::setFactory(
        [](zavrel::call::SharingKind kind) -> std::shared_ptr<zavrel::call::CallSharingScreen> {
            // An exported page goes where a saved QR code goes.
            if (kind == zavrel::call::SharingKind::Whiteboard)
                return zavrel::call::makeEngineWhiteboardScreen(
                    zavrel::sharing::EngineQRCodeHost().picturesFolder());
            auto list = std::make_shared<zavrel::sharing::DocumentFileManagerViewController>(
                std::make_shared<zavrel::sharing::DocumentServerClient>(
                    zavrel::sharing::configuredDocumentServerHost()));
            // Add: the office files of the documents folder, uploaded to Drive and registered.
            list->makeUploadScreen = [](const std::string& group) -> std::shared_ptr<ui::ViewController> {
                auto upload = std::make_shared<zavrel::sharing::popupfileViewController>(
                    std::make_shared<zavrel::sharing::EngineDriveUploadHost>());
                upload->groupname = group;
                return upload;
            };
            return list;
        });
    auto delegate = std::make_shared<zavrel::screens::iZavrelAppDelegate>();
    delegate->setApplicationVersion(ZAVREL_VERSION);
    delegate->didFinishLaunching();
    // The call follows the sign-in, as a link's call does: the registration posts the event "call".
    // Written when the sign-in starts, since the start-up steps clear the key each time the window
    // becomes active.
    static const int kCallObserver = 0;
    if (!callParty.empty())
        zavrel::foundation::NotificationCenter::defaultCenter().addObserver(
            &kCallObserver, zavrel::engine::kNgnRegistrationEventArgs_Name,
            [callParty](const zavrel::foundation::Notification& n) {
                auto e = n.objectAs<zavrel::engine::NgnRegistrationEventArgs>();
                if (!e || e->eventType() != zavrel::engine::REGISTRATION_INPROGRESS) return;
                zavrel::engine::NgnEngine::getInstance()->getConfigurationService()->setStringWithKey(
                    "CallAfterLogin", "id=" + callParty);
                zavrel::foundation::NotificationCenter::defaultCenter().removeObserver(&kCallObserver);
            });
    // Push-to-talk needs both the registrar (its server comes in the REGISTER answer) and the chat
    // server (the floor): join once both have signed in.
    static const int kPttObserver = 0;
    if (!pttRoom.empty()) {
        struct PttJoin {
            bool registered = false, chat = false, joined = false;
        };
        auto state = std::make_shared<PttJoin>();
        std::weak_ptr<zavrel::screens::iZavrelAppDelegate> weakDelegate = delegate;
        auto tryJoin = [state, weakDelegate, pttRoom] {
            if (state->joined || !state->registered || !state->chat) return;
            if (auto d = weakDelegate.lock()) state->joined = d->joinPushToTalk(pttRoom);
        };
        auto& center = zavrel::foundation::NotificationCenter::defaultCenter();
        center.addObserver(&kPttObserver, zavrel::engine::kNgnRegistrationEventArgs_Name,
                           [state, tryJoin](const zavrel::foundation::Notification& n) {
                               auto e = n.objectAs<zavrel::engine::NgnRegistrationEventArgs>();
                               if (!e || e->eventType() != zavrel::engine::REGISTRATION_OK) return;
                               state->registered = true;
                               tryJoin();
                           });
        center.addObserver(&kPttObserver, zavrel::messaging::kXMPP_STREAM_DID_AUTHENTICATED,
                           [state, tryJoin](const zavrel::foundation::Notification&) {
                               state->chat = true;
                               tryJoin();
                           });
    }
    zavrel::messaging::installEngineMessageContext(*zavrel::engine::NgnEngine::getInstance(),
                                                   delegate->xmppService());
    // Links and payloads of later starts (and of the operator's push relay) arrive on the socket.
    zavrel::push::LocalEndpoint endpoint;
    {
        std::weak_ptr<zavrel::screens::iZavrelAppDelegate> weakDelegate = delegate;
        endpoint.listen([weakDelegate](const zavrel::push::HandOver& message) {
            auto d = weakDelegate.lock();
            if (!d) return;
            if (message.kind == zavrel::push::HandOver::Kind::Url) {
                d->openURL(message.text);
            } else {
                d->processRemoteNotificationJson(message.text, false);
            }
            if (d->window()) d->window()->makeKeyAndVisible();
        });
    }
    if (!pushPayload.empty()) delegate->processRemoteNotificationJson(pushPayload, true);
    if (!link.empty()) delegate->openURL(link);
    if (printMilestones) {
        // Polled on the main loop: the login window is up once it is the shown root of its window.
        auto* poll = new QTimer(&app);
        // The timers hold the delegate weakly: they live as long as the QApplication, and the delegate's
        // windows must go before it does.
        std::weak_ptr<zavrel::screens::iZavrelAppDelegate> weakDelegate = delegate;
        QObject::connect(poll, &QTimer::timeout, [poll, started, weakDelegate] {
            auto delegate = weakDelegate.lock();
            if (!delegate || !delegate->loginViewController()->isShown()) return;
            poll->stop();
            QApplication::processEvents();
            const auto ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            std::printf("login shown %.1f\n", ms);
            std::fflush(stdout);
            // What a person gets to next, for scripts that drive the window: each change once.
            auto* follow = new QTimer(QApplication::instance());
            QObject::connect(follow, &QTimer::timeout, [weakDelegate, state = Milestones{}]() mutable {
                if (auto delegate = weakDelegate.lock()) state.update(*delegate);
            });
            follow->start(20);
        });
        poll->start(1);
    }
    const int result = app.exec();
    // applicationWillTerminate (which unregisters the account) and its notification, once.
    ui::Application::sharedApplication().terminate();
    return result;
}

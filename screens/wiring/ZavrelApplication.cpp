#include "screens/wiring/ZavrelApplication.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsView>
#include <QTimer>
#include <QWidget>
#include <cstdio>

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
#include "platform/foundation/FreedMemory.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/push/LocalEndpoint.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "screens/call/CallSharingScreen.h"
#include "screens/shell/LoginViewController.h"
#include "screens/shell/MyProfileController.h"
#include "screens/shell/SettingsView.h"
#include "screens/wiring/SharingScreens.h"
#include "screens/wiring/iZavrelAppDelegate.h"

namespace zavrel::wiring {

using screens::iZavrelAppDelegate;

namespace {

// The states after the login that the milestones report, each when it begins.
struct Milestones {
    bool signedIn = false;
    bool settingsShown = false;

    void update(iZavrelAppDelegate& delegate) {
        const bool registered = engine::NgnEngine::getInstance()->getSipService()->isRegistered();
        const bool loginShown = delegate.loginViewController()->isShown();
        if (!signedIn && registered && !loginShown) {
            signedIn = true;
            say("signed in");
        }
        bool settings = false;
        // Looked at without building the tabs, which wait for their first need.
        if (auto* tabs = delegate.isTabBarBuilt() ? delegate.tabBarController() : nullptr)
            if (auto* nav = dynamic_cast<ui::NavigationController*>(tabs->selectedViewController()))
                settings = dynamic_cast<screens::SettingsView*>(nav->topViewController()) != nullptr;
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

// Calls `look` whenever the widget it watches is about to paint: a screen that changes repaints.
class PaintWatch : public QObject {
public:
    PaintWatch(std::function<void()> look, QObject* parent) : QObject(parent), look_(std::move(look)) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) look_();
        return false;
    }

private:
    std::function<void()> look_;
};

using ScreenFactory = std::function<std::shared_ptr<ui::ViewController>()>;

} // namespace

struct ZavrelApplication::State {
    ScreenFactory previousQRCodeScreen, previousSocialScreen;
    // Tags of the start-up observers, removed at the tear-down.
    int callObserver = 0, pttObserver = 0, milestoneObserver = 0;
    std::unique_ptr<push::LocalEndpoint> endpoint;
    // Parent of the milestone timers, so that they stop with the application.
    QObject timers;
    bool terminated = false;
};

ZavrelApplication::ZavrelApplication() : s_(std::make_unique<State>()) {}

ZavrelApplication::~ZavrelApplication() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.removeObserver(&s_->callObserver);
    center.removeObserver(&s_->pttObserver);
    center.removeObserver(&s_->milestoneObserver);
    s_->endpoint.reset();
    screens::MyProfileController::makeMyQRCodeScreen() = std::move(s_->previousQRCodeScreen);
    screens::MyProfileController::makeSocialScreen() = std::move(s_->previousSocialScreen);
    // Back to the stand-in page, as before the build.
    call::CallSharingScreen::setFactory({});
    // The message manager's context points into the delegate's chat service.
    messaging::iZavrelMessageManager::sharedInstance().setContext({});
    delegate_.reset();
}

std::unique_ptr<ZavrelApplication> ZavrelApplication::build(LaunchOptions options) {
    std::unique_ptr<ZavrelApplication> app(new ZavrelApplication());
    State& s = *app->s_;
    // The camera and the video views reach calls through the proxy plugins, set up before any stack.
    engine::NgnProxyPluginMgr::initialize();
    s.previousQRCodeScreen = screens::MyProfileController::makeMyQRCodeScreen();
    s.previousSocialScreen = screens::MyProfileController::makeSocialScreen();
    installSharingScreens();

    auto delegate = std::make_shared<iZavrelAppDelegate>();
    app->delegate_ = delegate;
    delegate->setApplicationVersion(options.version);
    if (options.beforeLaunch) options.beforeLaunch(*delegate);
    delegate->didFinishLaunching();
    {
        using screens::MyProfileController;
        delegate->noteHooks("MyProfileController (Profile's screens)",
                            {ui::hook("makeMyQRCodeScreen", MyProfileController::makeMyQRCodeScreen()),
                             ui::hook("makeSocialScreen", MyProfileController::makeSocialScreen()),
                             ui::hook("makeScheduleScreen", MyProfileController::makeScheduleScreen())});
    }

    auto& center = foundation::NotificationCenter::defaultCenter();
    // The call follows the sign-in, as a link's call does: the registration posts the event "call".
    // Written when the sign-in starts, since the start-up steps clear the key each time the window
    // becomes active.
    if (!options.callParty.empty()) {
        const void* tag = &s.callObserver;
        center.addObserver(tag, engine::kNgnRegistrationEventArgs_Name,
                           [tag, party = options.callParty](const foundation::Notification& n) {
                               auto e = n.objectAs<engine::NgnRegistrationEventArgs>();
                               if (!e || e->eventType() != engine::REGISTRATION_INPROGRESS) return;
                               engine::NgnEngine::getInstance()->getConfigurationService()->setStringWithKey(
                                   "CallAfterLogin", "id=" + party);
                               foundation::NotificationCenter::defaultCenter().removeObserver(tag);
                           });
    }
    // Push-to-talk needs both the registrar (its server comes in the REGISTER answer) and the chat
    // server (the floor): join once both have signed in.
    if (!options.pttRoom.empty()) {
        struct PttJoin {
            bool registered = false, chat = false, joined = false;
        };
        auto state = std::make_shared<PttJoin>();
        std::weak_ptr<iZavrelAppDelegate> weakDelegate = delegate;
        auto join = std::make_shared<std::function<void()>>();
        *join = [state, weakDelegate, room = options.pttRoom, again = std::weak_ptr(join), &s] {
            if (state->joined || !state->registered || !state->chat) return;
            auto d = weakDelegate.lock();
            if (!d) return;
            // The login screen selects Contacts as it goes: join once it has gone, so that the room's
            // chat stays under the push-to-talk screen.
            if (d->loginViewController()->isShown()) {
                QTimer::singleShot(50, &s.timers, [again] {
                    if (auto f = again.lock()) (*f)();
                });
                return;
            }
            state->joined = d->joinPushToTalk(room);
        };
        auto tryJoin = [join] { (*join)(); };
        center.addObserver(&s.pttObserver, engine::kNgnRegistrationEventArgs_Name,
                           [state, tryJoin](const foundation::Notification& n) {
                               auto e = n.objectAs<engine::NgnRegistrationEventArgs>();
                               if (!e || e->eventType() != engine::REGISTRATION_OK) return;
                               state->registered = true;
                               tryJoin();
                           });
        center.addObserver(&s.pttObserver, messaging::kXMPP_STREAM_DID_AUTHENTICATED,
                           [state, tryJoin](const foundation::Notification&) {
                               state->chat = true;
                               tryJoin();
                           });
    }
    messaging::installEngineMessageContext(*engine::NgnEngine::getInstance(), delegate->xmppService());
    // Links and payloads of later starts (and of the operator's push relay) arrive on the socket.
    if (options.listenForHandOver) {
        s.endpoint = std::make_unique<push::LocalEndpoint>();
        std::weak_ptr<iZavrelAppDelegate> weakDelegate = delegate;
        s.endpoint->listen([weakDelegate](const push::HandOver& message) {
            auto d = weakDelegate.lock();
            if (!d) return;
            if (message.kind == push::HandOver::Kind::Url) {
                d->openURL(message.text);
            } else {
                d->processRemoteNotificationJson(message.text, false);
            }
            if (d->window()) d->window()->makeKeyAndVisible();
        });
    }
    if (!options.pushPayload.empty()) delegate->processRemoteNotificationJson(options.pushPayload, true);
    if (!options.link.empty()) delegate->openURL(options.link);
    if (options.printMilestones) {
        // Polled on the main loop: the login window is up once it is the shown root of its window.
        auto* poll = new QTimer(&s.timers);
        // The timers hold the delegate weakly: the delegate's windows must go before the application.
        std::weak_ptr<iZavrelAppDelegate> weakDelegate = delegate;
        QObject::connect(poll, &QTimer::timeout, [poll, started = options.started, weakDelegate, &s] {
            auto delegate = weakDelegate.lock();
            if (!delegate || !delegate->loginViewController()->isShown()) return;
            poll->stop();
            QApplication::processEvents();
            const auto ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            std::printf("login shown %.1f\n", ms);
            std::fflush(stdout);
            // What a person gets to next, for scripts that drive the window: each change once. Looked
            // at when the screen repaints or the registration changes, not on a clock, so that the
            // program at rest sleeps and measurements of it or of a call made this way count nothing
            // of these milestones.
            auto look = [weakDelegate, state = std::make_shared<Milestones>()] {
                if (auto delegate = weakDelegate.lock()) state->update(*delegate);
            };
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* view = qobject_cast<QGraphicsView*>(widget))
                    view->viewport()->installEventFilter(new PaintWatch(look, &s.timers));
            foundation::NotificationCenter::defaultCenter().addObserver(
                &s.milestoneObserver, engine::kNgnRegistrationEventArgs_Name,
                [look](const foundation::Notification&) { look(); });
        });
        poll->start(1);
    }
    return app;
}

int ZavrelApplication::run() {
    // By then the start's one-off work (the font list, the first pictures, the version check, the
    // first registration) has freed what it held; the allocator keeps such pages until asked.
    constexpr int kStartSettledMs = 5000;
    QTimer::singleShot(kStartSettledMs, [] { foundation::returnFreedMemory(); });
    const int result = QApplication::exec();
    terminate();
    return result;
}

void ZavrelApplication::terminate() {
    if (s_->terminated) return;
    s_->terminated = true;
    ui::Application::sharedApplication().terminate();
}

int runRegistrationOnly(const std::string& version) {
    using namespace engine;
    NgnSipStack::setApplicationVersion(version);
    foundation::NotificationCenter::defaultCenter().addObserver(
        nullptr, kNgnRegistrationEventArgs_Name, [](const foundation::Notification& n) {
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
    // No screens: a plain window of the phone's size while the account registers.
    QWidget window;
    window.setWindowTitle("zavrel");
    window.setFixedSize(320, 568);
    window.show();
    // The camera and the video views reach calls through the proxy plugins, set up before any stack.
    NgnProxyPluginMgr::initialize();
    auto sip = NgnEngine::getInstance()->getSipService();
    sip->start();
    // Chat routing over this engine (one-to-one chat as SIP MESSAGE).
    messaging::installEngineMessageContext(*NgnEngine::getInstance(), nullptr);
    const int sent = sip->registerIdentity();
    if (sent == 0)
        std::puts("registration: Can not connect the server! (check NETWORK_REALM and IDENTITY_IMPI)");
    if (sent < 0) std::puts("registration: REGISTER could not be sent");
    const int result = QApplication::exec();
    sip->unRegisterIdentity();
    return result;
}

} // namespace zavrel::wiring

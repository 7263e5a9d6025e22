// The notification of a minimised window over D-Bus, against a private session bus (dbus-daemon started
// here) and a notification service played by the test: what the desktop is asked to show, and the
// kept call opened when the user chooses the notification.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QThread>
#include <mutex>

#include "engine/sip/NgnInviteEventArgs.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "screens/shell/CallEventRouter.h"
#include "screens/shell/DesktopNotifier.h"
#include "tests/platform/ui/picture_checks.h"
#include "tests/screens/call/call_fixture.h"

namespace calltest {
namespace {

// org.freedesktop.Notifications as a desktop offers it: Notify answers an id and records the texts.
class FakeNotificationService : public QDBusVirtualObject {
public:
    struct Shown {
        QString app, summary, body;
        QStringList actions;
    };
    // Written on the service's thread, read by the test: copies under the lock.
    mutable std::mutex mutex;
    std::vector<Shown> shownList; // guarded by mutex
    std::vector<Shown> shown() const {
        std::lock_guard lock(mutex);
        return shownList;
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& connection) override {
        if (m.member() == "Notify" && m.arguments().size() == 8) {
            const auto a = m.arguments();
            uint id = 0;
            {
                std::lock_guard lock(mutex);
                shownList.push_back({a[0].toString(), a[3].toString(), a[4].toString(), a[5].toStringList()});
                id = uint(shownList.size());
            }
            connection.send(m.createReply(QVariant::fromValue(id)));
            return true;
        }
        if (m.member() == "CloseNotification") {
            connection.send(m.createReply());
            return true;
        }
        return false;
    }
};

// org.freedesktop.ScreenSaver: Inhibit answers cookie 7; the calls are recorded.
class FakeScreenSaver : public QDBusVirtualObject {
public:
    mutable std::mutex mutex;
    std::vector<QString> callList; // guarded by mutex: "Inhibit zavrel", "UnInhibit 7"
    std::vector<QString> calls() const {
        std::lock_guard lock(mutex);
        return callList;
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& connection) override {
        if (m.member() == "Inhibit") {
            {
                std::lock_guard lock(mutex);
                callList.push_back("Inhibit " + m.arguments().value(0).toString());
            }
            connection.send(m.createReply(QVariant::fromValue(uint(7))));
            return true;
        }
        if (m.member() == "UnInhibit") {
            {
                std::lock_guard lock(mutex);
                callList.push_back("UnInhibit " + QString::number(m.arguments().value(0).toUInt()));
            }
            connection.send(m.createReply());
            return true;
        }
        return false;
    }
};

// The application's session bus is read once per process: one private bus and one fake desktop serve
// every test of the suite.
class DesktopNotificationTest : public CallScreenTest {
protected:
    struct Desktop {
        QProcess bus;
        QString address;
        QThread serviceThread;
        FakeNotificationService notifications;
        FakeScreenSaver saver;
        std::unique_ptr<QDBusConnection> service;
    };
    static Desktop* desktop_;

    static void SetUpTestSuite() {
        desktop_ = new Desktop;
        auto& d = *desktop_;
        d.bus.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        if (!d.bus.waitForReadyRead(10000)) return;
        d.address = QString::fromUtf8(d.bus.readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", d.address.toUtf8());
        d.service =
            std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(d.address, "fake-desktop"));
        // The services answer on a thread of their own, as a desktop would, while the application's
        // call waits for them on the main thread.
        d.serviceThread.start();
        d.notifications.moveToThread(&d.serviceThread);
        d.saver.moveToThread(&d.serviceThread);
        d.service->registerService("org.freedesktop.Notifications");
        d.service->registerVirtualObject("/org/freedesktop/Notifications", &d.notifications);
        d.service->registerService("org.freedesktop.ScreenSaver");
        d.service->registerVirtualObject("/org/freedesktop/ScreenSaver", &d.saver);
    }
    static void TearDownTestSuite() {
        auto& d = *desktop_;
        if (d.service) {
            d.service->unregisterObject("/org/freedesktop/Notifications");
            d.service->unregisterObject("/org/freedesktop/ScreenSaver");
            d.service.reset();
            QDBusConnection::disconnectFromBus("fake-desktop");
        }
        d.serviceThread.quit();
        d.serviceThread.wait();
        d.bus.kill();
        d.bus.waitForFinished(5000);
        delete desktop_;
        desktop_ = nullptr;
    }
    void SetUp() override {
        CallScreenTest::SetUp();
        ASSERT_FALSE(desktop_->address.isEmpty()) << "dbus-daemon did not start";
        ASSERT_TRUE(desktop_->service && desktop_->service->isConnected());
    }
    void TearDown() override {
        ui::Application::sharedApplication().setApplicationState(ui::ApplicationState::Active);
        CallScreenTest::TearDown();
    }
    // The user chooses notification `id`.
    void choose(uint id) {
        auto signal = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                 "org.freedesktop.Notifications", "ActionInvoked");
        signal << id << QStringLiteral("default");
        desktop_->service->send(signal);
    }
};

DesktopNotificationTest::Desktop* DesktopNotificationTest::desktop_ = nullptr;

TEST_F(DesktopNotificationTest, AMinimisedWindowsCallIsAnnouncedAndOpenedFromTheNotification) {
    zavrel::screens::DesktopNotifier notifier;
    zavrel::screens::CallEventRouter::Hooks hooks;
    hooks.isRegistered = [] { return true; };
    hooks.notifyDesktop = [&](const std::string& body, std::function<void()> onActivate) {
        notifier.notify("zavrel", body, std::move(onActivate));
    };
    zavrel::screens::CallEventRouter router(hooks);
    const size_t before = desktop_->notifications.shown().size();
    ui::Application::sharedApplication().setApplicationState(ui::ApplicationState::Background);
    auto call = addCall(71, kMediaAudio, false, kCallIncoming);
    post(*call, zavrel::engine::INVITE_EVENT_INCOMING);
    ASSERT_EQ(desktop_->notifications.shown().size(), before + 1);
    const auto shown = desktop_->notifications.shown().back();
    const uint id = uint(desktop_->notifications.shown().size()); // the fake's ids count from 1
    EXPECT_EQ(shown.app, "zavrel");
    EXPECT_EQ(shown.body, "Audio call from \n Alice");
    EXPECT_TRUE(shown.actions.contains("default"));
    EXPECT_EQ(ConferencePageViewManager::registeredPageView(71), nullptr);
    EXPECT_TRUE(host->ringing);

    ui::Application::sharedApplication().setApplicationState(ui::ApplicationState::Active);
    choose(id);
    EXPECT_TRUE(uitest::waitFor([] { return ConferencePageViewManager::registeredPageView(71) != nullptr; }));
    auto page = ConferencePageViewManager::registeredPageView(71);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isOnScreen());
    EXPECT_EQ(page->audioCallController().labelStatus().text(), "Incoming call...");
    // Chosen once: a second activation opens nothing more.
    choose(id);
    ut::wait(100);
    EXPECT_EQ(router.incomingSessioncheck(), nullptr);
}

TEST_F(DesktopNotificationTest, TheScreenSaverStaysOffDuringACall) {
    zavrel::screens::DesktopNotifier notifier;
    EXPECT_TRUE(notifier.setScreenSaverInhibited(true));
    EXPECT_TRUE(notifier.setScreenSaverInhibited(true)); // once
    EXPECT_TRUE(notifier.isScreenSaverInhibited());
    EXPECT_TRUE(notifier.setScreenSaverInhibited(false));
    EXPECT_FALSE(notifier.isScreenSaverInhibited());
    EXPECT_TRUE(uitest::waitFor([&] { return desktop_->saver.calls().size() == 2; }));
    EXPECT_EQ(desktop_->saver.calls(), (std::vector<QString>{"Inhibit zavrel", "UnInhibit 7"}));
}

} // namespace
} // namespace calltest

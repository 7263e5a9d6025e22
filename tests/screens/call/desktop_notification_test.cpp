// The notification of a minimised window over D-Bus, against a private session bus (dbus-daemon started
// here) and a notification service played by the test: what the desktop is asked to show, and the
// kept call opened when the user chooses the notification.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QThread>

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
    std::vector<Shown> shown; // written on the service's thread before its reply goes out
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& connection) override {
        if (m.member() == "Notify" && m.arguments().size() == 8) {
            const auto a = m.arguments();
            shown.push_back({a[0].toString(), a[3].toString(), a[4].toString(), a[5].toStringList()});
            connection.send(m.createReply(QVariant::fromValue(uint(shown.size()))));
            return true;
        }
        if (m.member() == "CloseNotification") {
            connection.send(m.createReply());
            return true;
        }
        return false;
    }
};

class DesktopNotificationTest : public CallScreenTest {
protected:
    void SetUp() override {
        CallScreenTest::SetUp();
        bus_.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        ASSERT_TRUE(bus_.waitForReadyRead(10000)) << "dbus-daemon did not start";
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        ASSERT_FALSE(address_.isEmpty());
        // The application's session bus is this one (read at its first use).
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
        service_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, "fake-desktop"));
        ASSERT_TRUE(service_->isConnected());
        ASSERT_TRUE(service_->registerService("org.freedesktop.Notifications"));
        // The service answers on a thread of its own, as a desktop would, while the application's
        // call waits for it on the main thread.
        serviceThread_.start();
        fake_.moveToThread(&serviceThread_);
        ASSERT_TRUE(service_->registerVirtualObject("/org/freedesktop/Notifications", &fake_));
    }
    void TearDown() override {
        if (service_) {
            service_->unregisterObject("/org/freedesktop/Notifications");
            service_.reset();
            QDBusConnection::disconnectFromBus("fake-desktop");
        }
        serviceThread_.quit();
        serviceThread_.wait();
        bus_.kill();
        bus_.waitForFinished(5000);
        ui::Application::sharedApplication().setApplicationState(ui::ApplicationState::Active);
        CallScreenTest::TearDown();
    }
    // The user chooses notification `id`.
    void choose(uint id) {
        auto signal = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                 "org.freedesktop.Notifications", "ActionInvoked");
        signal << id << QStringLiteral("default");
        service_->send(signal);
    }

    QProcess bus_;
    QThread serviceThread_;
    QString address_;
    FakeNotificationService fake_;
    std::unique_ptr<QDBusConnection> service_;
};

TEST_F(DesktopNotificationTest, AMinimisedWindowsCallIsAnnouncedAndOpenedFromTheNotification) {
    zavrel::screens::DesktopNotifier notifier;
    zavrel::screens::CallEventRouter::Hooks hooks;
    hooks.isRegistered = [] { return true; };
    hooks.notifyDesktop = [&](const std::string& body, std::function<void()> onActivate) {
        notifier.notify("zavrel", body, std::move(onActivate));
    };
    zavrel::screens::CallEventRouter router(hooks);
    ui::Application::sharedApplication().setApplicationState(ui::ApplicationState::Background);
    auto call = addCall(71, kMediaAudio, false, kCallIncoming);
    post(*call, zavrel::engine::INVITE_EVENT_INCOMING);
    ASSERT_EQ(fake_.shown.size(), 1u);
    EXPECT_EQ(fake_.shown[0].app, "zavrel");
    EXPECT_EQ(fake_.shown[0].body, "Audio call from \n Alice");
    EXPECT_TRUE(fake_.shown[0].actions.contains("default"));
    EXPECT_EQ(ConferencePageViewManager::registeredPageView(71), nullptr);
    EXPECT_TRUE(host->ringing);

    ui::Application::sharedApplication().setApplicationState(ui::ApplicationState::Active);
    choose(1);
    EXPECT_TRUE(uitest::waitFor([] { return ConferencePageViewManager::registeredPageView(71) != nullptr; }));
    auto page = ConferencePageViewManager::registeredPageView(71);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isOnScreen());
    EXPECT_EQ(page->audioCallController().labelStatus().text(), "Incoming call...");
    // Chosen once: a second activation opens nothing more.
    choose(1);
    ut::wait(100);
    EXPECT_EQ(router.incomingSessioncheck(), nullptr);
}

} // namespace
} // namespace calltest

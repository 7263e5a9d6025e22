/*
 * Sends notifications and screen saver requests to the desktop over the D-Bus session bus and
 * carries the user's answer back. notify stores the activation callback in the receiver's pending
 * map under the id the service returned; the service's signals, followed by busReady, later find
 * it there by that id. An entry leaves the map when an action is invoked, when the notification
 * closes or when close is called, so a callback runs at most once. The screen saver part remembers
 * its state as a cookie.
 */
#include "screens/shell/DesktopNotifier.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QObject>
#include <QVariantMap>
#include <QWidget>
#include <map>

#include "kit/base/tsk_debug.h"

namespace zavrel::screens {

namespace {
const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";
const char* const kInterface = "org.freedesktop.Notifications";
} // namespace

// Receives the service's ActionInvoked and NotificationClosed signals.
class DesktopNotifierReceiver : public QObject {
    Q_OBJECT
public:
    std::map<unsigned, std::function<void()>> pending; // main thread only
public slots:
    void actionInvoked(uint id, const QString& action) {
        auto it = pending.find(id);
        if (it == pending.end()) return;
        // The entry is moved out and erased before the callback runs, because the callback may
        // call notify or close, which change the same map. An action other than "default" drops
        // the entry without calling it.
        auto fn = std::move(it->second);
        pending.erase(it);
        if (action == QLatin1String("default") && fn) fn();
    }
    void notificationClosed(uint id, uint) { pending.erase(id); }
};

struct DesktopNotifier::Impl {
    DesktopNotifierReceiver receiver;
    bool looked = false; // the session bus was looked for (once, at the first notification)
    bool connected = false;
    // Cookie from Inhibit, needed to undo it; 0 stands for not inhibited.
    uint inhibitCookie = 0;

    // The session bus with the service's signals followed. Looked for when first needed rather than at
    // start: connecting blocks, and without a bus Qt tries to launch one (a fork and a search of PATH).
    bool busReady() {
        if (!looked) {
            looked = true;
            auto bus = QDBusConnection::sessionBus();
            if (!bus.isConnected()) {
                TSK_DEBUG_WARN("No session bus: notifications of a minimised window are not shown");
                return false;
            }
            connected = bus.connect(kService, kPath, kInterface, "ActionInvoked", &receiver,
                                    SLOT(actionInvoked(uint, QString))) &&
                        bus.connect(kService, kPath, kInterface, "NotificationClosed", &receiver,
                                    SLOT(notificationClosed(uint, uint)));
        }
        return QDBusConnection::sessionBus().isConnected();
    }
};

DesktopNotifier::DesktopNotifier() : d_(std::make_unique<Impl>()) {}

// Defined here, where Impl is complete, as unique_ptr needs to delete it.
DesktopNotifier::~DesktopNotifier() = default;

unsigned DesktopNotifier::notify(const std::string& summary, const std::string& body,
                                 std::function<void()> onActivate) {
    if (!d_->busReady()) return 0;
    auto bus = QDBusConnection::sessionBus();
    QDBusInterface service(kService, kPath, kInterface, bus);
    // The 0 asks for a new notification instead of replacing one, and -1 leaves the time on screen
    // to the service.
    QDBusReply<uint> reply =
        service.call("Notify", QStringLiteral("zavrel"), 0u, QStringLiteral("call-start"),
                     QString::fromStdString(summary), QString::fromStdString(body),
                     QStringList{QStringLiteral("default"), QStringLiteral("Open")}, QVariantMap{}, -1);
    if (!reply.isValid()) {
        TSK_DEBUG_WARN("Desktop notification refused: %s", reply.error().message().toUtf8().constData());
        return 0;
    }
    // The id is known only once the reply is in, so the callback is filed after the call.
    d_->receiver.pending[reply.value()] = std::move(onActivate);
    return reply.value();
}

void DesktopNotifier::close(unsigned id) {
    // 0 is what notify returns on failure, so its result can be passed here unchecked. The entry
    // goes before the bus is looked at, so the callback is dropped even when the bus is gone.
    if (!id) return;
    d_->receiver.pending.erase(id);
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusInterface(kService, kPath, kInterface, bus).call(QDBus::NoBlock, "CloseNotification", id);
}

bool DesktopNotifier::setScreenSaverInhibited(bool on) {
    // A nonzero cookie means inhibited, so a repeated request ends here. A second Inhibit would
    // overwrite the first cookie, and the first could no longer be released.
    if (on == (d_->inhibitCookie != 0)) return true;
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusInterface saver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                         "org.freedesktop.ScreenSaver", bus);
    if (on) {
        QDBusReply<uint> reply =
            saver.call("Inhibit", QStringLiteral("zavrel"), QStringLiteral("Call in progress"));
        if (!reply.isValid()) {
            TSK_DEBUG_WARN("Screen saver not inhibited: %s", reply.error().message().toUtf8().constData());
            return false;
        }
        d_->inhibitCookie = reply.value();
        return true;
    }
    saver.call(QDBus::NoBlock, "UnInhibit", d_->inhibitCookie);
    d_->inhibitCookie = 0;
    return true;
}

bool DesktopNotifier::isScreenSaverInhibited() const {
    return d_->inhibitCookie != 0;
}

void DesktopNotifier::raiseApplicationWindows() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Qt counts a minimised window as visible, so this skips hidden windows only.
        if (!w->isVisible()) continue;
        if (w->isMinimized()) w->showNormal();
        w->raise();
        w->activateWindow();
    }
}

} // namespace zavrel::screens

#include "DesktopNotifier.moc"

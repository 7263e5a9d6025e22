// Notifications of a minimised window on the desktop: freedesktop notifications over D-Bus. Choosing
// one (its default action) runs the activation callback on the main thread. Without a session bus or a
// notification service nothing is shown, and the call says so.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace zavrel::screens {

class DesktopNotifier {
public:
    DesktopNotifier();
    ~DesktopNotifier();
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    // The notification's id, or 0 when the desktop took none.
    unsigned notify(const std::string& summary, const std::string& body, std::function<void()> onActivate);
    void close(unsigned id);
    // Brings the application's minimised windows back and activates them.
    static void raiseApplicationWindows();

    // Keeps the screen saver off (org.freedesktop.ScreenSaver Inhibit) while on; the same value twice
    // changes nothing. False when the desktop has no screen-saver service.
    bool setScreenSaverInhibited(bool on);
    bool isScreenSaverInhibited() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace zavrel::screens

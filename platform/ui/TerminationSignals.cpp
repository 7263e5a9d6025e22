// SIGTERM and SIGINT end the application on its main loop, as closing its windows does.
#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kit/base/tsk_debug.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// The handler only writes a byte (all a signal handler may safely do); the main loop reads it.
int g_signalPipe[2] = {-1, -1}; // written by the handler, read on the main thread

void onTerminationSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[0], &byte, 1);
    errno = saved;
}

} // namespace

void Application::quitOnTerminationSignals() {
    if (!qApp) return;
    if (g_signalPipe[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0) {
            tsk_system_log("Application: no termination signal pipe\n");
            return;
        }
        auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, qApp);
        QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
            char buf[64];
            while (::read(g_signalPipe[1], buf, sizeof buf) > 0) {
            }
            tsk_system_log("Application: termination signal: closing\n");
            QApplication::closeAllWindows();
            QCoreApplication::quit();
        });
    }
    struct sigaction sa {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

} // namespace ui

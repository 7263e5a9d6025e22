// SIGTERM and SIGINT end the application on its main loop, as closing its windows does; so does the loss
// of the display, which Qt would otherwise answer by ending the process there and then.
#include <QApplication>
#include <QSocketNotifier>
#include <atomic>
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
// Set once the application terminates: a signal then cuts short its wait for the peers' answers.
std::atomic<bool> g_terminating{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");
QtMessageHandler g_nextMessages = nullptr;

void onTerminationSignal(int sig) {
    if (g_terminating.load()) {
        // A second request to end: the process ends now, by this signal.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[0], &byte, 1);
    errno = saved;
}

// Qt's X11 platform ends the process with exit(1) right after this warning when the display connection
// breaks (the X server went, as at the end of a desktop session), without returning to the main loop:
// the application terminates here first, so that its calls and its registration end at the peers.
void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (g_nextMessages) g_nextMessages(type, context, message);
    if (type == QtWarningMsg && message.startsWith("The X11 connection broke")) {
        tsk_system_log("Application: the display is gone: terminating\n");
        Application::sharedApplication().terminate();
    }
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
        g_nextMessages = qInstallMessageHandler(onQtMessage);
    }
    struct sigaction sa {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

void Application::terminationBegins() {
    g_terminating.store(true);
}

} // namespace ui

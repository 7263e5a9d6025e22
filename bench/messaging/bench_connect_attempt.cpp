// The main thread's time for one chat-server connect attempt: the XMPP service's connect (account,
// TLS settings, trust anchors) against the bare QXmpp client's connectToServer with the same account
// as the reference, and, beside them, the attempt as it was when each one read the system's trust
// anchors itself (the reference plus that read). The server is a loopback port that takes the
// connection and never answers, as a chat server that does not come up.
#include <QCoreApplication>
#include <QSslConfiguration>
#include <QXmppClient.h>
#include <QXmppConfiguration.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "messaging/XMPPService.h"
#include "messaging/XMPPTrustAnchors.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/test_home.h"

namespace {

using namespace zavrel;
using Clock = std::chrono::steady_clock;

int gPort = 0;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

QXmppConfiguration bareConfiguration() {
    QXmppConfiguration config;
    config.setJid("1001@sip");
    config.setPassword("pw-1001");
    config.setHost("127.0.0.1");
    config.setPort(gPort);
    config.setAutoReconnectionEnabled(false);
    return config;
}

void BM_ConnectAttemptMainThread(benchmark::State& state) {
    // As the program does: the service made at start, the anchors read by then.
    foundation::NotificationCenter center;
    messaging::XMPPTrustAnchors::preload();
    while (!messaging::XMPPTrustAnchors::loaded())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    double ours = 0, bare = 0, perAttemptRead = 0;
    for (auto _ : state) {
        {
            messaging::XMPPService service{center};
            const auto t = Clock::now();
            service.login("127.0.0.1", gPort, "1001", "pw-1001");
            const double ms = msSince(t);
            ours += ms;
            state.SetIterationTime(ms / 1000.0);
            service.disconnect();
        }
        {
            QXmppClient client;
            const auto t = Clock::now();
            client.connectToServer(bareConfiguration());
            bare += msSince(t);
            client.disconnectFromServer();
        }
        {
            QXmppClient client;
            const auto t = Clock::now();
            QXmppConfiguration config = bareConfiguration();
            config.setCaCertificates(QSslConfiguration::systemCaCertificates());
            client.connectToServer(config);
            perAttemptRead += msSince(t);
            client.disconnectFromServer();
        }
        QCoreApplication::processEvents();
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters["bare_qxmpp_ms"] = bare / n;
    state.counters["ratio"] = ours / bare;
    state.counters["store_read_per_attempt_ms"] = perAttemptRead / n;
    state.counters["store_read_ratio"] = perAttemptRead / bare;
}

BENCHMARK(BM_ConnectAttemptMainThread)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    setenv("ZAVREL_RESOURCES", ZAVREL_SOURCE_RESOURCES, 0);
    const std::string home = test::makeFreshHome();
    QCoreApplication app(argc, argv);
    const int listener = test::bindLoopback(SOCK_STREAM);
    if (listener < 0 || listen(listener, 64) != 0) {
        fprintf(stderr, "no loopback port to listen on\n");
        return 1;
    }
    gPort = test::boundPort(listener);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    close(listener);
    test::removeTree(home);
    return 0;
}

// Round trip of 1,000 one-to-one chat messages through prosody (with the operator's additions): each
// message goes out with its request for receipts and comes back as the receiver's delivery receipt.
//   Engines: two chat engines (XMPP service, message manager, history database); the sender stores
//            each message and waits until every one is marked delivered (one insert per message, sent
//            in one main-loop turn as a burst of sends from the chat screen shares one transaction; the
//            status updates of the receipts of one read share one).
//   Engines without history: the same, with the message managers not storing anything.
//   Plain:   two bare QXmpp clients exchanging the same stanzas; the receiver answers each message
//            with the same receipt stanza.
// The three run in turns within one benchmark, which prints each one's time per 1,000 round trips and
// the engines' over the plain clients'.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QXmppClient.h>
#include <QXmppMessage.h>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <time.h>

#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnStorageService.h"
#include "messaging/XMPPMessageManager.h"
#include "tests/fixtures/xmpp_operator.h"
#include "tests/messaging/xmpp_engine.h"
#include "tests/support/test_home.h"

namespace {

using namespace zavrel;
constexpr int kMessages = 1000;
std::unique_ptr<test::PeerProcess> gServer;

double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

bool runUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Two engines with their history: the sender stores each message and waits until every one is marked
// delivered.
struct EnginesWithHistory {
    test::XmppEngine a{"bench_a"}, b{"bench_b"};
    int round = 0;
    bool connect() {
        a.recordNotifications = b.recordNotifications = false;
        a.login(gServer->port(), "2001");
        b.login(gServer->port(), "2002");
        return runUntil([&] { return a.xmpp.connected() && b.xmpp.connected(); });
    }
    bool roundTrips() {
        std::vector<std::shared_ptr<engine::NgnHistorySMSEvent>> sent;
        sent.reserve(kMessages);
        ++round;
        for (int i = 0; i < kMessages; ++i) {
            const std::string id = "e" + std::to_string(round) + "-" + std::to_string(i);
            const std::string text = "message " + std::to_string(i);
            auto event = std::make_shared<engine::NgnHistorySMSEvent>(
                1, "2002@sip", std::vector<uint8_t>(text.begin(), text.end()), std::string("text/plain"));
            event->setMsgId(id);
            {
                // As the chat screen's send stores a text: the sends of one main-loop turn share a commit.
                engine::NgnStorageService::DeferredWrites batch;
                a.history->addEvent(event);
            }
            auto packed =
                messaging::XMPPMessageManager::packedMessage(text, "", "", false, "2002@sip", id, "", 0);
            a.xmpp.sendPTPMessage(*packed, "2002@sip", id);
            sent.push_back(std::move(event));
        }
        // Every message must reach "delivered"; the check resumes where the last one stopped.
        size_t delivered = 0;
        return runUntil([&] {
            while (delivered < sent.size() && sent[delivered]->status() == 32)
                ++delivered;
            return delivered == sent.size();
        });
    }
    void disconnect() {
        a.xmpp.logout();
        b.xmpp.logout();
        runUntil([&] { return !a.xmpp.connected() && !b.xmpp.connected(); }, 5000);
    }
};

// The same exchange through the two XMPP services and message managers, without the history
// database: the sender counts the delivery receipts it is handed. Shows what the service layer costs
// apart from storage.
struct EnginesWithoutHistory {
    test::XmppEngine a{"bench_c"}, b{"bench_d"};
    int round = 0;
    int delivered = 0;
    bool connect() {
        a.recordNotifications = b.recordNotifications = false;
        for (test::XmppEngine* e : {&a, &b}) {
            messaging::iZavrelMessageManager::Context c;
            c.xmpp = &e->xmpp;
            c.postChatEvent = [](std::shared_ptr<engine::NgnMessagingEventArgs>) {};
            c.postNotification = [](const std::string&, foundation::ObjectPtr) {};
            e->manager->setContext(c);
        }
        a.center.addObserver(&delivered, messaging::kGROUP_MESSAGE_IMCOMMING,
                             [&](const foundation::Notification& n) {
                                 if (auto m = n.objectAs<messaging::XMPPStanza>())
                                     if (messaging::XMPPMessageManager::isDeliveredMessage(m->element()))
                                         ++delivered;
                             });
        a.login(gServer->port(), "2005");
        b.login(gServer->port(), "2006");
        return runUntil([&] { return a.xmpp.connected() && b.xmpp.connected(); });
    }
    bool roundTrips() {
        delivered = 0;
        ++round;
        for (int i = 0; i < kMessages; ++i) {
            const std::string id = "n" + std::to_string(round) + "-" + std::to_string(i);
            auto packed = messaging::XMPPMessageManager::packedMessage("message " + std::to_string(i), "", "",
                                                                       false, "2006@sip", id, "", 0);
            a.xmpp.sendPTPMessage(*packed, "2006@sip", id);
        }
        return runUntil([&] { return delivered >= kMessages; });
    }
    void disconnect() {
        a.center.removeObserver(&delivered);
        a.xmpp.logout();
        b.xmpp.logout();
        runUntil([&] { return !a.xmpp.connected() && !b.xmpp.connected(); }, 5000);
    }
};

QXmppElement receiptElement(const QString& id, const char* kind) {
    QXmppElement x;
    x.setTagName("x");
    x.setAttribute("xmlns", "jabber:x:event");
    if (id.isEmpty()) {
        QXmppElement offline, delivered;
        offline.setTagName("offline");
        delivered.setTagName("delivered");
        x.appendChild(offline);
        x.appendChild(delivered);
        return x;
    }
    QXmppElement idElement, kindElement;
    idElement.setTagName("id");
    idElement.setValue(id);
    kindElement.setTagName(kind);
    x.appendChild(idElement);
    x.appendChild(kindElement);
    return x;
}

std::unique_ptr<QXmppClient> plainClient(const std::string& user) {
    auto client = std::make_unique<QXmppClient>();
    QXmppConfiguration config;
    config.setJid(QString::fromStdString(user + "@sip"));
    config.setPassword(QString::fromStdString("pw-" + user));
    config.setHost("127.0.0.1");
    config.setPort(gServer->port());
    config.setStreamSecurityMode(QXmppConfiguration::TLSDisabled);
    config.setAutoReconnectionEnabled(false);
    client->connectToServer(config);
    return client;
}

// Two bare QXmpp clients; the receiver answers each chat message with its delivery receipt.
struct PlainClients {
    std::unique_ptr<QXmppClient> a, b;
    int round = 0;
    int delivered = 0;
    bool connect() {
        a = plainClient("2003");
        b = plainClient("2004");
        if (!runUntil([&] { return a->isConnected() && b->isConnected(); })) return false;
        QObject::connect(b.get(), &QXmppClient::messageReceived, [this](const QXmppMessage& m) {
            if (m.body().isEmpty()) return;
            QXmppMessage receipt;
            receipt.setTo(m.from());
            receipt.setId(m.id());
            receipt.setType(QXmppMessage::Normal);
            receipt.setExtensions({receiptElement(m.id(), "delivered")});
            b->sendPacket(receipt);
        });
        QObject::connect(a.get(), &QXmppClient::messageReceived, [this](const QXmppMessage& m) {
            for (const QXmppElement& e : m.extensions())
                if (e.tagName() == "x" && e.attribute("xmlns") == "jabber:x:event" &&
                    !e.firstChildElement("delivered").isNull())
                    ++delivered;
        });
        return true;
    }
    bool roundTrips() {
        delivered = 0;
        ++round;
        for (int i = 0; i < kMessages; ++i) {
            QXmppMessage m;
            m.setTo("2004@sip");
            m.setType(QXmppMessage::Chat);
            m.setId(QString("p%1-%2").arg(round).arg(i));
            m.setBody(QString("message %1").arg(i));
            m.setExtensions({receiptElement(QString(), nullptr)});
            a->sendPacket(m);
        }
        return runUntil([&] { return delivered >= kMessages; });
    }
    void disconnect() {
        a->disconnectFromServer();
        b->disconnectFromServer();
    }
};

// Each iteration runs 1,000 round trips of each pair, the order turning from one iteration to the next,
// so that the three see the same load of a shared machine. Counters: ms per 1,000 round trips of each,
// and each engine row over the plain clients.
void BM_ChatRoundTrips(benchmark::State& state) {
    PlainClients plain;
    EnginesWithoutHistory bare;
    EnginesWithHistory full;
    if (!plain.connect() || !bare.connect() || !full.connect()) {
        state.SkipWithError("clients did not connect");
        return;
    }
    double ms[3] = {0, 0, 0}, cpu[3] = {0, 0, 0};
    int64_t turn = 0;
    for (auto _ : state) {
        for (int k = 0; k < 3; ++k) {
            const int which = int((turn + k) % 3);
            QElapsedTimer clock;
            clock.start();
            const double cpu0 = processCpuMs();
            const bool ok = which == 0   ? plain.roundTrips()
                            : which == 1 ? bare.roundTrips()
                                         : full.roundTrips();
            ms[which] += double(clock.nsecsElapsed()) / 1e6;
            cpu[which] += processCpuMs() - cpu0;
            if (!ok) {
                state.SkipWithError("receipts missing");
                return;
            }
        }
        ++turn;
    }
    const double n = double(state.iterations());
    state.counters["plain_ms"] = ms[0] / n;
    state.counters["no_history_ms"] = ms[1] / n;
    state.counters["full_ms"] = ms[2] / n;
    state.counters["no_history_ratio"] = ms[1] / ms[0];
    state.counters["full_ratio"] = ms[2] / ms[0];
    // This process's CPU time (both clients of each pair; the server is apart): steadier than the
    // elapsed time on a loaded machine.
    state.counters["plain_cpu_ms"] = cpu[0] / n;
    state.counters["no_history_cpu_ms"] = cpu[1] / n;
    state.counters["full_cpu_ms"] = cpu[2] / n;
    state.counters["full_cpu_ratio"] = cpu[2] / cpu[0];
    full.disconnect();
    bare.disconnect();
    plain.disconnect();
}

BENCHMARK(BM_ChatRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    setenv("ZAVREL_RESOURCES", ZAVREL_SOURCE_RESOURCES, 0);
    const std::string home = zavrel::test::makeFreshHome();
    QCoreApplication app(argc, argv);
    std::string error;
    gServer =
        zavrel::test::fixtures::startXmppOperator({"2001", "2002", "2003", "2004", "2005", "2006"}, &error);
    if (!gServer) {
        fprintf(stderr, "prosody: %s\n", error.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gServer.reset();
    zavrel::test::removeTree(home);
    return 0;
}

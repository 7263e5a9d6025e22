// Press to talk: from the hold being recognised to the microphone open, through prosody (with the
// operator's additions) and the floor-server fixture sitting in the room and answering at once.
//   Screen: the push-to-talk screen's hold step sends the floor request over the chat service; the
//           floor server's PUSH in the room comes back through the chat service and the floor, and
//           the screen unmutes the call (a scripted call records the moment).
//   Plain:  a bare QXmpp client in the same room sends the same request stanza to the floor server
//           and waits for the same PUSH in the room.
// Both run in turns within one benchmark (each press followed by its release, so the floor is free
// again), which prints each one's time per press and the screen's over the plain client's.
#include <QApplication>
#include <QElapsedTimer>
#include <QXmppClient.h>
#include <QXmppConfiguration.h>
#include <QXmppMessage.h>
#include <QXmppPresence.h>
#include <benchmark/benchmark.h>
#include <cstdlib>

#include "messaging/XMPPService.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Ui.h"
#include "screens/ptt/PushToTalkHost.h"
#include "screens/ptt/PushToTalkViewController.h"
#include "tests/fixtures/ptt_floor_server.h"
#include "tests/fixtures/xmpp_operator.h"
#include "tests/messaging/xmpp_engine.h"
#include "tests/screens/call/fake_call.h"
#include "tests/support/test_home.h"

namespace {

using namespace zavrel;
constexpr int kPresses = 20;
const std::string kRoom = "benchroom";
const std::string kRoomJid = kRoom + "@conference.sip";
std::unique_ptr<test::PeerProcess> gServer;

bool runUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

QXmppElement element(const char* name, const char* text) {
    QXmppElement e;
    e.setTagName(name);
    if (text) e.setValue(text);
    return e;
}

// The call records when the screen opens the microphone.
struct TimedCall : calltest::FakeCall {
    bool opened = false;
    bool setMute(bool m) override {
        if (!m) opened = true;
        return FakeCall::setMute(m);
    }
};

struct ChatHost : ptt::PushToTalkHost {
    explicit ChatHost(messaging::XMPPService& xmpp) : xmpp(xmpp) {}
    std::string ownIdentity() override { return "3001"; }
    bool sendPTPMessage(const messaging::XMPPStanza& m, const std::string& to,
                        const std::string& id) override {
        return xmpp.sendPTPMessage(m, to, id);
    }
    std::string getPTTServer() override { return "127.0.0.1"; }
    void sendRoomText(const std::string&, const std::string&) override {}
    std::optional<std::string> displayNameOf(const std::string&) override { return std::nullopt; }
    std::optional<ui::Image> avatarOf(const std::string&) override { return std::nullopt; }
    messaging::XMPPService& xmpp;
};

// The screen over the chat service, in the room with a connected call.
struct ScreenSide {
    test::XmppEngine chat{"bench_ptt"};
    std::shared_ptr<calltest::FakeHost> host = std::make_shared<calltest::FakeHost>();
    std::shared_ptr<TimedCall> call = std::make_shared<TimedCall>();
    std::shared_ptr<ptt::PushToTalkViewController> screen;
    bool connect() {
        chat.recordNotifications = false;
        for (const char* name : {messaging::kReceivePTTMessage, messaging::kGROUP_CHAT_DISCONNECT,
                                 messaging::kXMPP_RECEIVE_PRESENCE})
            chat.center.addObserver(this, name, [](const foundation::Notification& n) {
                foundation::NotificationCenter::defaultCenter().postNotification(n);
            });
        chat.login(gServer->port(), "3001");
        if (!runUntil([&] { return chat.xmpp.connected(); })) return false;
        chat.xmpp.xmppCreateOrJoinRoom(kRoomJid);
        if (!runUntil([&] { return chat.xmpp.getRoomPTTFlag(kRoomJid); })) return false;
        call::CallHost::setShared(host);
        ptt::PushToTalkHost::setShared(std::make_shared<ChatHost>(chat.xmpp));
        ptt::PushToTalkViewController::installAsGate();
        call->id = 77;
        call->state = call::kCallInCall;
        call->connected = true;
        host->nextCall = call;
        if (!call::CallViewController::makeAudioCallWithRemotePartyPTT(kRoom, "127.0.0.1")) return false;
        call->state = call::kCallInCall;
        screen = ptt::PushToTalkViewController::shared();
        screen->updateViewAndState();
        return screen->tor().isEnabled();
    }
    // One press: from the recognised hold to the open microphone; then the release, until the floor
    // is free again.
    bool press(double& ms) {
        call->opened = false;
        QElapsedTimer t;
        t.start();
        screen->holdBegan();
        if (!runUntil([&] { return call->opened; })) return false;
        ms += double(t.nsecsElapsed()) / 1e6;
        screen->holdEnded();
        return runUntil([&] { return screen->ptt_room()->ptt_status() == ptt::kPTTIdle; });
    }
    void disconnect() {
        chat.center.removeObserver(this);
        ptt::PushToTalkViewController::resetShared();
        call::PushToTalkGate::setShared(nullptr);
        ptt::PushToTalkHost::setShared(nullptr);
        call::CallHost::setShared(nullptr);
        chat.xmpp.logout();
        runUntil([&] { return !chat.xmpp.connected(); }, 5000);
    }
};

// A bare QXmpp client in the same room doing the same exchange.
struct PlainSide {
    QXmppClient client;
    std::string lastRoomBody;
    bool connect() {
        QObject::connect(&client, &QXmppClient::messageReceived, [this](const QXmppMessage& m) {
            if (m.type() == QXmppMessage::GroupChat) lastRoomBody = m.body().toStdString();
        });
        QXmppConfiguration config;
        config.setJid("3002@sip");
        config.setPassword("pw-3002");
        config.setHost("127.0.0.1");
        config.setPort(gServer->port());
        config.setStreamSecurityMode(QXmppConfiguration::TLSDisabled);
        config.setAutoReconnectionEnabled(false);
        client.connectToServer(config);
        if (!runUntil([&] { return client.isConnected(); })) return false;
        QXmppPresence join;
        join.setTo(QString::fromStdString(kRoomJid + "/3002"));
        QXmppElement muc = element("x", nullptr);
        muc.setAttribute("xmlns", "http://jabber.org/protocol/muc");
        join.setExtensions({muc});
        bool joined = false;
        QObject::connect(&client, &QXmppClient::presenceReceived, [&joined](const QXmppPresence& p) {
            if (p.from().toStdString() == kRoomJid + "/3002") joined = true;
        });
        client.sendPacket(join);
        const bool ok = runUntil([&] { return joined; });
        QObject::disconnect(&client, &QXmppClient::presenceReceived, nullptr, nullptr);
        return ok;
    }
    void send(const std::string& command) {
        QXmppMessage m;
        m.setTo("pushtt@ptt");
        m.setType(QXmppMessage::Chat);
        m.setBody(QString::fromStdString(command + "-" + kRoomJid));
        QXmppElement extension = element("extension", nullptr);
        extension.appendChild(element("type", "ptt"));
        m.setExtensions({extension, element("chairman", "NO")});
        client.sendPacket(m);
    }
    bool press(double& ms) {
        lastRoomBody.clear();
        QElapsedTimer t;
        t.start();
        send("PUSH");
        const std::string granted = "PUSH-3002-" + kRoomJid;
        if (!runUntil([&] { return lastRoomBody == granted; })) return false;
        ms += double(t.nsecsElapsed()) / 1e6;
        send("RELEASE");
        return runUntil([&] { return lastRoomBody == "RELEASE-3002"; });
    }
    void disconnect() { client.disconnectFromServer(); }
};

void BM_PressToTalk(benchmark::State& state) {
    test::PttFloorServer floor(gServer->port());
    if (!floor.waitConnected(30000)) {
        state.SkipWithError("floor server did not connect");
        return;
    }
    floor.joinRoom(kRoomJid);
    ScreenSide screen;
    PlainSide plain;
    if (!screen.connect() || !plain.connect()) {
        state.SkipWithError("clients did not connect");
        return;
    }
    double screenMs = 0, plainMs = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPresses; ++i) {
            if (!plain.press(plainMs) || !screen.press(screenMs)) {
                state.SkipWithError("a press was not answered");
                break;
            }
        }
    }
    const double n = double(state.iterations()) * kPresses;
    state.counters["screen_ms"] = screenMs / n;
    state.counters["plain_ms"] = plainMs / n;
    state.counters["ratio"] = plainMs > 0 ? screenMs / plainMs : 0;
    screen.disconnect();
    plain.disconnect();
}

BENCHMARK(BM_PressToTalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("ZAVREL_RESOURCES", ZAVREL_SOURCE_RESOURCES, 0);
    const std::string home = zavrel::test::makeFreshHome();
    QApplication app(argc, argv);
    ui::setTestMode(true);
    std::string error;
    gServer = zavrel::test::fixtures::startXmppOperator({"3001", "3002"}, &error);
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

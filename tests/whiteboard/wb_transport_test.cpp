#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <zmq.hpp>

#include "tests/fixtures/whiteboard_relay.h"
#include "tests/support/peer_process.h"
#include "whiteboard/transport/OltarZMQ.h"
#include "whiteboard/transport/WbFraming.h"
#include "whiteboard/transport/WhiteBoardSession.h"

using namespace zavrel::whiteboard;
using zavrel::test::WhiteboardRelay;

namespace {

std::string bytes(std::initializer_list<int> b) {
    std::string out;
    for (int v : b)
        out += char(v);
    return out;
}

// Waits for a condition that other threads make true; generous, never a measurement.
bool eventually(const std::function<bool()>& cond, int ms = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}

TEST(WbFraming, TextPiecesCarryLengthTagAndHeader) {
    const std::string tag = "KT1700000000123"; // 15 bytes, as current tags are
    const int t = 0x80 | (15 << 3);
    struct Row {
        const char* name;
        std::string text;
        std::vector<size_t> pieceLengths;
        std::string firstPayloadStart; // the first piece's bytes after the tag
    } rows[] = {
        {"empty text", "", {4}, bytes({0, 0, 0, 0})},
        {"keep-alive", "KT>", {7}, bytes({0, 0, 0, 3}) + "KT>"},
        {"fits one piece", std::string(10236, 'a'), {10240}, bytes({0, 0, 0x27, 0xFC})},
        {"one byte more", std::string(10237, 'a'), {10240, 1}, bytes({0, 0, 0x27, 0xFD})},
        {"UTF-8 bytes are counted", "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac", {13}, bytes({0, 0, 0, 9})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto messages = wbFrameText(row.text, tag);
        ASSERT_EQ(messages.size(), row.pieceLengths.size());
        std::string payload;
        for (size_t i = 0; i < messages.size(); ++i) {
            const size_t L = row.pieceLengths[i];
            EXPECT_EQ(messages[i].substr(0, 3),
                      bytes({int(t | ((L >> 16) & 7)), int((L >> 8) & 0xFF), int(L & 0xFF)}));
            EXPECT_EQ(messages[i].substr(3, 15), tag); // one tag for every piece
            EXPECT_EQ(messages[i].size(), 3 + 15 + L);
            payload += messages[i].substr(18);
        }
        EXPECT_EQ(payload.substr(0, row.firstPayloadStart.size()), row.firstPayloadStart);
        EXPECT_EQ(payload.substr(4), row.text);
    }
    EXPECT_EQ(wbFrameText("KT>", tag)[0].substr(0, 3), bytes({t, 0, 7}));
}

TEST(WbFraming, PicturePiecesKeepTheTextApart) {
    const std::string tag = "KT1700000000123";
    const int t = 0x80 | (15 << 3);
    std::string image(65536, '\x11');
    auto messages = wbFrameImage(std::string(20, 'c'), image, tag);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].size(), 3 + 15 + 24u);
    EXPECT_EQ(messages[0].substr(18, 4), bytes({0, 1, 0, 20})); // 65,556 bytes in all
    EXPECT_EQ(messages[1].substr(0, 3), bytes({t | 1, 0, 0}));  // L = 0x10000
    EXPECT_EQ(messages[1].substr(18), image);

    std::string big(70000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    messages = wbFrameImage("draw>", big, tag);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1].substr(18), big.substr(0, 65536));
    EXPECT_EQ(messages[2].substr(18), big.substr(65536));
    EXPECT_EQ(messages[2].substr(0, 3), bytes({t, (70000 - 65536) >> 8, (70000 - 65536) & 0xFF}));
}

TEST(WbFraming, IdentitiesAndTagsAreDistinctInTheProcess) {
    std::set<std::string> ids, tags;
    std::vector<std::thread> threads;
    std::mutex m;
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                auto id = wbMakeIdentity();
                auto tag = wbMakeTag();
                std::lock_guard lock(m);
                ids.insert(id);
                tags.insert(tag);
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(ids.size(), 2000u);
    EXPECT_EQ(tags.size(), 2000u);
    const std::string id = *ids.begin();
    EXPECT_EQ(id.size(), 13 + 7u); // milliseconds, a point and six zeros
    EXPECT_EQ(id.substr(13), ".000000");
    EXPECT_EQ(tags.begin()->size(), 15u);
}

TEST(WbFraming, Utf8IsCheckedStrictly) {
    EXPECT_TRUE(wbIsUtf8("plain >text<"));
    EXPECT_TRUE(wbIsUtf8("caf\xc3\xa9 \xf0\x9f\x98\x80"));
    EXPECT_FALSE(wbIsUtf8("\xc3"));
    EXPECT_FALSE(wbIsUtf8("\xff\xfe"));
    EXPECT_FALSE(wbIsUtf8("\xc0\xaf"));     // overlong
    EXPECT_FALSE(wbIsUtf8("\xed\xa0\x80")); // a surrogate
}

struct Collector {
    std::mutex mutex; // guards texts
    std::vector<std::pair<std::string, OltarZMQ::Source>> texts;
    void add(const std::string& t, OltarZMQ::Source s) {
        std::lock_guard lock(mutex);
        texts.emplace_back(t, s);
    }
    bool has(const std::string& t) {
        std::lock_guard lock(mutex);
        for (auto& p : texts)
            if (p.first == t) return true;
        return false;
    }
    size_t size() {
        std::lock_guard lock(mutex);
        return texts.size();
    }
};

std::string endpointOf(int port) {
    return "tcp://127.0.0.1:" + std::to_string(port);
}

TEST(WbTransport, TextsReachTheRelayWholeAndHandshakeRegisters) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    OltarZMQ me;
    Collector got;
    me.setHandlers([&](auto& t, auto s) { got.add(t, s); }, {});
    me.setUser("alice");
    me.setGroup("g1");
    me.setGroupPass("gpw");
    me.ConnectGroupWithEndPoint(endpointOf(relay.port()));
    EXPECT_EQ(me.wb_status(), 1);
    ASSERT_TRUE(eventually([&] { return relay.countReceived("Hello") == 1; }));
    // The challenge arrives through the loop; the answer's reply is read by the answer's wait.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(got.mutex);
        return !got.texts.empty() && got.texts[0].first.rfind("sock_handshake>", 0) == 0;
    }));
    std::string challenge = got.texts[0].first;
    const std::string nonce = challenge.substr(15, challenge.size() - 16);
    // A wrong answer: the relay says "<wrong>", which is not "success": no register.
    me.authenZMQKey("sock_handshake>0000");
    ASSERT_TRUE(eventually([&] { return relay.countReceived("sock_handshake>0000") == 1; }));
    // Read by the answer's wait; not "success", so handed on (as a reply) and no register.
    ASSERT_TRUE(eventually([&] { return got.has("<wrong>\x04"); }));
    EXPECT_EQ(relay.countReceived(me.registerText()), 0u);
    const std::string longText = std::string(25000, 'z') + "\xc3\xa9";
    EXPECT_TRUE(me.sendMessageByFrame(longText));
    ASSERT_TRUE(eventually([&] { return relay.countReceived(longText) == 1; }));
    EXPECT_EQ(me.registerText(), R"(register_group>{"g":"g1","u":"alice","x":"gpw"})");
    EXPECT_TRUE(me.doRegisterGroup());
    ASSERT_TRUE(eventually([&] { return relay.members() == std::vector<std::string>{"alice"}; }));
    ASSERT_TRUE(eventually([&] { return got.has("frame>5>server>6>register_group>OK\x04"); }));
    (void)nonce;
    me.stopZMQ();
    EXPECT_FALSE(me.sendMessageByFrame("after the stop"));
}

// Once registered, the group sends to the member at once: the register waits until the SUB has joined
// the broadcast, or those first texts would be lost. A broadcast that never answers delays it only.
TEST(WbTransport, TheRegisterWaitsForTheBroadcastToJoin) {
    for (const bool broadcastComes : {true, false}) {
        SCOPED_TRACE(broadcastComes ? "the broadcast comes late" : "the broadcast never answers");
        WhiteboardRelay relay;
        ASSERT_TRUE(relay.ok());
        const int broadcastPort = zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Tcp);
        OltarZMQ me;
        Collector got;
        me.setHandlers([&](auto& t, auto s) { got.add(t, s); }, {});
        me.setUser("alice");
        me.setGroup("g1");
        me.setGroupPass("gpw");
        me.ConnectGroupWithEndPoint(endpointOf(relay.port()));
        me.pollerwithEndPoint(endpointOf(broadcastPort)); // nothing there yet
        std::string challenge;
        ASSERT_TRUE(eventually([&] {
            std::lock_guard lock(got.mutex);
            for (const auto& [text, source] : got.texts)
                if (text.rfind("sock_handshake>", 0) == 0) challenge = text;
            return !challenge.empty();
        }));
        const std::string answer = WhiteBoardSession::handshakeAnswer(challenge);
        ASSERT_FALSE(answer.empty());
        me.authenZMQKey(answer);
        ASSERT_TRUE(eventually([&] { return relay.countReceived(answer) == 1; }));
        zmq::context_t ctx(1);
        zmq::socket_t pub(ctx, zmq::socket_type::pub);
        if (broadcastComes) {
            // The relay said "success"; the register is held while the SUB has nobody to join.
            EXPECT_FALSE(eventually([&] { return !relay.members().empty(); }, 500));
            pub.set(zmq::sockopt::linger, 0);
            pub.bind(endpointOf(broadcastPort));
        }
        EXPECT_TRUE(eventually([&] { return relay.members() == std::vector<std::string>{"alice"}; }));
        me.stopZMQ();
    }
}

TEST(WbTransport, RegisterTextEscapesItsValues) {
    OltarZMQ me;
    me.setUser("a\"b");
    me.setGroup("g\\1");
    me.setGroupPass("p\xc3\xa9");
    EXPECT_EQ(me.registerText(), "register_group>{\"g\":\"g\\\\1\",\"u\":\"a\\\"b\",\"x\":\"p\xc3\xa9\"}");
}

TEST(WbTransport, BroadcastFilterDropsOnlyTheUsersOwn) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    OltarZMQ me;
    Collector got;
    me.setHandlers([&](auto& t, auto s) { got.add(t, s); }, {});
    me.setUser("01001");
    me.pollerwithEndPoint(endpointOf(relay.port() + 1));
    // A SUB joins late: publish until the first text gets through.
    ASSERT_TRUE(eventually([&] {
        relay.publish("frame>5>bob>3>probe>\x04");
        return got.has("frame>5>bob>3>probe>\x04");
    }));
    relay.publish("frame>5>01001>5>draw>base>1>control>undo>\x03\x04"); // own: dropped
    relay.publish("frame>5>1>1>draw>base>1>control>redo>\x03\x04"); // "1" is inside "01001" but not the user
    relay.publish("two>fields");                                    // fewer than three: dropped
    relay.publish("frame>5>bob>3>last>\x04");
    ASSERT_TRUE(eventually([&] { return got.has("frame>5>bob>3>last>\x04"); }));
    EXPECT_TRUE(got.has("frame>5>1>1>draw>base>1>control>redo>\x03\x04"));
    EXPECT_FALSE(got.has("frame>5>01001>5>draw>base>1>control>undo>\x03\x04"));
    EXPECT_FALSE(got.has("two>fields"));
    for (auto& [text, source] : got.texts)
        EXPECT_EQ(source, OltarZMQ::Source::Sub);
}

TEST(WbTransport, BroadcastFilterRules) {
    struct Row {
        const char* text;
        const char* user;
        bool accepted;
    } rows[] = {
        {"frame>5>bob>3>x>", "alice", true}, {"frame>5>alice>5>x>", "alice", false}, // the user's own
        {"frame>5>lic>3>x>", "alice", true}, // a part of the name is somebody else
        {"frame>5>", "alice", true},         // an empty sender is nobody's
        {"frame>5", "alice", false},         // fewer than three fields
        {"frame>5>bob>3>x>", "", false},     // no user: every broadcast dropped
    };
    for (const auto& row : rows)
        EXPECT_EQ(OltarZMQ::broadcastAccepted(row.text, row.user), row.accepted)
            << row.text << " / " << row.user;
}

TEST(WbTransport, SendWithoutARelayFailsAndAStopEndsEveryWait) {
    OltarZMQ me;
    me.setReplyWaitSeconds(0.2);
    // Not connected: nothing to send with.
    EXPECT_FALSE(me.sendMessageByFrame("nobody hears this"));
    // A malformed endpoint: logged, the loop still answers and fails the send (no pipe to queue in).
    me.ConnectGroupWithEndPoint("tcp://no such host");
    EXPECT_FALSE(me.sendMessageByFrame("nor this"));

    // A relay that never answers the handshake: the answer's wait is long, a stop ends it.
    WhiteboardRelay::Options o;
    o.handshake = WhiteboardRelay::Handshake::Silent;
    WhiteboardRelay relay(o);
    OltarZMQ waiting;
    waiting.setReplyWaitSeconds(3600);
    waiting.ConnectGroupWithEndPoint(endpointOf(relay.port()));
    waiting.authenZMQKey("sock_handshake>x");
    ASSERT_TRUE(eventually([&] { return relay.countReceived("sock_handshake>x") == 1; }));
    waiting.stopZMQ(); // returns: would hang for an hour otherwise
    EXPECT_FALSE(waiting.sendMessageByFrame("late"));
}

TEST(WbTransport, ConnectingAgainReplacesTheSockets) {
    WhiteboardRelay first, second;
    ASSERT_TRUE(first.ok() && second.ok());
    OltarZMQ me;
    me.ConnectGroupWithEndPoint(endpointOf(first.port()));
    ASSERT_TRUE(eventually([&] { return first.countReceived("Hello") == 1; }));
    me.ConnectGroupWithEndPoint(endpointOf(second.port()));
    EXPECT_TRUE(me.sendMessageByFrame("where am I"));
    ASSERT_TRUE(eventually([&] { return second.countReceived("where am I") == 1; }));
    EXPECT_EQ(first.countReceived("where am I"), 0u);
    EXPECT_EQ(me.endpoint(), endpointOf(second.port()));
}

// A message too short for a piece's head (its first byte says it is a piece) is skipped by the relay,
// which reads nothing past its end and goes on with the next.
TEST(WbTransport, TheRelaySkipsAMessageTooShortForAPiecesHead) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    zmq::context_t ctx;
    zmq::socket_t raw(ctx, zmq::socket_type::dealer);
    raw.set(zmq::sockopt::linger, 0);
    raw.connect(endpointOf(relay.port()));
    const std::string tag = "KT1700000000123";
    const std::string heads[] = {bytes({0x80}), bytes({0xF8}), bytes({0x80 | (15 << 3), 0}), ""};
    for (const auto& head : heads) {
        SCOPED_TRACE(head.size());
        const std::string after = "after " + std::to_string(head.size()) + " bytes";
        raw.send(zmq::buffer(head), zmq::send_flags::none);
        for (const auto& piece : wbFrameText(after, tag))
            raw.send(zmq::buffer(piece), zmq::send_flags::none);
        EXPECT_TRUE(eventually([&] { return relay.countReceived(after) == 1; }));
    }
}

TEST(WbTransport, PicturesAreKeptByTheRelayUnderAName) {
    WhiteboardRelay relay;
    OltarZMQ me;
    me.ConnectGroupWithEndPoint(endpointOf(relay.port()));
    std::string picture(70000, '\0');
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = char(i * 13);
    EXPECT_TRUE(me.synDrawImage("draw>base>1>img>data>fg>1.000000>2.000000>3.000000>4.000000>", picture));
    ASSERT_TRUE(eventually([&] { return relay.pictures().size() == 1; }));
    EXPECT_EQ(relay.pictures().begin()->second, picture);
}

// Senders hand their pieces to the DEALER themselves while the owner thread reads the echoes: an echo
// that comes in during another thread's send must still be read (none waits until the next one).
TEST(WbTransport, EveryEchoComesInWhileSendersShareTheDealer) {
    WhiteboardRelay relay;
    ASSERT_TRUE(relay.ok());
    OltarZMQ me;
    Collector got;
    me.setHandlers([&](auto& t, auto s) { got.add(t, s); }, {});
    me.ConnectGroupWithEndPoint(endpointOf(relay.port()));
    constexpr int kThreads = 4, kTexts = 150;
    std::atomic<int> failed{0};
    std::vector<std::thread> senders;
    for (int k = 0; k < kThreads; ++k)
        senders.emplace_back([&, k] {
            for (int i = 0; i < kTexts; ++i)
                if (!me.sendMessageByFrame("draw>base>1>control>t" + std::to_string(k) + "_" +
                                           std::to_string(i)))
                    ++failed;
        });
    for (auto& t : senders)
        t.join();
    EXPECT_EQ(failed, 0);
    auto echoes = [&] {
        std::set<std::string> out;
        std::lock_guard lock(got.mutex);
        for (auto& [text, source] : got.texts)
            if (source == OltarZMQ::Source::Dealer && text.find(">control>t") != std::string::npos)
                out.insert(text);
        return out;
    };
    ASSERT_TRUE(eventually([&] { return echoes().size() == size_t(kThreads * kTexts); }))
        << echoes().size() << " echoes of " << kThreads * kTexts;
    EXPECT_TRUE(echoes().count(zavrel::test::relayFrame("", "draw>base>1>control>t3_149")));
}

// With no relay yet the send queue fills; the texts after it wait on the owner thread for room and
// still reach the relay after the ones that went out at once, in the order they were sent.
TEST(WbTransport, TextsBehindAFullSendQueueKeepTheirOrder) {
    const int port = zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Tcp);
    OltarZMQ me;
    me.setReplyWaitSeconds(60);
    me.ConnectGroupWithEndPoint(endpointOf(port));
    constexpr int kTexts = 3000; // beyond ZeroMQ's queue of 1000 messages
    std::atomic<int> sent{0};
    std::atomic<bool> allOk{true};
    std::thread sender([&] {
        for (int i = 0; i < kTexts; ++i) {
            if (!me.sendMessageByFrame("n>" + std::to_string(i))) allOk = false;
            ++sent;
        }
    });
    ASSERT_TRUE(eventually([&] { return sent >= 900; }));
    EXPECT_FALSE(eventually([&] { return sent == kTexts; }, 300)); // the queue is full: the sender waits
    WhiteboardRelay::Options o;
    o.port = port;
    WhiteboardRelay relay(o);
    ASSERT_TRUE(relay.ok()) << "port " << port << " was taken meanwhile";
    sender.join();
    EXPECT_TRUE(allOk);
    auto numbered = [&] {
        std::vector<std::string> out;
        for (const auto& r : relay.received())
            if (r.rfind("?|n>", 0) == 0) out.push_back(r.substr(4));
        return out;
    };
    ASSERT_TRUE(eventually([&] { return numbered().size() == size_t(kTexts); }, 30000));
    const auto texts = numbered();
    for (int i = 0; i < kTexts; ++i)
        ASSERT_EQ(texts[size_t(i)], std::to_string(i)) << "at " << i;
    EXPECT_EQ(relay.received().front(), "?|Hello");
}

TEST(WbTransport, DocumentInformationFailureIsReported) {
    WhiteboardRelay::Options o;
    o.docInfoFails = true;
    WhiteboardRelay relay(o);
    OltarZMQ me;
    std::vector<std::pair<bool, std::string>> infos;
    me.setHandlers({}, [&](bool ok, const std::string& json) { infos.emplace_back(ok, json); });
    EXPECT_FALSE(me.doSynData(relay.webBase() + "/Simple_Whiteboard/service/docinfo.php"));
    EXPECT_EQ(me.wb_status(), 5);
    relay.setOptions({});
    EXPECT_TRUE(me.doSynData(relay.webBase() + "/Simple_Whiteboard/service/docinfo.php"));
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_FALSE(infos[0].first);
    EXPECT_TRUE(infos[1].first);
    EXPECT_NE(infos[1].second.find("\"doc_info\":\"1>1>base\""), std::string::npos);
}

} // namespace

namespace {

// A bare ROUTER that answers every piece with "ack N"; the replies after pieces to port 53232 are
// read by the sender's wait (Source::Reply), elsewhere by the loop (Source::Dealer).
std::vector<OltarZMQ::Source> replySources(int port, bool& bound) {
    zmq::context_t ctx(1);
    zmq::socket_t router(ctx, zmq::socket_type::router);
    router.set(zmq::sockopt::linger, 0);
    try {
        router.bind("tcp://127.0.0.1:" + std::to_string(port));
    } catch (const zmq::error_t&) {
        bound = false;
        return {};
    }
    bound = true;
    OltarZMQ me;
    Collector got;
    me.setHandlers([&](auto& t, auto s) { got.add(t, s); }, {});
    me.ConnectGroupWithEndPoint("tcp://127.0.0.1:" + std::to_string(port));
    std::thread server([&] {
        int n = 0;
        while (n < 4) { // "Hello" and three pieces
            zmq::message_t id, body;
            if (!router.recv(id) || !router.recv(body)) continue;
            if (n++ == 0) continue;
            router.send(id, zmq::send_flags::sndmore);
            router.send(zmq::str_buffer("ack"));
        }
    });
    EXPECT_TRUE(me.sendMessageByFrame(std::string(25000, 'w')));
    server.join();
    EXPECT_TRUE(eventually([&] { return got.size() == 3; }));
    me.stopZMQ();
    std::vector<OltarZMQ::Source> out;
    for (auto& [text, source] : got.texts)
        out.push_back(source);
    return out;
}

} // namespace

TEST(WbTransport, OnPort53232EveryPieceWaitsForItsReply) {
    bool bound = false;
    auto sources = replySources(53232, bound);
    if (!bound) GTEST_SKIP() << "port 53232 is taken on this machine";
    EXPECT_EQ(sources, std::vector<OltarZMQ::Source>(3, OltarZMQ::Source::Reply));
    sources = replySources(zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Tcp), bound);
    ASSERT_TRUE(bound);
    EXPECT_EQ(sources, std::vector<OltarZMQ::Source>(3, OltarZMQ::Source::Dealer));
}

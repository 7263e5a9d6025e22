// Whiteboard commands, each next to its bare reference of the same run:
//   CommandRoundTrip:    a builder's line command framed by the transport, through the relay fake
//                        (reassembled, the relay's field inserted, echoed) and back into a parsed
//                        command, parsed where it arrives as the session does (on the socket's owner
//                        thread). Reference BareZmqEcho: the same framed pieces through a bare DEALER
//                        to a bare ROUTER that answers with the same relay frame text, each in a
//                        ZeroMQ context of its own as the client's and the relay's are. These rows'
//                        times also hold the hand-off of the parsed command to the bench thread.
//   RoundTripBesideBareInTurn: the two above taken in turn in every iteration; counters give both
//                        means and their ratio, measured under the same load. Each clock stops where
//                        its parsed command exists: ours on the owner thread, the bare one on the
//                        thread that received and parsed its reply.
//   TransportBareEcho:   the transport's framing and owner thread against the bare ROUTER echo: what
//                        the transport itself adds, apart from the relay fake's work.
//   ReplayStoredPage:    a stored page of 10,000 commands parsed and replayed onto a page that
//                        records nothing. Reference SplitStoredPageBare: the same bytes cut at their
//                        separators (":" and ">") into views.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <zmq.hpp>

#include "kit/base/tsk_debug.h"
#include "tests/fixtures/whiteboard_relay.h"
#include "tests/whiteboard/null_target.h"
#include "whiteboard/command/WbCommand.h"
#include "whiteboard/command/WhiteBoardCommands.h"
#include "whiteboard/command/WhiteBoardReplay.h"
#include "whiteboard/transport/OltarZMQ.h"
#include "whiteboard/transport/WbFraming.h"

using namespace zavrel::whiteboard;

namespace {

const std::vector<std::string> kLine{"10.0", "20.0", "30.0", "40.0"};

// What the relay sends back for a drawing text: its draw index inserted after the page, framed.
std::string relayEcho(const std::string& text) {
    std::string command = text;
    size_t at = 0;
    for (int i = 0; i < 3 && at != std::string::npos; ++i)
        at = command.find('>', at) + 1;
    command.insert(at, "1>");
    return zavrel::test::relayFrame("bench", command);
}

// The builder's sink that sends through the transport at once.
struct DirectSink : WbCommandSink {
    OltarZMQ& me;
    explicit DirectSink(OltarZMQ& t) : me(t) {}
    void sendQueueMessage(const std::string& text) override { me.sendMessageByFrame(text); }
    void sendQueueImage(const std::string& t, const std::string& b) override { me.synDrawImage(t, b); }
};

using Clock = std::chrono::steady_clock;

// A relay text as the session reads it where it arrives, on the socket's owner thread: its first
// piece parsed, and the moment the parsed command existed. The bench thread picks it up afterwards;
// that hand-off is the bench's own (the session posts the parsed text to its strand instead).
struct Parsed {
    WbPiece piece;
    Clock::time_point at;
};

struct Mailbox {
    std::mutex mutex; // guards parsed
    std::condition_variable cv;
    std::deque<Parsed> parsed;
    // The transport's text handler: relay frames parsed and handed over, anything else ignored.
    OltarZMQ::TextHandler handler() {
        return [this](const std::string& t, OltarZMQ::Source) {
            if (t.rfind("frame>", 0) != 0) return;
            Parsed p{parsePiece(splitFrame(t)[0], 1), {}};
            p.at = Clock::now();
            {
                std::lock_guard lock(mutex);
                parsed.push_back(std::move(p));
            }
            cv.notify_one();
        };
    }
    Parsed take() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return !parsed.empty(); });
        Parsed p = std::move(parsed.front());
        parsed.pop_front();
        return p;
    }
};

void BM_CommandRoundTrip(benchmark::State& state) {
    zavrel::test::WhiteboardRelay relay;
    OltarZMQ me;
    Mailbox box;
    me.setHandlers(box.handler(), {});
    me.ConnectGroupWithEndPoint("tcp://127.0.0.1:" + std::to_string(relay.port()));
    DirectSink sink(me);
    WhiteBoardCommands builder(sink, [] { return WbPageRef{"base", 1}; });
    for (auto _ : state) {
        builder.synDrawLine(kLine, WbColor::rgb(1, 0, 0), 2.0, 0);
        Parsed got = box.take();
        if (!got.piece.ok) state.SkipWithError(got.piece.error.c_str());
        benchmark::DoNotOptimize(got);
    }
    me.stopZMQ();
}

void BM_BareZmqEcho(benchmark::State& state) {
    // A context each, as a client and its relay have: one I/O thread serving both ends would save the
    // reference a thread hand-off per direction that the transport cannot avoid.
    zmq::context_t relayCtx(1), clientCtx(1);
    zmq::socket_t router(relayCtx, zmq::socket_type::router), dealer(clientCtx, zmq::socket_type::dealer);
    router.set(zmq::sockopt::linger, 0);
    dealer.set(zmq::sockopt::linger, 0);
    router.bind("tcp://127.0.0.1:*");
    dealer.connect(router.get(zmq::sockopt::last_endpoint));
    const std::string text =
        toText(WbShape{{"base", 1}, WbShapeWord::Line, 0, 0, -65536, 2.0, 0, 0, {10, 20, 30, 40}});
    const std::string frame = relayEcho(text);
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        while (!stop) {
            zmq::message_t id, body;
            if (!router.recv(id) || !router.recv(body)) continue;
            if (body.to_string() == "stop") break;
            router.send(id, zmq::send_flags::sndmore);
            router.send(zmq::buffer(frame));
        }
    });
    for (auto _ : state) {
        for (auto& piece : wbFrameText(text, wbMakeTag()))
            dealer.send(zmq::buffer(piece));
        zmq::message_t reply;
        (void)dealer.recv(reply);
        WbPiece piece = parsePiece(splitFrame(reply.to_string())[0], 1);
        if (!piece.ok) state.SkipWithError(piece.error.c_str());
        benchmark::DoNotOptimize(piece);
    }
    stop = true;
    dealer.send(zmq::str_buffer("stop"));
    echo.join();
}

void BM_TransportBareEcho(benchmark::State& state) {
    zmq::context_t ctx(1);
    zmq::socket_t router(ctx, zmq::socket_type::router);
    router.set(zmq::sockopt::linger, 0);
    router.bind("tcp://127.0.0.1:*");
    const std::string text =
        toText(WbShape{{"base", 1}, WbShapeWord::Line, 0, 0, -65536, 2.0, 0, 0, {10, 20, 30, 40}});
    const std::string frame = relayEcho(text);
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        while (!stop) {
            zmq::pollitem_t item{router.handle(), 0, ZMQ_POLLIN, 0};
            if (zmq::poll(&item, 1, std::chrono::milliseconds(50)) == 0) continue;
            zmq::message_t id, body;
            if (!router.recv(id) || !router.recv(body)) continue;
            if (body.to_string() == "Hello") continue;
            router.send(id, zmq::send_flags::sndmore);
            router.send(zmq::buffer(frame));
        }
    });
    OltarZMQ me;
    Mailbox box;
    me.setHandlers(box.handler(), {});
    me.ConnectGroupWithEndPoint(router.get(zmq::sockopt::last_endpoint));
    DirectSink sink(me);
    WhiteBoardCommands builder(sink, [] { return WbPageRef{"base", 1}; });
    for (auto _ : state) {
        builder.synDrawLine(kLine, WbColor::rgb(1, 0, 0), 2.0, 0);
        Parsed got = box.take();
        if (!got.piece.ok) state.SkipWithError(got.piece.error.c_str());
        benchmark::DoNotOptimize(got);
    }
    me.stopZMQ();
    stop = true;
    echo.join();
}

// Both round trips taken in turn within each iteration, so a busy machine slows both alike: the
// counters give each one's mean time and their ratio (ours over bare).
void BM_RoundTripBesideBareInTurn(benchmark::State& state) {
    zavrel::test::WhiteboardRelay relay;
    OltarZMQ me;
    Mailbox box;
    me.setHandlers(box.handler(), {});
    me.ConnectGroupWithEndPoint("tcp://127.0.0.1:" + std::to_string(relay.port()));
    DirectSink sink(me);
    WhiteBoardCommands builder(sink, [] { return WbPageRef{"base", 1}; });

    // A context each, as a client and its relay have: one I/O thread serving both ends would save the
    // reference a thread hand-off per direction that the transport cannot avoid.
    zmq::context_t relayCtx(1), clientCtx(1);
    zmq::socket_t router(relayCtx, zmq::socket_type::router), dealer(clientCtx, zmq::socket_type::dealer);
    router.set(zmq::sockopt::linger, 0);
    dealer.set(zmq::sockopt::linger, 0);
    router.bind("tcp://127.0.0.1:*");
    dealer.connect(router.get(zmq::sockopt::last_endpoint));
    const std::string text =
        toText(WbShape{{"base", 1}, WbShapeWord::Line, 0, 0, -65536, 2.0, 0, 0, {10, 20, 30, 40}});
    const std::string frame = relayEcho(text);
    std::thread echo([&] {
        for (;;) {
            zmq::message_t id, body;
            if (!router.recv(id)) continue;
            (void)router.recv(body);
            if (body.to_string() == "stop") break;
            router.send(id, zmq::send_flags::sndmore);
            router.send(zmq::buffer(frame));
        }
    });

    Clock::duration ours{}, bare{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        builder.synDrawLine(kLine, WbColor::rgb(1, 0, 0), 2.0, 0);
        Parsed got = box.take();
        const WbPiece& a = got.piece;
        auto t1 = Clock::now();
        for (auto& piece : wbFrameText(text, wbMakeTag()))
            dealer.send(zmq::buffer(piece));
        zmq::message_t reply;
        (void)dealer.recv(reply);
        WbPiece b = parsePiece(splitFrame(reply.to_string())[0], 1);
        auto t2 = Clock::now();
        if (!a.ok || !b.ok) state.SkipWithError((a.error + " | " + b.error).c_str());
        benchmark::DoNotOptimize(got);
        benchmark::DoNotOptimize(b);
        // Each clock stops where its parsed command exists: ours on the owner thread that parsed it,
        // the bare one on this thread, which received and parsed its reply.
        ours += got.at - t0;
        bare += t2 - t1;
    }
    dealer.send(zmq::str_buffer("stop"));
    echo.join();
    me.stopZMQ();
    const double n = double(std::max<int64_t>(1, state.iterations()));
    const double oursUs = std::chrono::duration<double, std::micro>(ours).count() / n;
    const double bareUs = std::chrono::duration<double, std::micro>(bare).count() / n;
    state.counters["ours_us"] = oursUs;
    state.counters["bare_us"] = bareUs;
    state.counters["ratio"] = bareUs > 0 ? oursUs / bareUs : 0;
}

std::string storedPage(int commands) {
    std::string body = std::to_string(commands);
    for (int i = 0; i < commands; ++i) {
        switch (i % 3) {
        case 0:
            body += ":shape>line>0.0>0.0>-65536>2.0>0>0>4>10.0>20.0>30.0>40.0>";
            break;
        case 1:
            body += ":shape>brush>0.0>0.0>-16777216>3.0>0>0>8>1.0>2.0>3.0>4.0>5.0>6.0>7.0>8.0>";
            break;
        default:
            body += ":text>5.0>6.0>-16777216>20>true>10>hello there";
            break;
        }
    }
    return body;
}

void BM_ReplayStoredPage(benchmark::State& state) {
    const std::string body = storedPage(10000);
    wbtest::NullTarget target;
    WhiteBoardReplay replay(target, "http://relay.test",
                            [](const std::string&, std::string&) { return false; });
    for (auto _ : state) {
        replay.replayStoredList(parseStoredList(body), "base", 1);
    }
    benchmark::DoNotOptimize(target.calls);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}

void BM_SplitStoredPageBare(benchmark::State& state) {
    const std::string body = storedPage(10000);
    for (auto _ : state) {
        std::vector<std::vector<std::string_view>> entries;
        std::string_view rest = body;
        while (!rest.empty()) {
            const size_t end = rest.find(':');
            entries.push_back(splitFields(rest.substr(0, end)));
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        }
        benchmark::DoNotOptimize(entries);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}

} // namespace

// Medians of several runs: a round trip is a handful of thread wake-ups, and a busy machine moves
// single runs a lot.
BENCHMARK(BM_CommandRoundTrip)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareZmqEcho)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TransportBareEcho)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RoundTripBesideBareInTurn)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReplayStoredPage)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SplitStoredPageBare)->Repetitions(5)->ReportAggregatesOnly(true);

// The transport logs each text it has handed on; in the round trips taken in turn those lines would
// be written during the bare reference's turn and slow it, so the benchmarks log warnings only.
int main(int argc, char** argv) {
    tsk_debug_set_level(TSK_DEBUG_LEVEL_WARN);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

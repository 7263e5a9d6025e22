/*
 * Places calls between two baresip processes, one after another, and turns the arrival times of
 * their control events into the figures of a benchmark row. runBaresipCallSetup registers both
 * peers, opens a BaresipEvents to each and dials from the caller. Each BaresipEvents has a reader
 * thread that stamps and stores events under a mutex, while the benchmark thread polls them with
 * when() inside spinUntil(). Stored events are not removed, so the call counter selects the event
 * that belongs to the current call. SetupFigures gathers the times of completed calls and computes
 * its percentiles on request.
 */
#include "bench/support/call_setup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/peer_process.h"
#include "tests/support/peers.h"

namespace zavrel::bench {
namespace {

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

double loadAverage() {
    double load[1] = {-1};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// A baresip control connection kept open: commands go out on it, and baresip sends every event of its
// user agent to it ("CALL_RTPESTAB" when a stream of a call received its first RTP packet), noted with
// the time it came.
class BaresipEvents {
public:
    // A failed connect returns before the reader thread starts, and connected() relies on that.
    explicit BaresipEvents(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return;
        reader_ = std::thread([this] { read(); });
    }
    ~BaresipEvents() {
        // The shutdown wakes the reader out of its blocking recv; without it the join could wait
        // forever. The descriptor is closed only after the join, so the reader cannot use a number
        // the system has given out again.
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    BaresipEvents(const BaresipEvents&) = delete;
    BaresipEvents& operator=(const BaresipEvents&) = delete;

    // Tells that the connect succeeded, not that the connection still stands: the thread stays
    // joinable after read() has returned.
    bool connected() const { return reader_.joinable(); }
    // Sends one netstring, so "hangup" without params goes out as "45:{...},". Both arguments
    // enter the JSON unescaped and must hold no quotes or backslashes. True means only that the
    // socket took the whole frame; MSG_NOSIGNAL turns a closed peer into false instead of a
    // SIGPIPE.
    bool command(const std::string& command, const std::string& params) {
        const std::string json =
            "{\"command\":\"" + command + "\",\"params\":\"" + params + "\",\"token\":\"b1\"}";
        const std::string frame = std::to_string(json.size()) + ":" + json + ",";
        return ::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size());
    }
    // When the index-th (from 0) event holding `text` came (steady clock, us); -1 while it has not.
    int64_t when(const std::string& text, size_t index) const {
        std::lock_guard<std::mutex> guard(mutex_);
        size_t seen = 0;
        // The count goes up only on a match, so events of other kinds do not shift the index.
        for (const auto& e : events_)
            if (e.second.find(text) != std::string::npos && seen++ == index) return e.first;
        return -1;
    }

private:
    void read() {
        std::string buffer;
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
            // 0 is a closed or shut-down connection, below 0 an error; either ends the thread, and
            // the events noted so far stay readable.
            if (got <= 0) return;
            // Stamped before parsing: messages completed by the same recv share one time, and a
            // message split over several gets the time of its last piece.
            const int64_t at = nowUs();
            buffer.append(chunk, size_t(got));
            // Netstrings: "<length>:<json>,".
            for (;;) {
                const size_t colon = buffer.find(':');
                if (colon == std::string::npos) break;
                // atoll stops at the colon, so the buffer must begin with a length here; the erase
                // below keeps it so.
                const size_t length = size_t(std::atoll(buffer.c_str()));
                // Colon, payload and comma must all have come: "5:hello," needs 1 + 1 + 5 + 1 = 8
                // bytes. Until then the rest waits for the next recv.
                if (buffer.size() < colon + 1 + length + 1) break;
                std::lock_guard<std::mutex> guard(mutex_);
                events_.emplace_back(at, buffer.substr(colon + 1, length));
                buffer.erase(0, colon + 1 + length + 1);
            }
        }
    }

    int fd_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;                            // guards events_
    std::vector<std::pair<int64_t, std::string>> events_; // arrival time, JSON
};

} // namespace

int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The condition is looked at before the clock, so it is tried at least once even with a timeout of
// 0, and once more after the last sleep.
bool spinUntil(const std::function<bool()>& cond, int timeoutMs) {
    const int64_t until = nowUs() + int64_t(timeoutMs) * 1000;
    while (!cond()) {
        if (nowUs() >= until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

// The later side is taken per call, so the median of both can exceed each side's own: calls of
// (10, 30), (30, 10) and (20, 20) ms give 20 for either side but 30 for both.
void SetupFigures::add(double callerHeardMs, double calleeHeardMs) {
    caller_.push_back(callerHeardMs);
    callee_.push_back(calleeHeardMs);
    both_.push_back(std::max(callerHeardMs, calleeHeardMs));
}

void SetupFigures::report(benchmark::State& state, double load1min) const {
    state.counters["caller_heard_ms_p50"] = percentile(caller_, 0.5);
    state.counters["callee_heard_ms_p50"] = percentile(callee_, 0.5);
    state.counters["both_heard_ms_p50"] = percentile(both_, 0.5);
    state.counters["both_heard_ms_p95"] = percentile(both_, 0.95);
    state.counters["load_1min"] = load1min;
}

double SetupFigures::bothMedianMs() const {
    return percentile(both_, 0.5);
}

void runBaresipCallSetup(benchmark::State& state, int kamailioPort, const char* prefix, double oursMedianMs,
                         const BaresipSounds& sounds) {
    const std::string domain = "127.0.0.1:" + std::to_string(kamailioPort);
    std::string error;
    auto start = [&](const std::string& user,
                     const std::string& sound) -> std::unique_ptr<zavrel::test::PeerProcess> {
        zavrel::test::PeerOptions o = zavrel::test::peers::baresip(user);
        // With answermode=auto the callee picks up by itself, so only the caller needs commands.
        o.files["accounts"] =
            "<sip:" + user + "@" + domain + ">;auth_pass=secret;regint=300;answermode=auto\n";
        // The sound our side of the row sends, from a file as ours comes (a generated tone starts at once).
        std::string& config = o.files["config"];
        const std::string tone = "audio_source ausine,440";
        // The config must contain this tone line: if find misses it, replace throws
        // std::out_of_range.
        config.replace(config.find(tone), tone.size(), "audio_source aufile," + sound);
        const std::string rate = std::to_string(sounds.rate);
        config += "ausrc_srate " + rate + "\nauplay_srate " + rate +
                  "\nausrc_channels 1\nauplay_channels 1\nnet_interface 127.0.0.1\n";
        auto peer = zavrel::test::PeerProcess::start(o, &error);
        if (peer && !peer->waitForOutput("200 OK", 15000)) {
            error = user + " did not register: " + peer->output();
            return nullptr;
        }
        return peer;
    };
    // The caller starts only once the callee has registered, so the first dial finds its target; a
    // failure of either ends in the one check below.
    auto callee = start(std::string(prefix) + "b", sounds.callee);
    auto caller = callee ? start(std::string(prefix) + "a", sounds.caller) : nullptr;
    if (!caller) {
        state.SkipWithError(error.c_str());
        return;
    }
    BaresipEvents callerEvents(caller->port("ctrl")), calleeEvents(callee->port("ctrl"));
    if (!callerEvents.connected() || !calleeEvents.connected()) {
        state.SkipWithError("no control connection to baresip");
        return;
    }
    const std::string target = "sip:" + std::string(prefix) + "b@" + domain;
    // Read before the first call, so the row's own work does not count in it.
    const double load = loadAverage();
    SetupFigures figures;
    size_t n = 0;
    for (auto _ : state) {
        // The clock starts before the dial command goes out, so its way over the control
        // connection is part of the time.
        const int64_t t0 = nowUs();
        int64_t callerUs = -1, calleeUs = -1;
        const bool heard =
            callerEvents.command("dial", target) && spinUntil(
                                                        [&] {
                                                            // n counts finished calls, so this takes the event
                                                            // of the current call as long as every call brings
                                                            // one such event per side.
                                                            callerUs = callerEvents.when("CALL_RTPESTAB", n);
                                                            calleeUs = calleeEvents.when("CALL_RTPESTAB", n);
                                                            return callerUs >= 0 && calleeUs >= 0;
                                                        },
                                                        15000);
        if (!heard) {
            std::cerr << "caller:\n" << caller->output() << "callee:\n" << callee->output();
            state.SkipWithError("the baresip call's media did not start (the peers' output is on stderr)");
            break;
        }
        const double a = double(callerUs - t0) / 1000, b = double(calleeUs - t0) / 1000;
        figures.add(a, b);
        // Seconds, while a and b are milliseconds: 42 and 55 ms are reported as 0.055. Google
        // Benchmark uses it only for rows registered with UseManualTime.
        state.SetIterationTime(std::max(a, b) / 1000);
        callerEvents.command("hangup", "");
        spinUntil([&] { return calleeEvents.when("CALL_CLOSED", n) >= 0; }, 5000);
        ++n;
    }
    figures.report(state, load);
    const double theirs = figures.bothMedianMs();
    // Both must be positive: a median is -1 without calls. 60 ms against 50 gives 1.2, ours being
    // slower.
    if (oursMedianMs > 0 && theirs > 0) state.counters["ours_over_baresip"] = oursMedianMs / theirs;
    caller->stop();
    callee->stop();
}

} // namespace zavrel::bench

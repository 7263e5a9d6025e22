// A 640 x 480 audio and video call on loopback through kamailio, measured while it runs, next to the
// same call between two baresip instances in the same run.
//   Engines: this program is alice (an engine); a second engine (bench_engine_video_call_peer, an
//            engine program showing its call and linking no benchmark library or test framework, so
//            that its memory is the engine's and its views') is bob. Both send the synthetic camera
//            and sound from the file audio device and show what they receive in a video view
//            (1 Mbit/s, 640 x 480 negotiated, 15 fps: the rate the engines' VP8 and H.264 sessions
//            run at), one row per codec. Alice measures bob's pictures as her video consumer
//            receives them decoded: the frame number stamped by bob's camera gives the capture time
//            (bob prints it; both processes read the same monotonic clock), so the difference is the
//            glass-to-glass latency (capture, encode, RTP, jitter buffer, decode, conversion to RGB).
//   Baresip: two baresip processes registered at the same kamailio, VP8 at 640 x 480 with the
//            fakevideo test-pattern source, G.711 audio; in the fair row each draws what it receives
//            with its x11 module into an Xvfb of its own (the server's CPU counted with it, as our
//            views draw inside our processes), in the other its display draws nothing; its frame
//            rates are the ones it prints in its status line. Debian's baresip has no H.264 module:
//            the H.264 row's reference is ffmpeg (our camera's pictures through libx264 at our
//            encoder's settings and our sound as PCMU, RTP) and ffplay (decoding, playing and drawing
//            under Xvfb) on each side.
// Counters: CPU seconds per second of call for each side (the processes' user + system time), the
// callee's peak resident memory over its life (a fresh process on both sides), the
// frames per second the consumer delivered to the view and the view drew, the latency's median and
// 95th percentile, and the machine's one-minute load at the start of the measurement.
// ZAVREL_BENCH_CALL_SECONDS sets the measured part of each call (default 10 s, after a warm-up).
// The audio rows' callee is bench_engine_call_peer, an engine program linking no benchmark or test
// library and creating no widget application, so that its memory is the engine's; the CalleeRuntimeFloor
// row is the same program running an empty QCoreApplication, the part of that memory the runtime holds.
// Call set-up (the CallSetup rows): from the caller's INVITE until each side has received the other's
// first RTP packet of audio (real audio sessions, the file device on both sides), through the same
// kamailio; each call is hung up and the next one placed without waiting for the ended dialog's
// timers. Baresip's rows read the same moments from its control connection's events; its two sides send
// the sounds ours do (alice's tone, bob's speech) from the same files.
#include <QApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/engine/sip/audio_codec_choice.h"
#include "bench/engine/sip/call_peer.h"
#include "bench/engine/sip/call_speech.h"
#include "bench/engine/sip/event_loop_wait.h"
#include "bench/support/call_setup.h"
#include "engine/media/NgnCallVideoPlugins.h"
#include "engine/media/NgnProxyVideoConsumer.h"
#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnAVSession.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "engine/sip/NgnSipStack.h"
#include "kit/base/tsk_debug.h"
#include "kit/bindings/MediaSessionMgr.h"
#include "platform/av/AudioDevice.h"
#include "platform/av/SyntheticCamera.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/engine/sip/video_call_util.h"
#include "tests/support/peers.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

using namespace zavrel::engine;
using zavrel::bench::nowUs;
using zavrel::bench::runEventLoopFor;
using zavrel::bench::runEventLoopUntil;
using zavrel::bench::useOnlyAudioCodec;
using zavrel::bench::useOnlyVideoCodec;
using zavrel::test::PeerProcess;

namespace {

constexpr const char* kPeerEnv = "ZAVREL_BENCH_VIDEO_PEER_PORT";
constexpr int kKbps = 1024; // as sip_test::useSyntheticVideo sets our engines
std::unique_ptr<PeerProcess> gKamailio;

int callSeconds() {
    const char* s = std::getenv("ZAVREL_BENCH_CALL_SECONDS");
    const int v = s ? std::atoi(s) : 0;
    return v > 0 ? v : 10;
}

// User + system CPU seconds a process has used so far; -1 when it cannot be read.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')'); // the command name may hold spaces
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::atof(field.c_str());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// A process's peak resident set so far (VmHWM), MiB; -1 when it cannot be read.
double peakRssMiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return -1;
}

// The audio codecs of the audio-only calls: the engines' setting and baresip's name for it.
struct AudioCodec {
    const char* key;     // the engines' setting
    const char* baresip; // the codec as the SDP names it
    // baresip's account parameters that choose it (PCMU is its first codec; its mono Opus, as ours
    // sends, is named with one channel)
    const char* account;
};
const AudioCodec kAudioCodecs[] = {{"MEDIA_CODEC_USE_PCMU", "PCMU/8000/1", ""},
                                   {"MEDIA_CODEC_USE_OPUS", "opus/48000/2", ";audio_codecs=opus/48000/1"}};
constexpr const char* kCodecEnv = "ZAVREL_BENCH_AUDIO_CODEC";
// Set for a callee of the set-up rows: it prints when it first heard each call.
constexpr const char* kSetupEnv = "ZAVREL_BENCH_SETUP";
constexpr const char* kAudioPeerEnv = "ZAVREL_BENCH_PEER_PORT";

// The audio rows' callee (bench_call_peer.cpp): an engine program without this one's benchmark and
// test libraries, beside it.
zavrel::test::PeerOptions audioPeer() {
    zavrel::test::PeerOptions options;
    options.program =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "bench_engine_call_peer").string();
    options.env[kAudioPeerEnv] = std::to_string(gKamailio->port());
    // Its sound, written here: making the signal in the callee would count in its peak memory.
    const std::string speech = sip_test::homeFile("bob_speech.wav");
    if (zavrel::bench::writeCallSpeech(speech, callSeconds() + 5))
        options.env[zavrel::bench::kSoundFileEnv] = speech;
    options.readyText = "peer registered";
    options.readyTimeoutMs = 20000;
    return options;
}

// The engines' figures of each audio codec, which the baresip rows of the same run divide by theirs.
struct AudioFigures {
    double callerMs = 0, calleeMs = 0, calleeRssMiB = 0;
};
std::map<std::string, AudioFigures> gEngineAudio;

double loadAverage() {
    double load[1] = {-1};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// Notes, for every picture the call's video consumer decodes, the synthetic camera's frame number and
// when it arrived.
class StampReader {
public:
    struct Arrival {
        uint32_t stamp;
        int64_t atUs;
    };
    // The call must be wired; attached() is false when it has no proxy video consumer.
    explicit StampReader(const NgnAVSession& call) {
        auto end = std::dynamic_pointer_cast<NgnProxyCallVideoConsumer>(call.getVideoConsumer());
        if (end) consumer_ = end->consumer();
        if (consumer_) consumer_->setFrameTap([this](const uint8_t* bgrx, int w, int h) { see(bgrx, w, h); });
    }
    ~StampReader() {
        if (consumer_) consumer_->setFrameTap(nullptr);
    }
    StampReader(const StampReader&) = delete;
    StampReader& operator=(const StampReader&) = delete;

    bool attached() const { return consumer_ != nullptr; }
    void setRecording(bool on) { recording_ = on; }
    uint64_t received() const { return received_.load(); }
    std::vector<Arrival> arrivals() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return arrivals_;
    }

private:
    void see(const uint8_t* bgrx, int width, int height) {
        const int64_t at = nowUs();
        ++received_;
        if (!recording_ || width < 256 || height < 8) return;
        // The stamp lies in the top rows' luma.
        luma_.resize(size_t(width) * 8);
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < width; ++col) {
                const uint8_t* p = bgrx + (size_t(row) * width + col) * 4;
                luma_[size_t(row) * width + col] =
                    uint8_t((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) / 256 + 16);
            }
        if (auto stamp = zavrel::av::readSyntheticFrameStamp(luma_.data(), width, width, 8)) {
            std::lock_guard<std::mutex> guard(mutex_);
            arrivals_.push_back({*stamp, at});
        }
    }

    std::shared_ptr<NgnProxyVideoConsumer> consumer_;
    std::atomic<bool> recording_{false};
    std::atomic<uint64_t> received_{0};
    std::vector<uint8_t> luma_; // decode thread only
    mutable std::mutex mutex_;
    std::vector<Arrival> arrivals_; // guarded by mutex_
};

// Shows the call's video in the views once it is wired. The camera is held as a desktop's is
// (landscape: pictures go out unturned, as baresip's do).
bool showVideo(const std::shared_ptr<NgnAVSession>& call, const sip_test::CallViews& views) {
    if (!zavrel::test::waitUntil([&] { return call->isVideoWired(); }, 10000)) return false;
    if (auto producer = call->getVideoProducer()) producer->setOrientation(4);
    return call->setLocalVideoDisplay(views.local) && call->setRemoteVideoDisplay(views.remote);
}

// Bob's camera log, as he printed it: "cap <index> <us>" per frame. A capture restart numbers frames
// from 0 again, so each number may have several times; a stamp belongs to the latest one before it
// arrived.
std::map<uint32_t, std::vector<int64_t>> captureTimes(const std::string& output) {
    std::map<uint32_t, std::vector<int64_t>> times;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned long index = 0;
        long long us = 0;
        if (std::sscanf(line.c_str(), "cap %lu %lld", &index, &us) == 2) times[uint32_t(index)].push_back(us);
    }
    return times;
}

std::vector<double> latenciesMs(const std::vector<StampReader::Arrival>& arrivals,
                                const std::map<uint32_t, std::vector<int64_t>>& captured) {
    std::vector<double> out;
    for (const auto& a : arrivals) {
        auto it = captured.find(a.stamp);
        if (it == captured.end()) continue;
        int64_t best = -1;
        for (int64_t t : it->second)
            if (t <= a.atUs && t > best) best = t;
        // A stamp misread as another frame's number would pair with a far older capture.
        if (best >= 0 && a.atUs - best < 5000000) out.push_back(double(a.atUs - best) / 1000.0);
    }
    return out;
}

std::shared_ptr<NgnSipService> sip() {
    return NgnEngine::getInstance()->getSipService();
}

bool gAliceRegistered = false;

// The video codecs of the engines' video calls: the engines' setting and the name the rows print.
struct VideoCodec {
    const char* key;
    const char* name;
};
const VideoCodec kVideoCodecs[] = {{"MEDIA_CODEC_USE_VP8", "VP8"}, {"MEDIA_CODEC_USE_H264BP", "H.264"}};
constexpr const char* kVideoCodecEnv = "ZAVREL_BENCH_VIDEO_CODEC";

// The engines' video call figures of each codec (CPU seconds per second, MiB), which the reference
// rows of the same run divide by theirs.
struct VideoFigures {
    double caller = 0, callee = 0, calleeRssMiB = 0;
};
std::map<std::string, VideoFigures> gEngineVideo;

// Argument: the codec (kVideoCodecs), the only one both engines offer, with PCMU for the sound.
void BM_EngineVideoCall(benchmark::State& state) {
    const VideoCodec& codec = kVideoCodecs[state.range(0)];
    state.SetLabel(codec.name);
    if (!gAliceRegistered) {
        sip_test::configureAccount("alice", gKamailio->port());
        sip_test::useFileAudio(440, sip_test::homeFile("alice_in.wav"), sip_test::homeFile("alice_out.wav"));
        sip_test::useSyntheticVideo();
        sip_test::SipEvents events;
        gAliceRegistered = sip_test::registerAndWait(events);
        if (!gAliceRegistered) {
            state.SkipWithError("alice did not register");
            return;
        }
    }
    useOnlyVideoCodec(codec.key);
    zavrel::test::PeerOptions options;
    options.program =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "bench_engine_video_call_peer")
            .string();
    options.env[kPeerEnv] = std::to_string(gKamailio->port());
    options.env[kVideoCodecEnv] = codec.key;
    const std::string sound = sip_test::homeFile("bob_video_sound.wav");
    if (zavrel::bench::writeCallSpeech(sound, callSeconds() + 5))
        options.env[zavrel::bench::kSoundFileEnv] = sound;
    options.readyText = "peer registered";
    options.readyTimeoutMs = 20000;
    std::string error;
    auto bob = PeerProcess::start(options, &error);
    if (!bob) {
        state.SkipWithError(("bob did not start: " + error).c_str());
        return;
    }
    for (auto _ : state) {
        sip_test::CallViews views;
        auto call = NgnAVSession::makeAudioVideoCallWithRemoteParty("bob", sip()->getSipStack());
        if (!call || !zavrel::test::waitUntil([&] { return call->isConnected(); }, 15000) ||
            !showVideo(call, views) ||
            !zavrel::test::waitUntil([&] { return views.remote->framesDrawn() >= 30; }, 20000)) {
            state.SkipWithError(("no video from bob: " + bob->output().substr(0, 4000)).c_str());
            if (call) call->hangUpCall();
            return;
        }
        StampReader reader(*call);
        if (!reader.attached()) {
            state.SkipWithError("the call has no proxy video consumer");
            call->hangUpCall();
            return;
        }
        runEventLoopFor(2000); // past the first key frames and the bit-rate ramp
        const double load = loadAverage();
        const double aliceCpu0 = cpuSeconds(getpid()), bobCpu0 = cpuSeconds(bob->pid());
        const uint64_t received0 = reader.received(), drawn0 = views.remote->framesDrawn();
        const int64_t t0 = nowUs();
        reader.setRecording(true);
        runEventLoopFor(callSeconds() * 1000);
        reader.setRecording(false);
        const double seconds = double(nowUs() - t0) / 1e6;
        const double aliceCpu = cpuSeconds(getpid()) - aliceCpu0, bobCpu = cpuSeconds(bob->pid()) - bobCpu0;
        const double received = double(reader.received() - received0);
        const double drawn = double(views.remote->framesDrawn() - drawn0);
        const auto size = views.remote->imageSize();
        state.SetIterationTime(seconds);

        call->hangUpCall();
        zavrel::test::waitUntil([&] { return call->getState() == INVITE_STATE_TERMINATED; }, 10000);
        call->setRemoteVideoDisplay(nullptr);
        call->setLocalVideoDisplay(nullptr);
        zavrel::test::processEventsFor(500); // bob prints the last of his camera log
        const auto latencies = latenciesMs(reader.arrivals(), captureTimes(bob->output()));

        state.counters["cpu_s_per_s_caller"] = aliceCpu / seconds;
        state.counters["cpu_s_per_s_callee"] = bobCpu / seconds;
        state.counters["peak_rss_mib_callee"] = peakRssMiB(bob->pid());
        gEngineVideo[codec.name] = {aliceCpu / seconds, bobCpu / seconds,
                                    state.counters["peak_rss_mib_callee"]};
        state.counters["fps_consumer"] = received / seconds;
        state.counters["fps_view"] = drawn / seconds;
        state.counters["latency_ms_p50"] = percentile(latencies, 0.5);
        state.counters["latency_ms_p95"] = percentile(latencies, 0.95);
        state.counters["stamped_frames"] = double(latencies.size());
        state.counters["width"] = size.width;
        state.counters["height"] = size.height;
        state.counters["load_1min"] = load;
        call.reset();
        zavrel::test::waitUntil([] { return !NgnAVSession::hasSessions(); }, 5000);
    }
    bob->stop();
}
BENCHMARK(BM_EngineVideoCall)->DenseRange(0, 1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// An X server of its own (Xvfb) for a baresip instance's display; null when none could start.
std::unique_ptr<PeerProcess> startXServer(std::string* display, std::string* error) {
    for (int n = 160; n < 220; ++n) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        if (std::filesystem::exists(socket) ||
            std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            continue;
        zavrel::test::PeerOptions o;
        o.program = "Xvfb";
        o.package = "xvfb";
        o.args = {":" + std::to_string(n), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
        auto x = PeerProcess::start(o, error);
        if (!x) continue;
        // Another program may have taken the display meanwhile: this server then ends at once.
        zavrel::test::waitUntil([&] { return std::filesystem::exists(socket) || !x->running(); }, 10000);
        if (x->running() && std::filesystem::exists(socket)) {
            *display = ":" + std::to_string(n);
            return x;
        }
    }
    *error = "no X server started (Xvfb): " + *error;
    return nullptr;
}

// A baresip user at the bench's kamailio, sending fakevideo's test pattern with VP8 at 640 x 480. With
// a display, it draws what it receives in a window of its x11 module there (as the engines draw in
// their views); without, its display draws nothing.
std::unique_ptr<PeerProcess> startBaresip(const std::string& user, int fps, const std::string& display,
                                          std::string* error) {
    zavrel::test::PeerOptions o = zavrel::test::peers::baresip(user);
    const std::string domain = "127.0.0.1:" + std::to_string(gKamailio->port());
    o.files["accounts"] = "<sip:" + user + "@" + domain + ">;auth_pass=secret;regint=300;answermode=auto\n";
    o.files["config"] += "ausrc_srate 48000\nauplay_srate 48000\nausrc_channels 2\nauplay_channels 2\n"
                         "net_interface 127.0.0.1\nmodule vp8.so\nmodule fakevideo.so\n"
                         "video_source fakevideo,nil\nvideo_size 640x480\nvideo_bitrate " +
                         std::to_string(kKbps * 1000) + "\nvideo_fps " + std::to_string(fps) + ".00\n";
    if (display.empty()) {
        o.files["config"] += "video_display fakevideo,nil\n";
    } else {
        o.files["config"] += "module x11.so\nvideo_display x11,nil\n";
        o.env["DISPLAY"] = display;
    }
    auto peer = PeerProcess::start(o, error);
    if (peer && !peer->waitForOutput("200 OK", 15000)) {
        *error = user + " did not register: " + peer->output();
        return nullptr;
    }
    return peer;
}

// The frame rates of baresip's last status line ("efps=<sent>/<received>"): what its encoder sent and
// its decoder handed to the display in the last second. -1 when it printed none.
std::pair<double, double> baresipFrameRates(const std::string& output) {
    const size_t at = output.rfind("efps=");
    double sent = -1, received = -1;
    if (at != std::string::npos) std::sscanf(output.c_str() + at, "efps=%lf/%lf", &sent, &received);
    return {sent, received};
}

// Arguments: frames per second; 1 when each baresip draws into an X server of its own (whose CPU
// time is counted with it: our views draw inside our processes), 0 when its display draws nothing.
void BM_BaresipVideoCall(benchmark::State& state) {
    const int fps = int(state.range(0));
    const bool draws = state.range(1) != 0;
    state.SetLabel(draws ? "x11 display under Xvfb" : "display draws nothing");
    std::string error, aliceDisplay, bobDisplay;
    std::unique_ptr<PeerProcess> aliceX, bobX;
    if (draws) {
        bobX = startXServer(&bobDisplay, &error);
        aliceX = bobX ? startXServer(&aliceDisplay, &error) : nullptr;
        if (!aliceX) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    auto bob = startBaresip("bob2", fps, bobDisplay, &error);
    auto alice = bob ? startBaresip("alice2", fps, aliceDisplay, &error) : nullptr;
    if (!alice) {
        state.SkipWithError(error.c_str());
        return;
    }
    // CPU seconds of a baresip instance and of its X server, if it has one.
    auto cpuWithX = [](const PeerProcess& peer, const std::unique_ptr<PeerProcess>& x) {
        return cpuSeconds(peer.pid()) + (x ? cpuSeconds(x->pid()) : 0);
    };
    for (auto _ : state) {
        const std::string target = "sip:bob2@127.0.0.1:" + std::to_string(gKamailio->port());
        if (!zavrel::test::peers::baresipCommand(alice->port("ctrl"), "dial", target) ||
            !alice->waitForOutput("Call established", 15000) ||
            !bob->waitForOutput("Call established", 5000)) {
            state.SkipWithError(("the baresip call did not start: " + alice->output()).c_str());
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2)); // as the engines' warm-up
        const double load = loadAverage();
        const double aliceCpu0 = cpuWithX(*alice, aliceX), bobCpu0 = cpuWithX(*bob, bobX);
        const int64_t t0 = nowUs();
        std::this_thread::sleep_for(std::chrono::seconds(callSeconds()));
        const double seconds = double(nowUs() - t0) / 1e6;
        state.SetIterationTime(seconds);
        const double caller = (cpuWithX(*alice, aliceX) - aliceCpu0) / seconds;
        const double callee = (cpuWithX(*bob, bobX) - bobCpu0) / seconds;
        const double rss = peakRssMiB(bob->pid());
        state.counters["cpu_s_per_s_caller"] = caller;
        state.counters["cpu_s_per_s_callee"] = callee;
        state.counters["peak_rss_mib_callee"] = rss;
        // Ours over baresip's, when the engines' VP8 row ran before in this run.
        const VideoFigures& ours = gEngineVideo["VP8"];
        if (ours.callee > 0 && caller > 0 && callee > 0 && rss > 0) {
            state.counters["ours_over_baresip_caller"] = ours.caller / caller;
            state.counters["ours_over_baresip_callee"] = ours.callee / callee;
            state.counters["ours_over_baresip_rss"] = ours.calleeRssMiB / rss;
        }
        state.counters["fps_consumer"] = baresipFrameRates(alice->output()).second;
        state.counters["fps_callee_consumer"] = baresipFrameRates(bob->output()).second;
        state.counters["load_1min"] = load;
        zavrel::test::peers::baresipCommand(alice->port("ctrl"), "hangup", "");
        alice->waitForOutput("Call terminated", 5000);
    }
    if (std::getenv("ZAVREL_BENCH_SHOW_PEERS")) std::cerr << alice->output() << bob->output();
    alice->stop();
    bob->stop();
}

// At the engines' frame rate: their VP8 sessions run at 15 frames per second; baresip drawing its
// pictures (the fair row) and not drawing them.
BENCHMARK(BM_BaresipVideoCall)
    ->Args({15, 1})
    ->Args({15, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The H.264 reference (baresip has no H.264 module here): each side is an ffmpeg that encodes the
// pictures our synthetic camera takes (written to a file here, 640 x 480 at 15 fps, as ours send them)
// with libx264 at the settings our H.264 encoder opens it with (1 Mbit/s) and the sound our side of
// the call sends (PCMU), both as RTP, and an ffplay that receives the other side's streams, decodes
// them, plays the sound and draws the pictures into an X server of the side's own (Xvfb), whose CPU
// is counted with the side's as baresip's is.
struct FfmpegSide {
    std::unique_ptr<PeerProcess> x, sender, player;
    double cpu() const {
        double sum = 0;
        for (const auto* p : {&x, &sender, &player})
            if (*p) sum += cpuSeconds((*p)->pid());
        return sum;
    }
};

// Frames of the synthetic camera as our side sends them, 640 x 480 I420, enough for the call's loop.
bool writeCameraFrames(const std::string& path, int frames) {
    constexpr int kWidth = 640, kHeight = 480;
    std::vector<uint8_t> frame(size_t(kWidth * kHeight * 3 / 2));
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < frames && out; ++i) {
        zavrel::av::drawSyntheticFrame(zavrel::av::CameraPosition::Front, uint64_t(i), kWidth, kHeight,
                                       frame.data());
        out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
    }
    return bool(out);
}

std::unique_ptr<PeerProcess> startH264Sender(const std::string& frames, const std::string& sound,
                                             int videoPort, int audioPort, std::string* error) {
    zavrel::test::PeerOptions o;
    o.program = "ffmpeg";
    o.package = "ffmpeg";
    const std::string rate = std::to_string(kKbps) + "k";
    o.args = {"-hide_banner",
              "-nostdin",
              "-loglevel",
              "error",
              "-re",
              "-stream_loop",
              "-1",
              "-f",
              "rawvideo",
              "-pix_fmt",
              "yuv420p",
              "-video_size",
              "640x480",
              "-framerate",
              "15",
              "-i",
              frames,
              "-re",
              "-stream_loop",
              "-1",
              "-i",
              sound,
              "-map",
              "0:v",
              "-pix_fmt",
              "yuv420p",
              "-c:v",
              "libx264",
              "-preset",
              "superfast",
              "-tune",
              "zerolatency",
              "-profile:v",
              "baseline",
              "-g",
              "30",
              "-bf",
              "0",
              "-sc_threshold",
              "0",
              "-forced-idr",
              "1",
              "-chromaoffset",
              "0",
              "-b_strategy",
              "1",
              "-slice-max-size",
              "900",
              "-subq",
              "0",
              "-trellis",
              "0",
              "-me_range",
              "16",
              "-qdiff",
              "2",
              "-qmin",
              "10",
              "-qmax",
              "51",
              "-qcomp",
              "0.6",
              "-flags",
              "+loop+low_delay+global_header",
              "-flags2",
              "+fast",
              "-b:v",
              rate,
              "-minrate",
              rate,
              "-maxrate",
              rate,
              "-bufsize",
              rate,
              "-f",
              "rtp",
              "rtp://127.0.0.1:" + std::to_string(videoPort),
              "-map",
              "1:a",
              "-c:a",
              "pcm_mulaw",
              "-ar",
              "8000",
              "-ac",
              "1",
              "-f",
              "rtp",
              "-sdp_file",
              "{dir}/stream.sdp",
              "rtp://127.0.0.1:" + std::to_string(audioPort)};
    auto peer = PeerProcess::start(o, error);
    if (peer && !zavrel::test::waitUntil([&] { return std::filesystem::exists(peer->dir() + "/stream.sdp"); },
                                         10000)) {
        *error = "ffmpeg wrote no SDP: " + peer->output();
        return nullptr;
    }
    return peer;
}

std::unique_ptr<PeerProcess> startH264Player(const std::string& sdpPath, const std::string& display,
                                             std::string* error) {
    zavrel::test::PeerOptions o;
    o.program = "ffplay";
    o.package = "ffmpeg";
    o.args = {"-hide_banner", "-loglevel", "error",    "-protocol_whitelist",
              "file,udp,rtp", "-fflags",   "nobuffer", "-flags",
              "low_delay",    "-x",        "640",      "-y",
              "480",          "-i",        sdpPath};
    o.env["DISPLAY"] = display;
    o.env["SDL_AUDIODRIVER"] = "dummy";
    return PeerProcess::start(o, error);
}

void BM_FfmpegH264Call(benchmark::State& state) {
    state.SetLabel("ffmpeg + ffplay per side, x11 under Xvfb");
    std::string error;
    FfmpegSide alice, bob;
    std::string aliceDisplay, bobDisplay;
    alice.x = startXServer(&aliceDisplay, &error);
    bob.x = alice.x ? startXServer(&bobDisplay, &error) : nullptr;
    // Four RTP pairs that do not overlap: pictures and sound to each side.
    std::vector<int> ports;
    while (ports.size() < 4) {
        const int p = zavrel::test::freeLoopbackPort(zavrel::test::PortKind::RtpPair);
        if (std::none_of(ports.begin(), ports.end(), [p](int q) { return std::abs(p - q) < 2; }))
            ports.push_back(p);
    }
    // What each of our sides sends: the camera's pictures, alice's tone and bob's speech.
    const std::string frames = sip_test::homeFile("camera_640x480.yuv");
    const std::string aliceSound = sip_test::homeFile("alice_in.wav");
    const std::string bobSound = sip_test::homeFile("bob_video_sound.wav");
    if (!writeCameraFrames(frames, 75) || !zavrel::bench::writeCallSpeech(bobSound, callSeconds() + 5) ||
        (!std::filesystem::exists(aliceSound) &&
         !sip_test::useFileAudio(440, aliceSound, sip_test::homeFile("alice_out.wav")))) {
        state.SkipWithError("the pictures or sounds could not be written");
        return;
    }
    if (bob.x) alice.sender = startH264Sender(frames, aliceSound, ports[0], ports[1], &error);
    if (alice.sender) bob.sender = startH264Sender(frames, bobSound, ports[2], ports[3], &error);
    if (bob.sender) alice.player = startH264Player(bob.sender->dir() + "/stream.sdp", aliceDisplay, &error);
    if (alice.player) bob.player = startH264Player(alice.sender->dir() + "/stream.sdp", bobDisplay, &error);
    if (!bob.player) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        std::this_thread::sleep_for(
            std::chrono::seconds(3)); // past the first key frames, as the engines' warm-up
        if (!alice.player->running() || !bob.player->running() || !alice.sender->running() ||
            !bob.sender->running()) {
            state.SkipWithError(("an ffmpeg side ended: " + alice.sender->output() + alice.player->output() +
                                 bob.sender->output() + bob.player->output())
                                    .c_str());
            return;
        }
        const double load = loadAverage();
        const double aliceCpu0 = alice.cpu(), bobCpu0 = bob.cpu();
        const double playerCpu0 = cpuSeconds(bob.player->pid());
        const int64_t t0 = nowUs();
        std::this_thread::sleep_for(std::chrono::seconds(callSeconds()));
        const double seconds = double(nowUs() - t0) / 1e6;
        state.SetIterationTime(seconds);
        const double caller = (alice.cpu() - aliceCpu0) / seconds, callee = (bob.cpu() - bobCpu0) / seconds;
        state.counters["cpu_s_per_s_caller"] = caller;
        state.counters["cpu_s_per_s_callee"] = callee;
        // Decoding and drawing 15 pictures a second takes some CPU: a player that received nothing has
        // next to none.
        state.counters["cpu_s_per_s_callee_player"] = (cpuSeconds(bob.player->pid()) - playerCpu0) / seconds;
        state.counters["load_1min"] = load;
        const VideoFigures& ours = gEngineVideo["H.264"];
        if (ours.callee > 0 && caller > 0 && callee > 0) {
            state.counters["ours_over_ffmpeg_caller"] = ours.caller / caller;
            state.counters["ours_over_ffmpeg_callee"] = ours.callee / callee;
        }
    }
    for (auto* side : {&alice, &bob})
        for (auto* p : {&side->player, &side->sender, &side->x})
            if (*p) (*p)->stop();
}
BENCHMARK(BM_FfmpegH264Call)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// An audio-only call between two engines (this program as alice, a fresh bench_engine_call_peer as
// the callee), the file audio device on both sides, one codec. The callee's peak memory is that of its
// whole life (a fresh process, as baresip's is).
void BM_EngineAudioCall(benchmark::State& state) {
    const AudioCodec& codec = kAudioCodecs[state.range(0)];
    state.SetLabel(codec.baresip);
    if (!gAliceRegistered) {
        sip_test::configureAccount("alice", gKamailio->port());
        sip_test::useFileAudio(440, sip_test::homeFile("alice_in.wav"), sip_test::homeFile("alice_out.wav"));
        sip_test::useSyntheticVideo();
        sip_test::SipEvents events;
        gAliceRegistered = sip_test::registerAndWait(events);
        if (!gAliceRegistered) {
            state.SkipWithError("alice did not register");
            return;
        }
    }
    // The calls' speech, as bob's and baresip's; what alice hears is recorded, as baresip's caller does.
    const std::string speech = sip_test::homeFile("alice_speech.wav");
    zavrel::av::AudioDeviceConfiguration sound;
    if (!zavrel::bench::writeCallSpeech(speech, callSeconds() + 5) ||
        !zavrel::av::AudioDeviceConfiguration::parse(
            "file:" + speech + ":" + sip_test::homeFile("alice_out.wav"), sound)) {
        state.SkipWithError("alice's sound file could not be written");
        return;
    }
    zavrel::av::AudioDeviceConfiguration::setCurrent(sound);
    useOnlyAudioCodec(codec.key);
    zavrel::test::PeerOptions options = audioPeer();
    options.env[kCodecEnv] = codec.key;
    std::string error;
    auto bob = PeerProcess::start(options, &error);
    if (!bob) {
        state.SkipWithError(("bob did not start: " + error).c_str());
        return;
    }
    for (auto _ : state) {
        auto call = NgnAVSession::makeAudioCallWithRemoteParty("bob", sip()->getSipStack());
        if (!call || !zavrel::test::waitUntil([&] { return call->isConnected(); }, 15000)) {
            state.SkipWithError(("the call did not connect: " + bob->output().substr(0, 4000)).c_str());
            if (call) call->hangUpCall();
            return;
        }
        runEventLoopFor(2000); // as baresip's warm-up
        const double load = loadAverage();
        const double aliceCpu0 = cpuSeconds(getpid()), bobCpu0 = cpuSeconds(bob->pid());
        const int64_t t0 = nowUs();
        runEventLoopFor(callSeconds() * 1000);
        const double seconds = double(nowUs() - t0) / 1e6;
        state.SetIterationTime(seconds);
        AudioFigures& ours = gEngineAudio[codec.key];
        ours.callerMs = (cpuSeconds(getpid()) - aliceCpu0) / seconds * 1000;
        ours.calleeMs = (cpuSeconds(bob->pid()) - bobCpu0) / seconds * 1000;
        ours.calleeRssMiB = peakRssMiB(bob->pid());
        state.counters["cpu_ms_per_s_caller"] = ours.callerMs;
        state.counters["cpu_ms_per_s_callee"] = ours.calleeMs;
        state.counters["peak_rss_mib_callee"] = ours.calleeRssMiB;
        state.counters["load_1min"] = load;
        call->hangUpCall();
        zavrel::test::waitUntil([&] { return call->getState() == INVITE_STATE_TERMINATED; }, 10000);
        call.reset();
        zavrel::test::waitUntil([] { return !NgnAVSession::hasSessions(); }, 5000);
    }
    bob->stop();
}
BENCHMARK(BM_EngineAudioCall)->DenseRange(0, 1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The floor of the callee's memory: the same program running an empty QCoreApplication and nothing
// else (no engine, no call). What the runtime it links (Qt, the C++ and C libraries, and the libraries
// the engine is linked with, as the loader maps and relocates them) holds before the engine does
// anything; the callee's peak less this is the engine's own.
double gFloorRssMiB = -1;

void BM_CalleeRuntimeFloor(benchmark::State& state) {
    zavrel::test::PeerOptions options = audioPeer();
    options.args = {"--floor"};
    std::string error;
    auto floor = PeerProcess::start(options, &error);
    if (!floor) {
        state.SkipWithError(("the floor program did not start: " + error).c_str());
        return;
    }
    for (auto _ : state) {
        const double load = loadAverage();
        runEventLoopFor(1000); // its event loop idle, as the callee's between calls
        state.SetIterationTime(1);
        gFloorRssMiB = peakRssMiB(floor->pid());
        state.counters["peak_rss_mib_callee"] = gFloorRssMiB;
        state.counters["load_1min"] = load;
    }
    floor->stop();
}
BENCHMARK(BM_CalleeRuntimeFloor)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The same call between two baresip instances: its file source (the engines' speech) and file player,
// the same codec.
void BM_BaresipAudioCall(benchmark::State& state) {
    const AudioCodec& codec = kAudioCodecs[state.range(0)];
    state.SetLabel(codec.baresip);
    std::string error;
    // The same speech as the engines send, from baresip's file source at the file's rate and channels;
    // its Opus encoder mono and in the VoIP application, as ours; its Speex preprocessor on what it
    // sends (noise suppression, with gain control and voice detection), as ours suppresses noise on
    // what it sends and plays.
    const std::string speech = sip_test::homeFile("baresip_speech.wav");
    if (!zavrel::bench::writeCallSpeech(speech, callSeconds() + 5)) {
        state.SkipWithError("the sound file could not be written");
        return;
    }
    auto start = [&](const std::string& user) -> std::unique_ptr<PeerProcess> {
        zavrel::test::PeerOptions o = zavrel::test::peers::baresip(user);
        const std::string domain = "127.0.0.1:" + std::to_string(gKamailio->port());
        o.files["accounts"] = "<sip:" + user + "@" + domain +
                              ">;auth_pass=secret;regint=300;answermode=auto" + codec.account + "\n";
        std::string& config = o.files["config"];
        const std::string tone = "audio_source ausine,440";
        config.replace(config.find(tone), tone.size(), "audio_source aufile," + speech);
        const std::string rate = std::to_string(zavrel::bench::kCallSpeechRate);
        config += "ausrc_srate " + rate + "\nauplay_srate " + rate +
                  "\nausrc_channels 1\nauplay_channels 1\nnet_interface 127.0.0.1\nmodule opus.so\n"
                  "opus_stereo no\nopus_sprop_stereo no\nopus_application voip\nmodule speex_pp.so\n";
        auto peer = PeerProcess::start(o, &error);
        if (peer && !peer->waitForOutput("200 OK", 15000)) {
            error = user + " did not register: " + peer->output();
            return nullptr;
        }
        return peer;
    };
    auto bob = start("bob3");
    auto alice = bob ? start("alice3") : nullptr;
    if (!alice) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        const std::string target = "sip:bob3@127.0.0.1:" + std::to_string(gKamailio->port());
        if (!zavrel::test::peers::baresipCommand(alice->port("ctrl"), "dial", target) ||
            !alice->waitForOutput("Call established", 30000) ||
            !bob->waitForOutput("Call established", 10000)) {
            std::cerr << "caller:\n" << alice->output() << "callee:\n" << bob->output();
            state.SkipWithError("the baresip call did not start (the peers' output is on stderr)");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double load = loadAverage();
        const double aliceCpu0 = cpuSeconds(alice->pid()), bobCpu0 = cpuSeconds(bob->pid());
        const int64_t t0 = nowUs();
        std::this_thread::sleep_for(std::chrono::seconds(callSeconds()));
        const double seconds = double(nowUs() - t0) / 1e6;
        state.SetIterationTime(seconds);
        const double caller = (cpuSeconds(alice->pid()) - aliceCpu0) / seconds * 1000;
        const double callee = (cpuSeconds(bob->pid()) - bobCpu0) / seconds * 1000;
        const double rss = peakRssMiB(bob->pid());
        state.counters["cpu_ms_per_s_caller"] = caller;
        state.counters["cpu_ms_per_s_callee"] = callee;
        state.counters["peak_rss_mib_callee"] = rss;
        state.counters["load_1min"] = load;
        // Ours over baresip's, when the engines' row of this codec ran before in this run.
        auto ours = gEngineAudio.find(codec.key);
        if (ours != gEngineAudio.end() && caller > 0 && callee > 0 && rss > 0) {
            state.counters["ours_over_baresip_caller"] = ours->second.callerMs / caller;
            state.counters["ours_over_baresip_callee"] = ours->second.calleeMs / callee;
            state.counters["ours_over_baresip_rss"] = ours->second.calleeRssMiB / rss;
        }
        // How much of that the runtime alone is, when the floor row ran before in this run.
        if (gFloorRssMiB > 0 && rss > 0) state.counters["floor_over_baresip_rss"] = gFloorRssMiB / rss;
        zavrel::test::peers::baresipCommand(alice->port("ctrl"), "hangup", "");
        alice->waitForOutput("Call terminated", 5000);
    }
    if (std::getenv("ZAVREL_BENCH_SHOW_PEERS")) std::cerr << alice->output() << bob->output();
    alice->stop();
    bob->stop();
}
BENCHMARK(BM_BaresipAudioCall)->DenseRange(0, 1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// ---- Call set-up: INVITE to the first RTP packet heard on both sides ----

// The sequence number of the last RTP packet the call's audio session received; 0 before the first
// (the session starts it at 0) and while the call has no media session.
int lastHeardSeq(NgnAVSession& call) {
    MediaSessionMgr* mgr = call.getMediaSessionMgr();
    return mgr ? mgr->sessionGetInt32(twrap_media_audio, "last_receive_seq") : 0;
}

// The microseconds (steady clock) that the callee printed as "heard <call> <us>" for that call; -1
// while it has not.
int64_t calleeHeardUs(const std::string& output, int call) {
    const std::string key = "heard " + std::to_string(call) + " ";
    const size_t at = output.find(key);
    return at == std::string::npos ? -1 : std::atoll(output.c_str() + at + key.size());
}

// The median of both sides hearing each other, per row, for the ratio in the baresip row.
double gEngineSetupMs = -1;

bool registerAlice(benchmark::State& state) {
    if (gAliceRegistered) return true;
    sip_test::configureAccount("alice", gKamailio->port());
    sip_test::useFileAudio(440, sip_test::homeFile("alice_in.wav"), sip_test::homeFile("alice_out.wav"));
    sip_test::useSyntheticVideo();
    sip_test::SipEvents events;
    gAliceRegistered = sip_test::registerAndWait(events);
    if (!gAliceRegistered) state.SkipWithError("alice did not register");
    return gAliceRegistered;
}

void BM_EngineCallSetup(benchmark::State& state) {
    if (!registerAlice(state)) return;
    useOnlyAudioCodec("MEDIA_CODEC_USE_PCMU");
    zavrel::test::PeerOptions options = audioPeer();
    options.env[kCodecEnv] = "MEDIA_CODEC_USE_PCMU";
    options.env[kSetupEnv] = "1";
    std::string error;
    auto bob = PeerProcess::start(options, &error);
    if (!bob) {
        state.SkipWithError(("bob did not start: " + error).c_str());
        return;
    }
    const double load = loadAverage();
    zavrel::bench::SetupFigures figures;
    std::vector<std::shared_ptr<NgnAVSession>> ended; // hung up, their dialogs still closing
    int n = 0;
    for (auto _ : state) {
        ++n;
        const int64_t t0 = nowUs();
        auto call = NgnAVSession::makeAudioCallWithRemoteParty("bob", sip()->getSipStack());
        int64_t aliceUs = -1, bobUs = -1;
        const bool heard = call && zavrel::bench::spinEventLoopUntil(
                                       [&] {
                                           if (aliceUs < 0 && lastHeardSeq(*call) > 0) aliceUs = nowUs();
                                           if (bobUs < 0) bobUs = calleeHeardUs(bob->output(), n);
                                           return aliceUs >= 0 && bobUs >= 0;
                                       },
                                       15000);
        if (!heard) {
            state.SkipWithError(("the call's media did not start: " + bob->output().substr(0, 4000)).c_str());
            if (call) call->hangUpCall();
            break;
        }
        const double a = double(aliceUs - t0) / 1000, b = double(bobUs - t0) / 1000;
        figures.add(a, b);
        state.SetIterationTime(std::max(a, b) / 1000);
        // The next call needs only this one's media gone: the ended dialog's timers run on meanwhile.
        call->hangUpCall();
        zavrel::bench::spinEventLoopUntil([&] { return call->getState() == INVITE_STATE_TERMINATED; }, 5000);
        ended.push_back(std::move(call));
    }
    figures.report(state, load);
    gEngineSetupMs = figures.bothMedianMs();
    ended.clear();
    zavrel::test::waitUntil([] { return !NgnAVSession::hasSessions(); }, 10000);
    bob->stop();
}
BENCHMARK(BM_EngineCallSetup)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BaresipCallSetup(benchmark::State& state) {
    // The sounds ours send: alice's tone and bob's speech, each from its file.
    if (!registerAlice(state)) return;
    const std::string speech = sip_test::homeFile("bob_speech.wav");
    if (!zavrel::bench::writeCallSpeech(speech, callSeconds() + 5)) {
        state.SkipWithError("the sound file could not be written");
        return;
    }
    zavrel::bench::runBaresipCallSetup(
        state, gKamailio->port(), "setup", gEngineSetupMs,
        {sip_test::homeFile("alice_in.wav"), speech, zavrel::bench::kCallSpeechRate});
}
BENCHMARK(BM_BaresipCallSetup)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Errors only: the logs of two calls would bury the figures (ZAVREL_BENCH_LOG=1 keeps them).
    if (!std::getenv("ZAVREL_BENCH_LOG")) tsk_debug_set_level(TSK_DEBUG_LEVEL_ERROR);
    const std::string home = zavrel::test::makeFreshHome();
    int rc = 0;
    {
        QApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        std::string error;
        gKamailio = PeerProcess::start(zavrel::test::peers::kamailio(), &error);
        if (!gKamailio) {
            std::cerr << "kamailio: " << error << std::endl;
            rc = 1;
        } else {
            benchmark::RunSpecifiedBenchmarks();
            if (gAliceRegistered) {
                sip()->unRegisterIdentity();
                zavrel::test::waitUntil([] { return sip_test::registriesEmpty(); }, 10000);
            }
            gKamailio->stop();
        }
    }
    zavrel::test::removeTree(home);
    return rc;
}

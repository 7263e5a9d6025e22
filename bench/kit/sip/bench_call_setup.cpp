// Call set-up time on loopback through kamailio, from the caller's INVITE to the callee's receipt of the
// ACK: between two of our stacks, and in the same run between two baresip instances (the reference).
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "kit/sip/tsip.h"
#include "tests/kit/media/media_test_plugins.h"
#include "tests/kit/sip/call_test_util.h"
#include "tests/support/peer_process.h"
#include "tests/support/peers.h"

using namespace sip_test;
using zavrel::test::PeerProcess;

namespace {

using clock_type = std::chrono::steady_clock;

std::unique_ptr<PeerProcess> start_kamailio() {
    std::string error;
    return PeerProcess::start(zavrel::test::peers::kamailio(), &error);
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

void BM_CallSetup_Zavrel(benchmark::State& state) {
    media_test::register_codecs({media_test::pcmu, media_test::pcma, media_test::dtmf});
    media_test::register_sessions();
    auto kamailio = start_kamailio();
    if (!kamailio) {
        state.SkipWithError("kamailio did not start");
        return;
    }
    const int kport = kamailio->port();
    const std::string domain = "127.0.0.1:" + std::to_string(kport);
    call_agent alice, carol;
    if (!alice.start("alice", zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Udp), "127.0.0.1",
                     kport) ||
        !alice.register_now() ||
        !carol.start("carol", zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Udp), "127.0.0.1",
                     kport) ||
        !carol.register_now()) {
        state.SkipWithError("registration failed");
        return;
    }
    carol.auto_answer = true;
    size_t done = 0;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        auto call = alice.call("sip:carol@" + domain);
        // The callee's 901 comes with the ACK.
        for (int i = 0; i < 100000; ++i) {
            if (carol.log.count([](const recorded_event& e) {
                    return e.type == tsip_event_dialog && e.code == 901;
                }) > done)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        const auto t1 = clock_type::now();
        ++done;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        tsip_api_invite_send_bye(call.get(), TSIP_ACTION_SET_NULL());
        const tsip_ssession_id_t id = tsip_ssession_get_id(call.get());
        alice.log.wait_for([id](const recorded_event& e) {
            return e.type == tsip_event_dialog && e.code == 903 && e.session_id == id;
        });
    }
    alice.stop();
    carol.stop();
    media_test::clear_session_registry();
    media_test::clear_codec_registry();
}
BENCHMARK(BM_CallSetup_Zavrel)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

zavrel::test::PeerOptions baresip_at(const std::string& user, const std::string& domain) {
    zavrel::test::PeerOptions b = zavrel::test::peers::baresip(user);
    b.files["accounts"] = "<sip:" + user + "@" + domain + ">;auth_pass=secret;regint=300;answermode=auto\n";
    b.files["config"] += "ausrc_srate 48000\nauplay_srate 48000\nausrc_channels 2\nauplay_channels 2\n";
    return b;
}

void BM_CallSetup_Baresip(benchmark::State& state) {
    auto kamailio = start_kamailio();
    if (!kamailio) {
        state.SkipWithError("kamailio did not start");
        return;
    }
    const std::string domain = "127.0.0.1:" + std::to_string(kamailio->port());
    std::string error;
    auto caller = PeerProcess::start(baresip_at("bob", domain), &error);
    auto callee = caller ? PeerProcess::start(baresip_at("dave", domain), &error) : nullptr;
    if (!caller || !callee || !caller->waitForOutput("200 OK", 15000) ||
        !callee->waitForOutput("200 OK", 15000)) {
        state.SkipWithError(("baresip did not register: " + error).c_str());
        return;
    }
    // The callee prints "Call established" when the ACK of its 200 came.
    size_t done = 0;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        baresip_dial(caller->port("ctrl"), "sip:dave@" + domain);
        for (int i = 0; i < 100000; ++i) {
            if (occurrences(callee->output(), "Call established") > done) break;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        const auto t1 = clock_type::now();
        ++done;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        zavrel::test::peers::baresipCommand(caller->port("ctrl"), "hangup", "");
        for (int i = 0; i < 2000 && occurrences(caller->output(), "terminated") < done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
BENCHMARK(BM_CallSetup_Baresip)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace

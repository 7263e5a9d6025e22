// RTP interoperability with ffmpeg on 127.0.0.1, both directions: ffmpeg decodes what an audio session
// sends (from an SDP file), and an audio session decodes what ffmpeg sends; the decoded signal is compared
// with the source by normalised cross-correlation.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kit/dav/audio/tdav_wav.h"
#include "kit/dav/tdav_session_av.h"
#include "tests/kit/dav/dav_test_util.h"
#include "tests/support/peer_process.h"

using namespace dav_test;
using zavrel::test::PeerOptions;
using zavrel::test::PeerProcess;

namespace {

// The chirp both sides play: ffmpeg's aevalsrc expression and the same samples computed here.
constexpr const char* kChirpExpr = "0.3*sin(2*PI*(300+150*t)*t)";
std::vector<int16_t> chirp(double seconds) {
    std::vector<int16_t> out((size_t)(seconds * 8000));
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = (double)i / 8000;
        out[i] = (int16_t)std::lround(0.3 * std::sin(2 * M_PI * (300 + 150 * t) * t) * 32767);
    }
    return out;
}

std::string sdp_for(const std::string& port, int pt, const char* name) {
    return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=zavrel\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " + port +
           " RTP/AVP " + std::to_string(pt) + "\r\na=rtpmap:" + std::to_string(pt) + " " + name + "/8000\r\n";
}
std::string sdp_for(int port, int pt, const char* name) {
    return sdp_for(std::to_string(port), pt, name);
}

struct Law {
    const char* name;
    int pt;
    const char* ffmpeg_codec;
};

class FfmpegInterop : public testing::TestWithParam<Law> {
protected:
    void SetUp() override {
        registerAudioPlugins();
        if (zavrel::test::findProgram("ffmpeg").empty())
            FAIL() << "ffmpeg is not installed (Debian package ffmpeg)";
    }
};

TEST_P(FfmpegInterop, FfmpegDecodesWhatTheSessionSends) {
    PeerOptions o;
    o.program = "ffmpeg";
    o.package = "ffmpeg";
    o.portKind = zavrel::test::PortKind::RtpPair;
    // Sent to only once ffmpeg holds its port: on a loaded machine its start took longer than the
    // seconds it decodes, and it heard only the end of the source.
    o.waitForUdpPort = true;
    o.files["in.sdp"] = sdp_for("{port}", GetParam().pt, GetParam().name);
    o.args = {"-hide_banner", "-nostdin", "-loglevel",    "info", "-protocol_whitelist",
              "file,udp,rtp", "-i",       "{dir}/in.sdp", "-t",   "3",
              "-ac",          "1",        "-ar",          "8000", "-c:a",
              "pcm_s16le",    "-y",       "{dir}/out.wav"};
    std::string error;
    auto ffmpeg = PeerProcess::start(o, &error);
    ASSERT_TRUE(ffmpeg) << error;

    Side ours(true, chirp(6));
    ours.lo();
    ASSERT_TRUE(
        applyRemote(ours, sdp_for(ffmpeg->port(), GetParam().pt, GetParam().name), tmedia_ro_type_answer));
    ours.mgr()->sip.call_id = "ffmpeg";
    ours.mgr()->sip.from = "a";
    ours.mgr()->sip.to = "b";
    ASSERT_EQ(tmedia_session_mgr_start(ours.mgr()), 0);
    ASSERT_TRUE(waitFor([&] { return !ffmpeg->running(); }, 30000)) << ffmpeg->output();
    EXPECT_EQ(ffmpeg->exitCode(), 0) << ffmpeg->output();

    tdav_wav_pcm pcm;
    ASSERT_TRUE(tdav_wav_read(ffmpeg->dir() + "/out.wav", &pcm, &error)) << error;
    ASSERT_GT(pcm.samples.size(), 8000u) << ffmpeg->output();
    // The first packets may still be lost in ffmpeg's start: look for the source anywhere in the first
    // seconds of what it decoded.
    size_t lag = 0;
    const double correlation = bestCorrelation(
        std::vector<int16_t>(pcm.samples.begin(), pcm.samples.begin() + 8000), chirp(6), 3 * 8000, &lag);
    std::printf("%s correlation %.4f at lag %zu\n", GetParam().name, correlation, lag);
    EXPECT_GT(correlation, 0.97) << "lag " << lag;
}

TEST_P(FfmpegInterop, SessionDecodesWhatFfmpegSends) {
    Side ours(true, std::vector<int16_t>());
    ours.lo();
    // ffmpeg's own address is not known before it sends: the session follows the source (symmetric RTP).
    ASSERT_TRUE(applyRemote(ours, sdp_for(9, GetParam().pt, GetParam().name), tmedia_ro_type_answer));
    ours.mgr()->sip.call_id = "ffmpeg";
    ours.mgr()->sip.from = "a";
    ours.mgr()->sip.to = "b";
    ASSERT_EQ(tmedia_session_mgr_start(ours.mgr()), 0);
    const int our_port = trtp_manager_get_public_port(TDAV_SESSION_AV(ours.audio())->rtp_manager);

    PeerOptions o;
    o.program = "ffmpeg";
    o.package = "ffmpeg";
    o.args = {"-hide_banner",
              "-nostdin",
              "-re",
              "-f",
              "lavfi",
              "-i",
              std::string("aevalsrc=") + kChirpExpr + ":s=8000:d=3",
              "-ac",
              "1",
              "-ar",
              "8000",
              "-c:a",
              GetParam().ffmpeg_codec,
              "-f",
              "rtp",
              "rtp://127.0.0.1:" + std::to_string(our_port)};
    std::string error;
    auto ffmpeg = PeerProcess::start(o, &error);
    ASSERT_TRUE(ffmpeg) << error;
    ASSERT_TRUE(waitFor([&] { return !ffmpeg->running(); }, 30000)) << ffmpeg->output();
    EXPECT_EQ(ffmpeg->exitCode(), 0) << ffmpeg->output();
    waitFor([&] { return ours.stat("last_receive_time_duration") > 200; }, 2000); // playout drained
    tmedia_session_mgr_stop(ours.mgr());

    const auto received = ours.received();
    ASSERT_GT(received.size(), 16000u);
    size_t lag = 0;
    const double correlation = bestCorrelation(chirp(2), received, 8000, &lag);
    std::printf("%s correlation %.4f at lag %zu\n", GetParam().name, correlation, lag);
    EXPECT_GT(correlation, 0.97) << "lag " << lag;
}

INSTANTIATE_TEST_SUITE_P(Laws, FfmpegInterop,
                         testing::Values(Law{"PCMU", 0, "pcm_mulaw"}, Law{"PCMA", 8, "pcm_alaw"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

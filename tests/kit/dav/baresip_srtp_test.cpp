// SRTP (SDES) with baresip, which only accepts secure media here (mediaenc=srtp-mand), in both
// directions: we call baresip, and baresip calls us. The SIP around the media is a few hand-written
// requests over UDP; what is under test is the audio session's RTP/SAVP offer and answer and the media.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "kit/dav/audio/tdav_wav.h"
#include "kit/dav/tdav_session_av.h"
#include "kit/media/tmedia_defaults.h"
#include "tests/kit/dav/dav_test_util.h"
#include "tests/support/peer_process.h"
#include "tests/support/peers.h"

using namespace dav_test;
using zavrel::test::PeerProcess;

namespace {

// A SIP endpoint on a UDP socket of 127.0.0.1: enough to make and take one call.
class SipSocket {
public:
    // Binds to port 0 on the loopback, so the kernel picks a free port and runs don't collide;
    // getsockname then reads that port back, because the SIP headers and the dial address must
    // carry the real one.
    SipSocket() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, (sockaddr*)&in, sizeof(in));
        socklen_t len = sizeof(in);
        getsockname(fd_, (sockaddr*)&in, &len);
        port_ = ntohs(in.sin_port);
    }
    ~SipSocket() { close(fd_); }
    int port() const { return port_; }
    void send(int to_port, const std::string& text) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons((uint16_t)to_port);
        sendto(fd_, text.data(), text.size(), 0, (sockaddr*)&to, sizeof(to));
    }
    // The next message whose first line matches, or empty after the time-out.
    std::string receive(const std::string& first_line_pattern, int timeout_ms, int* from_port = nullptr) {
        // Messages that don't match are read and dropped, not kept for a later call. A test must
        // therefore ask for messages in the order they arrive; while it waits for a final
        // response, provisional ones are skipped on the way.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        const std::regex pattern(first_line_pattern);
        while (std::chrono::steady_clock::now() < deadline) {
            // Waits in slices of 50 ms, so the deadline is checked again even when nothing
            // arrives; the call can overrun its time-out by about one slice.
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) != 1) continue;
            char buffer[8192];
            sockaddr_in from{};
            socklen_t len = sizeof(from);
            const ssize_t n = recvfrom(fd_, buffer, sizeof(buffer), 0, (sockaddr*)&from, &len);
            if (n <= 0) continue;
            const std::string text(buffer, (size_t)n);
            // Only the first line is searched, so a pattern such as "^ACK " can't match header or
            // body text. Without a line break, find gives npos and substr takes the whole
            // datagram.
            if (std::regex_search(text.substr(0, text.find("\r\n")), pattern)) {
                if (from_port) *from_port = ntohs(from.sin_port);
                return text;
            }
        }
        return {};
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The line break required before the name keeps the start line out and stops "To" from matching
// the tail of another header. Case is ignored, the first occurrence wins, and a missing header
// gives an empty string. The name goes into the regex unescaped, so it must hold no special
// characters.
std::string header(const std::string& message, const std::string& name) {
    std::smatch m;
    const std::regex re("\r\n" + name + ":[ \t]*([^\r\n]*)", std::regex::icase);
    return std::regex_search(message, m, re) ? m[1].str() : std::string();
}

// Everything after the first blank line. Content-Length isn't consulted, since one datagram
// carries one message.
std::string body(const std::string& message) {
    const size_t at = message.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : message.substr(at + 4);
}

// The branch is built from method and number, so INVITE 1 gets "z9hG4bKINVITE1" and its ACK
// "z9hG4bKACK1": separate transactions, as the ACK of a 200 requires. The From tag is fixed, which
// keeps the requests of a call in one dialog; the caller supplies the To value, with the peer's
// tag once that is known.
std::string request(const std::string& method, const std::string& uri, int our_port, const std::string& to,
                    int cseq, const std::string& call_id, const std::string& sdp = "") {
    std::string text = method + " " + uri +
                       " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(our_port) +
                       ";rport;branch=z9hG4bK" + method + std::to_string(cseq) + "\r\nMax-Forwards: 70\r\n" +
                       "From: <sip:alice@127.0.0.1>;tag=zavrel1\r\nTo: " + to + "\r\nCall-ID: " + call_id +
                       "\r\nCSeq: " + std::to_string(cseq) + " " + method +
                       "\r\nContact: <sip:alice@127.0.0.1:" + std::to_string(our_port) + ">\r\n";
    if (!sdp.empty()) text += "Content-Type: application/sdp\r\n";
    return text + "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
}

std::string response(const std::string& req, int code, const std::string& reason, int our_port,
                     const std::string& sdp = "") {
    // An INVITE arrives without a To tag and gets ours, which establishes the dialog. A later BYE
    // already carries it, and it must be echoed without a second one.
    std::string to = header(req, "To");
    if (to.find(";tag=") == std::string::npos) to += ";tag=zavrel2";
    // Via, From, Call-ID and CSeq are copied from the request, because the peer uses them to match
    // the response to its transaction.
    std::string text = "SIP/2.0 " + std::to_string(code) + " " + reason + "\r\nVia: " + header(req, "Via") +
                       "\r\nFrom: " + header(req, "From") + "\r\nTo: " + to +
                       "\r\nCall-ID: " + header(req, "Call-ID") + "\r\nCSeq: " + header(req, "CSeq") +
                       "\r\nContact: <sip:alice@127.0.0.1:" + std::to_string(our_port) + ">\r\n";
    if (!sdp.empty()) text += "Content-Type: application/sdp\r\n";
    return text + "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
}

// What baresip decoded from us (its sndfile module dumps it to "dump-...-dec.wav"), as mono samples.
std::vector<int16_t> recorded(const std::string& dir, uint32_t* rate) {
    std::string path;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("dump-", 0) == 0 && name.find("-dec.wav") != std::string::npos)
            path = entry.path().string();
    }
    tdav_wav_pcm pcm;
    std::string error;
    // Empty means that there is no readable recording yet, and rate is then left untouched; the
    // caller polls until enough samples are there.
    if (path.empty() || !tdav_wav_read(path, &pcm, &error)) return {};
    *rate = pcm.rate;
    std::vector<int16_t> mono;
    // Steps by whole frames and keeps the first channel: stereo samples L0 R0 L1 R1 become L0 L1.
    for (size_t i = 0; i < pcm.samples.size(); i += pcm.channels)
        mono.push_back(pcm.samples[i]);
    return mono;
}

// Each test gets its own baresip process. A test sets up the call in its own direction, runs
// check_media while the call is up, hangs up, and then runs check_both_directions on what both
// sides heard.
class BaresipSrtp : public testing::Test {
protected:
    void SetUp() override {
        registerAudioPlugins();
        // This default lives outside the fixture: it is set before a test builds its Side, and
        // TearDown puts it back to 0 for the tests that follow.
        tmedia_defaults_set_srtp_mode(2);
        auto options = zavrel::test::peers::baresip("bob");
        // The recording has to land in the directory that recorded() searches later,
        // baresip_->dir().
        const std::string dir_placeholder = "{dir}";
        // ausine only produces 48 kHz stereo: baresip converts it for the codec.
        options.files["config"] += "module srtp.so\nmodule sndfile.so\nsnd_path " + dir_placeholder +
                                   "\nausrc_srate 48000\nausrc_channels 2\n";
        // No registration, as there is no registrar here, and automatic answering, as nobody is
        // there to accept our INVITE.
        options.files["accounts"] = "<sip:bob@127.0.0.1>;regint=0;answermode=auto;mediaenc=srtp-mand\n";
        std::string error;
        baresip_ = PeerProcess::start(options, &error);
        ASSERT_TRUE(baresip_) << error;
    }
    void TearDown() override {
        tmedia_defaults_set_srtp_mode(0);
        // TearDown also runs after a failed assertion in SetUp, when there may be no process to
        // stop.
        if (baresip_) baresip_->stop();
    }
    void check_media(Side& ours) {
        const auto* av = TDAV_SESSION_AV(ours.audio());
        const auto received = [&] {
            trtp_manager_rx_stats_t s{};
            trtp_manager_get_rx_stats(av->rtp_manager, &s);
            return s.rtp_packets;
        };
        ASSERT_TRUE(waitFor([&] { return received() >= 75; })) << baresip_->output();
        // Our media reach baresip only once our side has started, which a busy machine delays: the call
        // goes on for a second of its packets after baresip first hears ours, so that its recording
        // holds more than half a second of our tone whenever that was.
        ASSERT_TRUE(baresip_->waitForOutput("incoming rtp for 'audio' established", 10000))
            << baresip_->output();
        // The baseline for the extra second: if 80 packets had come by now, the wait ends at 130.
        const uint64_t heard = received();
        ASSERT_TRUE(waitFor([&] { return received() >= heard + 50; })) << baresip_->output();
        trtp_manager_rx_stats_t stats{};
        trtp_manager_get_rx_stats(av->rtp_manager, &stats);
        // Checked after well over a hundred packets have arrived, so a zero here isn't just the
        // result of an idle stream.
        EXPECT_EQ(stats.srtp_rejected, 0u);
        EXPECT_TRUE(av->use_srtp);
    }
    // After the call: baresip's 440 Hz tone reached us, and our 1000 Hz tone is in its recording.
    void check_both_directions(Side& ours) {
        tmedia_session_mgr_stop(ours.mgr());
        EXPECT_EQ(dominantFrequency(ours.received(), {440, 1000}), 440);
        uint32_t rate = 0;
        std::vector<int16_t> theirs;
        // The file may still be missing or short, so it is read again until it holds more than
        // 4000 samples, half a second at 8 kHz. The last read stays in theirs, with its own rate
        // for the frequency check.
        ASSERT_TRUE(waitFor([&] { return (theirs = recorded(baresip_->dir(), &rate)).size() > 4000; }, 5000))
            << baresip_->output();
        EXPECT_EQ(dominantFrequency(theirs, {440, 1000}, rate), 1000);
    }
    std::unique_ptr<PeerProcess> baresip_;
};

TEST_F(BaresipSrtp, WeCallBaresipWithRtpSavp) {
    SipSocket sip;
    Side ours(true, tone(1000, 10));
    const std::string offer = ours.lo();
    ASSERT_NE(offer.find("RTP/SAVP"), std::string::npos) << offer;
    const std::string uri = "sip:bob@127.0.0.1:" + std::to_string(baresip_->port());
    sip.send(baresip_->port(),
             request("INVITE", uri, sip.port(), "<sip:bob@127.0.0.1>", 1, "srtp-out", offer));
    // Provisional responses don't match, but failures do, so a refused call ends the wait at once
    // and its text is printed by the next assertion.
    const std::string ok = sip.receive("^SIP/2.0 [2-6]\\d\\d", 15000);
    ASSERT_NE(ok.find("SIP/2.0 200"), std::string::npos) << ok << baresip_->output();
    const std::string answer = body(ok);
    EXPECT_NE(answer.find("RTP/SAVP"), std::string::npos) << answer;
    EXPECT_NE(answer.find("a=crypto:"), std::string::npos) << answer;
    // The ACK repeats the INVITE's sequence number and takes the To header from the 200, because
    // that one carries baresip's tag.
    sip.send(baresip_->port(), request("ACK", uri, sip.port(), header(ok, "To"), 1, "srtp-out"));
    // The answer holds baresip's crypto line, so it is applied before the session starts.
    ASSERT_TRUE(applyRemote(ours, answer, tmedia_ro_type_answer));
    ours.mgr()->sip.call_id = "srtp-out";
    ours.mgr()->sip.from = "alice";
    ours.mgr()->sip.to = "bob";
    ASSERT_EQ(tmedia_session_mgr_start(ours.mgr()), 0);
    check_media(ours);
    // A new request within the dialog, hence the next sequence number, 2.
    sip.send(baresip_->port(), request("BYE", uri, sip.port(), header(ok, "To"), 2, "srtp-out"));
    // The result is ignored: a missing 200 costs up to five seconds but doesn't fail the test.
    sip.receive("^SIP/2.0 200", 5000);
    check_both_directions(ours);
}

TEST_F(BaresipSrtp, BaresipCallsUsAndWeAnswerInRtpSavp) {
    SipSocket sip;
    Side ours(false, tone(1000, 10));
    ASSERT_TRUE(zavrel::test::peers::baresipCommand(baresip_->port("ctrl"), "dial",
                                                    "sip:alice@127.0.0.1:" + std::to_string(sip.port())))
        << baresip_->output();
    int their_port = 0;
    // The sender's port is kept, since our responses go back to where the INVITE came from.
    const std::string invite = sip.receive("^INVITE ", 15000, &their_port);
    ASSERT_FALSE(invite.empty()) << baresip_->output();
    const std::string offer = body(invite);
    EXPECT_NE(offer.find("RTP/SAVP"), std::string::npos) << offer;
    // The offer must be applied before ours.lo() is asked for the answer to it.
    ASSERT_TRUE(applyRemote(ours, offer, tmedia_ro_type_offer)) << offer;
    const std::string answer = ours.lo();
    EXPECT_NE(answer.find("RTP/SAVP"), std::string::npos) << answer;
    EXPECT_NE(answer.find("a=crypto:"), std::string::npos) << answer;
    sip.send(their_port, response(invite, 200, "OK", sip.port(), answer));
    EXPECT_FALSE(sip.receive("^ACK ", 5000).empty());
    // Set on our session only; the SIP responses echo the Call-ID that baresip chose.
    ours.mgr()->sip.call_id = "srtp-in";
    ours.mgr()->sip.from = "alice";
    ours.mgr()->sip.to = "bob";
    ASSERT_EQ(tmedia_session_mgr_start(ours.mgr()), 0);
    check_media(ours);
    zavrel::test::peers::baresipCommand(baresip_->port("ctrl"), "hangup", "");
    const std::string bye = sip.receive("^BYE ", 5000);
    // The BYE is answered if it comes; the recordings are checked either way.
    if (!bye.empty()) sip.send(their_port, response(bye, 200, "OK", sip.port()));
    check_both_directions(ours);
}

} // namespace

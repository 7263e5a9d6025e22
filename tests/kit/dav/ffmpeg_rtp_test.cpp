// RTP streams that ffmpeg sends (G.711 mu-law and A-law, G.722, Speex, Opus; GSM frames that ffmpeg
// encodes, sent as RTP by the kit because ffmpeg has no GSM packetiser) are received on a loopback UDP
// socket, parsed by the kit's RTP layer and decoded through the NETEQ jitter buffer, as a call would.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "kit/dav/audio/tdav_neteq_jitterbuffer.h"
#include "kit/dav/neteq/audio_decoders.h"
#include "kit/rtp/trtp_rtp_packet.h"
#include "tests/support/peer_process.h"
#include "tests/support/speech_signal.h"

namespace zavrel::test {
namespace {

using Clock = std::chrono::steady_clock;

std::string wavFile(const std::vector<int16_t>& pcm, int rate) {
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto le16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    const uint32_t bytes = uint32_t(pcm.size() * 2);
    std::string out = "RIFF" + le32(36 + bytes) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
                      le32(uint32_t(rate)) + le32(uint32_t(rate) * 2) + le16(2) + le16(16) + "data" +
                      le32(bytes);
    out.append(reinterpret_cast<const char*>(pcm.data()), bytes);
    return out;
}

struct Received {
    std::vector<uint8_t> datagram;
    double arrivalMs;
};

class UdpReceiver {
public:
    UdpReceiver() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, (sockaddr*)&addr, sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(fd_, (sockaddr*)&addr, &len);
        port_ = ntohs(addr.sin_port);
        int size = 1 << 20;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    ~UdpReceiver() { close(fd_); }
    int port() const { return port_; }
    // Datagrams until `done` says the sender has finished and nothing came for a second (at most 30 s).
    std::vector<Received> receive(const std::function<bool()>& done) {
        std::vector<Received> out;
        const auto start = Clock::now();
        auto last = start;
        while (Clock::now() - start < std::chrono::seconds(30)) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                uint8_t buf[2048];
                ssize_t n = recv(fd_, buf, sizeof buf, 0);
                if (n > 0) {
                    last = Clock::now();
                    out.push_back({std::vector<uint8_t>(buf, buf + n),
                                   std::chrono::duration<double, std::milli>(last - start).count()});
                }
                continue;
            }
            if (done() && Clock::now() - last > std::chrono::seconds(1)) break;
        }
        return out;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

struct StreamCase {
    const char* name;
    std::vector<std::string> encoder; // ffmpeg output options
    int inputRate;
    uint8_t ourPayloadType; // the codec plugin's own number, which the audio session writes in
    int outputRate;
    double minCorrelation;
    int packetSize = 1200; // RTP packet size ffmpeg is given: 172 makes 20 ms packets of G.711 and G.722
    bool gsmFile = false;  // ffmpeg writes raw GSM frames; the test sends them as RTP
    int rtpClockRate = 0;  // when it is not the input rate
};

std::ostream& operator<<(std::ostream& os, const StreamCase& c) {
    return os << c.name;
}

uint32_t rtpTimestamp(const std::vector<uint8_t>& datagram) {
    if (datagram.size() < 8) return 0;
    return uint32_t(datagram[4]) << 24 | uint32_t(datagram[5]) << 16 | uint32_t(datagram[6]) << 8 |
           datagram[7];
}

class FfmpegRtpStream : public ::testing::TestWithParam<StreamCase> {};

// Sends the 33-byte frames of a raw GSM file as RTP (payload type 3) every 20 ms.
void sendGsmFile(const std::string& path, int port) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(uint16_t(port));
    const auto start = Clock::now();
    for (size_t i = 0; (i + 1) * 33 <= bytes.size(); ++i) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * i)); // the sender's pace
        trtp_rtp_packet_t* packet =
            trtp_rtp_packet_create(0x5151, uint16_t(i), uint32_t(i * 160), 3, tsk_false);
        trtp_rtp_packet_set_payload(packet, &bytes[i * 33], 33);
        uint8_t wire[256];
        tsk_size_t n = trtp_rtp_packet_serialize_to(packet, wire, sizeof wire);
        sendto(fd, wire, n, 0, (sockaddr*)&to, sizeof to);
        tsk_object_unref(packet);
    }
    close(fd);
}

TEST_P(FfmpegRtpStream, DecodesThroughTheJitterBuffer) {
    const StreamCase& c = GetParam();
    const std::vector<int16_t> source = speechLikeSignal(c.inputRate, 3.0, 31);
    UdpReceiver receiver;

    PeerOptions options;
    options.program = "ffmpeg";
    options.package = "ffmpeg";
    options.files["in.wav"] = wavFile(source, c.inputRate);
    options.args = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    // Read small blocks (20 ms, or the reader's least of 1024 bytes) so that -re paces packets rather
    // than sending a quarter second at once.
    if (!c.gsmFile)
        options.args.insert(options.args.end(),
                            {"-re", "-max_size", std::to_string(std::max(1024, c.inputRate / 50 * 2))});
    options.args.insert(options.args.end(), {"-i", "{dir}/in.wav"});
    options.args.insert(options.args.end(), c.encoder.begin(), c.encoder.end());
    if (c.gsmFile)
        options.args.insert(options.args.end(), {"-f", "gsm", "{dir}/out.gsm"});
    else
        options.args.insert(options.args.end(), {"-f", "rtp",
                                                 "rtp://127.0.0.1:" + std::to_string(receiver.port()) +
                                                     "?pkt_size=" + std::to_string(c.packetSize)});
    std::string error;
    std::unique_ptr<PeerProcess> ffmpeg = PeerProcess::start(options, &error);
    ASSERT_TRUE(ffmpeg) << error;

    std::thread sender;
    if (c.gsmFile) {
        for (int i = 0; i < 300 && ffmpeg->running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(ffmpeg->exitCode(), 0) << ffmpeg->output();
        sender = std::thread(sendGsmFile, ffmpeg->dir() + "/out.gsm", receiver.port());
    }
    std::vector<Received> datagrams =
        receiver.receive([&] { return c.gsmFile ? !sender.joinable() || true : !ffmpeg->running(); });
    if (sender.joinable()) sender.join();
    ASSERT_GT(datagrams.size(), 100u) << ffmpeg->output();
    // Each packet arrives at its sender's time: ffmpeg's pacing stumbles on a loaded machine, and what
    // is tested here is what the buffer makes of ffmpeg's packets, not of the machine's load.
    const double clock = c.rtpClockRate ? c.rtpClockRate : c.inputRate;
    const uint32_t firstStamp = rtpTimestamp(datagrams.front().datagram);
    for (Received& d : datagrams)
        d.arrivalMs = double(uint32_t(rtpTimestamp(d.datagram) - firstStamp)) * 1000 / clock;

    // Through the jitter buffer, on a clock that replays the arrival times.
    double now = 0;
    tmedia_jitterbuffer_t* jb =
        (tmedia_jitterbuffer_t*)tsk_object_new(tdav_neteq_jitterbuffer_plugin_def_t->objdef);
    jb->plugin = tdav_neteq_jitterbuffer_plugin_def_t;
    tdav_neteq_jitterbuffer_set_clock(jb, [&now] { return int64_t(now); });
    ASSERT_EQ(tmedia_jitterbuffer_open(jb, 20, uint32_t(c.outputRate)), 0);
    const size_t pull = size_t(c.outputRate) / 50 * 2;
    std::vector<int16_t> played;
    size_t next = 0;
    for (now = datagrams.front().arrivalMs; now < datagrams.back().arrivalMs + 100; now += 20) {
        for (; next < datagrams.size() && datagrams[next].arrivalMs <= now; ++next) {
            trtp_rtp_packet_t* packet =
                trtp_rtp_packet_deserialize(datagrams[next].datagram.data(), datagrams[next].datagram.size());
            ASSERT_TRUE(packet);
            packet->header->payload_type = c.ourPayloadType;
            EXPECT_EQ(tmedia_jitterbuffer_put(jb, (void*)packet->payload.data_const, packet->payload.size,
                                              packet->header),
                      0);
            tsk_object_unref(packet);
        }
        std::vector<int16_t> out(pull / 2);
        ASSERT_EQ(tmedia_jitterbuffer_get(jb, out.data(), pull), pull);
        played.insert(played.end(), out.begin(), out.end());
    }
    webrtc::NetEqStatistics stats;
    ASSERT_EQ(tdav_neteq_jitterbuffer_get_statistics(jb, &stats), 0);
    tsk_object_unref(jb);
    EXPECT_EQ(stats.packets_refused, 0u);

    std::vector<int16_t> reference = source;
    if (c.outputRate != c.inputRate) {
        reference.clear();
        webrtc::Resampler48To32().Process(source.data(), source.size(), reference);
    }
    // Two seconds of the source from 0.5 s on, in 100 ms blocks, each found in what played (up to 400 ms
    // later; the delay may move between blocks as the buffer adapts): the median block correlation.
    const size_t block = size_t(c.outputRate) / 10;
    std::vector<double> scores;
    int lag = -1;
    for (size_t at = size_t(c.outputRate) / 2; at + block <= size_t(c.outputRate) * 5 / 2; at += block) {
        std::vector<int16_t> ref(reference.begin() + long(at), reference.begin() + long(at + block));
        const int lo = lag < 0 ? 0 : std::max(0, lag - c.outputRate / 25),
                  hi = lag < 0 ? c.outputRate * 2 / 5 : lag + c.outputRate / 25;
        std::vector<int16_t> heard(played.begin() + long(at) + lo,
                                   played.begin() +
                                       std::min<long>(long(played.size()), long(at) + hi + long(block)));
        int found = 0;
        double best = -2;
        for (int l = 0; l + block <= heard.size(); ++l) {
            double ab = 0, aa = 0, bb = 0;
            for (size_t i = 0; i < block; ++i) {
                ab += double(ref[i]) * heard[size_t(l) + i];
                aa += double(ref[i]) * ref[i];
                bb += double(heard[size_t(l) + i]) * heard[size_t(l) + i];
            }
            double v = aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
            if (v > best) best = v, found = l;
        }
        scores.push_back(best);
        lag = lo + found;
    }
    std::sort(scores.begin(), scores.end());
    const double correlation = scores[scores.size() / 2];
    EXPECT_GE(correlation, c.minCorrelation) << c.name;
    // A loopback network loses nothing: concealment only where ffmpeg's pace stumbles.
    EXPECT_LT(stats.frames_concealed, stats.frames_out / 20) << c.name << " late " << stats.packets_late;
    EXPECT_EQ(stats.packets_late, 0u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, FfmpegRtpStream,
    ::testing::Values(
        StreamCase{"PCMU", {"-ar", "8000", "-c:a", "pcm_mulaw"}, 8000, 0, 8000, 0.95, 172},
        StreamCase{"PCMA", {"-ar", "8000", "-c:a", "pcm_alaw"}, 8000, 8, 8000, 0.95, 172},
        StreamCase{"G722", {"-ar", "16000", "-c:a", "g722"}, 16000, 9, 16000, 0.9, 172, false, 8000},
        StreamCase{"GSM", {"-ar", "8000", "-c:a", "libgsm"}, 8000, 3, 8000, 0.85, 1200, true},
        StreamCase{"SpeexNB", {"-ar", "8000", "-c:a", "libspeex"}, 8000, 97, 8000, 0.7},
        StreamCase{"Opus",
                   {"-ar", "48000", "-c:a", "libopus", "-application", "voip", "-frame_duration", "20"},
                   48000,
                   120,
                   32000,
                   0.7},
        // Opus at 16 kHz still counts RTP time at 48 kHz.
        StreamCase{"Opus16",
                   {"-ar", "16000", "-c:a", "libopus", "-application", "voip", "-frame_duration", "20"},
                   16000,
                   124,
                   16000,
                   0.7,
                   1200,
                   false,
                   48000}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace zavrel::test

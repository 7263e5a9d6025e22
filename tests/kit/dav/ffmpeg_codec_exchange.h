// Both directions of a codec-level exchange with ffmpeg over RTP on loopback: our payloads sent in real
// time to an ffmpeg receiver, and ffmpeg's payloads decoded by our codec, with the test pattern as the
// picture source on both sides.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/dav/video/tdav_producer_video_pattern.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/dav/ffmpeg_peer.h"
#include "tests/kit/dav/h264_test_util.h"
#include "tests/kit/dav/video_interop_util.h"
#include "tests/support/wait_for.h"

namespace video_test {

// An ffmpeg receiver of `pictures` pictures for one payload type ("VP8/90000", ...).
inline zavrel::test::PeerOptions ffmpeg_receiver(unsigned pictures, const std::string& pt,
                                                 const std::string& rtpmap) {
    zavrel::test::PeerOptions o = ffmpeg_h264_receiver(pictures);
    o.files["in.sdp"] = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=zavrel\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                        "m=video {port} RTP/AVP " +
                        pt + "\r\na=rtpmap:" + pt + " " + rtpmap + "\r\n";
    return o;
}

// An ffmpeg sender of `frames` pattern frames with `encoder_args` (codec and its options) as payload
// type `pt`, in real time, to our UDP port.
inline zavrel::test::PeerOptions ffmpeg_sender(unsigned frames, unsigned w, unsigned h, unsigned fps,
                                               int port, const std::string& pt,
                                               const std::vector<std::string>& encoder_args) {
    zavrel::test::PeerOptions o = ffmpeg_h264_sender(frames, w, h, fps, port);
    o.args = {"-hide_banner", "-loglevel",
              "error",        "-re",
              "-f",           "rawvideo",
              "-pix_fmt",     "yuv420p",
              "-s",           std::to_string(w) + "x" + std::to_string(h),
              "-r",           std::to_string(fps),
              "-i",           "{dir}/pattern.yuv"};
    o.args.insert(o.args.end(), encoder_args.begin(), encoder_args.end());
    o.args.insert(o.args.end(),
                  {"-payload_type", pt, "-f", "rtp", "rtp://127.0.0.1:" + std::to_string(port)});
    return o;
}

// Bytes waiting to be read by the socket bound to UDP port `port` (IPv4 or IPv6), from the kernel's
// tables; -1 when no socket is bound there.
inline long udp_receive_queue(int port) {
    char wanted[8];
    snprintf(wanted, sizeof wanted, ":%04X", port);
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // header
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues;
            fields >> slot >> local >> remote >> state >> queues; // queues: "tx:rx", in hex
            if (local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0) {
                const size_t colon = queues.find(':');
                return colon == std::string::npos ? 0 : std::strtol(queues.c_str() + colon + 1, nullptr, 16);
            }
        }
    }
    return -1;
}

inline bool udp_port_bound(int port) {
    return udp_receive_queue(port) >= 0;
}

// Encodes the pattern in real time and sends each payload to the ffmpeg receiver until it exits (at most
// 12 s). Sending starts once ffmpeg listens: it reads its SDP first, and a key frame sent before would be
// lost (some decoders then show pictures predicted from nothing). An intra picture is asked for once a second
// ("action" 0), as a peer's loss indication would: ffmpeg may have missed the first. `encode`, when given,
// turns frame `index` into the codec's payloads instead of the codec's own encoder. Returns the number of
// frames sent.
inline unsigned
send_pattern_to_ffmpeg(tmedia_codec_t* codec, zavrel::test::PeerProcess& ffmpeg, unsigned w, unsigned h,
                       unsigned fps, uint8_t pt,
                       const std::function<void(std::vector<uint8_t>&, unsigned)>& encode = {}) {
    PayloadCollector sink;
    sink.attach(codec);
    UdpSocket socket;
    std::vector<uint8_t> frame((size_t)w * h * 3 / 2);
    void* scratch = nullptr;
    tsk_size_t scratch_size = 0;
    unsigned sent = 0;
    for (int i = 0; i < 500 && ffmpeg.running() && !udp_port_bound(ffmpeg.port()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = std::chrono::steady_clock::now();
    for (; sent < 12 * fps && ffmpeg.running(); ++sent) {
        // ffmpeg reads a live stream from a socket buffer that the system may cap well below the size
        // ffmpeg asks for: held off the processor on a loaded machine, it would lose the packets of a
        // large picture sent on top of those it has not read. Each frame waits until ffmpeg has read
        // the one before (ffmpeg minds the packets' order and timestamps, not their pace).
        zavrel_test::waitFor([&] { return !ffmpeg.running() || udp_receive_queue(ffmpeg.port()) <= 0; },
                             std::chrono::seconds(30));
        tdav_producer_video_pattern_draw(sent, w, h, frame.data());
        if (sent % fps == 0) {
            int32_t action = 0;
            tmedia_param_t* param = tmedia_param_create(tmedia_pat_set, tmedia_video, tmedia_ppt_codec,
                                                        tmedia_pvt_int32, "action", &action);
            tmedia_codec_set(codec, param); // H.261 takes no parameters
            tsk_object_unref(param);
        }
        sink.payloads.clear();
        if (encode)
            encode(frame, sent);
        else
            codec->plugin->encode(codec, frame.data(), frame.size(), &scratch, &scratch_size);
        for (const RtpPayload& p : sink.payloads) {
            Ref<trtp_rtp_packet_t> pkt(trtp_rtp_packet_create(0x2222, p.seq, p.timestamp, pt, p.marker));
            trtp_rtp_packet_set_payload(pkt.get(), p.bytes.data(), p.bytes.size());
            std::vector<uint8_t> wire(trtp_rtp_packet_guess_serialbuff_size(pkt.get()));
            trtp_rtp_packet_serialize_to(pkt.get(), wire.data(), wire.size());
            socket.send_to(ffmpeg.port(), wire.data(), wire.size());
        }
        std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 * (sent + 1) / fps));
    }
    tsk_free(&scratch);
    // ffmpeg exits once it has written its pictures; the wait only guards against a hang.
    zavrel_test::waitFor([&] { return !ffmpeg.running(); }, std::chrono::seconds(60));
    ffmpeg.stop();
    return sent;
}

// What ffmpeg's own decoder shows of the stream that ffmpeg encodes with `encoder_args` from the first
// `frames` pattern frames: the decoded I420 pictures back to back, one per frame time (a frame the
// encoder dropped, as libtheora does at 60 fps, repeats the picture before), empty when ffmpeg failed.
// ffmpeg's encoders are deterministic (libvpx nearly: its pictures differ by a few levels), so these are
// the pictures of what an ffmpeg_sender with the same arguments sends.
inline std::vector<uint8_t> ffmpeg_reference_pictures(unsigned frames, unsigned w, unsigned h, unsigned fps,
                                                      const std::vector<std::string>& encoder_args) {
    char dir_template[] = "/tmp/zavrel-reference-XXXXXX";
    const char* made = mkdtemp(dir_template);
    if (!made) return {};
    const std::string dir = made;
    {
        std::ofstream pattern(dir + "/pattern.yuv", std::ios::binary);
        pattern << pattern_file(frames, w, h);
    }
    std::string encode = "ffmpeg -hide_banner -loglevel quiet -y -f rawvideo -pix_fmt yuv420p -s " +
                         std::to_string(w) + "x" + std::to_string(h) + " -r " + std::to_string(fps) +
                         " -i '" + dir + "/pattern.yuv'";
    for (const std::string& a : encoder_args)
        encode += " '" + a + "'";
    encode += " -f nut '" + dir + "/sent.nut'";
    const std::string decode = "ffmpeg -hide_banner -loglevel quiet -y -i '" + dir +
                               "/sent.nut' -vf fps=" + std::to_string(fps) +
                               " -f rawvideo -pix_fmt yuv420p '" + dir + "/reference.yuv'";
    std::vector<uint8_t> pictures;
    if (std::system((encode + " && " + decode).c_str()) == 0) {
        std::ifstream in(dir + "/reference.yuv", std::ios::binary);
        pictures.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    return pictures;
}

// Has the ffmpeg_sender options `o` (made for payload type `pt` and our UDP port `port`) write the very
// packets it sends, as encoded, to {dir}/sent.ivf too (the tee muxer: one encode, two outputs), so that
// the stream can be decoded afterwards by ffmpeg itself (ffmpeg_decode_sent).
inline void ffmpeg_sender_keeps_ivf(zavrel::test::PeerOptions& o, const std::string& pt, int port) {
    o.args.resize(o.args.size() - 5); // -payload_type pt -f rtp url
    o.args.insert(o.args.end(), {"-map", "0:v", "-f", "tee",
                                 "[f=rtp:payload_type=" + pt + "]rtp://127.0.0.1:" + std::to_string(port) +
                                     "|[f=ivf]{dir}/sent.ivf"});
}

// ffmpeg's own decode of a stream file: the I420 pictures back to back, empty when ffmpeg failed.
inline std::vector<uint8_t> ffmpeg_decode_sent(const std::string& file) {
    const std::string out = file + ".yuv";
    const std::string decode =
        "ffmpeg -hide_banner -loglevel quiet -y -i '" + file + "' -f rawvideo -pix_fmt yuv420p '" + out + "'";
    std::vector<uint8_t> pictures;
    if (std::system(decode.c_str()) == 0) {
        std::ifstream in(out, std::ios::binary);
        pictures.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::remove(out.c_str());
    return pictures;
}

struct ReceivedFromFfmpeg {
    unsigned packets = 0;
    unsigned pictures = 0;
    unsigned unexpected = 0; // datagrams that are not RTP of the payload type
    double worst_psnr = 99;  // of the decoded pictures against the best-matching pattern frame
    // With a reference: the worst PSNR against ffmpeg's own decode of the same picture, and how many
    // pictures had one to compare with.
    double worst_reference_psnr = 99;
    unsigned compared = 0;
};

// Decodes what ffmpeg sends to `socket` until it is done and the socket has been quiet for a second
// (at most limit_s seconds). on_payload, when given, sees each payload before it is decoded; `reference`,
// when given, holds ffmpeg's own decode of the stream (ffmpeg_reference_pictures) to compare each picture
// with; `decoded`, when given, gets every picture appended.
inline ReceivedFromFfmpeg
decode_from_ffmpeg(tmedia_codec_t* codec, UdpSocket& socket, zavrel::test::PeerProcess& ffmpeg,
                   unsigned frames, unsigned w, unsigned h, uint8_t pt,
                   const std::function<void(const std::vector<uint8_t>&)>& on_payload = {},
                   const std::vector<uint8_t>* reference = nullptr, std::vector<uint8_t>* decoded = nullptr,
                   int limit_s = 180) {
    ReceivedFromFfmpeg r;
    DecoderFeed feed(codec);
    kitbase_test::LogCapture quiet;
    // Pictures of a payload of several frames come through the decoder callback, all but the last.
    struct Seen {
        ReceivedFromFfmpeg* r;
        DecoderFeed* feed;
        const std::vector<uint8_t>* reference;
        std::vector<uint8_t>* decoded;
        unsigned frames, w, h;
        void picture(tsk_size_t size) {
            if (size != (tsk_size_t)w * h * 3 / 2) return;
            ++r->pictures;
            if (decoded)
                decoded->insert(decoded->end(), (const uint8_t*)feed->out, (const uint8_t*)feed->out + size);
            const size_t at = (size_t)(r->pictures - 1) * size;
            if (reference && at + size <= reference->size()) {
                ++r->compared;
                r->worst_reference_psnr =
                    std::min(r->worst_reference_psnr,
                             psnr_luma((const uint8_t*)feed->out, reference->data() + at, w, h));
            }
            r->worst_psnr = std::min(
                r->worst_psnr, near_pattern_psnr((const uint8_t*)feed->out, r->pictures - 1, frames, w, h));
        }
        static int onResult(const tmedia_video_decode_result_xt* result) {
            if (result->type == tmedia_video_decode_result_type_picture)
                ((Seen*)result->usr_data)->picture(result->picture_size);
            return 0;
        }
    } seen{&r, &feed, reference, decoded, frames, w, h};
    tmedia_codec_video_set_dec_callback(TMEDIA_CODEC_VIDEO(codec), Seen::onResult, &seen);
    // A thread of its own takes the datagrams off the socket as they come, so that a decoder slower than
    // ffmpeg's real-time pace (a sanitizer build on a loaded machine) loses none to a full socket buffer.
    std::mutex guard;
    std::condition_variable arrived;
    std::deque<std::vector<uint8_t>> queue; // guarded by guard
    bool silent = false;                    // guarded by guard: a second without a datagram
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        while (!stop) {
            std::vector<uint8_t> datagram = socket.receive(1000);
            std::lock_guard<std::mutex> lock(guard);
            silent = datagram.empty();
            if (!silent) queue.push_back(std::move(datagram));
            arrived.notify_one();
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<uint8_t> datagram;
        bool wasSilent = false;
        {
            std::unique_lock<std::mutex> lock(guard);
            arrived.wait_for(lock, std::chrono::milliseconds(200), [&] { return !queue.empty() || silent; });
            if (!queue.empty()) {
                datagram = std::move(queue.front());
                queue.pop_front();
            } else {
                wasSilent = silent;
            }
        }
        if (datagram.empty()) {
            if (wasSilent && !ffmpeg.running()) break;
            continue;
        }
        Ref<trtp_rtp_packet_t> pkt(trtp_rtp_packet_deserialize(datagram.data(), datagram.size()));
        if (!pkt.get()) {
            ++r.unexpected;
            continue;
        }
        ++r.packets;
        if (pkt->header->payload_type != pt) ++r.unexpected;
        std::vector<uint8_t> payload((const uint8_t*)pkt->payload.data_const,
                                     (const uint8_t*)pkt->payload.data_const + pkt->payload.size);
        if (on_payload) on_payload(payload);
        const tsk_size_t n = codec->plugin->decode(codec, payload.data(), payload.size(), &feed.out,
                                                   &feed.out_size, pkt->header);
        seen.picture(n);
    }
    stop = true;
    receiver.join();
    tmedia_codec_video_set_dec_callback(TMEDIA_CODEC_VIDEO(codec), nullptr, nullptr);
    return r;
}

} // namespace video_test

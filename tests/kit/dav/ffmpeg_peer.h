// ffmpeg as the H.264 RTP peer of the interoperability tests: a receiver that decodes a stream described
// by an SDP file into raw I420 pictures, and a sender that encodes the test pattern with x264 and sends
// it with its RTP muxer.
#pragma once

#include <string>
#include <vector>

#include "tests/kit/dav/video_interop_util.h"
#include "tests/support/peer_process.h"

namespace video_test {

// Listens on its UDP {port} for H.264 payload type 104 and writes `pictures` decoded pictures to
// {dir}/out.yuv, then exits.
inline zavrel::test::PeerOptions ffmpeg_h264_receiver(unsigned pictures) {
    zavrel::test::PeerOptions o;
    o.program = "ffmpeg";
    o.package = "ffmpeg";
    o.portKind = zavrel::test::PortKind::RtpPair;
    // Started once it holds its port: one another test took meanwhile makes it start again elsewhere.
    o.waitForUdpPort = true;
    // The SDP names the peer's own port through the placeholder.
    o.files["in.sdp"] = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=zavrel\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                        "m=video {port} RTP/AVP 104\r\na=rtpmap:104 H264/90000\r\n"
                        "a=fmtp:104 packetization-mode=1;profile-level-id=42e01f\r\n";
    o.args = {"-hide_banner", "-loglevel", "error", "-protocol_whitelist", "file,udp,rtp",
              // A receive buffer of seconds of 720p60, not the default few packets: ffmpeg held off
              // the processor for a moment on a loaded machine must not lose a picture's packets.
              "-buffer_size", "4194304", "-i", "{dir}/in.sdp", "-frames:v", std::to_string(pictures),
              "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-y", "{dir}/out.yuv"};
    return o;
}

// Sends `frames` frames of the pattern at w x h, fps, in real time to 127.0.0.1:port as payload type 104,
// in single NAL unit mode with slices that fit a packet (ffmpeg's mode 1 would aggregate the parameter
// sets into STAP-A packets, which this payload format does not take) and the parameter sets in band.
inline zavrel::test::PeerOptions ffmpeg_h264_sender(unsigned frames, unsigned w, unsigned h, unsigned fps,
                                                    int port) {
    zavrel::test::PeerOptions o;
    o.program = "ffmpeg";
    o.package = "ffmpeg";
    o.files["pattern.yuv"] = pattern_file(frames, w, h);
    o.args = {"-hide_banner",
              "-loglevel",
              "error",
              "-re",
              "-f",
              "rawvideo",
              "-pix_fmt",
              "yuv420p",
              "-s",
              std::to_string(w) + "x" + std::to_string(h),
              "-r",
              std::to_string(fps),
              "-i",
              "{dir}/pattern.yuv",
              "-c:v",
              "libx264",
              "-preset",
              "superfast",
              "-tune",
              "zerolatency",
              "-profile:v",
              "baseline",
              "-g",
              std::to_string(fps),
              "-b:v",
              "800k",
              "-x264-params",
              "slice-max-size=900",
              "-bsf:v",
              "dump_extra",
              "-payload_type",
              "104",
              "-rtpflags",
              "h264_mode0",
              "-f",
              "rtp",
              "rtp://127.0.0.1:" + std::to_string(port)};
    return o;
}

// The PSNR of each picture the receiver wrote, against the best-matching frame among the first
// `frames` of the pattern; empty when the file does not hold exactly `pictures` pictures.
inline std::vector<double> ffmpeg_received_psnrs(const zavrel::test::PeerProcess& ffmpeg, unsigned pictures,
                                                 unsigned w, unsigned h, unsigned frames) {
    const std::string out = read_file(ffmpeg.dir() + "/out.yuv");
    const size_t size = (size_t)w * h * 3 / 2;
    std::vector<double> psnrs;
    if (out.size() != pictures * size) return psnrs;
    for (unsigned i = 0; i < pictures; ++i)
        psnrs.push_back(near_pattern_psnr((const uint8_t*)out.data() + i * size, i, frames, w, h));
    return psnrs;
}

} // namespace video_test

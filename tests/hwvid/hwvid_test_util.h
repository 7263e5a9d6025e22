// Plumbing of the hardware encoder tests: the packets a reader sends, grouped into pictures, turned back
// into an Annex-B stream, and the test pattern at frame times.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "hwvid/hwvid/iOSAssetReader.h"
#include "kit/dav/video/tdav_producer_video_pattern.h"
#include "tests/support/test_home.h"

namespace hwvid_test {

struct Packet {
    std::vector<uint8_t> bytes;
    uint32_t duration;
    bool marker;
    int frame; // index of the frame whose push sent it
};

inline uint8_t nalType(const Packet& p) {
    if (p.bytes.empty()) return 0;
    const uint8_t t = p.bytes[0] & 0x1F;
    return t == 28 && p.bytes.size() > 1 ? (p.bytes[1] & 0x1F) : t;
}

inline bool fragmentStart(const Packet& p) {
    return (p.bytes[0] & 0x1F) != 28 || (p.bytes[1] & 0x80);
}

// Collects what a reader sends, noting the frame each packet came with.
struct Recorder {
    std::vector<Packet> packets;
    int frame = 0;
    zavrel::hwvid::iOSAssetReader::PacketHandler handler() {
        return [this](const uint8_t* d, size_t n, uint32_t duration, bool marker) {
            packets.push_back({std::vector<uint8_t>(d, d + n), duration, marker, frame});
        };
    }
};

// The NAL units of the payloads, each with a start code (FU-A reassembled).
inline std::vector<uint8_t> annexB(const std::vector<Packet>& packets) {
    std::vector<uint8_t> out;
    for (const Packet& p : packets) {
        if (p.bytes.empty()) continue;
        if ((p.bytes[0] & 0x1F) != 28) {
            out.insert(out.end(), {0, 0, 0, 1});
            out.insert(out.end(), p.bytes.begin(), p.bytes.end());
        } else if (p.bytes.size() > 2) {
            if (p.bytes[1] & 0x80) {
                out.insert(out.end(), {0, 0, 0, 1});
                out.push_back((uint8_t)((p.bytes[0] & 0xE0) | (p.bytes[1] & 0x1F)));
            }
            out.insert(out.end(), p.bytes.begin() + 2, p.bytes.end());
        }
    }
    return out;
}

// One access unit per marker.
inline std::vector<std::vector<Packet>> markerGroups(const std::vector<Packet>& packets) {
    std::vector<std::vector<Packet>> groups(1);
    for (const Packet& p : packets) {
        groups.back().push_back(p);
        if (p.marker) groups.emplace_back();
    }
    if (groups.back().empty()) groups.pop_back();
    return groups;
}

inline std::vector<uint8_t> patternFrame(int index, int w, int h) {
    std::vector<uint8_t> f((size_t)w * h * 3 / 2);
    tdav_producer_video_pattern_draw((uint64_t)index, (unsigned)w, (unsigned)h, f.data());
    return f;
}

inline constexpr int kW = 320, kH = 240, kFps = 15;

inline int64_t frameTimeUs(int i, int fps = kFps) {
    return 5000000 + (int64_t)i * 1000000 / fps;
}

// One reader fed with the test pattern at fps, recording what it sends.
struct ReaderRun {
    std::string dir;
    std::unique_ptr<zavrel::hwvid::iOSAssetReader> reader;
    Recorder rec;
    zavrel::hwvid::iOSAssetReader::PacketHandler handler = rec.handler();
    int fps;
    int next = 0;
    explicit ReaderRun(const std::string& name, int bitrate = 512, int fps_ = kFps, int profile = 66)
        : dir(zavrel::test::makeTempDir(name)),
          reader(std::make_unique<zavrel::hwvid::iOSAssetReader>(kW, kH, bitrate, fps_, profile, dir)),
          fps(fps_) {}
    long push() {
        rec.frame = next;
        const std::vector<uint8_t> f = patternFrame(next, kW, kH);
        const long n = reader->encodeFrame(
            zavrel::hwvid::SampleBuffer::i420(f.data(), kW, kH, frameTimeUs(next, fps)), handler);
        ++next;
        return n;
    }
    std::vector<Packet> of(int frame) const {
        std::vector<Packet> out;
        for (const Packet& p : rec.packets)
            if (p.frame == frame) out.push_back(p);
        return out;
    }
    std::string part(int n) const {
        char name[16];
        std::snprintf(name, sizeof name, "part%02d", n);
        return dir + "/" + name;
    }
};

} // namespace hwvid_test

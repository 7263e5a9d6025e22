// The encoder session behind the movie writer: VA-API's H.264 encoder when a device exists, libx264
// otherwise. Times are in 1/90000 s.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hwvid/hwvid/SampleBuffer.h"

struct AVCodecParameters;
struct AVPacket;

namespace zavrel::hwvid {

// The writer's output settings, named after the movie writer's compression keys.
struct VideoSettings {
    int width = 0;
    int height = 0;
    int64_t averageBitRate = 0;  // bit/s
    int maxKeyFrameInterval = 0; // frames between IDR pictures
    int expectedFrameRate = 0;   // frames per second, a rate-control hint
    std::string profileLevel;    // "H264_Baseline_3_0", "H264_Main_AutoLevel", "H264_High_4_0", ...
    bool allowFrameReordering = false;
};

// Splits a profile-level value into profile_idc (66, 77 or 100) and level_idc (0: the encoder picks).
// False for a value that names no H.264 profile.
bool parseProfileLevel(const std::string& value, int* profile, int* level);

class H264Encoder {
public:
    // Opens the first encoder of encoderNames() that accepts the settings. Null with *error set (why
    // each candidate failed) when none does.
    static std::unique_ptr<H264Encoder> open(const VideoSettings& settings, std::string* error);
    ~H264Encoder();
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    const std::string& name() const;
    // The stream's parameters for a muxer, with the parameter sets (Annex-B) as extradata. 0 or an
    // AVERROR code.
    int copyParameters(AVCodecParameters* parameters) const;
    // One frame at pts (1/90000 s, increasing); forceKey makes it an IDR picture. Frames of another size
    // or pixel format are scaled to the encoder's. 0 or an AVERROR code.
    int send(const SampleBuffer& sample, int64_t pts, bool forceKey);
    // No more frames: the packets still inside come out through receive.
    int drain();
    // The next packet (Annex-B, pts/dts in 1/90000 s): 0, AVERROR(EAGAIN) when it needs frames, or
    // AVERROR_EOF after drain.
    int receive(AVPacket* packet);

    // The encoders tried, in order (process-wide; default "h264_vaapi", "libx264"). "h264_vaapi" is only
    // tried when a VA-API device opens (ZAVREL_VAAPI_DEVICE, default /dev/dri/renderD128).
    static void setEncoderNames(std::vector<std::string> names);
    static std::vector<std::string> encoderNames();

private:
    struct Impl;
    explicit H264Encoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace zavrel::hwvid

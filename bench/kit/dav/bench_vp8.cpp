// VP8 at 640x480, 15 fps: our codec (encode + payload descriptor, depacketise + decode) against bare
// libvpx encoding with the same configuration and decoding the same frames.
#include <benchmark/benchmark.h>

#include <vector>

#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/dav/codecs/vp8/tdav_codec_vp8.h"
#include "kit/dav/video/tdav_producer_video_pattern.h"
#include "kit/rtp/trtp_rtp_header.h"

namespace {

// Measures VP8 encoding and decoding in pairs, once through the codec plugin and once through
// libvpx directly. Source draws its pictures before timing starts, so both encode runs read
// ready-made frames. The decode runs share the payloads that encoded() produces on its first call:
// one feeds them to the plugin with RTP headers, the other strips and joins them into whole frames
// first. openCodec() gives the runs the same settings, and the bare encoder copies its
// configuration from a codec opened that way.
constexpr unsigned kW = 640, kH = 480, kFps = 15;
// Both the length of the encoded stream and the iteration count of every run. While the two agree,
// a decoder sees the stream once, in order; more iterations would wrap to frame 0 in mid-stream.
constexpr int kFrames = 150;

int quiet(const void*, const char*, ...) {
    return 0;
}

// Holds 60 I420 pictures, 4 seconds at 15 fps, each 640 * 480 * 3 / 2 = 460800 bytes: a full luma
// plane and two quarter-size chroma planes.
struct Source {
    std::vector<std::vector<uint8_t>> frames;
    Source() {
        tsk_debug_set_info_cb(quiet);
        frames.resize(60);
        for (size_t i = 0; i < frames.size(); ++i) {
            frames[i].resize((size_t)kW * kH * 3 / 2);
            tdav_producer_video_pattern_draw(i, kW, kH, frames[i].data());
        }
    }
    // Wraps around, so frame 60 is picture 0 again and a run of 150 frames goes through the set
    // two and a half times. The reference is valid only as long as the Source.
    const std::vector<uint8_t>& at(int64_t i) const { return frames[(size_t)i % frames.size()]; }
};

// Size and rate are set before the codec is opened. The caller owns the returned reference and
// drops it with tsk_object_unref.
tmedia_codec_t* openCodec() {
    tmedia_codec_plugin_register(tdav_codec_vp8_plugin_def_t);
    tmedia_codec_t* codec = tmedia_codec_create("125");
    tmedia_codec_video_t* v = TMEDIA_CODEC_VIDEO(codec);
    v->in.width = v->out.width = kW;
    v->in.height = v->out.height = kH;
    v->in.fps = v->out.fps = kFps;
    tmedia_codec_open(codec);
    return codec;
}

struct Payload {
    std::vector<uint8_t> bytes;
    bool last;
};

// With a null usr_data nothing is stored, which keeps the copying out of the timed encode run.
// Otherwise the bytes are copied, so they outlive the callback, in the order delivered.
int collect(const tmedia_video_encode_result_xt* result) {
    auto* out = (std::vector<Payload>*)result->usr_data;
    if (out) {
        const uint8_t* p = (const uint8_t*)result->buffer.ptr;
        out->push_back({std::vector<uint8_t>(p, p + result->buffer.size), (bool)result->last_chunck});
    }
    benchmark::DoNotOptimize(result->buffer.ptr);
    return 0;
}

void BM_Vp8EncodePacketise(benchmark::State& state) {
    Source src;
    tmedia_codec_t* codec = openCodec();
    tmedia_codec_video_set_enc_callback(TMEDIA_CODEC_VIDEO(codec), collect, nullptr);
    void* out = nullptr;
    tsk_size_t outSize = 0;
    int64_t i = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& f = src.at(i++);
        codec->plugin->encode(codec, f.data(), f.size(), &out, &outSize);
    }
    tsk_free(&out);
    tsk_object_unref(codec);
}

// libvpx with the codec's configuration, the frames taken out and dropped.
void BM_BareLibvpxEncode(benchmark::State& state) {
    Source src;
    tmedia_codec_t* codec = openCodec();
    // The configuration is copied by value after opening and before the codec is released, so it
    // stays usable below.
    vpx_codec_enc_cfg_t cfg = ((tdav_codec_vp8_t*)codec)->encoder.cfg;
    tsk_object_unref(codec);
    vpx_codec_ctx_t ctx;
    vpx_codec_enc_init(&ctx, vpx_codec_vp8_cx(), &cfg, 0);
    int64_t i = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& f = src.at(i);
        vpx_image_t img;
        // Wraps the frame without copying pixels; alignment 1 matches the tightly packed rows that
        // Source draws.
        vpx_img_wrap(&img, VPX_IMG_FMT_I420, kW, kH, 1, (unsigned char*)f.data());
        // The timestamp is raised before use, so picture 0 gets 1, picture 1 gets 2: libvpx needs
        // it to grow with every frame.
        vpx_codec_encode(&ctx, &img, ++i, 1, 0, VPX_DL_REALTIME);
        vpx_codec_iter_t iter = nullptr;
        while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&ctx, &iter))
            benchmark::DoNotOptimize(pkt);
    }
    vpx_codec_destroy(&ctx);
}

// The payloads of kFrames frames, encoded once.
const std::vector<std::vector<Payload>>& encoded() {
    // The static is filled on the first call only. Both decode runs call this ahead of their timed
    // loops, so the encoding is not measured.
    static const std::vector<std::vector<Payload>> frames = [] {
        Source src;
        tmedia_codec_t* codec = openCodec();
        std::vector<std::vector<Payload>> out(kFrames);
        void* scratch = nullptr;
        tsk_size_t scratchSize = 0;
        for (int i = 0; i < kFrames; ++i) {
            // The target moves to the next element for each frame. out has its full size from the
            // start, so these addresses stay valid.
            tmedia_codec_video_set_enc_callback(TMEDIA_CODEC_VIDEO(codec), collect, &out[i]);
            codec->plugin->encode(codec, src.at(i).data(), src.at(i).size(), &scratch, &scratchSize);
        }
        tsk_free(&scratch);
        tsk_object_unref(codec);
        return out;
    }();
    return frames;
}

void BM_Vp8DepacketiseDecode(benchmark::State& state) {
    const auto& frames = encoded();
    tmedia_codec_t* codec = openCodec();
    void* out = nullptr;
    tsk_size_t outSize = 0;
    // Counts payloads, not frames, and runs on across frames, so the decoder sees no gaps in the
    // sequence.
    uint16_t seq = 1;
    int64_t i = 0;
    for (auto _ : state) {
        for (const Payload& p : frames[(size_t)(i++ % kFrames)]) {
            // The header is created and released inside the timed loop, so its cost is part of
            // this row. p.last passes on the end of the frame as the encoder reported it.
            trtp_rtp_header_t* h = trtp_rtp_header_create(1, seq++, 0, 125, p.last);
            benchmark::DoNotOptimize(
                codec->plugin->decode(codec, p.bytes.data(), p.bytes.size(), &out, &outSize, h));
            tsk_object_unref(h);
        }
    }
    tsk_free(&out);
    tsk_object_unref(codec);
}

// libvpx decoding the same frames (reassembled beforehand) with the codec's post-processing, and
// reading the pictures out.
void BM_BareLibvpxDecode(benchmark::State& state) {
    std::vector<std::vector<uint8_t>> frames;
    for (const auto& payloads : encoded()) {
        frames.emplace_back();
        // Drops the 4 bytes in front of each payload's VP8 data and joins the rest: payloads of
        // 1004 and 504 bytes become a frame of 1500. This holds only while the packetiser writes
        // exactly 4 bytes there.
        for (const Payload& p : payloads)
            frames.back().insert(frames.back().end(), p.bytes.begin() + 4, p.bytes.end());
    }
    vpx_codec_ctx_t ctx;
    // Post-processing has to be requested at initialisation for the VP8_SET_POSTPROC control below
    // to be accepted.
    vpx_codec_dec_init(&ctx, vpx_codec_vp8_dx(), nullptr, VPX_CODEC_USE_POSTPROC);
    vp8_postproc_cfg_t pp = {VP8_DEBLOCK | VP8_DEMACROBLOCK, 4, 0};
    vpx_codec_control(&ctx, VP8_SET_POSTPROC, &pp);
    int64_t i = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& f = frames[(size_t)(i++ % kFrames)];
        vpx_codec_decode(&ctx, f.data(), (unsigned)f.size(), nullptr, 0);
        // A null iterator starts a new walk over the decoded pictures, so it is reset for every
        // frame.
        vpx_codec_iter_t iter = nullptr;
        while (vpx_image_t* img = vpx_codec_get_frame(&ctx, &iter))
            benchmark::DoNotOptimize(img);
    }
    vpx_codec_destroy(&ctx);
}

BENCHMARK(BM_Vp8EncodePacketise)->Iterations(kFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLibvpxEncode)->Iterations(kFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vp8DepacketiseDecode)->Iterations(kFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLibvpxDecode)->Iterations(kFrames)->Unit(benchmark::kMillisecond);

} // namespace

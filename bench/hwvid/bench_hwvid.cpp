// The hardware-style H.264 encoder at 640x480, 30 fps, 1000 kbit/s: each frame appended to the movie
// file and read back into RTP payloads, against bare libx264 through libavcodec encoding the same frames
// with the same settings (the encoder alone).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hwvid/hwvid/iOSAssetReader.h"
#include "kit/base/tsk_debug.h"
#include "kit/dav/video/tdav_producer_video_pattern.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace {

constexpr int kW = 640, kH = 480, kFps = 30, kKbps = 1000;

int quiet(const void*, const char*, ...) {
    return 0;
}

// The source pictures, drawn once so that drawing is not timed. Each is a packed I420 picture of
// 640 * 480 * 3 / 2 = 460800 bytes. The constructor also silences the kit's messages and libav's
// below error level.
struct Frames {
    std::vector<std::vector<uint8_t>> frames;
    Frames() {
        tsk_debug_set_info_cb(quiet);
        tsk_debug_set_warn_cb(quiet);
        av_log_set_level(AV_LOG_ERROR);
        frames.resize(60);
        for (size_t i = 0; i < frames.size(); ++i) {
            frames[i].resize((size_t)kW * kH * 3 / 2);
            tdav_producer_video_pattern_draw(i, kW, kH, frames[i].data());
        }
    }
    // The index wraps, so frame 60 is picture 0 again and both encoders see the same sequence
    // however many iterations they run.
    const std::vector<uint8_t>& at(int64_t i) const { return frames[(size_t)i % frames.size()]; }
};

// Built on the first call, which each benchmark makes before its timed loop.
const Frames& frames() {
    static Frames f;
    return f;
}

void BM_HardwareStyleEncoder(benchmark::State& state) {
    const Frames& src = frames();
    char tmpl[] = "/tmp/bench_hwvid_XXXXXX";
    const std::string dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    zavrel::hwvid::iOSAssetReader reader(kW, kH, kKbps, kFps, 66, dir);
    size_t payloads = 0, bytes = 0;
    zavrel::hwvid::iOSAssetReader::PacketHandler handler = [&](const uint8_t*, size_t n, uint32_t, bool) {
        ++payloads;
        bytes += n;
    };
    int64_t i = 0;
    for (auto _ : state) {
        const auto& f = src.at(i);
        // The time is in microseconds and computed from the frame number, not added up, so
        // rounding does not accumulate: frames 1, 2 and 3 get 33333, 66666 and 100000.
        benchmark::DoNotOptimize(reader.encodeFrame(
            zavrel::hwvid::SampleBuffer::i420(f.data(), kW, kH, i * 1000000 / kFps), handler));
        ++i;
    }
    state.counters["payloads/frame"] = benchmark::Counter((double)payloads / (double)i);
    // The rate is that of the video played at 30 fps, not of the encoding speed: an average of
    // 4000 bytes a frame gives 4000 * 8 * 30 / 1000 = 960 kbit/s.
    state.counters["kbit/s"] = benchmark::Counter((double)bytes * 8 * kFps / (double)i / 1000);
    state.SetItemsProcessed(i);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// libx264 with the settings the movie writer gives it.
void BM_BareLibx264(benchmark::State& state) {
    const Frames& src = frames();
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = kW;
    ctx->height = kH;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{1, 90000};
    ctx->framerate = AVRational{kFps, 1};
    // A key frame at least every 60 frames, which is two seconds.
    ctx->gop_size = 2 * kFps;
    ctx->max_b_frames = 0;
    // Peak and average are the same 1024000 bit/s, and the buffer below holds one second of it.
    ctx->bit_rate = ctx->rc_max_rate = kKbps * 1024;
    ctx->rc_buffer_size = kKbps * 1024;
    // The parameter sets go to the context's extradata instead of the packets, so they are not in
    // the byte count.
    ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ctx->thread_count = 2;
    av_opt_set(ctx->priv_data, "preset", "superfast", 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    av_opt_set(ctx->priv_data, "profile", "baseline", 0);
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        state.SkipWithError("libx264 does not open");
        avcodec_free_context(&ctx);
        return;
    }
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    size_t bytes = 0;
    int64_t i = 0;
    for (auto _ : state) {
        const auto& f = src.at(i);
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = kW;
        frame->height = kH;
        // Only sets pointers into the source picture; alignment 1 because its rows are packed
        // without gaps.
        av_image_fill_arrays(frame->data, frame->linesize, f.data(), AV_PIX_FMT_YUV420P, kW, kH, 1);
        // In units of the 1/90000 s time base: one frame is 3000 ticks.
        frame->pts = i * 90000 / kFps;
        avcodec_send_frame(ctx, frame);
        // A frame sent may yield no packet or several, so the encoder is emptied before the next
        // one is sent.
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            bytes += (size_t)pkt->size;
            av_packet_unref(pkt);
        }
        ++i;
    }
    state.counters["kbit/s"] = benchmark::Counter((double)bytes * 8 * kFps / (double)i / 1000);
    state.SetItemsProcessed(i);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
}

} // namespace

BENCHMARK(BM_HardwareStyleEncoder)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_BareLibx264)->Unit(benchmark::kMillisecond)->MinTime(3);

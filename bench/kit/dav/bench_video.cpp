// The H.264 video path against the bare libraries, at 640x480 and 1280x720:
// - encode + packetise per frame (our codec) against bare x264 through libavcodec opened with every
//   option our codec's encoder has (copied from it), in turns frame by frame;
// - depacketise + decode per frame (our codec) against bare libavcodec decoding of the same access units;
// - producer-to-consumer latency over a loopback UDP socket and the video jitter buffer, and through two
//   video sessions negotiated by the session manager, against encode and decode in one thread (the
//   codec's own delay).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <time.h>

extern "C" {
#include <libavutil/opt.h>
}

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/dav/codecs/h264/tdav_codec_h264_p.h"
#include "kit/dav/video/tdav_producer_video_pattern.h"
#include "kit/dav/video/tdav_video_jb.h"
#include "tests/kit/dav/h264_test_stream.h"
#include "tests/kit/dav/h264_test_util.h"
#include "tests/kit/dav/video_interop_util.h"
#include "tests/kit/dav/video_session_util.h"

using namespace video_test;

namespace {

constexpr unsigned kFps = 30;
constexpr int kFrames = 240; // 8 s of video: scheduled and periodic key frames included

int quiet(const void*, const char*, ...) {
    return 0;
}

unsigned bitrate_kbps(unsigned w) {
    return w >= 1280 ? 2500 : 1000;
}

struct Source {
    std::vector<std::vector<uint8_t>> frames;
    Source(unsigned w, unsigned h) {
        tsk_debug_set_info_cb(quiet);
        tsk_debug_set_warn_cb(quiet);
        frames.resize(60);
        for (size_t i = 0; i < frames.size(); ++i) {
            frames[i].resize((size_t)w * h * 3 / 2);
            tdav_producer_video_pattern_draw(i, w, h, frames[i].data());
        }
    }
    const std::vector<uint8_t>& at(int64_t i) const { return frames[(size_t)i % frames.size()]; }
};

tmedia_codec_t* open_codec(unsigned w, unsigned h) {
    tmedia_codec_plugin_register(tdav_codec_h264_base_plugin_def_t);
    tmedia_codec_t* codec = tmedia_codec_create("104");
    tmedia_codec_video_t* v = TMEDIA_CODEC_VIDEO(codec);
    v->in.width = v->out.width = w;
    v->in.height = v->out.height = h;
    v->in.fps = v->out.fps = kFps;
    v->out.max_br = bitrate_kbps(w) * 10;
    tmedia_codec_open(codec);
    return codec;
}

int count_payload(const tmedia_video_encode_result_xt* result) {
    benchmark::DoNotOptimize(result->buffer.ptr);
    return 0;
}

// The process's CPU time (every thread: x264 slices its frames over workers), in ms.
double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double wall_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Bare libx264 through libavcodec with exactly the settings our codec opened its encoder with: every
// option of the context and of x264's private part is copied from it, so both encoders do the same work.
struct BareFromOurs {
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    int64_t pts = 0;
    bool ok = false;
    explicit BareFromOurs(const AVCodecContext* ours) {
        const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
        ctx = avcodec_alloc_context3(x264);
        if (av_opt_copy(ctx, ours) < 0 || av_opt_copy(ctx->priv_data, ours->priv_data) < 0) return;
        ctx->width = ours->width;
        ctx->height = ours->height;
        ctx->pix_fmt = ours->pix_fmt;
        ctx->time_base = ours->time_base;
        ctx->framerate = ours->framerate;
        ok = avcodec_open2(ctx, x264, nullptr) == 0;
    }
    ~BareFromOurs() {
        av_packet_free(&pkt);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }
    size_t encode(const uint8_t* i420, bool key) {
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = ctx->width;
        frame->height = ctx->height;
        av_image_fill_arrays(frame->data, frame->linesize, i420, AV_PIX_FMT_YUV420P, ctx->width, ctx->height,
                             1);
        frame->pts = pts++;
        frame->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        frame->quality = ctx->global_quality;
        size_t bytes = 0;
        if (avcodec_send_frame(ctx, frame) < 0) return 0;
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            bytes += (size_t)pkt->size;
            av_packet_unref(pkt);
        }
        return bytes;
    }
};

// Our encode + packetise against bare x264 with our settings, frame by frame in turns (the order
// alternates) so that both see the same load of the shared machine. Counters: per frame, wall and
// process CPU time of each, and ours / bare.
void BM_EncodeVsBareX264(benchmark::State& state) {
    const unsigned w = (unsigned)state.range(0), h = (unsigned)state.range(1);
    Source src(w, h);
    tmedia_codec_t* codec = open_codec(w, h);
    tmedia_codec_video_set_enc_callback(TMEDIA_CODEC_VIDEO(codec), count_payload, nullptr);
    BareFromOurs bare(((tdav_codec_h264_t*)codec)->encoder.context);
    if (!bare.ok) {
        state.SkipWithError("bare x264 did not open with our settings");
        tsk_object_unref(codec);
        return;
    }
    void* out = nullptr;
    tsk_size_t out_size = 0;
    double ours_wall = 0, ours_cpu = 0, bare_wall = 0, bare_cpu = 0;
    int64_t i = 0;
    for (auto _ : state) {
        const uint8_t* frame = src.at(i).data();
        const size_t size = src.at(i).size();
        // The same key frames as the codec plugin: one a second during the first four seconds.
        const bool key = i % kFps == 0 && i < 4 * (int64_t)kFps;
        for (int turn = 0; turn < 2; ++turn) {
            const bool ours_now = (turn == 0) == (i % 2 == 0);
            const double w0 = wall_ms(), c0 = process_cpu_ms();
            if (ours_now)
                codec->plugin->encode(codec, frame, size, &out, &out_size);
            else
                benchmark::DoNotOptimize(bare.encode(frame, key));
            const double dw = wall_ms() - w0, dc = process_cpu_ms() - c0;
            (ours_now ? ours_wall : bare_wall) += dw;
            (ours_now ? ours_cpu : bare_cpu) += dc;
        }
        ++i;
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours_wall / n;
    state.counters["bare_ms"] = bare_wall / n;
    state.counters["ratio_wall"] = bare_wall > 0 ? ours_wall / bare_wall : 0;
    state.counters["ours_cpu_ms"] = ours_cpu / n;
    state.counters["bare_cpu_ms"] = bare_cpu / n;
    state.counters["ratio_cpu"] = bare_cpu > 0 ? ours_cpu / bare_cpu : 0;
    tsk_free(&out);
    tsk_object_unref(codec);
}

// The payloads of kFrames frames from our encoder, and the same grouped as access units (one per
// marker) for the bare decoder.
struct EncodedStream {
    std::vector<std::vector<RtpPayload>> frames;
    std::vector<std::vector<uint8_t>> access_units;
};

const EncodedStream& encoded(unsigned w, unsigned h) {
    static std::map<unsigned, EncodedStream> cache;
    EncodedStream& s = cache[w];
    if (!s.frames.empty()) return s;
    Source src(w, h);
    tmedia_codec_t* codec = open_codec(w, h);
    PayloadCollector sink;
    sink.attach(codec);
    void* out = nullptr;
    tsk_size_t out_size = 0;
    std::vector<uint8_t> au;
    for (int i = 0; i < kFrames; ++i) {
        sink.payloads.clear();
        codec->plugin->encode(codec, src.at(i).data(), src.at(i).size(), &out, &out_size);
        s.frames.push_back(sink.payloads);
        for (const RtpPayload& p : sink.payloads) {
            std::vector<uint8_t> copy = p.bytes;
            const void* content = nullptr;
            tsk_size_t size = 0;
            tsk_bool_t start_code = tsk_false;
            if (tdav_codec_h264_get_pay(copy.data(), copy.size(), &content, &size, &start_code) == 0) {
                if (start_code) au.insert(au.end(), {0, 0, 0, 1});
                au.insert(au.end(), (const uint8_t*)content, (const uint8_t*)content + size);
            }
            if (p.marker) {
                s.access_units.push_back(au);
                au.clear();
            }
        }
    }
    tsk_free(&out);
    tsk_object_unref(codec);
    return s;
}

void BM_DepacketiseDecode(benchmark::State& state) {
    const unsigned w = (unsigned)state.range(0), h = (unsigned)state.range(1);
    const EncodedStream& stream = encoded(w, h);
    tmedia_codec_t* codec = open_codec(w, h);
    // The RTP headers exist before decoding, as the received packets' do.
    std::vector<std::vector<trtp_rtp_header_t*>> headers(stream.frames.size());
    for (size_t f = 0; f < stream.frames.size(); ++f)
        for (const RtpPayload& p : stream.frames[f])
            headers[f].push_back(trtp_rtp_header_create(1, p.seq, p.timestamp, 104, p.marker));
    // Later passes over the stream are numbered on, as a longer call's packets would be.
    const uint16_t packets_per_pass =
        (uint16_t)(stream.frames.back().back().seq - stream.frames[0][0].seq + 1);
    const uint32_t ticks_per_pass = stream.frames.back().back().timestamp - stream.frames[0][0].timestamp +
                                    stream.frames.back().back().duration;
    std::vector<uint8_t> scratch(4096);
    void* out = nullptr;
    tsk_size_t out_size = 0;
    size_t i = 0;
    for (auto _ : state) {
        const size_t f = i % stream.frames.size();
        const size_t pass = i++ / stream.frames.size();
        for (size_t k = 0; k < stream.frames[f].size(); ++k) {
            headers[f][k]->seq_num = (uint16_t)(stream.frames[f][k].seq + pass * packets_per_pass);
            headers[f][k]->timestamp = stream.frames[f][k].timestamp + (uint32_t)pass * ticks_per_pass;
            // A copy, as the depacketiser rewrites a fragment's header in place.
            const std::vector<uint8_t>& bytes = stream.frames[f][k].bytes;
            if (scratch.size() < bytes.size()) scratch.resize(bytes.size());
            std::copy(bytes.begin(), bytes.end(), scratch.begin());
            benchmark::DoNotOptimize(
                codec->plugin->decode(codec, scratch.data(), bytes.size(), &out, &out_size, headers[f][k]));
        }
    }
    for (auto& frame : headers)
        for (trtp_rtp_header_t* hdr : frame)
            tsk_object_unref(hdr);
    tsk_free(&out);
    tsk_object_unref(codec);
}

void BM_BareDecode(benchmark::State& state) {
    const unsigned w = (unsigned)state.range(0), h = (unsigned)state.range(1);
    const EncodedStream& stream = encoded(w, h);
    BareH264Decoder bare;
    std::vector<uint8_t> picture;
    // One access unit per marker, as many per frame as our decoder sees (parameter sets, SEI, picture).
    std::vector<std::vector<size_t>> per_frame(stream.frames.size());
    size_t au = 0;
    for (size_t f = 0; f < stream.frames.size(); ++f)
        for (const RtpPayload& p : stream.frames[f])
            if (p.marker) per_frame[f].push_back(au++);
    size_t i = 0;
    for (auto _ : state) {
        for (size_t a : per_frame[i++ % per_frame.size()])
            benchmark::DoNotOptimize(bare.decode(stream.access_units[a], &picture));
    }
}

// ---- latency -------------------------------------------------------------------------------------------

// The test pattern, an encoding codec whose payloads are collected and a decoding one, all at w x h.
struct CodecPair {
    Source src;
    tmedia_codec_t* sender;
    tmedia_codec_t* receiving;
    PayloadCollector sink;
    void* out = nullptr;
    tsk_size_t out_size = 0;
    CodecPair(unsigned w, unsigned h) : src(w, h), sender(open_codec(w, h)), receiving(open_codec(w, h)) {
        sink.attach(sender);
    }
    ~CodecPair() {
        tsk_free(&out);
        tsk_object_unref(sender);
        tsk_object_unref(receiving);
    }
    CodecPair(const CodecPair&) = delete;
    CodecPair& operator=(const CodecPair&) = delete;
    // Encodes pattern frame i; its payloads.
    const std::vector<RtpPayload>& encode(int64_t i) {
        sink.payloads.clear();
        sender->plugin->encode(sender, src.at(i).data(), src.at(i).size(), &out, &out_size);
        return sink.payloads;
    }
};

struct Receiver {
    tmedia_codec_t* codec;
    DecoderFeed feed;
    std::mutex mutex;
    std::condition_variable cv;
    std::map<uint32_t, std::chrono::steady_clock::time_point> sent; // by RTP timestamp
    std::vector<double> latencies_ms;
    explicit Receiver(tmedia_codec_t* c) : codec(c), feed(c) {}
};

int on_jb(const tdav_video_jb_cb_data_xt* data) {
    auto* r = (Receiver*)data->usr_data;
    if (data->type != tdav_video_jb_cb_data_type_rtp) return 0;
    const trtp_rtp_packet_t* pkt = data->rtp.pkt;
    std::vector<uint8_t> payload((const uint8_t*)pkt->payload.data_const,
                                 (const uint8_t*)pkt->payload.data_const + pkt->payload.size);
    const tsk_size_t n = r->codec->plugin->decode(r->codec, payload.data(), payload.size(), &r->feed.out,
                                                  &r->feed.out_size, pkt->header);
    if (n && n != (tsk_size_t)-1) {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(r->mutex);
        auto it = r->sent.find(pkt->header->timestamp);
        if (it != r->sent.end()) {
            r->latencies_ms.push_back(std::chrono::duration<double, std::milli>(now - it->second).count());
            r->cv.notify_all();
        }
    }
    return 0;
}

void BM_LoopbackLatency(benchmark::State& state) {
    const unsigned w = (unsigned)state.range(0), h = (unsigned)state.range(1);
    CodecPair codecs(w, h);
    Receiver receiver(codecs.receiving);
    tdav_video_jb_t* jb = tdav_video_jb_create();
    tdav_video_jb_set_callback(jb, on_jb, &receiver);
    tdav_video_jb_start(jb);
    UdpSocket tx, rx;
    std::atomic<bool> running{true};
    std::thread network([&] {
        while (running) {
            std::vector<uint8_t> d = rx.receive(50);
            if (d.empty()) continue;
            trtp_rtp_packet_t* pkt = trtp_rtp_packet_deserialize(d.data(), d.size());
            if (pkt) tdav_video_jb_put(jb, pkt);
            tsk_object_unref(pkt);
        }
    });
    int64_t i = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The producer's pace: one frame per 1/30 s.
        std::this_thread::sleep_until(start + std::chrono::microseconds(1000000 * i / kFps));
        const auto t0 = std::chrono::steady_clock::now();
        const std::vector<RtpPayload>& payloads = codecs.encode(i);
        size_t before;
        {
            std::lock_guard lock(receiver.mutex);
            for (const RtpPayload& p : payloads)
                receiver.sent.emplace(p.timestamp, t0);
            before = receiver.latencies_ms.size();
        }
        for (const RtpPayload& p : payloads) {
            trtp_rtp_packet_t* pkt = trtp_rtp_packet_create(1, p.seq, p.timestamp, 104, p.marker);
            trtp_rtp_packet_set_payload(pkt, p.bytes.data(), p.bytes.size());
            std::vector<uint8_t> wire(trtp_rtp_packet_guess_serialbuff_size(pkt));
            trtp_rtp_packet_serialize_to(pkt, wire.data(), wire.size());
            tx.send_to(rx.port(), wire.data(), wire.size());
            tsk_object_unref(pkt);
        }
        ++i;
        // The picture of this frame reaches the consumer some frames later; the figure is the mean of
        // what arrived during this iteration, measured from its own frame's encode start.
        std::unique_lock lock(receiver.mutex);
        receiver.cv.wait_for(lock, std::chrono::milliseconds(1000 / kFps),
                             [&] { return receiver.latencies_ms.size() > before; });
        state.SetIterationTime(receiver.latencies_ms.empty() ? 0 : receiver.latencies_ms.back() / 1000.0);
    }
    running = false;
    network.join();
    tdav_video_jb_stop(jb);
    tsk_object_unref(jb);
    double sum = 0;
    for (double l : receiver.latencies_ms)
        sum += l;
    state.counters["pictures"] = (double)receiver.latencies_ms.size();
    state.counters["mean_latency_ms"] =
        receiver.latencies_ms.empty() ? 0 : sum / (double)receiver.latencies_ms.size();
}

// The reference: encode and decode in one thread, no network and no jitter buffer.
void BM_InProcessEncodeDecode(benchmark::State& state) {
    const unsigned w = (unsigned)state.range(0), h = (unsigned)state.range(1);
    CodecPair codecs(w, h);
    DecoderFeed feed(codecs.receiving);
    int64_t i = 0;
    for (auto _ : state) {
        for (const RtpPayload& p : codecs.encode(i++))
            benchmark::DoNotOptimize(feed.feed(p));
    }
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_EncodeVsBareX264)->Apply(sizes)->Iterations(kFrames);
BENCHMARK(BM_DepacketiseDecode)->Apply(sizes)->Iterations(kFrames * 4);
BENCHMARK(BM_BareDecode)->Apply(sizes)->Iterations(kFrames * 4);
BENCHMARK(BM_LoopbackLatency)->Apply(sizes)->Iterations(90)->UseManualTime();
BENCHMARK(BM_InProcessEncodeDecode)->Apply(sizes)->Iterations(90);

// ---- producer to consumer through two video sessions -----------------------------------------------------

namespace session_latency {

// Frames carry their number in a row of 16 x 16 blocks (dark 0, bright 1) in the top-left corner.
constexpr unsigned kBits = 12;

void stamp(uint8_t* y, unsigned w, unsigned index) {
    for (unsigned b = 0; b < kBits; ++b) {
        const uint8_t v = (index >> b) & 1 ? 235 : 16;
        for (unsigned r = 0; r < 16; ++r)
            std::fill(y + (size_t)r * w + b * 16, y + (size_t)r * w + b * 16 + 16, v);
    }
}

unsigned read_stamp(const uint8_t* y, unsigned w) {
    unsigned index = 0;
    for (unsigned b = 0; b < kBits; ++b) {
        unsigned sum = 0;
        for (unsigned r = 4; r < 12; ++r)
            for (unsigned c = 4; c < 12; ++c)
                sum += y[(size_t)r * w + b * 16 + c];
        if (sum / 64 > 128) index |= 1u << b;
    }
    return index;
}

struct Arrivals {
    std::mutex mutex;
    std::condition_variable cv;
    std::map<unsigned, std::chrono::steady_clock::time_point> at; // by frame number

    // Notes when each numbered picture reaches the consumer.
    void note(const tmedia_consumer_t* consumer, const uint8_t* picture, tsk_size_t size) {
        const unsigned w = (unsigned)consumer->video.display.width;
        if (w < kBits * 16 || size < (tsk_size_t)w * 16) return;
        const unsigned index = read_stamp(picture, w);
        std::lock_guard lock(mutex);
        at.emplace(index, std::chrono::steady_clock::now());
        cv.notify_all();
    }
};

// A producer without a thread: the benchmark hands it frames at the camera's pace.
struct manual_producer_t {
    TMEDIA_DECLARE_PRODUCER;
};
int mp_set(tmedia_producer_t*, const tmedia_param_t*) {
    return 0;
}
int mp_prepare(tmedia_producer_t* self, const tmedia_codec_t* codec) {
    self->video.chroma = tmedia_chroma_yuv420p;
    self->video.fps = (int)TMEDIA_CODEC_VIDEO(codec)->out.fps;
    self->video.width = TMEDIA_CODEC_VIDEO(codec)->out.width;
    self->video.height = TMEDIA_CODEC_VIDEO(codec)->out.height;
    return 0;
}
int mp_nop(tmedia_producer_t*) {
    return 0;
}
void* mp_ctor(void* self, va_list*) {
    tmedia_producer_init(TMEDIA_PRODUCER(self));
    return self;
}
void* mp_dtor(void* self) {
    tmedia_producer_deinit(TMEDIA_PRODUCER(self));
    return self;
}
const tsk_object_def_t kManualDef = {sizeof(manual_producer_t), mp_ctor, mp_dtor, nullptr};
const tmedia_producer_plugin_def_t kManual = {&kManualDef, tmedia_video, "manual", mp_set,
                                              mp_prepare,  mp_nop,       mp_nop,   mp_nop};

} // namespace session_latency

void BM_SessionLoopbackLatency(benchmark::State& state) {
    using namespace session_latency;
    const unsigned w = (unsigned)state.range(0), h = (unsigned)state.range(1);
    tmedia_session_plugin_register(tdav_session_video_plugin_def_t);
    tmedia_codec_plugin_register(tdav_codec_h264_base_plugin_def_t);
    tmedia_converter_video_plugin_register(tdav_converter_video_libyuv_plugin_def_t);
    tmedia_producer_plugin_register(&kManual);
    tmedia_consumer_plugin_register(&video_test::kRecordingPlugin);
    tmedia_defaults_set_pref_video_size(w >= 1280 ? tmedia_pref_video_size_720p : tmedia_pref_video_size_vga);
    Arrivals arrivals;
    video_test::picture_hook = [&](const tmedia_consumer_t* c, const uint8_t* p, tsk_size_t n) {
        arrivals.note(c, p, n);
    };
    {
        video_test::Side a(true), b(false);
        if (!video_test::negotiate(a, b)) {
            state.SkipWithError("negotiation failed");
            return;
        }
        for (video_test::Side* side : {&a, &b}) {
            tsk_list_foreach(item, TMEDIA_SESSION(side->find())->neg_codecs) {
                tmedia_codec_t* codec = (tmedia_codec_t*)item->data;
                if (codec->type & tmedia_video) {
                    TMEDIA_CODEC_VIDEO(codec)->out.fps = kFps;
                    TMEDIA_CODEC_VIDEO(codec)->out.max_br = bitrate_kbps(w) * 10;
                }
            }
        }
        tmedia_session_mgr_start(b.mgr);
        tmedia_session_mgr_start(a.mgr);
        tmedia_producer_t* producer = TDAV_SESSION_AV(a.find())->producer;
        Source src(w, h);
        std::vector<uint8_t> frame;
        std::map<unsigned, std::chrono::steady_clock::time_point> sent;
        std::vector<double> latencies;
        const auto start = std::chrono::steady_clock::now();
        unsigned i = 0;
        for (auto _ : state) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(1000000 * i / kFps));
            frame = src.at(i);
            stamp(frame.data(), w, i);
            sent[i] = std::chrono::steady_clock::now();
            producer->enc_cb.callback(producer->enc_cb.callback_data, frame.data(), frame.size());
            // This frame's picture, or the newest one, until the camera's next frame is due: holding
            // the next frame back would hold this one in the receiver's jitter buffer as well.
            std::unique_lock lock(arrivals.mutex);
            arrivals.cv.wait_until(lock, start + std::chrono::microseconds(1000000 * (i + 1) / kFps),
                                   [&] { return arrivals.at.count(i); });
            double latest = 0;
            for (auto it = arrivals.at.rbegin(); it != arrivals.at.rend(); ++it) {
                if (sent.count(it->first)) {
                    latest = std::chrono::duration<double>(it->second - sent[it->first]).count();
                    break;
                }
            }
            state.SetIterationTime(latest);
            ++i;
        }
        tmedia_session_mgr_stop(a.mgr);
        tmedia_session_mgr_stop(b.mgr);
        std::lock_guard lock(arrivals.mutex);
        for (const auto& [index, when] : arrivals.at) {
            if (sent.count(index))
                latencies.push_back(std::chrono::duration<double, std::milli>(when - sent[index]).count());
        }
        std::sort(latencies.begin(), latencies.end());
        state.counters["pictures"] = (double)latencies.size();
        state.counters["median_latency_ms"] = latencies.empty() ? 0 : latencies[latencies.size() / 2];
    }
    video_test::picture_hook = nullptr;
}
BENCHMARK(BM_SessionLoopbackLatency)->Apply(sizes)->Iterations(90)->UseManualTime();

} // namespace

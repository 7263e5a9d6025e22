// H.263+, MP4V-ES, Theora (640x480), H.263 (704x576: the 1996 syntax has no 640x480) and H.261 (352x288,
// its largest size), 15 fps: our codecs
// (encode + cutting into payloads, depacketise + decode) against bare libavcodec encoding with the same
// settings and decoding the same frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
}

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/dav/codecs/h261/tdav_codec_h261.h"
#include "kit/dav/codecs/h263/tdav_codec_h263.h"
#include "kit/dav/codecs/mp4ves/tdav_codec_mp4ves.h"
#include "kit/dav/codecs/theora/tdav_codec_theora.h"
#include "kit/dav/video/tdav_producer_video_pattern.h"
#include "kit/rtp/trtp_rtp_header.h"

namespace {

constexpr unsigned kFps = 15;
// Ten seconds at 15 fps. It is both the length of the encoded sequences and the fixed iteration
// count of the benchmarks, so a decoder goes through its sequence exactly once.
constexpr int kFrames = 150;

int quiet(const void*, const char*, ...) {
    return 0;
}

// One row of the comparison: the format string our codec is created by, its picture size, and the
// libavcodec ids for the bare side. Encoder and decoder ids are separate because H.263+ has an
// encoder id of its own here but is decoded by the H.263 decoder.
struct Format {
    const char* format;
    unsigned w, h;
    AVCodecID encoder;
    AVCodecID decoder;
};
// The row number is the benchmark's argument, so reordering the rows changes which codec a given
// argument means.
const Format kFormats[] = {
    {"103", 640, 480, AV_CODEC_ID_H263P, AV_CODEC_ID_H263},
    {"34", 704, 576, AV_CODEC_ID_H263, AV_CODEC_ID_H263},
    {"121", 640, 480, AV_CODEC_ID_MPEG4, AV_CODEC_ID_MPEG4},
    {"126", 640, 480, AV_CODEC_ID_THEORA, AV_CODEC_ID_THEORA},
    {"31", 352, 288, AV_CODEC_ID_H261, AV_CODEC_ID_H261},
};

// Pictures are cached by size, so the three 640x480 formats share one set. The returned reference
// stays valid when another size is added, because a std::map does not move its elements.
const std::vector<std::vector<uint8_t>>& source(unsigned w, unsigned h) {
    static std::map<std::pair<unsigned, unsigned>, std::vector<std::vector<uint8_t>>> frames;
    auto& f = frames[{w, h}];
    // The lookup above has just created an empty entry if the size is new; only then are the 60
    // pictures drawn.
    if (f.empty()) {
        tsk_debug_set_info_cb(quiet);
        tsk_debug_set_warn_cb(quiet);
        f.resize(60);
        for (size_t i = 0; i < f.size(); ++i) {
            f[i].resize((size_t)w * h * 3 / 2);
            tdav_producer_video_pattern_draw(i, w, h, f[i].data());
        }
    }
    return f;
}

// Returns an opened codec with the same size and rate in both directions; the caller releases it
// with tsk_object_unref.
tmedia_codec_t* openCodec(const Format& f) {
    for (const tmedia_codec_plugin_def_t* plugin :
         {tdav_codec_h263_plugin_def_t, tdav_codec_h263p_plugin_def_t, tdav_codec_mp4ves_plugin_def_t,
          tdav_codec_theora_plugin_def_t, tdav_codec_h261_plugin_def_t})
        tmedia_codec_plugin_register(plugin);
    tmedia_codec_t* codec = tmedia_codec_create(f.format);
    tmedia_codec_video_t* v = TMEDIA_CODEC_VIDEO(codec);
    // Set before the open, so that the codec opens with the row's size and rate.
    v->in.width = v->out.width = f.w;
    v->in.height = v->out.height = f.h;
    v->in.fps = v->out.fps = kFps;
    tmedia_codec_open(codec);
    return codec;
}

// The encoder context our codec opened (its settings), for the bare reference.
AVCodecContext* encoderContextOf(tmedia_codec_t* codec, const Format& f) {
    // The context still belongs to the codec, so it must not be used after the codec is released.
    // The default branch serves both H.263 and H.263+, which share one codec structure; a new row
    // with another structure needs its own case, since the casts are unchecked.
    switch (f.encoder) {
    case AV_CODEC_ID_MPEG4:
        return ((tdav_codec_mp4ves_t*)codec)->encoder.context;
    case AV_CODEC_ID_THEORA:
        return ((tdav_codec_theora_t*)codec)->encoder.context;
    case AV_CODEC_ID_H261:
        return ((tdav_codec_h261_t*)codec)->encoder.context;
    default:
        return ((tdav_codec_h263_t*)codec)->encoder.context;
    }
}

// One piece of an encoded picture as our codec hands it out. The flag marks the picture's final
// piece and becomes the marker of the RTP header when the piece is decoded.
struct Payload {
    std::vector<uint8_t> bytes;
    bool last;
};

// Called by the codec for each payload it cuts. With a vector as user data the payload is copied
// into it for later decoding; with null, as in the encoding benchmark, nothing is stored and no
// copying is timed.
int collect(const tmedia_video_encode_result_xt* result) {
    if (auto* out = (std::vector<Payload>*)result->usr_data) {
        const uint8_t* p = (const uint8_t*)result->buffer.ptr;
        out->push_back({std::vector<uint8_t>(p, p + result->buffer.size), (bool)result->last_chunck});
    }
    benchmark::DoNotOptimize(result->buffer.ptr);
    return 0;
}

void BM_OurEncode(benchmark::State& state) {
    const Format& f = kFormats[state.range(0)];
    const auto& src = source(f.w, f.h);
    tmedia_codec_t* codec = openCodec(f);
    tmedia_codec_video_set_enc_callback(TMEDIA_CODEC_VIDEO(codec), collect, nullptr);
    int64_t i = 0;
    for (auto _ : state) {
        // 150 iterations over 60 pictures go through the set two and a half times.
        const auto& frame = src[(size_t)(i++ % (int64_t)src.size())];
        codec->plugin->encode(codec, frame.data(), frame.size(), nullptr, nullptr);
    }
    state.SetLabel(codec->plugin->name);
    tsk_object_unref(codec);
}

void BM_BareAvcodecEncode(benchmark::State& state) {
    const Format& f = kFormats[state.range(0)];
    const auto& src = source(f.w, f.h);
    // Our codec is opened only so that its settings can be copied; it is released before the timed
    // loop, and the settings pointer is not used after that.
    tmedia_codec_t* ours = openCodec(f);
    const AVCodecContext* settings = encoderContextOf(ours, f);
    const AVCodec* encoder = avcodec_find_encoder(f.encoder);
    AVCodecContext* c = avcodec_alloc_context3(encoder);
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = settings->time_base;
    c->framerate = settings->framerate;
    c->width = settings->width;
    c->height = settings->height;
    c->bit_rate = settings->bit_rate;
    c->qmin = settings->qmin;
    c->qmax = settings->qmax;
    c->mb_decision = settings->mb_decision;
    c->gop_size = settings->gop_size;
    c->flags = settings->flags;
    c->global_quality = settings->global_quality;
    c->max_b_frames = 0;
    c->thread_count = settings->thread_count;
    c->bit_rate_tolerance = settings->bit_rate_tolerance;
    AVDictionary* options = nullptr;
    // The payload size option, in bytes, is passed as a named option because it is private to the
    // encoders. All settings have to be in place before the open that follows.
    av_dict_set_int(&options, "ps",
                    f.encoder == AV_CODEC_ID_MPEG4  ? 900
                    : f.encoder == AV_CODEC_ID_H261 ? 700
                                                    : 750,
                    0);
    avcodec_open2(c, encoder, &options);
    // The open leaves the options it did not recognise in the dictionary, so it is freed in either
    // case.
    av_dict_free(&options);
    tsk_object_unref(ours);
    AVFrame* picture = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    int64_t i = 0;
    for (auto _ : state) {
        const auto& frame = src[(size_t)(i++ % (int64_t)src.size())];
        // Points the picture at the source bytes without copying them; alignment 1 matches their
        // packed rows.
        av_image_fill_arrays(picture->data, picture->linesize, frame.data(), AV_PIX_FMT_YUV420P, (int)f.w,
                             (int)f.h, 1);
        picture->width = (int)f.w;
        picture->height = (int)f.h;
        picture->format = AV_PIX_FMT_YUV420P;
        // The quality is given with each picture too, as libavcodec's fixed-quantiser encoding
        // reads it from the frame.
        picture->quality = c->global_quality;
        avcodec_send_frame(c, picture);
        while (avcodec_receive_packet(c, packet) == 0) {
            benchmark::DoNotOptimize(packet->data);
            av_packet_unref(packet);
        }
    }
    av_packet_free(&packet);
    av_frame_free(&picture);
    avcodec_free_context(&c);
}

// The payloads our encoder makes for one row, grouped by picture. They are encoded on the first
// request and kept, so encoding stays out of the decoder's time and repeated runs decode identical
// input.
const std::vector<std::vector<Payload>>& encoded(int index) {
    static std::map<int, std::vector<std::vector<Payload>>> cache;
    auto& out = cache[index];
    if (out.empty()) {
        const Format& f = kFormats[index];
        const auto& src = source(f.w, f.h);
        tmedia_codec_t* codec = openCodec(f);
        // Sized before the loop, so the addresses given to the callback stay valid while it fills
        // the vectors.
        out.resize(kFrames);
        for (int i = 0; i < kFrames; ++i) {
            // Set again for every picture, so that its payloads land in the vector of that
            // picture.
            tmedia_codec_video_set_enc_callback(TMEDIA_CODEC_VIDEO(codec), collect, &out[i]);
            codec->plugin->encode(codec, src[(size_t)i % src.size()].data(), src[0].size(), nullptr, nullptr);
        }
        tsk_object_unref(codec);
    }
    return out;
}

void BM_OurDecode(benchmark::State& state) {
    const Format& f = kFormats[state.range(0)];
    const auto& frames = encoded((int)state.range(0));
    tmedia_codec_t* codec = openCodec(f);
    // The output buffer and its size are handed back to the codec in every call and released once
    // after the loop, so a buffer can serve many pictures.
    void* out = nullptr;
    tsk_size_t outSize = 0;
    uint16_t seq = 1;
    int64_t i = 0;
    std::vector<uint8_t> copy;
    for (auto _ : state) {
        for (const Payload& p : frames[(size_t)(i++ % kFrames)]) {
            copy = p.bytes; // H.263+ restores start codes in place
            // The sequence number runs on across payloads and pictures, as in one stream, and
            // wraps at 16 bits; the timestamp stays 0 for all.
            trtp_rtp_header_t* h = trtp_rtp_header_create(1, seq++, 0, 96, p.last);
            benchmark::DoNotOptimize(
                codec->plugin->decode(codec, copy.data(), copy.size(), &out, &outSize, h));
            tsk_object_unref(h);
        }
    }
    tsk_free(&out);
    tsk_object_unref(codec);
}

// libavcodec decoding the same frames (the elementary stream, reassembled beforehand).
void BM_BareAvcodecDecode(benchmark::State& state) {
    const Format& f = kFormats[state.range(0)];
    // The encoder's own packets: what the payloads carry once their headers are gone.
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> headers; // Theora's decoder starts from the encoder's headers
    {
        const auto& src = source(f.w, f.h);
        tmedia_codec_t* ours = openCodec(f);
        AVCodecContext* c = encoderContextOf(ours, f);
        // Copied now, because the context and its extradata go away with our codec at the end of
        // this block.
        headers.assign(c->extradata, c->extradata + c->extradata_size);
        AVFrame* picture = av_frame_alloc();
        std::vector<uint8_t> buffer(src[0].size());
        for (int i = 0; i < kFrames; ++i) {
            // The output buffer has the size of a raw picture. A negative result is turned into an
            // empty entry by the max below, which also keeps the iterator range valid.
            const int n = tdav_avcodec_encode(c, picture, src[(size_t)i % src.size()].data(), src[0].size(),
                                              tsk_false, c->global_quality, buffer.data(), buffer.size());
            frames.emplace_back(buffer.begin(), buffer.begin() + std::max(n, 0));
        }
        av_frame_free(&picture);
        tsk_object_unref(ours);
    }
    AVCodecContext* d = avcodec_alloc_context3(avcodec_find_decoder(f.decoder));
    if (f.decoder == AV_CODEC_ID_THEORA) {
        // The context takes ownership and frees this with libav's allocator, so it must come from
        // av_mallocz. The zeroed padding is required by libavcodec and is not counted in
        // extradata_size.
        d->extradata = (uint8_t*)av_mallocz(headers.size() + AV_INPUT_BUFFER_PADDING_SIZE);
        std::copy(headers.begin(), headers.end(), d->extradata);
        d->extradata_size = (int)headers.size();
    }
    avcodec_open2(d, avcodec_find_decoder(f.decoder), nullptr);
    AVFrame* picture = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    std::vector<uint8_t> out((size_t)f.w * f.h * 3 / 2);
    int64_t i = 0;
    for (auto _ : state) {
        auto& frame = frames[(size_t)(i++ % kFrames)];
        packet->data = frame.data();
        packet->size = (int)frame.size();
        avcodec_send_packet(d, packet);
        // Each decoded picture is copied into one packed buffer, so the bare side too ends with a
        // contiguous I420 picture.
        while (avcodec_receive_frame(d, picture) == 0)
            av_image_copy_to_buffer(out.data(), (int)out.size(), picture->data, picture->linesize,
                                    AV_PIX_FMT_YUV420P, picture->width, picture->height, 1);
    }
    // The packet only borrowed the bytes; the vectors still own them.
    packet->data = nullptr;
    av_packet_free(&packet);
    av_frame_free(&picture);
    avcodec_free_context(&d);
}

void formats(benchmark::internal::Benchmark* b) {
    // The count comes from the table, so a new row is measured by all four benchmarks without a
    // change here.
    for (int i = 0; i < (int)(sizeof kFormats / sizeof kFormats[0]); ++i)
        b->Arg(i);
}

// A fixed iteration count gives both sides the same 150 frames, which matters because the cost of
// a frame depends on its place in the sequence.
BENCHMARK(BM_OurEncode)->Apply(formats)->Iterations(kFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareAvcodecEncode)->Apply(formats)->Iterations(kFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurDecode)->Apply(formats)->Iterations(kFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareAvcodecDecode)->Apply(formats)->Iterations(kFrames)->Unit(benchmark::kMillisecond);

} // namespace

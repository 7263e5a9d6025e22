/*
 * Encodes video samples to H.264 through libavcodec, on a VA-API device where one works and
 * otherwise in software. open() tries the configured encoder names in order and keeps the first
 * that opens and provides parameter sets. After that a caller alternates send() and receive(), and
 * ends with drain() followed by receive() until the stream is finished. A sample is wrapped or
 * scaled to the encoder's format, and for VA-API also uploaded to a device surface. The list of
 * names and the VA-API device are shared by the whole process.
 */
#include "hwvid/hwvid/H264Encoder.h"

#include <cstdlib>
#include <mutex>

#include "kit/base/tsk_debug.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace zavrel::hwvid {

namespace {

// Timestamps given to send() count in these units: one second is 90000, so frames at 30 per second
// lie 3000 apart.
constexpr AVRational kTimeBase = {1, 90000};

std::mutex gNamesMutex; // guards gNames
// The order is the preference: hardware is tried first and software is the fallback.
std::vector<std::string> gNames = {"h264_vaapi", "libx264"};

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The VA-API device, opened once per process and shared by every encoder (null without one).
AVBufferRef* vaapiDevice() {
    // The outcome of the first call stays for the life of the process, a failure included, so
    // changing the environment variable later has no effect. The static keeps its reference, so
    // callers must not release the device.
    static std::once_flag once;
    static AVBufferRef* device = nullptr;
    std::call_once(once, [] {
        const char* env = std::getenv("ZAVREL_VAAPI_DEVICE");
        const std::string path = env && *env ? env : "/dev/dri/renderD128";
        const int ret = av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, path.c_str(), nullptr, 0);
        if (ret < 0) {
            device = nullptr;
            TSK_DEBUG_INFO("No VA-API device at %s (%s): H.264 is encoded by software", path.c_str(),
                           avError(ret).c_str());
        }
    });
    return device;
}

int profileConstant(int profile, bool vaapi) {
    switch (profile) {
    case 77:
        return FF_PROFILE_H264_MAIN;
    case 100:
        return FF_PROFILE_H264_HIGH;
    default:
        // VA-API is asked for the constrained form of baseline, the variant its H.264 encoder
        // supports.
        return vaapi ? FF_PROFILE_H264_CONSTRAINED_BASELINE : FF_PROFILE_H264_BASELINE;
    }
}

const char* x264ProfileName(int profile) {
    return profile == 77 ? "main" : profile == 100 ? "high" : "baseline";
}

AVPixelFormat pixelFormatOf(PixelFormat f) {
    return f == PixelFormat::NV12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
}

} // namespace

// "H264_High_4_1" gives profile 100 and level 41, and "H264_Main_AutoLevel" gives 77 and 0. The
// outputs are written only on success, and either pointer may be null.
bool parseProfileLevel(const std::string& value, int* profile, int* level) {
    // "H264_<Profile>_<major>_<minor>" or "H264_<Profile>_AutoLevel".
    static const struct {
        const char* prefix;
        int profile;
    } kProfiles[] = {{"H264_Baseline_", 66}, {"H264_Main_", 77}, {"H264_High_", 100}};
    for (const auto& p : kProfiles) {
        const std::string prefix = p.prefix;
        if (value.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = value.substr(prefix.size());
        int lvl = 0;
        if (rest != "AutoLevel") {
            // Exactly one digit, an underscore and one digit are accepted, so "4_10" or an empty
            // rest fails.
            if (rest.size() != 3 || rest[1] != '_' || rest[0] < '1' || rest[0] > '5' || rest[2] < '0' ||
                rest[2] > '9')
                return false;
            lvl = (rest[0] - '0') * 10 + (rest[2] - '0');
        }
        if (profile) *profile = p.profile;
        if (level) *level = lvl;
        return true;
    }
    return false;
}

struct H264Encoder::Impl {
    std::string name;
    AVCodecContext* ctx = nullptr;
    bool vaapi = false;
    AVFrame* scaled = nullptr; // a frame converted to the encoder's size and format
    AVFrame* hw = nullptr;     // the device surface of a VA-API frame
    SwsContext* sws = nullptr;

    // The release functions accept null, so an object whose opening failed halfway is cleaned up
    // here too.
    ~Impl() {
        avcodec_free_context(&ctx);
        av_frame_free(&scaled);
        av_frame_free(&hw);
        sws_freeContext(sws);
    }

    // With VA-API the context's own format names device surfaces, so the format of the frames to
    // be uploaded is given instead.
    AVPixelFormat softwareFormat() const { return vaapi ? AV_PIX_FMT_NV12 : ctx->pix_fmt; }

    // The sample as a frame the encoder takes: its own planes when they already fit, else a scaled copy.
    AVFrame* prepare(const SampleBuffer& s, AVFrame* wrapper) {
        const AVPixelFormat want = softwareFormat();
        const AVPixelFormat have = pixelFormatOf(s.format);
        // A fitting sample is not copied here. The wrapper only borrows its planes and holds no
        // buffer reference, so the sample must stay alive until send() returns.
        if (have == want && s.width == ctx->width && s.height == ctx->height) {
            wrapper->format = have;
            wrapper->width = s.width;
            wrapper->height = s.height;
            for (int i = 0; i < 3; ++i) {
                wrapper->data[i] = const_cast<uint8_t*>(s.planes[i]);
                wrapper->linesize[i] = s.strides[i];
            }
            return wrapper;
        }
        if (!scaled) {
            scaled = av_frame_alloc();
            if (!scaled) return nullptr;
            scaled->format = want;
            scaled->width = ctx->width;
            scaled->height = ctx->height;
            if (av_frame_get_buffer(scaled, 0) < 0) {
                // Also sets the pointer to null, so the next sample tries the allocation again.
                av_frame_free(&scaled);
                return nullptr;
            }
        }
        // The encoder may still hold the buffer of the previous frame; this gives the frame a new
        // one in that case, so pixels still being encoded are not overwritten.
        if (av_frame_make_writable(scaled) < 0) return nullptr;
        // The scaler is reused while the sizes and formats stay the same and is rebuilt when they
        // change, so samples may change size during a stream. The picture is stretched to the
        // encoder's size without keeping its proportions.
        sws = sws_getCachedContext(sws, s.width, s.height, have, ctx->width, ctx->height, want, SWS_BILINEAR,
                                   nullptr, nullptr, nullptr);
        if (!sws) return nullptr;
        const uint8_t* const src[4] = {s.planes[0], s.planes[1], s.planes[2], nullptr};
        const int strides[4] = {s.strides[0], s.strides[1], s.strides[2], 0};
        sws_scale(sws, src, strides, 0, s.height, scaled->data, scaled->linesize);
        return scaled;
    }
};

namespace {

void applyCommon(AVCodecContext* ctx, const VideoSettings& s, int level) {
    ctx->width = s.width;
    ctx->height = s.height;
    ctx->time_base = kTimeBase;
    if (s.expectedFrameRate > 0) ctx->framerate = AVRational{s.expectedFrameRate, 1};
    // A gop size of 0 tells libavcodec to use key frames only.
    ctx->gop_size = s.maxKeyFrameInterval > 0 ? s.maxKeyFrameInterval : 0;
    ctx->max_b_frames = s.allowFrameReordering ? 2 : 0;
    ctx->bit_rate = s.averageBitRate;
    // The peak rate equals the average and the buffer holds one second of it: at 2000000 bits per
    // second it is 2000000 bits.
    ctx->rc_max_rate = s.averageBitRate;
    ctx->rc_buffer_size = (int)s.averageBitRate;
    // Level 0 comes from "AutoLevel" and leaves the choice to the encoder.
    ctx->level = level ? level : FF_LEVEL_UNKNOWN;
    // The movie keeps the parameter sets in its avcC record, not in the stream.
    ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}

int openX264(AVCodecContext* ctx, const AVCodec* codec, const VideoSettings& s, int profile, int level) {
    applyCommon(ctx, s, level);
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->profile = profileConstant(profile, false);
    ctx->thread_count = 2;
    // Real-time input as a camera gives it: no look-ahead, no frame delay.
    av_opt_set(ctx->priv_data, "preset", "superfast", 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    av_opt_set(ctx->priv_data, "profile", x264ProfileName(profile), 0);
    // Makes a frame forced by send() an IDR frame, at which decoding can start, and not merely an
    // intra frame.
    av_opt_set_int(ctx->priv_data, "forced-idr", 1, 0);
    return avcodec_open2(ctx, codec, nullptr);
}

int openVaapi(AVCodecContext* ctx, const AVCodec* codec, const VideoSettings& s, int profile, int level,
              AVBufferRef* device) {
    applyCommon(ctx, s, level);
    ctx->pix_fmt = AV_PIX_FMT_VAAPI;
    ctx->sw_pix_fmt = AV_PIX_FMT_NV12;
    ctx->profile = profileConstant(profile, true);
    AVBufferRef* frames = av_hwframe_ctx_alloc(device);
    if (!frames) return AVERROR(ENOMEM);
    auto* fc = (AVHWFramesContext*)frames->data;
    fc->format = AV_PIX_FMT_VAAPI;
    fc->sw_format = AV_PIX_FMT_NV12;
    fc->width = s.width;
    fc->height = s.height;
    fc->initial_pool_size = 8;
    int ret = av_hwframe_ctx_init(frames);
    if (ret < 0) {
        // Until the assignment below, this function owns the reference and has to release it.
        // Afterwards the codec context owns it and frees it with itself.
        av_buffer_unref(&frames);
        return ret;
    }
    // The pool has to be attached before the encoder is opened, and send() later takes its
    // surfaces from it.
    ctx->hw_frames_ctx = frames;
    // One frame in flight: the packet of a frame comes out before the next frame goes in.
    av_opt_set_int(ctx->priv_data, "async_depth", 1, AV_OPT_SEARCH_CHILDREN);
    return avcodec_open2(ctx, codec, nullptr);
}

} // namespace

H264Encoder::H264Encoder(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
H264Encoder::~H264Encoder() = default;

void H264Encoder::setEncoderNames(std::vector<std::string> names) {
    std::lock_guard lock(gNamesMutex);
    gNames = std::move(names);
}

std::vector<std::string> H264Encoder::encoderNames() {
    // A copy is returned, so open() can walk the names without holding the lock while encoders are
    // opened.
    std::lock_guard lock(gNamesMutex);
    return gNames;
}

std::unique_ptr<H264Encoder> H264Encoder::open(const VideoSettings& settings, std::string* error) {
    std::string why;
    int profile = 0, level = 0;
    // The lowest bit of the combined sizes is set when either is odd, so 641x480 is refused. The
    // 4:2:0 formats used here halve the chroma planes in both directions.
    if (settings.width <= 0 || settings.height <= 0 || (settings.width | settings.height) & 1) {
        why = "invalid size " + std::to_string(settings.width) + "x" + std::to_string(settings.height);
    } else if (!parseProfileLevel(settings.profileLevel, &profile, &level)) {
        why = "unknown profile and level '" + settings.profileLevel + "'";
    } else {
        for (const std::string& name : encoderNames()) {
            const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
            if (!codec) {
                why += name + ": not built in; ";
                continue;
            }
            const bool vaapi = name == "h264_vaapi";
            AVBufferRef* device = vaapi ? vaapiDevice() : nullptr;
            if (vaapi && !device) {
                why += name + ": no device; ";
                continue;
            }
            auto impl = std::make_unique<Impl>();
            impl->name = name;
            impl->vaapi = vaapi;
            impl->ctx = avcodec_alloc_context3(codec);
            if (!impl->ctx) {
                why += name + ": out of memory; ";
                continue;
            }
            const int ret = vaapi ? openVaapi(impl->ctx, codec, settings, profile, level, device)
                                  : openX264(impl->ctx, codec, settings, profile, level);
            if (ret < 0) {
                why += name + ": " + avError(ret) + "; ";
                // Leaving the round destroys the half-built object, and its context with it,
                // before the next name is tried.
                continue;
            }
            // The movie's avcC record is made of these; a driver that gives none is of no use here.
            if (impl->ctx->extradata_size <= 0) {
                why += name + ": no parameter sets; ";
                continue;
            }
            return std::unique_ptr<H264Encoder>(new H264Encoder(std::move(impl)));
        }
        if (why.empty()) why = "no encoder configured";
    }
    // The reasons gathered from failed names are reported only when none worked; on success the
    // caller's text is left untouched.
    if (error) *error = why;
    return nullptr;
}

const std::string& H264Encoder::name() const {
    return d->name;
}

int H264Encoder::copyParameters(AVCodecParameters* parameters) const {
    const int ret = avcodec_parameters_from_context(parameters, d->ctx);
    // The context reports the device format here, which says nothing about the pixel layout, so
    // the layout of the uploaded frames is given.
    if (ret >= 0 && d->vaapi) parameters->format = AV_PIX_FMT_NV12;
    return ret;
}

int H264Encoder::send(const SampleBuffer& sample, int64_t pts, bool forceKey) {
    if (!sample.valid()) return AVERROR(EINVAL);
    AVFrame* wrapper = av_frame_alloc();
    if (!wrapper) return AVERROR(ENOMEM);
    AVFrame* frame = d->prepare(sample, wrapper);
    int ret = frame ? 0 : AVERROR(ENOMEM);
    if (ret == 0 && d->vaapi) {
        if (!d->hw) d->hw = av_frame_alloc();
        // Gives back the surface of the previous frame, so it can return to the pool once the
        // encoder has released it as well.
        av_frame_unref(d->hw);
        ret = d->hw ? av_hwframe_get_buffer(d->ctx->hw_frames_ctx, d->hw, 0) : AVERROR(ENOMEM);
        if (ret == 0) ret = av_hwframe_transfer_data(d->hw, frame, 0);
        frame = d->hw;
    }
    if (ret == 0) {
        // Set on the frame that is really sent, because the upload moves only pixels and not the
        // timestamp.
        frame->pts = pts;
        // The type is written for each frame, because the scaled frame is reused and would
        // otherwise keep a forced key from an earlier call.
        frame->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        ret = avcodec_send_frame(d->ctx, frame);
    }
    // Frees only the frame structure; the borrowed planes remain with the sample.
    av_frame_free(&wrapper);
    return ret;
}

int H264Encoder::drain() {
    // A null frame starts the flush, after which no further frames may be sent.
    return avcodec_send_frame(d->ctx, nullptr);
}

int H264Encoder::receive(AVPacket* packet) {
    // AVERROR(EAGAIN) means that more input is needed first, and AVERROR_EOF that the flush is
    // complete.
    return avcodec_receive_packet(d->ctx, packet);
}

} // namespace zavrel::hwvid

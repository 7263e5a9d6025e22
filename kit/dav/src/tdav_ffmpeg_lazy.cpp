// libavcodec and libavformat are loaded the first time one of their functions is called, not when the
// program starts: with their own dependencies (every codec and demuxer library, network and subtitle
// libraries) they are about a hundred shared libraries and some 10 MiB of memory, which an audio call,
// a chat or the address book never use. Each function here has the library's own declaration (its
// header is included, so the compiler checks the signature) and forwards to the library's symbol,
// looked up once in the library itself (never through the global scope, which holds these very
// functions). libavutil and libswscale stay linked as usual: they are small and used everywhere.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "kit/base/tsk_debug.h"

namespace {

#define TDAV_STR2(x) #x
#define TDAV_STR(x) TDAV_STR2(x)

// The libraries the headers belong to, by soname: the same major version as at build time.
constexpr const char* kAvcodec = "libavcodec.so." TDAV_STR(LIBAVCODEC_VERSION_MAJOR);
constexpr const char* kAvformat = "libavformat.so." TDAV_STR(LIBAVFORMAT_VERSION_MAJOR);

// The library's symbol. A library that cannot be loaded is a broken installation, as it would have
// been at start-up had the program been linked with it: said, then the program ends.
void* librarySymbol(const char* soname, const char* name) {
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        TSK_DEBUG_ERROR("cannot load %s: %s", soname, dlerror());
        std::fprintf(stderr, "cannot load %s (install the package that brings it)\n", soname);
        std::abort();
    }
    // The handle stays open: the functions are used until the program ends.
    void* symbol = dlsym(library, name);
    if (!symbol) {
        TSK_DEBUG_ERROR("%s has no %s: %s", soname, name, dlerror());
        std::fprintf(stderr, "%s has no %s\n", soname, name);
        std::abort();
    }
    return symbol;
}

} // namespace

// Defines `name` with the library's signature; the target is looked up on the first call (a function
// static: thread-safe).
#define TDAV_LAZY(library, ret, name, params, args)                                                          \
    extern "C" ret name params {                                                                             \
        using Fn = ret(*) params;                                                                            \
        static const Fn fn = reinterpret_cast<Fn>(librarySymbol(library, #name));                            \
        return fn args;                                                                                      \
    }

// libavcodec
TDAV_LAZY(kAvcodec, AVPacket*, av_packet_alloc, (void), ())
TDAV_LAZY(kAvcodec, AVPacket*, av_packet_clone, (const AVPacket* src), (src))
TDAV_LAZY(kAvcodec, void, av_packet_free, (AVPacket * *pkt), (pkt))
TDAV_LAZY(kAvcodec, void, av_packet_unref, (AVPacket * pkt), (pkt))
TDAV_LAZY(kAvcodec, void, av_packet_rescale_ts, (AVPacket * pkt, AVRational src, AVRational dst),
          (pkt, src, dst))
TDAV_LAZY(kAvcodec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))
TDAV_LAZY(kAvcodec, void, avcodec_free_context, (AVCodecContext * *avctx), (avctx))
TDAV_LAZY(kAvcodec, const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id))
TDAV_LAZY(kAvcodec, const AVCodec*, avcodec_find_encoder, (enum AVCodecID id), (id))
TDAV_LAZY(kAvcodec, const AVCodec*, avcodec_find_encoder_by_name, (const char* name), (name))
TDAV_LAZY(kAvcodec, void, avcodec_flush_buffers, (AVCodecContext * avctx), (avctx))
TDAV_LAZY(kAvcodec, int, avcodec_open2,
          (AVCodecContext * avctx, const AVCodec* codec, AVDictionary** options), (avctx, codec, options))
TDAV_LAZY(kAvcodec, int, avcodec_parameters_from_context,
          (AVCodecParameters * par, const AVCodecContext* codec), (par, codec))
TDAV_LAZY(kAvcodec, int, avcodec_parameters_to_context,
          (AVCodecContext * codec, const AVCodecParameters* par), (codec, par))
TDAV_LAZY(kAvcodec, int, avcodec_send_packet, (AVCodecContext * avctx, const AVPacket* avpkt), (avctx, avpkt))
TDAV_LAZY(kAvcodec, int, avcodec_receive_frame, (AVCodecContext * avctx, AVFrame* frame), (avctx, frame))
TDAV_LAZY(kAvcodec, int, avcodec_send_frame, (AVCodecContext * avctx, const AVFrame* frame), (avctx, frame))
TDAV_LAZY(kAvcodec, int, avcodec_receive_packet, (AVCodecContext * avctx, AVPacket* avpkt), (avctx, avpkt))

// libavformat
TDAV_LAZY(kAvformat, void, avformat_free_context, (AVFormatContext * s), (s))
TDAV_LAZY(kAvformat, AVStream*, avformat_new_stream, (AVFormatContext * s, const AVCodec* c), (s, c))
TDAV_LAZY(kAvformat, uint8_t*, av_stream_get_side_data,
          (const AVStream* stream, enum AVPacketSideDataType type, size_t* size), (stream, type, size))
TDAV_LAZY(kAvformat, int, avformat_alloc_output_context2,
          (AVFormatContext * *ctx, const AVOutputFormat* oformat, const char* format_name,
           const char* filename),
          (ctx, oformat, format_name, filename))
TDAV_LAZY(kAvformat, int, avformat_open_input,
          (AVFormatContext * *ps, const char* url, const AVInputFormat* fmt, AVDictionary** options),
          (ps, url, fmt, options))
TDAV_LAZY(kAvformat, int, avformat_find_stream_info, (AVFormatContext * ic, AVDictionary** options),
          (ic, options))
TDAV_LAZY(kAvformat, int, av_find_best_stream,
          (AVFormatContext * ic, enum AVMediaType type, int wanted, int related, const AVCodec** decoder,
           int flags),
          (ic, type, wanted, related, decoder, flags))
TDAV_LAZY(kAvformat, int, av_read_frame, (AVFormatContext * s, AVPacket* pkt), (s, pkt))
TDAV_LAZY(kAvformat, int, av_seek_frame,
          (AVFormatContext * s, int stream_index, int64_t timestamp, int flags),
          (s, stream_index, timestamp, flags))
TDAV_LAZY(kAvformat, void, avformat_close_input, (AVFormatContext * *s), (s))
TDAV_LAZY(kAvformat, int, avformat_write_header, (AVFormatContext * s, AVDictionary** options), (s, options))
TDAV_LAZY(kAvformat, int, av_write_frame, (AVFormatContext * s, AVPacket* pkt), (s, pkt))
TDAV_LAZY(kAvformat, int, av_interleaved_write_frame, (AVFormatContext * s, AVPacket* pkt), (s, pkt))
TDAV_LAZY(kAvformat, int, av_write_trailer, (AVFormatContext * s), (s))
TDAV_LAZY(kAvformat, void, avio_flush, (AVIOContext * s), (s))
TDAV_LAZY(kAvformat, int, avio_open, (AVIOContext * *s, const char* url, int flags), (s, url, flags))
TDAV_LAZY(kAvformat, int, avio_closep, (AVIOContext * *s), (s))

// libavcodec and libavformat are loaded the first time one of their functions is called, not when the
// program starts: with their own dependencies (every codec and demuxer library, network and subtitle
// libraries) they are about a hundred shared libraries and some 10 MiB of memory, which an audio call,
// a chat or the address book never use (kit/base/tsk_lazy_library.h).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "kit/base/tsk_lazy_library.h"
#include "kit/dav/src/tdav_ffmpeg_lazy.h"

// The # operator turns its argument into a string exactly as written, without expanding it first.
// Used directly on LIBAVCODEC_VERSION_MAJOR it would give the text "LIBAVCODEC_VERSION_MAJOR"
// instead of the number, and the resulting soname would match no library. That would not show at
// compile time, since any string literal is accepted there; it would show only when the library is
// looked up by that name. So this macro is just the inner half and is meant to be reached through
// TDAV_STR.
#define TDAV_STR2(x) #x
// The extra level makes the preprocessor expand x before TDAV_STR2 sees it. If the header defines
// the major version as 60, TDAV_STR(LIBAVCODEC_VERSION_MAJOR) becomes TDAV_STR2(60) and then "60";
// the compiler joins the neighbouring literals "libavcodec.so." and "60" into "libavcodec.so.60".
// This relies on the version macro being a plain number: an expression would be copied into the
// name as text, not calculated.
#define TDAV_STR(x) TDAV_STR2(x)

// The libraries the headers belong to, by soname: the same major version as at build time.
#define TDAV_AVCODEC "libavcodec.so." TDAV_STR(LIBAVCODEC_VERSION_MAJOR)
// libavformat has its own major version, so its number comes from its own header and must not be
// copied from libavcodec. The major matters because callers are compiled against the struct
// layouts in these headers, and another major may change them. The two libraries also share types:
// av_read_frame from libavformat fills an AVPacket that av_packet_alloc from libavcodec made. In
// the rows below, the prefix does not tell the library: av_packet_free belongs to libavcodec,
// av_write_frame to libavformat. The last list of a row must name the parameters in their declared
// order.
#define TDAV_AVFORMAT "libavformat.so." TDAV_STR(LIBAVFORMAT_VERSION_MAJOR)

// libavcodec
TDAV_FFMPEG_LAZY(TDAV_AVCODEC, AVPacket*, av_packet_alloc, (void), ())
TDAV_FFMPEG_LAZY(TDAV_AVCODEC, AVPacket*, av_packet_clone, (const AVPacket* src), (src))
TDAV_FFMPEG_LAZY(TDAV_AVCODEC, void, av_packet_free, (AVPacket * *pkt), (pkt))
TDAV_FFMPEG_LAZY(TDAV_AVCODEC, void, av_packet_unref, (AVPacket * pkt), (pkt))
TDAV_FFMPEG_LAZY(TDAV_AVCODEC, void, av_packet_rescale_ts, (AVPacket * pkt, AVRational src, AVRational dst),
                 (pkt, src, dst))
TDAV_FFMPEG_LAZY(TDAV_AVCODEC, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))
TDAV_FFMPEG_LAZY(TDAV_AVCODEC, void, avcodec_free_context, (AVCodecContext * *avctx), (avctx))
TDAV_FFMPEG_LAZY(TDAV_AVCODEC, const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id))
TDAV_FFMPEG_LAZY(TDAV_AVCODEC, const AVCodec*, avcodec_find_encoder, (enum AVCodecID id), (id))
TDAV_FFMPEG_LAZY(TDAV_AVCODEC, const AVCodec*, avcodec_find_encoder_by_name, (const char* name), (name))
TDAV_FFMPEG_LAZY(TDAV_AVCODEC, void, avcodec_flush_buffers, (AVCodecContext * avctx), (avctx))
TDAV_FFMPEG_LAZY(TDAV_AVCODEC, int, avcodec_open2,
                 (AVCodecContext * avctx, const AVCodec* codec, AVDictionary** options),
                 (avctx, codec, options))
TDAV_FFMPEG_LAZY(TDAV_AVCODEC, int, avcodec_parameters_from_context,
                 (AVCodecParameters * par, const AVCodecContext* codec), (par, codec))
TDAV_FFMPEG_LAZY(TDAV_AVCODEC, int, avcodec_parameters_to_context,
                 (AVCodecContext * codec, const AVCodecParameters* par), (codec, par))
TDAV_FFMPEG_LAZY(TDAV_AVCODEC, int, avcodec_send_packet, (AVCodecContext * avctx, const AVPacket* avpkt),
                 (avctx, avpkt))
TDAV_FFMPEG_LAZY(TDAV_AVCODEC, int, avcodec_receive_frame, (AVCodecContext * avctx, AVFrame* frame),
                 (avctx, frame))
TDAV_FFMPEG_LAZY(TDAV_AVCODEC, int, avcodec_send_frame, (AVCodecContext * avctx, const AVFrame* frame),
                 (avctx, frame))
TDAV_FFMPEG_LAZY(TDAV_AVCODEC, int, avcodec_receive_packet, (AVCodecContext * avctx, AVPacket* avpkt),
                 (avctx, avpkt))

// libavformat
TDAV_FFMPEG_LAZY(TDAV_AVFORMAT, void, avformat_free_context, (AVFormatContext * s), (s))
TDAV_FFMPEG_LAZY(TDAV_AVFORMAT, AVStream*, avformat_new_stream, (AVFormatContext * s, const AVCodec* c),
                 (s, c))
TDAV_FFMPEG_LAZY(TDAV_AVFORMAT, uint8_t*, av_stream_get_side_data,
                 (const AVStream* stream, enum AVPacketSideDataType type, size_t* size), (stream, type, size))
TDAV_FFMPEG_LAZY(TDAV_AVFORMAT, int, avformat_alloc_output_context2,
                 (AVFormatContext * *ctx, const AVOutputFormat* oformat, const char* format_name,
                  const char* filename),
                 (ctx, oformat, format_name, filename))
TDAV_FFMPEG_LAZY(TDAV_AVFORMAT, int, avformat_open_input,
                 (AVFormatContext * *ps, const char* url, const AVInputFormat* fmt, AVDictionary** options),
                 (ps, url, fmt, options))
TDAV_FFMPEG_LAZY(TDAV_AVFORMAT, int, avformat_find_stream_info,
                 (AVFormatContext * ic, AVDictionary** options), (ic, options))
TDAV_FFMPEG_LAZY(TDAV_AVFORMAT, int, av_find_best_stream,
                 (AVFormatContext * ic, enum AVMediaType type, int wanted, int related,
                  const AVCodec** decoder, int flags),
                 (ic, type, wanted, related, decoder, flags))
TDAV_FFMPEG_LAZY(TDAV_AVFORMAT, int, av_read_frame, (AVFormatContext * s, AVPacket* pkt), (s, pkt))
TDAV_FFMPEG_LAZY(TDAV_AVFORMAT, int, av_seek_frame,
                 (AVFormatContext * s, int stream_index, int64_t timestamp, int flags),
                 (s, stream_index, timestamp, flags))
TDAV_FFMPEG_LAZY(TDAV_AVFORMAT, void, avformat_close_input, (AVFormatContext * *s), (s))
TDAV_FFMPEG_LAZY(TDAV_AVFORMAT, int, avformat_write_header, (AVFormatContext * s, AVDictionary** options),
                 (s, options))
TDAV_FFMPEG_LAZY(TDAV_AVFORMAT, int, av_write_frame, (AVFormatContext * s, AVPacket* pkt), (s, pkt))
TDAV_FFMPEG_LAZY(TDAV_AVFORMAT, int, av_interleaved_write_frame, (AVFormatContext * s, AVPacket* pkt),
                 (s, pkt))
TDAV_FFMPEG_LAZY(TDAV_AVFORMAT, int, av_write_trailer, (AVFormatContext * s), (s))
TDAV_FFMPEG_LAZY(TDAV_AVFORMAT, void, avio_flush, (AVIOContext * s), (s))
TDAV_FFMPEG_LAZY(TDAV_AVFORMAT, int, avio_open, (AVIOContext * *s, const char* url, int flags),
                 (s, url, flags))
TDAV_FFMPEG_LAZY(TDAV_AVFORMAT, int, avio_closep, (AVIOContext * *s), (s))

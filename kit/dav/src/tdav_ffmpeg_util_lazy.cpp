// libavutil, libswscale and libswresample are loaded the first time one of their functions is called,
// as libavcodec is: libavutil brings the hardware video libraries (VA-API, VDPAU, Media SDK, OpenCL,
// DRM) with it, which an audio call, a chat or the address book never use (kit/base/tsk_lazy_library.h).
#include <cstring>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_lazy_library.h"
#include "kit/dav/src/tdav_ffmpeg_lazy.h"

// The second macro expands its argument before this one quotes it, so a library major of 58 gives
// "libavutil.so." "58", which the compiler joins into "libavutil.so.58". Quoting in one step would
// put the macro's name into the soname instead of its number, and no library of that name could be
// loaded.
#define TDAV_STR2(x) #x
#define TDAV_STR(x) TDAV_STR2(x)

// By soname: the same major version as at build time.
#define TDAV_AVUTIL "libavutil.so." TDAV_STR(LIBAVUTIL_VERSION_MAJOR)
// Each library counts its own major version, and the numbers need not agree, so every soname takes
// the macro from that library's own header.
#define TDAV_SWSCALE "libswscale.so." TDAV_STR(LIBSWSCALE_VERSION_MAJOR)
// The structures and signatures used below come from the headers of this major version; a library
// with another major may lay them out differently.
#define TDAV_SWRESAMPLE "libswresample.so." TDAV_STR(LIBSWRESAMPLE_VERSION_MAJOR)

// FFmpeg's own lines (an encoder's statistics at its close, a decoder's complaints about a picture
// damaged by loss or resumed after a hold) are codec notices, shown with the debug log: whatever fails
// for the program comes back as a return code, which the caller reports. Only FFmpeg's fatal lines are
// warnings. Verbose and debug lines are dropped.
static void tdav_ffmpeg_log(void* avcl, int level, const char* fmt, va_list vl) {
    // FFmpeg's level numbers grow as the messages get less important: fatal is 8, error 16, info
    // 32, verbose 40. Everything above 32 leaves here, before any formatting is paid for.
    if (level > AV_LOG_INFO) return;
    using Format = void (*)(void*, int, const char*, va_list, char*, int, int*);
    // Looked up with tsk_lazy_symbol and not through the av_log_format_line wrapper below: the
    // wrapper goes through tdav_ffmpeg_symbol, and a line logged while that function is still
    // installing this callback would enter its static initialiser a second time. The pointer is
    // kept in a static, so the lookup by name happens once and not for each line.
    static const Format format = reinterpret_cast<Format>(tsk_lazy_symbol(TDAV_AVUTIL, "av_log_format_line"));
    // A longer message is cut to what fits, since the formatter is told the size; the buffer is on
    // the stack, so threads that log at the same time do not share it.
    char line[512];
    // Set to 1 again for each call, so every message is formatted as the start of a line and gets
    // the prefix naming its FFmpeg context. FFmpeg writes the flag back, but nothing is carried
    // over to the next message or to another thread.
    int print_prefix = 1;
    format(avcl, level, fmt, vl, line, sizeof line, &print_prefix);
    size_t n = strlen(line);
    // FFmpeg ends its messages with a line break of its own. "done\r\n" loses two characters and
    // becomes "done". Testing n first keeps a message made of line breaks alone from reading in
    // front of the buffer.
    while (n && (line[n - 1] == '\n' || line[n - 1] == '\r'))
        line[--n] = 0;
    // A message that held nothing but line breaks would otherwise show as an empty "ffmpeg: "
    // line.
    if (!n) return;
    // Panic (0) and fatal (8) pass this test; an error (16) or a warning (24) goes to the info
    // branch with the rest.
    if (level <= AV_LOG_FATAL) {
        TSK_DEBUG_WARN("ffmpeg: %s", line);
    } else {
        TSK_DEBUG_INFO("ffmpeg: %s", line);
    }
}

// The forwarding functions below find their targets through here, whichever of the three libraries
// they belong to. A first call into libswscale therefore loads libavutil as well, because the log
// callback lives there.
void* tdav_ffmpeg_symbol(const char* soname, const char* name) {
    // A function's static is initialised once, and other threads arriving meanwhile wait for it,
    // so no caller gets a symbol before the log is routed. The initialiser must not call
    // tdav_ffmpeg_symbol, nor a wrapper built on it, as that would enter this same initialisation
    // again.
    static const bool routed = [] {
        using SetCallback = void (*)(void (*)(void*, int, const char*, va_list));
        // The av_log_set_callback wrapper further down cannot be used here, since it resolves
        // itself through this function. The callback type spelled out above must stay the same as
        // tdav_ffmpeg_log's signature, because the cast hides a mismatch from the compiler.
        reinterpret_cast<SetCallback>(tsk_lazy_symbol(TDAV_AVUTIL, "av_log_set_callback"))(tdav_ffmpeg_log);
        return true;
    }();
    (void)routed;
    // Reached on each lookup; after the first one, only the check of the finished static comes
    // before it.
    return tsk_lazy_symbol(soname, name);
}

// libavutil
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, AVAudioFifo*, av_audio_fifo_alloc,
                 (enum AVSampleFormat sample_fmt, int channels, int nb_samples),
                 (sample_fmt, channels, nb_samples))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, void, av_audio_fifo_free, (AVAudioFifo * af), (af))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, int, av_audio_fifo_read, (AVAudioFifo * af, void** data, int nb_samples),
                 (af, data, nb_samples))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, int, av_audio_fifo_size, (AVAudioFifo * af), (af))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, int, av_audio_fifo_write, (AVAudioFifo * af, void** data, int nb_samples),
                 (af, data, nb_samples))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, void, av_buffer_unref, (AVBufferRef * *buf), (buf))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, int, av_channel_layout_copy,
                 (AVChannelLayout * dst, const AVChannelLayout* src), (dst, src))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, void, av_channel_layout_default, (AVChannelLayout * ch_layout, int nb_channels),
                 (ch_layout, nb_channels))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, void, av_dict_free, (AVDictionary * *m), (m))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, int, av_dict_set_int,
                 (AVDictionary * *pm, const char* key, int64_t value, int flags), (pm, key, value, flags))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, double, av_display_rotation_get, (const int32_t matrix[9]), (matrix))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, AVFrame*, av_frame_alloc, (void), ())
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, void, av_frame_free, (AVFrame * *frame), (frame))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, int, av_frame_get_buffer, (AVFrame * frame, int align), (frame, align))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, int, av_frame_make_writable, (AVFrame * frame), (frame))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, void, av_frame_unref, (AVFrame * frame), (frame))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, void, av_freep, (void* ptr), (ptr))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, enum AVSampleFormat, av_get_packed_sample_fmt, (enum AVSampleFormat sample_fmt),
                 (sample_fmt))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, int, av_hwdevice_ctx_create,
                 (AVBufferRef * *device_ctx, enum AVHWDeviceType type, const char* device, AVDictionary* opts,
                  int flags),
                 (device_ctx, type, device, opts, flags))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, AVBufferRef*, av_hwframe_ctx_alloc, (AVBufferRef * device_ctx), (device_ctx))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, int, av_hwframe_ctx_init, (AVBufferRef * ref), (ref))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, int, av_hwframe_get_buffer,
                 (AVBufferRef * hwframe_ctx, AVFrame* frame, int flags), (hwframe_ctx, frame, flags))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, int, av_hwframe_transfer_data, (AVFrame * dst, const AVFrame* src, int flags),
                 (dst, src, flags))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, int, av_image_copy_to_buffer,
                 (uint8_t * dst, int dst_size, const uint8_t* const src_data[4], const int src_linesize[4],
                  enum AVPixelFormat pix_fmt, int width, int height, int align),
                 (dst, dst_size, src_data, src_linesize, pix_fmt, width, height, align))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, int, av_image_fill_arrays,
                 (uint8_t * dst_data[4], int dst_linesize[4], const uint8_t* src, enum AVPixelFormat pix_fmt,
                  int width, int height, int align),
                 (dst_data, dst_linesize, src, pix_fmt, width, height, align))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, int, av_image_get_buffer_size,
                 (enum AVPixelFormat pix_fmt, int width, int height, int align),
                 (pix_fmt, width, height, align))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, void, av_log_format_line,
                 (void* ptr, int level, const char* fmt, va_list vl, char* line, int line_size,
                  int* print_prefix),
                 (ptr, level, fmt, vl, line, line_size, print_prefix))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, void, av_log_set_callback, (void (*callback)(void*, int, const char*, va_list)),
                 (callback))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, void, av_log_set_level, (int level), (level))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, void*, av_mallocz, (size_t size), (size))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, int, av_opt_set,
                 (void* obj, const char* name, const char* val, int search_flags),
                 (obj, name, val, search_flags))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, int, av_opt_set_int,
                 (void* obj, const char* name, int64_t val, int search_flags), (obj, name, val, search_flags))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, int64_t, av_rescale, (int64_t a, int64_t b, int64_t c), (a, b, c))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, int, av_sample_fmt_is_planar, (enum AVSampleFormat sample_fmt), (sample_fmt))
TDAV_FFMPEG_LAZY(TDAV_AVUTIL, int, av_strerror, (int errnum, char* errbuf, size_t errbuf_size),
                 (errnum, errbuf, errbuf_size))

// libswscale
TDAV_FFMPEG_LAZY(TDAV_SWSCALE, void, sws_freeContext, (struct SwsContext * swsContext), (swsContext))
TDAV_FFMPEG_LAZY(TDAV_SWSCALE, struct SwsContext*, sws_getCachedContext,
                 (struct SwsContext * context, int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW,
                  int dstH, enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter,
                  SwsFilter* dstFilter, const double* param),
                 (context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param))
TDAV_FFMPEG_LAZY(TDAV_SWSCALE, struct SwsContext*, sws_getContext,
                 (int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH,
                  enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter, SwsFilter* dstFilter,
                  const double* param),
                 (srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param))
TDAV_FFMPEG_LAZY(TDAV_SWSCALE, int, sws_scale,
                 (struct SwsContext * c, const uint8_t* const srcSlice[], const int srcStride[],
                  int srcSliceY, int srcSliceH, uint8_t* const dst[], const int dstStride[]),
                 (c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride))

// libswresample
TDAV_FFMPEG_LAZY(TDAV_SWRESAMPLE, int, swr_alloc_set_opts2,
                 (struct SwrContext * *ps, AVChannelLayout* out_ch_layout, enum AVSampleFormat out_sample_fmt,
                  int out_sample_rate, AVChannelLayout* in_ch_layout, enum AVSampleFormat in_sample_fmt,
                  int in_sample_rate, int log_offset, void* log_ctx),
                 (ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt,
                  in_sample_rate, log_offset, log_ctx))
TDAV_FFMPEG_LAZY(TDAV_SWRESAMPLE, int, swr_convert,
                 (struct SwrContext * s, uint8_t** out, int out_count, const uint8_t** in, int in_count),
                 (s, out, out_count, in, in_count))
TDAV_FFMPEG_LAZY(TDAV_SWRESAMPLE, void, swr_free, (struct SwrContext * *s), (s))
TDAV_FFMPEG_LAZY(TDAV_SWRESAMPLE, int, swr_get_out_samples, (struct SwrContext * s, int in_samples),
                 (s, in_samples))
TDAV_FFMPEG_LAZY(TDAV_SWRESAMPLE, int, swr_init, (struct SwrContext * s), (s))

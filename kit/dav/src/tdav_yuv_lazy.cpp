// libyuv (and the libjpeg under it) is loaded the first time one of its functions is called: only
// video (a camera, a call's pictures, a picture turned into a frame) converts or scales frames, not
// the login screen nor an audio call (kit/base/tsk_lazy_library.h). Its functions are C functions in
// the libyuv namespace, as its headers declare them.
#include <libyuv.h>

#include "kit/base/tsk_lazy_library.h"

// One soname serves every entry below, so the first conversion or scaling call of whatever kind is
// what brings the library in. The signatures have to agree with the libyuv.h included above:
// inside the namespace a changed parameter type would declare a separate overload, and callers
// compiled against the header would not reach it.
#define TDAV_YUV "libyuv.so.0"

namespace libyuv {
// Planes travel as pointer and stride pairs, and many neighbours share a type, so the argument
// list must repeat the parameter order exactly: exchanging dst_u and dst_v would compile and swap
// the colour channels. Strides are in bytes and sizes in pixels. For a tightly packed 640x480 I420
// picture the Y stride is 640 and the U and V strides are 320, with 240 rows each; in the NV12
// entries one interleaved UV plane replaces those two, with a stride of 640. The int entries hand
// back libyuv's status, 0 for success, while CopyPlane returns nothing.
TSK_LAZY(TDAV_YUV, int, ABGRToI420,
         (const uint8_t* src_abgr, int src_stride_abgr, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
          int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height),
         (src_abgr, src_stride_abgr, dst_y, dst_stride_y, dst_u, dst_stride_u, dst_v, dst_stride_v, width,
          height))
TSK_LAZY(TDAV_YUV, int, ARGBScale,
         (const uint8_t* src_argb, int src_stride_argb, int src_width, int src_height, uint8_t* dst_argb,
          int dst_stride_argb, int dst_width, int dst_height, enum FilterMode filtering),
         (src_argb, src_stride_argb, src_width, src_height, dst_argb, dst_stride_argb, dst_width, dst_height,
          filtering))
TSK_LAZY(TDAV_YUV, int, ConvertFromI420,
         (const uint8_t* y, int y_stride, const uint8_t* u, int u_stride, const uint8_t* v, int v_stride,
          uint8_t* dst_sample, int dst_sample_stride, int width, int height, uint32_t fourcc),
         (y, y_stride, u, u_stride, v, v_stride, dst_sample, dst_sample_stride, width, height, fourcc))
TSK_LAZY(TDAV_YUV, int, ConvertToI420,
         (const uint8_t* sample, size_t sample_size, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
          int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int crop_x, int crop_y, int src_width,
          int src_height, int crop_width, int crop_height, enum RotationMode rotation, uint32_t fourcc),
         (sample, sample_size, dst_y, dst_stride_y, dst_u, dst_stride_u, dst_v, dst_stride_v, crop_x, crop_y,
          src_width, src_height, crop_width, crop_height, rotation, fourcc))
TSK_LAZY(TDAV_YUV, void, CopyPlane,
         (const uint8_t* src_y, int src_stride_y, uint8_t* dst_y, int dst_stride_y, int width, int height),
         (src_y, src_stride_y, dst_y, dst_stride_y, width, height))
TSK_LAZY(TDAV_YUV, int, I420Copy,
         (const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
          const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
          int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height),
         (src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, dst_y, dst_stride_y, dst_u,
          dst_stride_u, dst_v, dst_stride_v, width, height))
TSK_LAZY(TDAV_YUV, int, I420Rotate,
         (const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
          const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
          int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height, enum RotationMode mode),
         (src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, dst_y, dst_stride_y, dst_u,
          dst_stride_u, dst_v, dst_stride_v, width, height, mode))
TSK_LAZY(TDAV_YUV, int, I420Scale,
         (const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
          const uint8_t* src_v, int src_stride_v, int src_width, int src_height, uint8_t* dst_y,
          int dst_stride_y, uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int dst_width,
          int dst_height, enum FilterMode filtering),
         (src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, src_width, src_height, dst_y,
          dst_stride_y, dst_u, dst_stride_u, dst_v, dst_stride_v, dst_width, dst_height, filtering))
TSK_LAZY(TDAV_YUV, int, I420ToABGR,
         (const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
          const uint8_t* src_v, int src_stride_v, uint8_t* dst_abgr, int dst_stride_abgr, int width,
          int height),
         (src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, dst_abgr, dst_stride_abgr, width,
          height))
TSK_LAZY(TDAV_YUV, int, I420ToARGB,
         (const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
          const uint8_t* src_v, int src_stride_v, uint8_t* dst_argb, int dst_stride_argb, int width,
          int height),
         (src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, dst_argb, dst_stride_argb, width,
          height))
TSK_LAZY(TDAV_YUV, int, I420ToNV12,
         (const uint8_t* src_y, int src_stride_y, const uint8_t* src_u, int src_stride_u,
          const uint8_t* src_v, int src_stride_v, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_uv,
          int dst_stride_uv, int width, int height),
         (src_y, src_stride_y, src_u, src_stride_u, src_v, src_stride_v, dst_y, dst_stride_y, dst_uv,
          dst_stride_uv, width, height))
TSK_LAZY(TDAV_YUV, int, MJPGToI420,
         (const uint8_t* sample, size_t sample_size, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
          int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int src_width, int src_height, int dst_width,
          int dst_height),
         (sample, sample_size, dst_y, dst_stride_y, dst_u, dst_stride_u, dst_v, dst_stride_v, src_width,
          src_height, dst_width, dst_height))
TSK_LAZY(TDAV_YUV, int, NV12Scale,
         (const uint8_t* src_y, int src_stride_y, const uint8_t* src_uv, int src_stride_uv, int src_width,
          int src_height, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_uv, int dst_stride_uv, int dst_width,
          int dst_height, enum FilterMode filtering),
         (src_y, src_stride_y, src_uv, src_stride_uv, src_width, src_height, dst_y, dst_stride_y, dst_uv,
          dst_stride_uv, dst_width, dst_height, filtering))
TSK_LAZY(TDAV_YUV, int, NV12ToABGR,
         (const uint8_t* src_y, int src_stride_y, const uint8_t* src_uv, int src_stride_uv, uint8_t* dst_abgr,
          int dst_stride_abgr, int width, int height),
         (src_y, src_stride_y, src_uv, src_stride_uv, dst_abgr, dst_stride_abgr, width, height))
TSK_LAZY(TDAV_YUV, int, NV12ToARGB,
         (const uint8_t* src_y, int src_stride_y, const uint8_t* src_uv, int src_stride_uv, uint8_t* dst_argb,
          int dst_stride_argb, int width, int height),
         (src_y, src_stride_y, src_uv, src_stride_uv, dst_argb, dst_stride_argb, width, height))
TSK_LAZY(TDAV_YUV, int, NV12ToI420,
         (const uint8_t* src_y, int src_stride_y, const uint8_t* src_uv, int src_stride_uv, uint8_t* dst_y,
          int dst_stride_y, uint8_t* dst_u, int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width,
          int height),
         (src_y, src_stride_y, src_uv, src_stride_uv, dst_y, dst_stride_y, dst_u, dst_stride_u, dst_v,
          dst_stride_v, width, height))
TSK_LAZY(TDAV_YUV, int, UYVYToI420,
         (const uint8_t* src_uyvy, int src_stride_uyvy, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
          int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height),
         (src_uyvy, src_stride_uyvy, dst_y, dst_stride_y, dst_u, dst_stride_u, dst_v, dst_stride_v, width,
          height))
TSK_LAZY(TDAV_YUV, int, YUY2ToI420,
         (const uint8_t* src_yuy2, int src_stride_yuy2, uint8_t* dst_y, int dst_stride_y, uint8_t* dst_u,
          int dst_stride_u, uint8_t* dst_v, int dst_stride_v, int width, int height),
         (src_yuy2, src_stride_yuy2, dst_y, dst_stride_y, dst_u, dst_stride_u, dst_v, dst_stride_v, width,
          height))

} // namespace libyuv

/*
 * Converts video frames to or from I420 with libyuv, resizing on the way. Init looks up both
 * formats and notes which side is I420; process picks the direction from that. Towards I420 a
 * frame is converted, then rotated, then scaled, with work buffers between steps and the last step
 * writing to the caller's output. From I420 it is scaled first and then converted, with no
 * rotation. The result is the number of bytes written, or 0 on failure.
 */
#include "kit/dav/video/tdav_converter_video.h"

#include <libyuv.h>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"

namespace {

struct tdav_converter_video_libyuv_t {
    TMEDIA_DECLARE_CONVERTER_VIDEO;
    uint32_t src_format;
    uint32_t dst_format;
    tsk_bool_t to_i420;
    tsk_bool_t from_i420;
    // Kept from frame to frame and grown on demand; size is the capacity in bytes, not the current
    // frame's size.
    struct work_buffer {
        uint8_t* ptr;
        tsk_size_t size;
    } chroma_buffer, rotate_buffer, scale_buffer;
};

struct chroma_row {
    tmedia_chroma_t chroma;
    uint32_t fourcc;
    unsigned num, den; // bytes per pixel as a fraction
};

// Used both for the libyuv format and for byte counts: an NV12 frame of 640x480 takes 640 * 480 *
// 3 / 2 = 460800 bytes. Init refuses a format that is absent here.
const chroma_row kChromas[] = {
    {tmedia_chroma_bgr24, libyuv::FOURCC_24BG, 3, 1},    {tmedia_chroma_rgb32, libyuv::FOURCC_ARGB, 4, 1},
    {tmedia_chroma_rgb565le, libyuv::FOURCC_RGBP, 2, 1}, {tmedia_chroma_nv12, libyuv::FOURCC_NV12, 3, 2},
    {tmedia_chroma_nv21, libyuv::FOURCC_NV21, 3, 2},     {tmedia_chroma_yuv422p, libyuv::FOURCC_I422, 2, 1},
    {tmedia_chroma_uyvy422, libyuv::FOURCC_UYVY, 2, 1},  {tmedia_chroma_yuv420p, libyuv::FOURCC_I420, 3, 2},
    {tmedia_chroma_abgr, libyuv::FOURCC_ABGR, 4, 1},
};

const chroma_row* find_chroma(tmedia_chroma_t chroma) {
    for (const chroma_row& row : kChromas) {
        if (row.chroma == chroma) return &row;
    }
    TSK_DEBUG_ERROR("Invalid chroma %d", (int)chroma);
    return nullptr;
}

tsk_size_t i420_size(tsk_size_t w, tsk_size_t h) {
    return (w * h * 3) >> 1;
}

// Grows a buffer to at least size bytes; false (and the size reset when it is the caller's) on failure.
bool grow(uint8_t** ptr, tsk_size_t* capacity, tsk_size_t size) {
    if (*capacity >= size && *ptr) return true;
    // On failure the old block stays allocated and *ptr still points to it.
    void* bigger = tsk_realloc(*ptr, size);
    if (!bigger) {
        TSK_DEBUG_ERROR("Failed to allocate buffer");
        return false;
    }
    *ptr = (uint8_t*)bigger;
    *capacity = size;
    return true;
}

// The output belongs to the caller, who must pass null or a heap block that tsk_realloc can move,
// and reads back the new address and capacity.
bool grow_output(void** output, tsk_size_t* output_max_size, tsk_size_t size) {
    if (grow((uint8_t**)output, output_max_size, size)) return true;
    *output_max_size = 0;
    return false;
}

// The three planes of a contiguous I420 frame.
struct planes {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    int stride_y;
    int stride_uv;
};

// For 176x144, U starts at 25344 and V at 31680. The const is cast away so that one type serves
// input and output; input planes are only read.
planes i420_planes(const void* frame, tsk_size_t w, tsk_size_t h) {
    uint8_t* base = (uint8_t*)frame;
    return {base, base + w * h, base + (w * h * 5) / 4, (int)w, (int)((w + 1) >> 1)};
}

void* ctor(void* self, va_list*) {
    return self;
}

void* dtor(void* self) {
    auto* c = (tdav_converter_video_libyuv_t*)self;
    tsk_free((void**)&c->chroma_buffer.ptr);
    tsk_free((void**)&c->rotate_buffer.ptr);
    tsk_free((void**)&c->scale_buffer.ptr);
    return self;
}

// Returns -2 or -3 for an unknown source or destination format. A pair without I420 passes here,
// and process then returns 0 for its frames.
int tdav_converter_video_libyuv_init(tmedia_converter_video_t* self, tsk_size_t src_width,
                                     tsk_size_t src_height, tmedia_chroma_t src_chroma, tsk_size_t dst_width,
                                     tsk_size_t dst_height, tmedia_chroma_t dst_chroma) {
    auto* c = (tdav_converter_video_libyuv_t*)self;
    TSK_DEBUG_INFO("Initializing new LibYUV Video Converter src=(%dx%d) dst=(%dx%d)", (int)src_width,
                   (int)src_height, (int)dst_width, (int)dst_height);
    const chroma_row* src = find_chroma(src_chroma);
    if (!src) {
        TSK_DEBUG_ERROR("Invalid source chroma");
        return -2;
    }
    const chroma_row* dst = find_chroma(dst_chroma);
    if (!dst) {
        TSK_DEBUG_ERROR("Invalid destination chroma");
        return -3;
    }
    c->src_format = src->fourcc;
    c->dst_format = dst->fourcc;
    c->to_i420 = dst_chroma == tmedia_chroma_yuv420p;
    c->from_i420 = src_chroma == tmedia_chroma_yuv420p;
    return 0;
}

// Gives back 0, the size that means failure, so callers can return it directly.
tsk_size_t scale_error(int ret) {
    TSK_DEBUG_ERROR("I420Scale failed with error code = %d", ret);
    return 0;
}

tsk_size_t process_to_i420(tdav_converter_video_libyuv_t* c, const void* buffer, tsk_size_t buffer_size,
                           void** output, tsk_size_t* output_max_size) {
    tmedia_converter_video_t* base = TMEDIA_CONVERTER_VIDEO(c);
    const int w = (int)base->srcWidth, h = (int)base->srcHeight;
    const int W = (int)base->dstWidth, H = (int)base->dstHeight;
    // Angles other than 90, 180 and 270 count as no rotation.
    const int r =
        (base->rotation == 90 || base->rotation == 180 || base->rotation == 270) ? base->rotation : 0;
    const bool quarter = r == 90 || r == 270;
    // A quarter turn that must fit a non-square target needs the crop step, and so the scaling
    // path, even when source and target sizes are equal.
    const bool crop_rotated = quarter && base->scale_rotated_frames && W != H;
    const bool scale = W != w || H != h || crop_rotated;

    const tsk_size_t frame_size = i420_size(w, h);
    uint8_t* current;
    // A work buffer is used only if another step follows; otherwise the conversion writes straight
    // to the output.
    if (r || scale) {
        if (!grow(&c->chroma_buffer.ptr, &c->chroma_buffer.size, frame_size)) return 0;
        current = c->chroma_buffer.ptr;
    } else {
        if (!grow_output(output, output_max_size, frame_size)) return 0;
        current = (uint8_t*)*output;
    }
    const chroma_row* src = find_chroma(base->srcChroma);
    const tsk_size_t src_size = src ? ((tsk_size_t)w * h * src->num) / src->den : 0;
    // Libyuv is told the size of one whole frame, so a shorter input must be turned away before it
    // is read past its end. Extra bytes are ignored.
    if (buffer_size < src_size) {
        TSK_DEBUG_ERROR("Input of %u bytes is shorter than a %dx%d frame (%u bytes)", (unsigned)buffer_size,
                        w, h, (unsigned)src_size);
        return 0;
    }
    planes p = i420_planes(current, w, h);
    // A negative height makes libyuv turn the picture upside down, here before any rotation.
    int ret = libyuv::ConvertToI420((const uint8_t*)buffer, src_size, p.y, p.stride_y, p.u, p.stride_uv, p.v,
                                    p.stride_uv, 0, 0, w, base->flip ? -h : h, w, h, libyuv::kRotate0,
                                    c->src_format);
    if (ret) {
        TSK_DEBUG_ERROR("ConvertToI420 failed with error code = %d", ret);
        return 0;
    }
    int cw = w, ch = h; // current frame's size
    if (r) {
        // A quarter turn swaps the sides: 640x480 becomes 480x640. The byte count stays
        // frame_size.
        const int rw = quarter ? h : w, rh = quarter ? w : h;
        uint8_t* rotated;
        if (scale) {
            if (!grow(&c->rotate_buffer.ptr, &c->rotate_buffer.size, frame_size)) return 0;
            rotated = c->rotate_buffer.ptr;
        } else {
            if (!grow_output(output, output_max_size, frame_size)) return 0;
            rotated = (uint8_t*)*output;
        }
        planes d = i420_planes(rotated, rw, rh);
        ret = libyuv::I420Rotate(p.y, p.stride_y, p.u, p.stride_uv, p.v, p.stride_uv, d.y, d.stride_y, d.u,
                                 d.stride_uv, d.v, d.stride_uv, w, h, (libyuv::RotationMode)r);
        if (ret) {
            TSK_DEBUG_ERROR("I420Rotate failed with error code = %d", ret);
            return 0;
        }
        current = rotated;
        cw = rw;
        ch = rh;
    }
    if (crop_rotated) {
        // The rotated frame is h wide and w high: keep the middle part with the source's aspect ratio.
        planes s = i420_planes(current, cw, ch);
        int crop_w = cw, crop_h = ch;
        int off_y = 0, off_uv = 0; // bytes into the Y and U/V planes
        if (w < h) {
            // 480x640 turned is 640 wide and 480 high: crop_w is 480 * 480 / 640 = 360, off_y 140
            // and off_uv 70. The mask keeps the width even for the half-width chroma planes.
            crop_w = ((w * w) / h) & ~1;
            off_y = (h - crop_w) / 2;
            off_uv = (h - crop_w) / 4;
        } else if (w > h) {
            crop_h = (h * h) / w;
            // 640x480 turned is 480 wide and 640 high: crop_h is 360 and the offset 140 rows in Y,
            // 70 in U and V. Dividing by 4 and then doubling keeps the Y offset even and exactly
            // twice the chroma one.
            off_y = 2 * ((w - crop_h) / 4) * s.stride_y;
            off_uv = ((w - crop_h) / 4) * s.stride_uv;
        }
        if (!grow_output(output, output_max_size, i420_size(W, H))) return 0;
        planes d = i420_planes(*output, W, H);
        ret = libyuv::I420Scale(s.y + off_y, s.stride_y, s.u + off_uv, s.stride_uv, s.v + off_uv, s.stride_uv,
                                crop_w, crop_h, d.y, d.stride_y, d.u, d.stride_uv, d.v, d.stride_uv, W, H,
                                libyuv::kFilterBox);
        return ret ? scale_error(ret) : i420_size(W, H);
    }
    if (scale) {
        const bool keep_rotated = quarter && !base->scale_rotated_frames;
        // Without scale_rotated_frames the turned picture keeps its orientation: a 640x480 target
        // yields 480x640. Only the byte count is returned, so the caller has to know that the
        // sides are swapped.
        const int tw = keep_rotated ? H : W, th = keep_rotated ? W : H;
        if (!grow_output(output, output_max_size, i420_size(tw, th))) return 0;
        planes s = i420_planes(current, cw, ch);
        planes d = i420_planes(*output, tw, th);
        ret = libyuv::I420Scale(s.y, s.stride_y, s.u, s.stride_uv, s.v, s.stride_uv, cw, ch, d.y, d.stride_y,
                                d.u, d.stride_uv, d.v, d.stride_uv, tw, th, libyuv::kFilterNone);
        return ret ? scale_error(ret) : i420_size(tw, th);
    }
    // No scaling: the result is already in the output, put there by the conversion or the
    // rotation.
    return i420_size(cw, ch);
}

tsk_size_t process_from_i420(tdav_converter_video_libyuv_t* c, const void* buffer, tsk_size_t buffer_size,
                             void** output, tsk_size_t* output_max_size) {
    tmedia_converter_video_t* base = TMEDIA_CONVERTER_VIDEO(c);
    const int w = (int)base->srcWidth, h = (int)base->srcHeight;
    const int W = (int)base->dstWidth, H = (int)base->dstHeight;
    if (buffer_size < i420_size(w, h)) {
        TSK_DEBUG_ERROR("Input of %u bytes is shorter than a %dx%d frame", (unsigned)buffer_size, w, h);
        return 0;
    }
    planes s = i420_planes(buffer, w, h);
    if (W != w || H != h) {
        // Scaling comes first, while the picture is still in the I420 layout that I420Scale works
        // on.
        if (!grow(&c->scale_buffer.ptr, &c->scale_buffer.size, i420_size(W, H))) return 0;
        planes d = i420_planes(c->scale_buffer.ptr, W, H);
        int ret =
            libyuv::I420Scale(s.y, s.stride_y, s.u, s.stride_uv, s.v, s.stride_uv, w, h, d.y, d.stride_y, d.u,
                              d.stride_uv, d.v, d.stride_uv, W, H, libyuv::kFilterNone);
        if (ret) return scale_error(ret);
        // From here the conversion reads the scaled copy; without scaling it reads the caller's
        // input in place.
        s = d;
    }
    const tsk_size_t out_size = tdav_converter_video_frame_size(base->dstChroma, W, H);
    if (!out_size || !grow_output(output, output_max_size, out_size)) return 0;
    // Stride 0 lets libyuv assume tightly packed rows for the format, and the negative height
    // flips the picture as in the other direction.
    int ret = libyuv::ConvertFromI420(s.y, s.stride_y, s.u, s.stride_uv, s.v, s.stride_uv, (uint8_t*)*output,
                                      0, W, base->flip ? -H : H, c->dst_format);
    if (ret) {
        TSK_DEBUG_ERROR("ConvertFromI420 failed with error code = %d", ret);
        return 0;
    }
    return out_size;
}

tsk_size_t tdav_converter_video_libyuv_process(tmedia_converter_video_t* self, const void* buffer,
                                               tsk_size_t buffer_size, void** output,
                                               tsk_size_t* output_max_size) {
    auto* c = (tdav_converter_video_libyuv_t*)self;
    if (!c || !buffer || !output || !output_max_size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    // When both sides are I420 this branch wins, so rotation still applies.
    if (c->to_i420) return process_to_i420(c, buffer, buffer_size, output, output_max_size);
    if (c->from_i420) return process_from_i420(c, buffer, buffer_size, output, output_max_size);
    TSK_DEBUG_ERROR("Not expected code called");
    return 0;
}

const tsk_object_def_t kObjectDef = {sizeof(tdav_converter_video_libyuv_t), ctor, dtor, nullptr};
const tmedia_converter_video_plugin_def_t kPluginDef = {&kObjectDef, tdav_converter_video_libyuv_init,
                                                        tdav_converter_video_libyuv_process};

} // namespace

const tmedia_converter_video_plugin_def_t* tdav_converter_video_libyuv_plugin_def_t = &kPluginDef;

// Unlike find_chroma this logs nothing for an unknown format and returns 0, which
// process_from_i420 takes as failure. RGB32 at 640x480 gives 1228800 bytes.
tsk_size_t tdav_converter_video_frame_size(tmedia_chroma_t chroma, tsk_size_t width, tsk_size_t height) {
    for (const chroma_row& row : kChromas) {
        if (row.chroma == chroma) return (width * height * row.num) / row.den;
    }
    return 0;
}

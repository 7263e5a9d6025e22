// Types shared by the whole media framework: media type bits, bandwidth levels, preferred video
// sizes, remote SDP kinds and chroma numbers.
#pragma once

#include <cstdint>

#include "kit/base/tsk_common.h"

struct tsdp_message_s;

// Media type bits. A type lies in a mask when (type & mask) == type.
typedef uint32_t tmedia_type_t;
enum {
    tmedia_none = 0x00,
    tmedia_ghost = 0x01,
    tmedia_audio = 0x02,
    tmedia_video = 0x04,
    tmedia_msrp = 0x18,
    tmedia_audiovideo = (tmedia_audio | tmedia_video),
};
#define TMEDIA_TYPE_IN_MASK(type, mask) ((((uint32_t)(type)) & ((uint32_t)(mask))) == ((uint32_t)(type)))

typedef enum tmedia_bandwidth_level_e {
    tmedia_bl_low = 0,
    tmedia_bl_medium = 1,
    tmedia_bl_hight = 2,
    tmedia_bl_unrestricted = 3,
} tmedia_bandwidth_level_t;

typedef enum tmedia_pref_video_size_e {
    tmedia_pref_video_size_sqcif = 0,  // 128 x 96
    tmedia_pref_video_size_qcif = 1,   // 176 x 144
    tmedia_pref_video_size_qvga = 2,   // 320 x 240
    tmedia_pref_video_size_cif = 3,    // 352 x 288
    tmedia_pref_video_size_hvga = 4,   // 480 x 320
    tmedia_pref_video_size_vga = 5,    // 640 x 480
    tmedia_pref_video_size_4cif = 6,   // 704 x 576
    tmedia_pref_video_size_svga = 7,   // 800 x 600
    tmedia_pref_video_size_480p = 8,   // 852 x 480
    tmedia_pref_video_size_720p = 9,   // 1280 x 720
    tmedia_pref_video_size_16cif = 10, // 1408 x 1152
    tmedia_pref_video_size_1080p = 11, // 1920 x 1080
} tmedia_pref_video_size_t;

// Kind of a remote SDP: in a request, in a provisional (1xx) or in a final response.
typedef enum tmedia_ro_type_e {
    tmedia_ro_type_none = 0x00,
    tmedia_ro_type_offer = 0x01,
    tmedia_ro_type_answer = 0x02,
    tmedia_ro_type_provisional = tmedia_ro_type_answer | 0x04,
} tmedia_ro_type_t;

typedef enum tmedia_chroma_e {
    tmedia_chroma_none = 0,
    tmedia_chroma_rgb24 = 1,
    tmedia_chroma_bgr24 = 2,
    tmedia_chroma_rgb32 = 3,
    tmedia_chroma_rgb565le = 4,
    tmedia_chroma_rgb565be = 5,
    tmedia_chroma_nv12 = 6,
    tmedia_chroma_nv21 = 7,
    tmedia_chroma_yuv422p = 8,
    tmedia_chroma_uyvy422 = 9,
    tmedia_chroma_yuv420p = 10, // I420
    tmedia_chroma_abgr = 11,
} tmedia_chroma_t;

// OR of the session-plugin types serving the m= lines of `sdp` whose port is not 0.
tmedia_type_t tmedia_type_from_sdp(const struct tsdp_message_s* sdp);

// libvpx (3 MiB) is loaded the first time one of its functions is called: only a video call with VP8
// encodes or decodes, not the login screen (kit/base/tsk_lazy_library.h).
#include "kit/dav/src/tdav_vpx_lazy.h"

#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include "kit/base/tsk_lazy_library.h"

// This ABI number and the vpx headers must move together: the configuration and context structures
// are laid out by the headers at compile time, and the library reads and writes them through the
// pointers passed below.
#define TDAV_VPX "libvpx.so.7"

// Functions without parameters use the pair (void) and (). The two init entries are the _ver forms
// because vpx_codec_enc_init and vpx_codec_dec_init are header macros that call these and add the
// ABI version the caller was compiled with; ver must be passed on as it came, as the library
// compares it with its own and refuses a mismatch. The iter arguments are pointers to the caller's
// cursor, which starts as null and is advanced by the library, so repeated calls walk through the
// packets or frames until null is returned.
TSK_LAZY(TDAV_VPX, vpx_codec_iface_t*, vpx_codec_vp8_cx, (void), ())
TSK_LAZY(TDAV_VPX, vpx_codec_iface_t*, vpx_codec_vp8_dx, (void), ())
TSK_LAZY(TDAV_VPX, vpx_codec_caps_t, vpx_codec_get_caps, (vpx_codec_iface_t * iface), (iface))
TSK_LAZY(TDAV_VPX, const char*, vpx_codec_err_to_string, (vpx_codec_err_t err), (err))
TSK_LAZY(TDAV_VPX, vpx_codec_err_t, vpx_codec_destroy, (vpx_codec_ctx_t * ctx), (ctx))
TSK_LAZY(TDAV_VPX, vpx_codec_err_t, vpx_codec_enc_config_default,
         (vpx_codec_iface_t * iface, vpx_codec_enc_cfg_t* cfg, unsigned int usage), (iface, cfg, usage))
TSK_LAZY(TDAV_VPX, vpx_codec_err_t, vpx_codec_enc_config_set,
         (vpx_codec_ctx_t * ctx, const vpx_codec_enc_cfg_t* cfg), (ctx, cfg))
TSK_LAZY(TDAV_VPX, vpx_codec_err_t, vpx_codec_enc_init_ver,
         (vpx_codec_ctx_t * ctx, vpx_codec_iface_t* iface, const vpx_codec_enc_cfg_t* cfg,
          vpx_codec_flags_t flags, int ver),
         (ctx, iface, cfg, flags, ver))
TSK_LAZY(TDAV_VPX, vpx_codec_err_t, vpx_codec_encode,
         (vpx_codec_ctx_t * ctx, const vpx_image_t* img, vpx_codec_pts_t pts, unsigned long duration,
          vpx_enc_frame_flags_t flags, unsigned long deadline),
         (ctx, img, pts, duration, flags, deadline))
TSK_LAZY(TDAV_VPX, const vpx_codec_cx_pkt_t*, vpx_codec_get_cx_data,
         (vpx_codec_ctx_t * ctx, vpx_codec_iter_t* iter), (ctx, iter))
TSK_LAZY(TDAV_VPX, vpx_codec_err_t, vpx_codec_dec_init_ver,
         (vpx_codec_ctx_t * ctx, vpx_codec_iface_t* iface, const vpx_codec_dec_cfg_t* cfg,
          vpx_codec_flags_t flags, int ver),
         (ctx, iface, cfg, flags, ver))
TSK_LAZY(TDAV_VPX, vpx_codec_err_t, vpx_codec_decode,
         (vpx_codec_ctx_t * ctx, const uint8_t* data, unsigned int data_sz, void* user_priv, long deadline),
         (ctx, data, data_sz, user_priv, deadline))
TSK_LAZY(TDAV_VPX, vpx_image_t*, vpx_codec_get_frame, (vpx_codec_ctx_t * ctx, vpx_codec_iter_t* iter),
         (ctx, iter))
TSK_LAZY(TDAV_VPX, vpx_image_t*, vpx_img_wrap,
         (vpx_image_t * img, vpx_img_fmt_t fmt, unsigned int d_w, unsigned int d_h, unsigned int stride_align,
          unsigned char* img_data),
         (img, fmt, d_w, d_h, stride_align, img_data))

#undef vpx_codec_control_ // the library's name again, for the lookup
TSK_LAZY_VARIADIC(TDAV_VPX, vpx_codec_control_, tdav_vpx_codec_control)

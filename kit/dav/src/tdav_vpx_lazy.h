// libvpx is loaded the first time one of its functions is called (kit/dav/src/tdav_vpx_lazy.cpp).
// Include this header for VP8's controls, in place of <vpx/vp8cx.h> and <vpx/vp8dx.h>, and before any
// of them. Their header's vpx_codec_control(ctx, id, data) keeps its types: it calls a wrapper typed
// for each control (vpx_codec_control_<ID>), and those wrappers call the variadic vpx_codec_control_,
// which cannot be forwarded. Here the wrappers call the library's own function through a pointer of
// its type instead, with the argument type the header gives each control.
#pragma once

#if defined(VPX_VPX_VP8_H_) || defined(VPX_VPX_VP8CX_H_) || defined(VPX_VPX_VP8DX_H_)
#error "kit/dav/src/tdav_vpx_lazy.h must come before <vpx/vp8.h>, <vpx/vp8cx.h> and <vpx/vp8dx.h>"
#endif

#include <vpx/vpx_codec.h>

// The library's own vpx_codec_control_; never null (a missing library ends the program, as a missing
// NEEDED library would have at start).
decltype(&vpx_codec_control_) tdav_vpx_codec_control();

#define vpx_codec_control_ tdav_vpx_codec_control()
#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>

// What the lazily loaded FFmpeg libraries share (private to kit_ffmpeg_lazy).
#pragma once

#include "kit/base/tsk_lazy_library.h"

// tsk_lazy_symbol for FFmpeg's libraries; the first lookup of any of them routes FFmpeg's own log into
// the kit's first (tdav_ffmpeg_util_lazy.cpp), so that whoever calls FFmpeg first, a codec, a recorder
// or a player, its lines land there.
void* tdav_ffmpeg_symbol(const char* soname, const char* name);

#define TDAV_FFMPEG_LAZY(soname, ret, name, params, args)                                                    \
    TSK_LAZY_VIA(tdav_ffmpeg_symbol, soname, ret, name, params, args)

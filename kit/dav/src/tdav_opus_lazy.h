// Opus is loaded the first time one of its functions is called (kit/dav/src/tdav_opus_lazy.cpp). Its
// two control functions are variadic and cannot be forwarded: call them through these, with the
// header's request macros as usual:
//   tdav_opus_encoder_ctl()(encoder, OPUS_SET_BITRATE(32000));
#pragma once

#include <opus/opus.h>

// The library's own opus_encoder_ctl and opus_decoder_ctl; never null (a missing library ends the
// program, as a missing NEEDED library would have at start).
decltype(&opus_encoder_ctl) tdav_opus_encoder_ctl();
decltype(&opus_decoder_ctl) tdav_opus_decoder_ctl();

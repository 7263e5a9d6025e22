// The Speex codec is loaded the first time one of its functions is called: only a call with Speex
// encodes or decodes it (kit/base/tsk_lazy_library.h). Its modes are data the program would copy at
// start: callers take them from (speex_lib_get_mode)(id), the function and not the header's macro,
// which reads speex_nb_mode itself.
#include <speex/speex.h>

#include "kit/base/tsk_lazy_library.h"

#undef speex_lib_get_mode

#define TDAV_SPEEX "libspeex.so.1"

TSK_LAZY(TDAV_SPEEX, const SpeexMode*, speex_lib_get_mode, (int mode), (mode))
TSK_LAZY(TDAV_SPEEX, void*, speex_encoder_init, (const SpeexMode* mode), (mode))
TSK_LAZY(TDAV_SPEEX, void, speex_encoder_destroy, (void* state), (state))
TSK_LAZY(TDAV_SPEEX, int, speex_encode_int, (void* state, spx_int16_t* in, SpeexBits* bits),
         (state, in, bits))
TSK_LAZY(TDAV_SPEEX, int, speex_encoder_ctl, (void* state, int request, void* ptr), (state, request, ptr))
TSK_LAZY(TDAV_SPEEX, void*, speex_decoder_init, (const SpeexMode* mode), (mode))
TSK_LAZY(TDAV_SPEEX, void, speex_decoder_destroy, (void* state), (state))
TSK_LAZY(TDAV_SPEEX, int, speex_decode_int, (void* state, SpeexBits* bits, spx_int16_t* out),
         (state, bits, out))
TSK_LAZY(TDAV_SPEEX, int, speex_decoder_ctl, (void* state, int request, void* ptr), (state, request, ptr))
TSK_LAZY(TDAV_SPEEX, void, speex_bits_init, (SpeexBits * bits), (bits))
TSK_LAZY(TDAV_SPEEX, void, speex_bits_destroy, (SpeexBits * bits), (bits))
TSK_LAZY(TDAV_SPEEX, void, speex_bits_reset, (SpeexBits * bits), (bits))
TSK_LAZY(TDAV_SPEEX, void, speex_bits_read_from, (SpeexBits * bits, const char* bytes, int len),
         (bits, bytes, len))
TSK_LAZY(TDAV_SPEEX, int, speex_bits_write, (SpeexBits * bits, char* bytes, int max_len),
         (bits, bytes, max_len))
TSK_LAZY(TDAV_SPEEX, int, speex_bits_remaining, (SpeexBits * bits), (bits))

// SpeexDSP (resampler, echo canceller, preprocessor, ring buffer) is loaded the first time one of its
// functions is called: the first call's audio path or the sound service's first resampler, not the
// login screen (kit/base/tsk_lazy_library.h).
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>
#include <speex/speex_resampler.h>

#include "kit/base/tsk_lazy_library.h"
#include "kit/dav/src/audio/coreaudio/tdav_speex_ring.h"

// The name carries the ABI number, so the loader looks for the runtime library and not the
// unversioned link that development packages install. The Speex headers included above must
// describe that same ABI, since the signatures below are compiled against them and nothing
// compares them with the library when it is loaded.
#define TDAV_SPEEXDSP "libspeexdsp.so.1"

// Each entry gives the library, the return type, the function name, its parameters, and then the
// same parameters again as the arguments to pass on. The two lists must keep one order: in_rate
// and out_rate are both spx_uint32_t, so swapping them in the second list would still compile and
// would resample the wrong way, 48000 to 8000 in place of 8000 to 48000. Pointers such as err,
// in_len and out_len go through unchanged, so the library writes its status and sample counts
// straight into the caller's variables. A function used elsewhere but not listed here would still
// need the library at link time.
TSK_LAZY(TDAV_SPEEXDSP, SpeexResamplerState*, speex_resampler_init,
         (spx_uint32_t nb_channels, spx_uint32_t in_rate, spx_uint32_t out_rate, int quality, int* err),
         (nb_channels, in_rate, out_rate, quality, err))
TSK_LAZY(TDAV_SPEEXDSP, void, speex_resampler_destroy, (SpeexResamplerState * st), (st))
TSK_LAZY(TDAV_SPEEXDSP, int, speex_resampler_process_int,
         (SpeexResamplerState * st, spx_uint32_t channel_index, const spx_int16_t* in, spx_uint32_t* in_len,
          spx_int16_t* out, spx_uint32_t* out_len),
         (st, channel_index, in, in_len, out, out_len))
TSK_LAZY(TDAV_SPEEXDSP, int, speex_resampler_skip_zeros, (SpeexResamplerState * st), (st))
TSK_LAZY(TDAV_SPEEXDSP, int, speex_resampler_reset_mem, (SpeexResamplerState * st), (st))

TSK_LAZY(TDAV_SPEEXDSP, SpeexEchoState*, speex_echo_state_init, (int frame_size, int filter_length),
         (frame_size, filter_length))
TSK_LAZY(TDAV_SPEEXDSP, void, speex_echo_state_destroy, (SpeexEchoState * st), (st))
TSK_LAZY(TDAV_SPEEXDSP, void, speex_echo_capture,
         (SpeexEchoState * st, const spx_int16_t* rec, spx_int16_t* out), (st, rec, out))
TSK_LAZY(TDAV_SPEEXDSP, void, speex_echo_playback, (SpeexEchoState * st, const spx_int16_t* play), (st, play))
TSK_LAZY(TDAV_SPEEXDSP, int, speex_echo_ctl, (SpeexEchoState * st, int request, void* ptr),
         (st, request, ptr))

TSK_LAZY(TDAV_SPEEXDSP, SpeexPreprocessState*, speex_preprocess_state_init,
         (int frame_size, int sampling_rate), (frame_size, sampling_rate))
TSK_LAZY(TDAV_SPEEXDSP, void, speex_preprocess_state_destroy, (SpeexPreprocessState * st), (st))
TSK_LAZY(TDAV_SPEEXDSP, int, speex_preprocess_run, (SpeexPreprocessState * st, spx_int16_t* x), (st, x))
TSK_LAZY(TDAV_SPEEXDSP, int, speex_preprocess_ctl, (SpeexPreprocessState * st, int request, void* ptr),
         (st, request, ptr))

TSK_LAZY(TDAV_SPEEXDSP, SpeexRingBuffer*, speex_buffer_init, (int size), (size))
TSK_LAZY(TDAV_SPEEXDSP, void, speex_buffer_destroy, (SpeexRingBuffer * st), (st))
TSK_LAZY(TDAV_SPEEXDSP, int, speex_buffer_write, (SpeexRingBuffer * st, void* data, int len), (st, data, len))
TSK_LAZY(TDAV_SPEEXDSP, int, speex_buffer_read, (SpeexRingBuffer * st, void* data, int len), (st, data, len))
TSK_LAZY(TDAV_SPEEXDSP, int, speex_buffer_get_available, (SpeexRingBuffer * st), (st))

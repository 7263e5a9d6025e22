// spandsp (G.722) is loaded the first time one of its functions is called: with libtiff and its
// picture libraries it is some 2 MiB in every process, which a call without G.722 never uses
// (kit/base/tsk_lazy_library.h).
#include <spandsp.h>

#include "kit/base/tsk_lazy_library.h"

#define TDAV_SPANDSP "libspandsp.so.2"

TSK_LAZY(TDAV_SPANDSP, g722_encode_state_t*, g722_encode_init,
         (g722_encode_state_t * s, int rate, int options), (s, rate, options))
TSK_LAZY(TDAV_SPANDSP, int, g722_encode_free, (g722_encode_state_t * s), (s))
TSK_LAZY(TDAV_SPANDSP, int, g722_encode,
         (g722_encode_state_t * s, uint8_t g722_data[], const int16_t amp[], int len),
         (s, g722_data, amp, len))
TSK_LAZY(TDAV_SPANDSP, g722_decode_state_t*, g722_decode_init,
         (g722_decode_state_t * s, int rate, int options), (s, rate, options))
TSK_LAZY(TDAV_SPANDSP, int, g722_decode_free, (g722_decode_state_t * s), (s))
TSK_LAZY(TDAV_SPANDSP, int, g722_decode,
         (g722_decode_state_t * s, int16_t amp[], const uint8_t g722_data[], int len),
         (s, amp, g722_data, len))

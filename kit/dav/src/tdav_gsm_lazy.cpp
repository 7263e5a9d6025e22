// libgsm is loaded the first time one of its functions is called: only a call with GSM encodes or
// decodes it (kit/base/tsk_lazy_library.h).
#include <gsm.h>

#include "kit/base/tsk_lazy_library.h"

#define TDAV_GSM "libgsm.so.1"

TSK_LAZY(TDAV_GSM, gsm, gsm_create, (void), ())
TSK_LAZY(TDAV_GSM, void, gsm_destroy, (gsm state), (state))
TSK_LAZY(TDAV_GSM, void, gsm_encode, (gsm state, gsm_signal* source, gsm_byte* frame), (state, source, frame))
TSK_LAZY(TDAV_GSM, int, gsm_decode, (gsm state, gsm_byte* frame, gsm_signal* target), (state, frame, target))

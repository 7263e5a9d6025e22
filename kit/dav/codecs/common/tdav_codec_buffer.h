// The output-buffer rule every codec work function follows: the caller's buffer grows with the kit's
// reallocation and never shrinks; on failure the capacity becomes 0.
#pragma once

#include "kit/base/tsk_common.h"

// True when *out_data holds at least needed bytes (growing it if necessary). Logs "Failed to allocate
// new buffer" and sets *out_max_size to 0 on failure.
bool tdav_codec_buffer_reserve(void** out_data, tsk_size_t* out_max_size, tsk_size_t needed);

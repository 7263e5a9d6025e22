/*
 * Registers telephone events as an audio codec that takes part in SDP negotiation but converts no
 * media. The encode and decode entries return 0, the match entry accepts any attribute, and the
 * get entry supplies the event range for "fmtp".
 */
#include "kit/dav/codecs/dtmf/tdav_codec_dtmf.h"

#include "kit/dav/codecs/tdav_codec_object.h"

#include "kit/base/tsk_string.h"

// Leaves the output buffer and its capacity untouched, so a caller must go by the returned 0 and
// not by the buffer's content.
tsk_size_t tdav_codec_dtmf_encode(tmedia_codec_t*, const void*, tsk_size_t, void**, tsk_size_t*) {
    return 0;
}

tsk_size_t tdav_codec_dtmf_decode(tmedia_codec_t*, const void*, tsk_size_t, void**, tsk_size_t*,
                                  const tsk_object_t*) {
    return 0;
}

// Any remote event range is accepted.
tsk_bool_t tdav_codec_dtmf_sdp_att_match(const tmedia_codec_t*, const char*, const char*) {
    return tsk_true;
}

// The string is a fresh copy that the caller has to free.
char* tdav_codec_dtmf_sdp_att_get(const tmedia_codec_t*, const char* att_name) {
    // Events 0-16: the digits, *, #, A-D and flash.
    return tsk_striequals(att_name, "fmtp") ? tsk_strdup("0-16") : nullptr;
}

namespace {
// Uses the shared audio object definition because this codec keeps no state of its own.
const tmedia_codec_plugin_def_t kDtmfPlugin = {&tdav_codec_audio_object_def,
                                               tmedia_audio,
                                               "telephone-event",
                                               "DTMF Codec (RFC 4733)",
                                               "101",
                                               tsk_true,
                                               8000,
                                               {1, 20},
                                               {0, 0, 0},
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               tdav_codec_dtmf_encode,
                                               tdav_codec_dtmf_decode,
                                               tdav_codec_dtmf_sdp_att_match,
                                               tdav_codec_dtmf_sdp_att_get};
} // namespace

// The table itself is local to this source; other code reaches it through this pointer.
const tmedia_codec_plugin_def_t* tdav_codec_dtmf_plugin_def_t = &kDtmfPlugin;

/*
 * Supplies the plugin row of MSRP, whose one function is the attribute matcher. The slots that
 * hold open, close, encode and decode in an audio row are null here, so a caller has to test them
 * before use.
 */
#include "kit/dav/codecs/msrp/tdav_codec_msrp.h"

#include "kit/dav/codecs/tdav_codec_object.h"

// The arguments are not read, so null names and values match as well.
tsk_bool_t tdav_codec_msrp_sdp_att_match(const tmedia_codec_t*, const char*, const char*) {
    return tsk_true;
}

namespace {
const tmedia_codec_plugin_def_t kMsrpPlugin = {&tdav_codec_plain_object_def,
                                               tmedia_msrp,
                                               "message",
                                               "MSRP fake codec",
                                               TMEDIA_CODEC_FORMAT_MSRP,
                                               tsk_false,
                                               0,
                                               {0, 0},
                                               {0, 0, 0},
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               tdav_codec_msrp_sdp_att_match,
                                               nullptr};
} // namespace

// The row has internal linkage; this pointer is how other code reaches it.
const tmedia_codec_plugin_def_t* tdav_codec_msrp_plugin_def_t = &kMsrpPlugin;

#include "kit/dav/codecs/msrp/tdav_codec_msrp.h"

tsk_bool_t tdav_codec_msrp_sdp_att_match(const tmedia_codec_t*, const char*, const char*) { return tsk_true; }

namespace {
void* codec_ctor(void* self, va_list*) { return self; }
void* codec_dtor(void* self) {
    tmedia_codec_deinit(TMEDIA_CODEC(self));
    return self;
}
const tsk_object_def_t kMsrpObjectDef = {sizeof(tmedia_codec_t), codec_ctor, codec_dtor, tmedia_codec_cmp};
const tmedia_codec_plugin_def_t kMsrpPlugin = {&kMsrpObjectDef,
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

const tmedia_codec_plugin_def_t* tdav_codec_msrp_plugin_def_t = &kMsrpPlugin;

/*
 * Both definitions share one constructor, one destructor and the codec comparator, so they differ
 * only in the object size they state. The constructor's variable arguments are ignored.
 */
#include "kit/dav/codecs/tdav_codec_object.h"

namespace {
void* codec_ctor(void* self, va_list*) {
    return self;
}
void* codec_dtor(void* self) {
    tmedia_codec_deinit(TMEDIA_CODEC(self));
    return self;
}
} // namespace

const tsk_object_def_t tdav_codec_audio_object_def = {sizeof(tmedia_codec_audio_t), codec_ctor, codec_dtor,
                                                      tmedia_codec_cmp};
const tsk_object_def_t tdav_codec_plain_object_def = {sizeof(tmedia_codec_t), codec_ctor, codec_dtor,
                                                      tmedia_codec_cmp};

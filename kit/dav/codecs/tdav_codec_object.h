// Object definitions of codec plugins whose objects carry no fields of their own: the constructor adds
// nothing to what the codec registry initialises, the destructor deinitialises the codec base.
#pragma once

#include "kit/media/tmedia_codec.h"

// Objects (not pointers), so that plugin tables stay constant-initialised.
extern const tsk_object_def_t tdav_codec_audio_object_def; // tmedia_codec_audio_t
extern const tsk_object_def_t tdav_codec_plain_object_def; // tmedia_codec_t

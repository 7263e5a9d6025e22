// The media framework in one include.
#pragma once

#include "kit/media/content/tmedia_content.h"
#include "kit/media/content/tmedia_content_cpim.h"
#include "kit/media/tmedia_codec.h"
#include "kit/media/tmedia_common.h"
#include "kit/media/tmedia_consumer.h"
#include "kit/media/tmedia_converter_video.h"
#include "kit/media/tmedia_defaults.h"
#include "kit/media/tmedia_denoise.h"
#include "kit/media/tmedia_imageattr.h"
#include "kit/media/tmedia_jitterbuffer.h"
#include "kit/media/tmedia_params.h"
#include "kit/media/tmedia_producer.h"
#include "kit/media/tmedia_qos.h"
#include "kit/media/tmedia_resampler.h"
#include "kit/media/tmedia_session.h"
#include "kit/media/tmedia_session_ghost.h"

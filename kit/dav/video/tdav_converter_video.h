// The video converter plugin over libyuv: camera frames of any supported chroma to YUV 4:2:0 of the
// encoder's size (rotation, vertical flip, centre crop, scaling), and decoded YUV 4:2:0 frames to the
// display's chroma and size.
#pragma once

#include "kit/media/tmedia_converter_video.h"

// Register with tmedia_converter_video_plugin_register; objects are made by tmedia_converter_video_create.
extern const tmedia_converter_video_plugin_def_t* tdav_converter_video_libyuv_plugin_def_t;

// Bytes of one frame of chroma at width x height (1.5 bytes per pixel computed as x 3 / 2); 0 for a
// chroma the converter does not take.
tsk_size_t tdav_converter_video_frame_size(tmedia_chroma_t chroma, tsk_size_t width, tsk_size_t height);

// Process-wide defaults of the media framework. Media objects copy them when they are created, so a
// change reaches only objects made afterwards. Plain variables: written by configuration changes,
// read by object creation; single word stores.
#pragma once

#include "kit/media/tmedia_common.h"

// Gives configuration code and media objects one shared set of starting values, read and written
// one value at a time. Setters have to run before the objects they should affect are created. No
// call changes several values together, so an object created in the middle of a reconfiguration
// can pick up a mix of old and new ones.
int tmedia_defaults_set_video_use_tcp(tsk_bool_t use_tcp);
tsk_bool_t tmedia_defaults_get_video_use_tcp();
int tmedia_defaults_set_audio_use_tcp(tsk_bool_t use_tcp);
tsk_bool_t tmedia_defaults_get_audio_use_tcp();
int tmedia_defaults_set_profile(int32_t profile); // 0 default, 1 AVPF
int32_t tmedia_defaults_get_profile();
int tmedia_defaults_set_bandwidth_level(tmedia_bandwidth_level_t bl);
tmedia_bandwidth_level_t tmedia_defaults_get_bandwidth_level();
// Enum order is not strictly pixel count: svga (7) has 480000 pixels, 480p (8) only 408960.
int tmedia_defaults_set_pref_video_size(tmedia_pref_video_size_t size);
tmedia_pref_video_size_t tmedia_defaults_get_pref_video_size();
int32_t tmedia_defaults_get_echo_tail();
int32_t tmedia_defaults_get_echo_skew();
int tmedia_defaults_set_echo_supp_enabled(tsk_bool_t enabled);
tsk_bool_t tmedia_defaults_get_echo_supp_enabled();
int tmedia_defaults_set_agc_enabled(tsk_bool_t enabled);
tsk_bool_t tmedia_defaults_get_agc_enabled();
float tmedia_defaults_get_agc_level();
int tmedia_defaults_set_vad_enabled(tsk_bool_t enabled);
tsk_bool_t tmedia_defaults_get_vad_enabled();
int tmedia_defaults_set_noise_supp_enabled(tsk_bool_t enabled);
tsk_bool_t tmedia_defaults_get_noise_supp_enabled();
int32_t tmedia_defaults_get_noise_supp_level();
tsk_bool_t tmedia_defaults_get_100rel_enabled();
int32_t tmedia_defaults_get_screen_x();
int32_t tmedia_defaults_get_screen_y();
int32_t tmedia_defaults_get_audio_producer_gain();
int32_t tmedia_defaults_get_audio_consumer_gain();
// Both bounds are 16 bits wide; a uint16_t counter stepping past 65535 wraps to 0, so a loop over
// the range needs a wider type.
uint16_t tmedia_defaults_get_rtp_port_range_start();
uint16_t tmedia_defaults_get_rtp_port_range_stop();
// A mask, to be tested with TMEDIA_TYPE_IN_MASK: tmedia_msrp is two bits (0x18), so a plain
// nonzero AND would also accept a mask holding just one of them.
tmedia_type_t tmedia_defaults_get_media_type();
int32_t tmedia_defaults_get_volume();
int32_t tmedia_defaults_get_inv_session_expires();
const char* tmedia_defaults_get_inv_session_refresher(); // borrowed
int tmedia_defaults_set_srtp_mode(int32_t mode);         // 0 none, 1 optional, 2 mandatory
int32_t tmedia_defaults_get_srtp_mode();
tsk_bool_t tmedia_defaults_get_rtcp_enabled();
tsk_bool_t tmedia_defaults_get_rtcpmux_enabled();
int tmedia_defaults_set_ice_enabled(tsk_bool_t enabled);
tsk_bool_t tmedia_defaults_get_ice_enabled();
int32_t tmedia_defaults_get_rtpbuff_size();

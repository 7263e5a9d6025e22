/*
 * Holds the process-wide default settings for media sessions. Adjustable ones live in atomics with
 * a setter and a getter, while the rest are constants returned by getters alone. Setters store the
 * value without a range check and return 0. Each atomic stands alone, so reading several settings
 * in a row gives no consistent snapshot while another thread is writing. The consumer and denoiser
 * init functions copy values from here into their objects, so a later change does not reach
 * objects already initialised.
 */
#include "kit/media/tmedia_defaults.h"

#include <atomic>

namespace {
// Atomics only so that a value read while it is written is the old or the new one.
std::atomic<tsk_bool_t> g_video_use_tcp{tsk_false};
std::atomic<tsk_bool_t> g_audio_use_tcp{tsk_false};
std::atomic<int32_t> g_profile{0};
// Enum settings are stored as int32_t, and their getters cast back to the enum type.
std::atomic<int32_t> g_bl{tmedia_bl_unrestricted};
std::atomic<int32_t> g_pref_video_size{tmedia_pref_video_size_cif};
std::atomic<tsk_bool_t> g_echo_supp_enabled{tsk_false};
std::atomic<tsk_bool_t> g_agc_enabled{tsk_false};
std::atomic<tsk_bool_t> g_vad_enabled{tsk_false};
// This is the only on/off setting here that starts as true; the others must be enabled explicitly.
std::atomic<tsk_bool_t> g_noise_supp_enabled{tsk_true};
std::atomic<int32_t> g_srtp_mode{0};
std::atomic<tsk_bool_t> g_ice_enabled{tsk_false};
} // namespace

int tmedia_defaults_set_video_use_tcp(tsk_bool_t use_tcp) {
    g_video_use_tcp = use_tcp;
    return 0;
}
tsk_bool_t tmedia_defaults_get_video_use_tcp() {
    return g_video_use_tcp;
}
int tmedia_defaults_set_audio_use_tcp(tsk_bool_t use_tcp) {
    g_audio_use_tcp = use_tcp;
    return 0;
}
tsk_bool_t tmedia_defaults_get_audio_use_tcp() {
    return g_audio_use_tcp;
}
int tmedia_defaults_set_profile(int32_t profile) {
    g_profile = profile;
    return 0;
}
int32_t tmedia_defaults_get_profile() {
    return g_profile;
}
int tmedia_defaults_set_bandwidth_level(tmedia_bandwidth_level_t bl) {
    g_bl = bl;
    return 0;
}
tmedia_bandwidth_level_t tmedia_defaults_get_bandwidth_level() {
    // The cast does not check that the stored number is a named level, so a getter returns
    // whatever the setter was given.
    return (tmedia_bandwidth_level_t)g_bl.load();
}
int tmedia_defaults_set_pref_video_size(tmedia_pref_video_size_t size) {
    g_pref_video_size = size;
    return 0;
}
tmedia_pref_video_size_t tmedia_defaults_get_pref_video_size() {
    return (tmedia_pref_video_size_t)g_pref_video_size.load();
}
int32_t tmedia_defaults_get_echo_tail() {
    return 20;
}
int32_t tmedia_defaults_get_echo_skew() {
    return 0;
}
int tmedia_defaults_set_echo_supp_enabled(tsk_bool_t enabled) {
    g_echo_supp_enabled = enabled;
    return 0;
}
tsk_bool_t tmedia_defaults_get_echo_supp_enabled() {
    return g_echo_supp_enabled;
}
int tmedia_defaults_set_agc_enabled(tsk_bool_t enabled) {
    g_agc_enabled = enabled;
    return 0;
}
tsk_bool_t tmedia_defaults_get_agc_enabled() {
    return g_agc_enabled;
}
float tmedia_defaults_get_agc_level() {
    return 8000.0f;
}
int tmedia_defaults_set_vad_enabled(tsk_bool_t enabled) {
    g_vad_enabled = enabled;
    return 0;
}
tsk_bool_t tmedia_defaults_get_vad_enabled() {
    return g_vad_enabled;
}
int tmedia_defaults_set_noise_supp_enabled(tsk_bool_t enabled) {
    g_noise_supp_enabled = enabled;
    return 0;
}
tsk_bool_t tmedia_defaults_get_noise_supp_enabled() {
    return g_noise_supp_enabled;
}
int32_t tmedia_defaults_get_noise_supp_level() {
    // tmedia_denoise_init copies this level even when noise suppression is disabled, so the
    // enabled flag has to be looked at separately.
    return -30;
}
tsk_bool_t tmedia_defaults_get_100rel_enabled() {
    return tsk_true;
}
int32_t tmedia_defaults_get_screen_x() {
    return -1;
}
int32_t tmedia_defaults_get_screen_y() {
    return -1;
}
int32_t tmedia_defaults_get_audio_producer_gain() {
    return 0;
}
int32_t tmedia_defaults_get_audio_consumer_gain() {
    return 0;
}
uint16_t tmedia_defaults_get_rtp_port_range_start() {
    // Ports 0 to 1023 are the well-known range, so the default range begins just above it. It runs
    // up to 65535, the largest value a uint16_t can hold.
    return 1024;
}
uint16_t tmedia_defaults_get_rtp_port_range_stop() {
    return 65535;
}
tmedia_type_t tmedia_defaults_get_media_type() {
    return tmedia_audio;
}
int32_t tmedia_defaults_get_volume() {
    return 100;
}
int32_t tmedia_defaults_get_inv_session_expires() {
    return 0;
}
const char* tmedia_defaults_get_inv_session_refresher() {
    // Null means there is no default refresher, so callers must test the pointer before using it
    // as a string.
    return nullptr;
}
int tmedia_defaults_set_srtp_mode(int32_t mode) {
    g_srtp_mode = mode;
    return 0;
}
int32_t tmedia_defaults_get_srtp_mode() {
    return g_srtp_mode;
}
tsk_bool_t tmedia_defaults_get_rtcp_enabled() {
    return tsk_true;
}
tsk_bool_t tmedia_defaults_get_rtcpmux_enabled() {
    return tsk_false;
}
int tmedia_defaults_set_ice_enabled(tsk_bool_t enabled) {
    g_ice_enabled = enabled;
    return 0;
}
tsk_bool_t tmedia_defaults_get_ice_enabled() {
    return g_ice_enabled;
}
int32_t tmedia_defaults_get_rtpbuff_size() {
    // The value is 2 * 65535, which no longer fits in 16 bits, hence the int32_t return type.
    return 131070;
}

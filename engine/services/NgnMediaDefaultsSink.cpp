/*
 * Passes four media settings to the framework's defaults. Each override calls the base version
 * first and ignores its result, then returns true only if the framework's setter gives 0, so the
 * base call has been made even when the framework refuses the value.
 */
#include "engine/services/NgnMediaDefaultsSink.h"

#include "kit/media/tmedia_defaults.h"

namespace zavrel::engine {

bool NgnMediaDefaultsSink::defaultsSetPrefVideoSize(int size) {
    NgnRecordingMediaSettingsSink::defaultsSetPrefVideoSize(size);
    return tmedia_defaults_set_pref_video_size(static_cast<tmedia_pref_video_size_t>(size)) == 0;
}

bool NgnMediaDefaultsSink::defaultsSetProfile(int profile) {
    NgnRecordingMediaSettingsSink::defaultsSetProfile(profile);
    return tmedia_defaults_set_profile(profile) == 0;
}

bool NgnMediaDefaultsSink::defaultsSetIceEnabled(bool enabled) {
    NgnRecordingMediaSettingsSink::defaultsSetIceEnabled(enabled);
    return tmedia_defaults_set_ice_enabled(enabled ? tsk_true : tsk_false) == 0;
}

bool NgnMediaDefaultsSink::defaultsSetSRTPMode(int mode) {
    NgnRecordingMediaSettingsSink::defaultsSetSRTPMode(mode);
    return tmedia_defaults_set_srtp_mode(mode) == 0;
}

} // namespace zavrel::engine

/*
 * Sends every media setting two ways: first to the recording base class, then to the framework's
 * own setter. The base's result is ignored and success means the framework returned 0, so a value
 * the framework refuses still appears in the recorded state.
 */
#include "engine/media/NgnMediaDefaultsSink.h"

#include "kit/dav/tdav.h"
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

bool NgnMediaDefaultsSink::setCodecPriority(int64_t codecId, int priority) {
    NgnRecordingMediaSettingsSink::setCodecPriority(codecId, priority);
    // The framework takes one codec per call here, whereas setCodecs passes a whole mask through
    // the same enum type.
    return tdav_codec_set_priority(static_cast<tmedia_codec_id_t>(codecId), priority) == 0;
}

void NgnMediaDefaultsSink::setCodecs(int64_t mask) {
    NgnRecordingMediaSettingsSink::setCodecs(mask);
    // No result is passed on: the interface declares this setter void.
    tdav_set_codecs(static_cast<tmedia_codec_id_t>(mask));
}

} // namespace zavrel::engine

/*
 * Turns the "gain" and "volume" parameters, and the media default for gain, into stored values. A
 * gain out of range is refused and the old one stays, while a volume is clamped to 0 to 100.
 */
#include "kit/dav/src/audio/tdav_audio_gain.h"

#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_string.h"

uint8_t tdav_audio_gain_initial(int32_t media_default) {
    if (media_default > TDAV_AUDIO_GAIN_MAX) return TDAV_AUDIO_GAIN_MAX + 1;
    return media_default < 0 ? 0 : (uint8_t)media_default;
}

int tdav_audio_gain_volume_set(const tmedia_param_t* param, tmedia_param_plugin_type_t addressee,
                               const char* who, uint8_t* gain, int32_t* volume) {
    // A parameter meant for another addressee is no error, so it returns 0 with nothing changed.
    if (param->plugin_type != addressee || param->value_type != tmedia_pvt_int32 || !param->value) return 0;
    int32_t value;
    std::memcpy(&value, param->value, sizeof(value)); // no alignment promised
    if (tsk_striequals(param->key, "gain")) {
        // The unsigned comparison refuses negative values too: -1 becomes 4294967295.
        if ((uint32_t)value > TDAV_AUDIO_GAIN_MAX) {
            TSK_DEBUG_ERROR("%u is invalid as gain value", (unsigned)value);
            return -2;
        }
        *gain = (uint8_t)value;
        TSK_DEBUG_INFO("audio %s gain=%u", who, (unsigned)*gain);
    } else if (tsk_striequals(param->key, "volume")) {
        *volume = value < 0 ? 0 : (value > 100 ? 100 : value);
    }
    return 0;
}

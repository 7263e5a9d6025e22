/*
 * Gives a codec's RTP clock rate and the rate of its decoded audio, which can differ: the RTP
 * clock is fixed at 48000 for Opus and 8000 for format "9".
 */
#include "kit/dav/audio/tdav_audio_codec_rates.h"

#include "kit/base/tsk_string.h"
#include "kit/dav/codecs/opus/tdav_codec_opus.h"

uint32_t tdav_audio_rtp_clock_rate(const tmedia_codec_t* codec) {
    if (tsk_striequals(codec->plugin->name, "opus")) return 48000;
    if (tsk_strequals(codec->plugin->format, "9")) return 8000;
    return codec->plugin->rate;
}

uint32_t tdav_audio_decoded_rate(const tmedia_codec_t* codec) {
    const uint32_t opus = tdav_codec_opus_decoded_rate(codec);
    if (opus) return opus;
    return codec->in.sample_rate ? codec->in.sample_rate : codec->plugin->rate;
}

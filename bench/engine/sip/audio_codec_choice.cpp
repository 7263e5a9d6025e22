/*
 * Narrows the engine's configuration to the codecs a call benchmark wants. Both public functions
 * go through one helper, which writes a flag for every listed setting and then has the
 * configuration recompute its codecs.
 */
#include "bench/engine/sip/audio_codec_choice.h"

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"

namespace zavrel::bench {

namespace {

// A codec setting missing from these lists keeps its earlier value and could still be offered.
const char* const kAudioKeys[] = {
    "MEDIA_CODEC_USE_GSM",       "MEDIA_CODEC_USE_G729AB",    "MEDIA_CODEC_USE_PCMU",
    "MEDIA_CODEC_USE_PCMA",      "MEDIA_CODEC_USE_AMR_NB_OA", "MEDIA_CODEC_USE_AMR_NB_BE",
    "MEDIA_CODEC_USE_G722",      "MEDIA_CODEC_USE_SPEEX_NB",  "MEDIA_CODEC_USE_SPEEX_WB",
    "MEDIA_CODEC_USE_SPEEX_UWB", "MEDIA_CODEC_USE_OPUS",      "MEDIA_CODEC_USE_OPUS16k"};
const char* const kVideoKeys[] = {"MEDIA_CODEC_USE_VP8",      "MEDIA_CODEC_USE_H263",
                                  "MEDIA_CODEC_USE_H263P",    "MEDIA_CODEC_USE_H264BP",
                                  "MEDIA_CODEC_USE_H264MP",   "MEDIA_CODEC_USE_H264BP10",
                                  "MEDIA_CODEC_USE_H264BP20", "MEDIA_CODEC_USE_H264BP30",
                                  "MEDIA_CODEC_USE_THEORA",   "MEDIA_CODEC_USE_MP4VES"};

// Compares the text of the names: MEDIA_CODEC_USE_PCMU turns one audio flag on and eleven off. A
// misspelt key turns them all off.
void useOnly(const std::string& audio, const std::string& video) {
    auto config = zavrel::engine::NgnEngine::getInstance()->getConfigurationService();
    for (const char* k : kAudioKeys)
        config->setBoolWithKey(k, audio == k);
    for (const char* k : kVideoKeys)
        config->setBoolWithKey(k, video == k);
    // Comes last, once the flags are all written.
    config->computeCodecs();
}

} // namespace

void useOnlyAudioCodec(const std::string& key) {
    useOnly(key, "");
}

void useOnlyVideoCodec(const std::string& key) {
    useOnly("MEDIA_CODEC_USE_PCMU", key);
}

} // namespace zavrel::bench

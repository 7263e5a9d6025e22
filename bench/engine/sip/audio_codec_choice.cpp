#include "bench/engine/sip/audio_codec_choice.h"

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"

namespace zavrel::bench {

void useOnlyAudioCodec(const std::string& key) {
    auto config = zavrel::engine::NgnEngine::getInstance()->getConfigurationService();
    for (const char* k : {"MEDIA_CODEC_USE_GSM", "MEDIA_CODEC_USE_G729AB", "MEDIA_CODEC_USE_PCMU",
                          "MEDIA_CODEC_USE_PCMA", "MEDIA_CODEC_USE_AMR_NB_OA", "MEDIA_CODEC_USE_AMR_NB_BE",
                          "MEDIA_CODEC_USE_G722", "MEDIA_CODEC_USE_SPEEX_NB", "MEDIA_CODEC_USE_SPEEX_WB",
                          "MEDIA_CODEC_USE_SPEEX_UWB", "MEDIA_CODEC_USE_OPUS", "MEDIA_CODEC_USE_OPUS16k"})
        config->setBoolWithKey(k, key == k);
    config->computeCodecs();
}

} // namespace zavrel::bench

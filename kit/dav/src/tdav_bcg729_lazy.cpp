// bcg729 (G.729) is loaded the first time one of its functions is called: only a call with G.729
// encodes or decodes it (kit/base/tsk_lazy_library.h).
#include <cstdint>

extern "C" { // its headers declare C functions without saying so
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

#include "kit/base/tsk_lazy_library.h"

#define TDAV_BCG729 "libbcg729.so.0"

TSK_LAZY(TDAV_BCG729, bcg729EncoderChannelContextStruct*, initBcg729EncoderChannel, (uint8_t enableVAD),
         (enableVAD))
TSK_LAZY(TDAV_BCG729, void, closeBcg729EncoderChannel,
         (bcg729EncoderChannelContextStruct * encoderChannelContext), (encoderChannelContext))
TSK_LAZY(TDAV_BCG729, void, bcg729Encoder,
         (bcg729EncoderChannelContextStruct * encoderChannelContext, const int16_t inputFrame[],
          uint8_t bitStream[], uint8_t* bitStreamLength),
         (encoderChannelContext, inputFrame, bitStream, bitStreamLength))
TSK_LAZY(TDAV_BCG729, bcg729DecoderChannelContextStruct*, initBcg729DecoderChannel, (void), ())
TSK_LAZY(TDAV_BCG729, void, closeBcg729DecoderChannel,
         (bcg729DecoderChannelContextStruct * decoderChannelContext), (decoderChannelContext))
TSK_LAZY(TDAV_BCG729, void, bcg729Decoder,
         (bcg729DecoderChannelContextStruct * decoderChannelContext, const uint8_t bitStream[],
          uint8_t bitStreamLength, uint8_t frameErasureFlag, uint8_t SIDFrameFlag, uint8_t rfc3389PayloadFlag,
          int16_t signal[]),
         (decoderChannelContext, bitStream, bitStreamLength, frameErasureFlag, SIDFrameFlag,
          rfc3389PayloadFlag, signal))

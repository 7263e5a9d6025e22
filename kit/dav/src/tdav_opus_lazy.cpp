// Opus is loaded the first time one of its functions is called: only a call with Opus encodes or
// decodes it, not the login screen (kit/base/tsk_lazy_library.h).
#include "kit/dav/src/tdav_opus_lazy.h"

#include "kit/base/tsk_lazy_library.h"

#define TDAV_OPUS "libopus.so.0"

TSK_LAZY(TDAV_OPUS, OpusEncoder*, opus_encoder_create,
         (opus_int32 Fs, int channels, int application, int* error), (Fs, channels, application, error))
TSK_LAZY(TDAV_OPUS, opus_int32, opus_encode,
         (OpusEncoder * st, const opus_int16* pcm, int frame_size, unsigned char* data,
          opus_int32 max_data_bytes),
         (st, pcm, frame_size, data, max_data_bytes))
TSK_LAZY(TDAV_OPUS, void, opus_encoder_destroy, (OpusEncoder * st), (st))
TSK_LAZY(TDAV_OPUS, OpusDecoder*, opus_decoder_create, (opus_int32 Fs, int channels, int* error),
         (Fs, channels, error))
TSK_LAZY(TDAV_OPUS, int, opus_decode,
         (OpusDecoder * st, const unsigned char* data, opus_int32 len, opus_int16* pcm, int frame_size,
          int decode_fec),
         (st, data, len, pcm, frame_size, decode_fec))
TSK_LAZY(TDAV_OPUS, void, opus_decoder_destroy, (OpusDecoder * st), (st))
TSK_LAZY(TDAV_OPUS, int, opus_packet_get_nb_samples,
         (const unsigned char packet[], opus_int32 len, opus_int32 Fs), (packet, len, Fs))

TSK_LAZY_VARIADIC(TDAV_OPUS, opus_encoder_ctl, tdav_opus_encoder_ctl)
TSK_LAZY_VARIADIC(TDAV_OPUS, opus_decoder_ctl, tdav_opus_decoder_ctl)

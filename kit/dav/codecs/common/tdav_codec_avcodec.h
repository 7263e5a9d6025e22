// What the libavcodec-based video codecs (H.263 family, MPEG-4 Part 2) share: encoding one I420 frame
// into a packet, and rebuilding a frame from RTP payloads until the marker and decoding it into I420.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "kit/media/tmedia_codec.h"

struct trtp_rtp_header_s;

// Encodes `in` (an I420 frame of the context's size) into `out` (capacity out_size); intra forces an
// intra picture, quality is the picture's quality (lambda units). Bytes written, 0 when the encoder
// gave nothing, negative on failure.
int tdav_avcodec_encode(AVCodecContext* context, AVFrame* picture, const void* in, tsk_size_t in_size,
                        tsk_bool_t intra, int quality, uint8_t* out, tsk_size_t out_size);

// Decodes one assembled frame into *out_data (grown to the I420 size of the picture) and sets
// the codec's incoming size. The I420 size, 0 when no picture came out, negative on error.
int tdav_avcodec_decode(AVCodecContext* context, AVFrame* picture, const uint8_t* data, tsk_size_t size,
                        tmedia_codec_video_t* video, void** out_data, tsk_size_t* out_max_size);

// The frame being rebuilt from the payloads of one RTP timestamp.
typedef struct tdav_avcodec_accumulator_s {
    uint8_t* buffer;
    tsk_size_t capacity;
    tsk_size_t size;
    uint16_t last_seq;
    tsk_bool_t have_seq;
} tdav_avcodec_accumulator_t;

// Checks the sequence number against the last one: false for a duplicate (logged as `duplicate_msg`
// when given), a gap is logged as a loss. Stores the number.
bool tdav_avcodec_accumulator_sequence(tdav_avcodec_accumulator_t* self, uint16_t seq,
                                       const char* duplicate_msg);
// Appends `size` bytes; false (accumulator emptied, "Buffer overflow") when they do not fit.
bool tdav_avcodec_accumulator_append(tdav_avcodec_accumulator_t* self, const void* data, tsk_size_t size);

// Appends a payload whose first byte may complete the last byte appended (RFC 2190 and RFC 4587:
// the previous payload's EBIT and this one's SBIT add up to 8); *ebit keeps this payload's EBIT. False
// (accumulator emptied, "Buffer overflow") when the bytes do not fit.
bool tdav_avcodec_accumulator_append_bits(tdav_avcodec_accumulator_t* self, uint8_t* ebit, uint8_t sbit,
                                          uint8_t payload_ebit, const uint8_t* data, tsk_size_t size);

// Opens `codec` as a decoder of w x h I420 pictures with its picture and an accumulator of one frame
// (+16 bytes). 0, -2 when an allocation failed (logged), or libavcodec's negative open result.
int tdav_avcodec_decoder_open(const AVCodec* codec, unsigned w, unsigned h, AVCodecContext** context,
                              AVFrame** picture, tdav_avcodec_accumulator_t* accumulator);
void tdav_avcodec_decoder_close(AVCodecContext** context, AVFrame** picture,
                                tdav_avcodec_accumulator_t* accumulator);
// Frees an encoder's context, picture and output buffer.
void tdav_avcodec_encoder_close(AVCodecContext** context, AVFrame** picture, uint8_t** buffer,
                                tsk_size_t* size);

// Takes the receive and send sizes of an "imageattr" value; false when it cannot be parsed.
bool tdav_avcodec_match_imageattr(tmedia_codec_video_t* video, const char* imageattr);

// Sets the codec's decode result to an error for this RTP header and calls its decoder callback.
void tdav_avcodec_report_decode_error(tmedia_codec_video_t* video, const tsk_object_t* proto_hdr);
// Hands a picture of the output buffer that decode will not return (more follow from the same payload)
// to the codec's decoder callback; false when there is none.
bool tdav_avcodec_report_picture(tmedia_codec_video_t* video, tsk_size_t size, const tsk_object_t* proto_hdr);
// Hands one payload to the codec's encoder callback.
void tdav_avcodec_emit(tmedia_codec_video_t* video, const void* data, tsk_size_t size, tsk_bool_t last);
// 90000 / fps ticks of the 90 kHz clock, rounded (15 fps without a rate): the payload duration these
// codecs and VP8 announce.
uint32_t tdav_avcodec_duration(unsigned fps);

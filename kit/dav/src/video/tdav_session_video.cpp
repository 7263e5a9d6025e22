/*
 * Moves video both ways between the RTP manager and the session's consumer and producer. Received
 * packets are sorted by payload type; media goes through the jitter buffer, whose callback decodes
 * it, converts the picture where needed and hands it to the consumer. Captured frames are
 * converted if they do not suit the encoder, encoded and sent, and payloads sent through the raw
 * callback are also kept for resending and fed to ULPFEC. The session lock covers decoding and
 * both converters, encoder.lock the encoder codec, and jb_lock the jitter buffer pointer. Prepare
 * registers the RTP callbacks, and start opens the codecs before media flows.
 */
#include "kit/dav/video/tdav_session_video.h"

#include <new>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/base/tsk_time.h"
#include "kit/dav/codecs/fec/tdav_codec_red.h"
#include "kit/dav/codecs/fec/tdav_codec_ulpfec.h"
#include "kit/dav/video/tdav_converter_video.h"

namespace {

// Callbacks return the session as a const pointer; the cast drops the const so that they can
// change its state. Null stays null, which is why callers test the result.
tdav_session_video_t* VIDEO(const void* p) {
    return (tdav_session_video_t*)p;
}

// Holds a mutex for the length of a block, so the many early returns in this code release it too.
// Copying is deleted because a copy would unlock the same mutex a second time.
struct scoped_lock {
    tsk_mutex_handle_t* m;
    explicit scoped_lock(tsk_mutex_handle_t* mutex) : m(mutex) { tsk_mutex_lock(m); }
    ~scoped_lock() { tsk_mutex_unlock(m); }
    scoped_lock(const scoped_lock&) = delete;
    scoped_lock& operator=(const scoped_lock&) = delete;
};

// Ticks of the 90 kHz clock per frame at the codec's outgoing rate.
uint32_t frame_duration(const tmedia_codec_t* codec) {
    const unsigned fps = (codec && (codec->type & tmedia_video)) ? TMEDIA_CODEC_VIDEO(codec)->out.fps : 0;
    // Adding half the rate rounds to the nearest tick: 11 fps gives 90005 / 11 = 8182, where plain
    // division gives 8181. A rate of 0 or a codec that is not video falls back to 6000 ticks, the
    // length of a frame at 15 fps.
    return fps ? (90000u + fps / 2) / fps : 6000u;
}

// Packets unpacked from RED re-enter the receive path as if they had come from the network, and
// are sorted again by their own payload type.
int red_output(const void* callback_data, const trtp_rtp_packet_t* packet) {
    return tdav_session_video_rtp_cb(callback_data, packet);
}

void install_codec_callbacks(tdav_session_video_t* self) {
    // Encoding and decoding read the callbacks under this lock; a re-negotiation installs them again.
    scoped_lock guard(TDAV_SESSION_AV(self)->lock);
    tsk_list_foreach(item, TMEDIA_SESSION(self)->neg_codecs) {
        tmedia_codec_t* codec = (tmedia_codec_t*)item->data;
        if (!codec) continue;
        // RED takes a packet callback instead of the encode and decode ones, so it is handled
        // before the test for video codecs.
        if (codec->plugin == tdav_codec_red_plugin_def_t) {
            tdav_codec_red_set_callback((tdav_codec_red_t*)codec, red_output, self);
            continue;
        }
        if (!(codec->type & tmedia_video)) continue;
        tmedia_codec_video_set_enc_callback(TMEDIA_CODEC_VIDEO(codec), tdav_session_video_raw_cb, self);
        tmedia_codec_video_set_dec_callback(TMEDIA_CODEC_VIDEO(codec), tdav_session_video_decode_cb, self);
    }
}

// ---- receive path ----------------------------------------------------------------------------------------

int _tdav_session_video_open_decoder(tdav_session_video_t* self, uint8_t payload_type) {
    if (self->decoder.codec && self->decoder.payload_type == payload_type) return 0;
    // Released before the lookup, so after a failure there is no current decoder and the next
    // packet searches again, even if it carries the former type.
    TSK_OBJECT_SAFE_FREE(self->decoder.codec);
    char format[5];
    // Codecs are found by their format as text, so type 96 is looked up as "96". An 8-bit number
    // has at most three digits and fits with its terminator.
    snprintf(format, sizeof format, "%u", payload_type);
    tmedia_codec_t* codec = tmedia_codec_find_by_format(TMEDIA_SESSION(self)->neg_codecs, format);
    if (!codec || !codec->plugin || !codec->plugin->decode) {
        TSK_DEBUG_ERROR("%s is not a valid payload for this session", format);
        TSK_OBJECT_SAFE_FREE(codec);
        return -2;
    }
    self->decoder.codec = codec; // find hands back a new reference
    self->decoder.payload_type = payload_type;
    if (!codec->opened) {
        int ret = tmedia_codec_open(codec);
        if (ret) {
            TSK_DEBUG_ERROR("Failed to open [%s] codec", codec->plugin->desc);
            // Keeping the codec would let the shortcut at the top accept it for the next packet
            // although it is not open.
            TSK_OBJECT_SAFE_FREE(self->decoder.codec);
            return ret;
        }
    }
    return 0;
}

// Bytes of a picture of the display's size and chroma; 0 for a chroma the converter does not make.
tsk_size_t size_of_display(const tmedia_consumer_t* consumer) {
    return tdav_converter_video_frame_size(consumer->video.display.chroma, consumer->video.display.width,
                                           consumer->video.display.height);
}

// Converts the decoded picture straight into the consumer's own memory when it offers some (the view's
// picture), saving a picture-sized buffer here and a copy there. The memory, or null when nothing was
// converted into it.
void* converted_in_place(tdav_session_video_t* self, tmedia_consumer_t* consumer, tsk_size_t size) {
    tmedia_converter_video_t* conv = self->decoder.converter;
    // Only the libyuv converter from I420 writes exactly the display's bytes and never reallocates
    // memory that has room for them.
    if (conv->plugin != tdav_converter_video_libyuv_plugin_def_t ||
        TMEDIA_CODEC_VIDEO(self->decoder.codec)->in.chroma != tmedia_chroma_yuv420p ||
        conv->dstWidth != consumer->video.display.width || conv->dstHeight != consumer->video.display.height)
        return nullptr;
    const tsk_size_t bytes = size_of_display(consumer);
    // A chroma the converter cannot size gives 0 bytes, and then the consumer is not asked for
    // memory.
    void* target = bytes ? tmedia_consumer_picture_target(consumer, bytes) : nullptr;
    if (!target) return nullptr;
    // The converter gets copies of the pointer and the size, since it may change both. The result
    // counts only if the pointer is still the consumer's and exactly the expected number of bytes
    // was written; otherwise the caller converts into the session's own buffer.
    void* out = target;
    tsk_size_t room = bytes;
    if (tmedia_converter_video_process(conv, self->decoder.buffer, size, &out, &room) != bytes ||
        out != target)
        return nullptr;
    return target;
}

// Brings the decoded picture to the size and chroma the display wants, then passes it on. With
// nothing to change and no converter around, the decoder's buffer goes straight to the consumer.
// Otherwise the picture is converted, into the consumer's memory if it offers some and else into
// conv_buffer. Runs under the session's lock.
int consume_decoded(tdav_session_video_t* self, tsk_size_t size) {
    tmedia_consumer_t* consumer = TDAV_SESSION_AV(self)->consumer;
    tmedia_codec_video_t* codec = TMEDIA_CODEC_VIDEO(self->decoder.codec);
    // Done before the comparison below: with auto_resize on, the display takes the decoded size,
    // so only a different chroma or a flip can still call for a conversion.
    if (consumer->video.display.auto_resize) {
        consumer->video.display.width = codec->in.width;
        consumer->video.display.height = codec->in.height;
    }
    const bool same = consumer->video.display.chroma == codec->in.chroma &&
                      consumer->video.display.width == codec->in.width &&
                      consumer->video.display.height == codec->in.height;
    if (same && !codec->in.flip) {
        consumer->video.in.width = consumer->video.display.width;
        consumer->video.in.height = consumer->video.display.height;
        if (!self->decoder.converter)
            return tmedia_consumer_consume(consumer, self->decoder.buffer, size, nullptr);
    } else {
        tmedia_converter_video_t* conv = self->decoder.converter;
        // A converter is bound to the sizes it was created with. It is reused from picture to
        // picture and replaced when the stream or the display changes size.
        if (!conv || conv->srcWidth != codec->in.width || conv->srcHeight != codec->in.height ||
            conv->dstWidth != consumer->video.display.width ||
            conv->dstHeight != consumer->video.display.height) {
            TSK_OBJECT_SAFE_FREE(self->decoder.converter);
            self->decoder.converter = tmedia_converter_video_create(
                codec->in.width, codec->in.height, codec->in.chroma, consumer->video.display.width,
                consumer->video.display.height, consumer->video.display.chroma);
            if (!self->decoder.converter) {
                TSK_DEBUG_ERROR("Failed to create video converter");
                return -3;
            }
        }
        consumer->video.in.width = codec->in.width;
        consumer->video.in.height = codec->in.height;
    }
    self->decoder.converter->flip = same ? tsk_false : codec->in.flip;
    if (void* target = converted_in_place(self, consumer, size)) {
        // The session's own picture served only until the consumer offered its memory (its first
        // pictures can come before a view is attached): a whole picture kept for nothing otherwise.
        if (self->decoder.conv_buffer) {
            tsk_free(&self->decoder.conv_buffer);
            self->decoder.conv_buffer_size = 0;
        }
        return tmedia_consumer_consume(consumer, target, size_of_display(consumer), nullptr);
    }
    // The buffer and its size are passed by address and stay with the session, so later pictures
    // can reuse the memory.
    const tsk_size_t out =
        tmedia_converter_video_process(self->decoder.converter, self->decoder.buffer, size,
                                       &self->decoder.conv_buffer, &self->decoder.conv_buffer_size);
    if (!out) {
        TSK_DEBUG_ERROR("Failed to convert YUV420 buffer to consumer's chroma");
        return -4;
    }
    return tmedia_consumer_consume(consumer, self->decoder.conv_buffer, out, nullptr);
}

// Decodes one packet and shows the picture if that completes one. The caller holds the session's
// lock. A consumer that is missing or not started is no error: the packet is dropped and 0
// returned.
int decode_packet_locked(tdav_session_video_t* self, const trtp_rtp_packet_t* packet, int64_t frames_left) {
    tdav_session_av_t* base = TDAV_SESSION_AV(self);
    if (!base->consumer || !base->consumer->is_started) {
        TSK_DEBUG_INFO("Consumer not started (is_null=%d)", base->consumer ? 0 : 1);
        return 0;
    }
    int ret = _tdav_session_video_open_decoder(self, packet->header->payload_type);
    if (ret) return ret;
    tmedia_codec_t* codec = self->decoder.codec;
    // The field is unsigned, so a negative count is cut to 0; a plain cast would turn -1 into
    // 4294967295 queued frames.
    TMEDIA_CODEC_VIDEO(codec)->in.queued_frames = frames_left > 0 ? (unsigned)frames_left : 0;
    const tsk_size_t n =
        codec->plugin->decode(codec, packet->payload.data_const, packet->payload.size, &self->decoder.buffer,
                              &self->decoder.buffer_size, packet->header);
    // No picture came out of this packet, so there is nothing to show yet.
    if (n == 0) return 0;
    if (n == (tsk_size_t)-1) {
        TSK_DEBUG_INFO("Request resend of I frame");
        // Noted here and acted on by _tdav_session_video_decode once the lock is released; 2
        // becomes a tsk_true argument there, another nonzero value tsk_false.
        self->decoder_wants_idr = 2;
        return 0;
    }
    return tdav_session_video_consume_decoded(self, n, packet->header);
}

} // namespace

// Hands the first size bytes of decoder.buffer to the consumer, converted or not. It is visible
// outside the receive path above, so it tests codec and consumer again instead of relying on
// decode_packet_locked. With nothing to show or nobody to show it to, it returns 0.
int tdav_session_video_consume_decoded(tdav_session_video_t* self, tsk_size_t size,
                                       const tsk_object_t* proto_hdr) {
    tdav_session_av_t* base = TDAV_SESSION_AV(self);
    if (!size || !self->decoder.codec || !base->consumer || !base->consumer->is_started) return 0;
    // With no_convert set the consumer gets the decoder's output as it is, along with the RTP
    // header; converted pictures are passed on without a header.
    if (self->no_convert)
        return tmedia_consumer_consume(base->consumer, self->decoder.buffer, size, proto_hdr);
    return consume_decoded(self, size);
}

namespace {

// Runs one packet through the decoder under the session's lock, then sends any key frame request
// after letting go of it.
int _tdav_session_video_decode(tdav_session_video_t* self, const trtp_rtp_packet_t* packet,
                               int64_t frames_left) {
    int ret = 0, wants_idr = 0;
    {
        scoped_lock guard(TDAV_SESSION_AV(self)->lock);
        // The decoding mark is set and cleared inside the lock, so it spans just the decode call
        // and the consumer call within it.
        tdav_session_video_set_decoding(self, tsk_true);
        ret = decode_packet_locked(self, packet, frames_left);
        tdav_session_video_set_decoding(self, tsk_false);
        // Read and cleared while still locked, so one wish leads to one request and a later packet
        // does not repeat it.
        wants_idr = self->decoder_wants_idr;
        self->decoder_wants_idr = 0;
    }
    // Outside the session's lock: the request takes the dialog's, which is held around our own
    // lock when the dialog builds its SDP.
    if (wants_idr) tdav_session_video_request_peer_idr(self, wants_idr == 2 ? tsk_true : tsk_false);
    return ret;
}

// Lost packets are asked for again (generic NACK); a gap larger than this is left to a key frame.
constexpr tsk_size_t kNackMax = 64;

// Receives what the jitter buffer reports: a packet ready to decode, a corrupted frame to signal
// to the peer, or a run of lost packets to ask for again. The result of each action goes back to
// the jitter buffer, and other event types return 0.
int _tdav_session_video_jb_cb(const tdav_video_jb_cb_data_xt* data) {
    auto* self = VIDEO(data->usr_data);
    trtp_manager_t* manager = TDAV_SESSION_AV(self)->rtp_manager;
    switch (data->type) {
    case tdav_video_jb_cb_data_type_rtp:
        return _tdav_session_video_decode(self, data->rtp.pkt, data->rtp.frames_left);
    case tdav_video_jb_cb_data_type_tmfr:
        return trtp_manager_signal_frame_corrupted(manager, data->ssrc);
    case tdav_video_jb_cb_data_type_fl: {
        // Ask for what is still worth resending; the peer answers from its kept packets.
        trtp_rtcp_session_t* rtcp = trtp_manager_get_rtcp_session(manager);
        if (!rtcp || !data->fl.count) return 0;
        // A longer gap is cut to its first 64 packets: with 100 lost from number 1000 on, 1000 to
        // 1063 are requested.
        const tsk_size_t count = data->fl.count < kNackMax ? data->fl.count : kNackMax;
        uint16_t seq_nums[kNackMax];
        // Sequence numbers are 16 bits wide and the cast lets them wrap: a loss starting at 65530
        // continues after 65535 with 0.
        for (tsk_size_t i = 0; i < count; ++i)
            seq_nums[i] = (uint16_t)(data->fl.seq_num + i);
        return trtp_rtcp_session_signal_pkt_loss(rtcp, data->ssrc, seq_nums, count);
    }
    default:
        return 0;
    }
}

} // namespace

// Entry point for packets from the RTP manager and for those red_output feeds back. It decodes no
// video itself but puts media packets into the jitter buffer, which calls
// _tdav_session_video_jb_cb.
int tdav_session_video_rtp_cb(const void* callback_data, const trtp_rtp_packet_t* packet) {
    auto* self = VIDEO(callback_data);
    if (!self || !packet || !packet->header) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tdav_session_av_note_rtp_received(TDAV_SESSION_AV(self), packet->header->seq_num);
    // Follows the latest packet, so a peer that changes its SSRC is picked up with its next one.
    self->remote_ssrc = packet->header->ssrc;
    const uint8_t pt = packet->header->payload_type;
    if (pt == self->red.payload_type) {
        // Without a negotiated RED codec the stored payload type is 0 and the codec null, so
        // packets of type 0 end here.
        if (!self->red.codec) {
            TSK_DEBUG_ERROR("No RED codec could be found");
            return -2;
        }
        // No output buffer is passed: the unpacked packets come back through red_output. The call
        // is made before jb_lock is taken, because each of them goes through this function and
        // takes that lock itself.
        self->red.codec->plugin->decode(self->red.codec, packet->payload.data_const, packet->payload.size,
                                        nullptr, nullptr, packet->header);
        return 0;
    }
    if (pt == self->ulpfec.payload_type) {
        if (!self->ulpfec.codec) {
            TSK_DEBUG_ERROR("No ULPFEC codec could be found");
            return -2;
        }
        return 0;
    }
    // Stop frees the jitter buffer under the same lock. A packet that comes later finds a null
    // pointer and is dropped with 0.
    scoped_lock guard(self->jb_lock);
    return self->jb ? tdav_video_jb_put(self->jb, (trtp_rtp_packet_t*)packet) : 0;
}

namespace {

// ---- send path -------------------------------------------------------------------------------------------

void keep_for_resend(tdav_session_video_t* self, uint16_t seq, uint32_t timestamp, uint8_t pt,
                     const tmedia_video_encode_result_xt* result) {
    trtp_rtp_packet_t* kept = trtp_rtp_packet_create(
        trtp_manager_get_ssrc(TDAV_SESSION_AV(self)->rtp_manager), seq, timestamp, pt, result->last_chunck);
    if (!kept) return;
    if (trtp_rtp_packet_set_payload(kept, result->buffer.ptr, result->buffer.size) != 0) {
        TSK_DEBUG_ERROR("failed to allocate buffer");
        tsk_object_unref(kept);
        return;
    }
    tsk_list_lock(self->avpf.packets);
    // The test is made before the push, so a max of 20 lets the list grow to 21 packets. From the
    // 22nd on, the oldest leaves for each new one and count stays at 21.
    if (self->avpf.count > self->avpf.max) {
        tsk_list_remove_item(self->avpf.packets, self->avpf.packets->head);
    } else {
        ++self->avpf.count;
    }
    tsk_list_push_data(self->avpf.packets, &kept, tsk_true);
    tsk_list_unlock(self->avpf.packets);
}

// Adds one sent payload to the FEC state and, after the last chunk of a frame, sends a single FEC
// packet for the whole frame. It is given the sequence number and timestamp the media packet went
// out with, since the protection refers to that packet.
void protect_with_fec(tdav_session_video_t* self, uint16_t seq, uint32_t timestamp, uint8_t pt,
                      const tmedia_video_encode_result_xt* result) {
    trtp_manager_t* manager = TDAV_SESSION_AV(self)->rtp_manager;
    auto* fec = (tdav_codec_ulpfec_t*)self->ulpfec.codec;
    trtp_rtp_packet_t* media =
        trtp_rtp_packet_create(trtp_manager_get_ssrc(manager), seq, timestamp, pt, result->last_chunck);
    if (!media) return;
    // The payload is referenced and not copied; this packet is released again a few lines below,
    // while the caller's bytes are still there.
    trtp_rtp_packet_set_payload_ref(media, result->buffer.ptr, result->buffer.size);
    tdav_codec_ulpfec_enc_protect(fec, media);
    tsk_object_unref(media);
    if (!result->last_chunck) return;
    // FEC packets have a sequence number and a timestamp of their own, separate from the media's.
    trtp_rtp_packet_t* packet =
        trtp_rtp_packet_create(trtp_manager_get_ssrc(manager), self->ulpfec.seq_num++, self->ulpfec.timestamp,
                               self->ulpfec.payload_type, tsk_true);
    if (packet) {
        const tsk_size_t n =
            tdav_codec_ulpfec_enc_serialize(fec, &self->encoder.buffer, &self->encoder.buffer_size);
        if (n) {
            trtp_rtp_packet_set_payload_ref(packet, self->encoder.buffer, n);
            trtp_manager_send_rtp_packet(manager, packet, tsk_false);
        }
        tsk_object_unref(packet);
    }
    // Moved on even when no FEC packet could be built or sent, so the FEC clock keeps pace with
    // the frames. The reset then starts the next frame with an empty state.
    self->ulpfec.timestamp += result->duration;
    tdav_codec_ulpfec_enc_reset(fec);
}

// For a producer that delivers data already encoded: the bytes are wrapped as an encoder result
// and take the same way out as a codec's own output. The return value is passed through, so 1
// tells the producer that a key frame is wanted.
int producer_raw_cb(const void* callback_data, const void* buffer, tsk_size_t size, uint32_t duration,
                    tsk_bool_t marker) {
    tmedia_video_encode_result_xt result = {};
    result.usr_data = callback_data;
    result.buffer.ptr = buffer;
    result.buffer.size = size;
    result.duration = duration;
    result.last_chunck = marker;
    return tdav_session_video_raw_cb(&result);
}

// Takes one captured frame on the producer's thread through conversion and encoding to sending.
// Frames that cannot be used now, because of a hold, a peer that does not receive or a transport
// that is not started, are dropped with 0; negative values report real failures.
int tdav_session_video_producer_enc_cb(const void* callback_data, const void* buffer, tsk_size_t size) {
    auto* self = VIDEO(callback_data);
    if (!self) {
        TSK_DEBUG_ERROR("Null session");
        return 0;
    }
    tdav_session_av_t* base = TDAV_SESSION_AV(self);
    tmedia_session_t* session = TMEDIA_SESSION(self);
    // Hold flags change under the manager's lock while frames come from the camera's thread.
    const tmedia_session_direction_t ro_direction = __atomic_load_n(&session->ro_direction, __ATOMIC_RELAXED);
    // A peer whose direction is sendonly or inactive receives nothing, so the work of encoding is
    // spared.
    if (__atomic_load_n(&session->lo_held, __ATOMIC_RELAXED) ||
        ro_direction == tmedia_session_direction_sendonly ||
        ro_direction == tmedia_session_direction_inactive) {
        return 0;
    }
    if (!base->rtp_manager || !self->encoder.codec) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (!trtp_manager_is_started(base->rtp_manager)) {
        TSK_DEBUG_ERROR("Not started");
        return 0;
    }
    tmedia_producer_t* producer = base->producer;
    tmedia_codec_video_t* codec = TMEDIA_CODEC_VIDEO(self->encoder.codec);
    int rotation = producer->video.rotation;
    // The encoder takes over the producer's size and is told the rotation, so nothing is left to
    // turn here. Clearing the local value keeps the converter from rotating the picture as well.
    if (codec->out.follow_producer) {
        codec->out.width = (unsigned)producer->video.width;
        codec->out.height = (unsigned)producer->video.height;
        codec->out.rotation = rotation;
        rotation = 0;
    }
    // Held to the end because the converter, its buffer and the remembered sizes are all used
    // below. encoder.lock is taken inside this one, so code holding encoder.lock must not wait for
    // the session's lock.
    scoped_lock guard(base->lock);
    int ret = 0;
    // Pictures already as the encoder takes them (its size and planes, nothing to turn or flip) go to it
    // as they are: a converter kept from an earlier picture would copy each one into a buffer of its own.
    const bool as_encoded =
        producer->video.chroma == codec->out.chroma && producer->video.width == codec->out.width &&
        producer->video.height == codec->out.height && !codec->out.flip && rotation == 0 &&
        self->encoder.rotation == 0 &&
        size == tdav_converter_video_frame_size(codec->out.chroma, codec->out.width, codec->out.height);
    if (as_encoded && self->encoder.converter) {
        TSK_OBJECT_SAFE_FREE(self->encoder.converter);
        tsk_free(&self->encoder.conv_buffer);
        self->encoder.conv_buffer_size = 0;
        // Forgotten with it: a later picture that needs converting makes a converter again.
        self->encoder.producer_width = self->encoder.producer_height = 0;
        self->encoder.frame_size = 0;
    }
    // Also true when the picture's size and byte count are those of the last conversion and the
    // chroma fits. That skips the check for a new converter, but one that already exists still
    // processes the frame below.
    const bool no_conversion =
        as_encoded || (producer->video.chroma == codec->out.chroma &&
                       (int32_t)producer->video.width == self->encoder.producer_width &&
                       (int32_t)producer->video.height == self->encoder.producer_height &&
                       size == self->encoder.frame_size && !codec->out.flip && rotation == 0);
    if (!no_conversion) {
        tmedia_converter_video_t* conv = self->encoder.converter;
        // A change in byte count alone also calls for a new converter, even if the producer still
        // reports the same width and height.
        if (!conv || (int32_t)producer->video.width != self->encoder.producer_width ||
            (int32_t)producer->video.height != self->encoder.producer_height ||
            size != self->encoder.frame_size) {
            TSK_OBJECT_SAFE_FREE(self->encoder.converter);
            self->encoder.producer_width = (int32_t)producer->video.width;
            self->encoder.producer_height = (int32_t)producer->video.height;
            self->encoder.frame_size = size;
            TSK_DEBUG_INFO("producer size = (%d, %d)", (int)producer->video.width,
                           (int)producer->video.height);
            self->encoder.converter = tmedia_converter_video_create(
                producer->video.width, producer->video.height, producer->video.chroma, codec->out.width,
                codec->out.height, codec->out.chroma);
            if (!self->encoder.converter) {
                TSK_DEBUG_ERROR("Failed to create video converter");
                return -5;
            }
            // A new converter starts with the setting learned from the encoder earlier, because
            // the encoder is asked again only when the rotation changes.
            self->encoder.converter->scale_rotated_frames = self->encoder.scale_rotated_frames;
        }
    }
    const void* frame = buffer;
    tsk_size_t frame_size = size;
    if (tmedia_converter_video_t* conv = self->encoder.converter) {
        self->encoder.scale_rotated_frames = conv->scale_rotated_frames;
        // The encoder is told about a rotation once per change, not per frame. It gets the first
        // chance to handle it, and its answer decides how the converter treats rotated frames.
        if (rotation != self->encoder.rotation) {
            int32_t value = producer->video.rotation;
            tmedia_param_t* param = tmedia_param_create(tmedia_pat_set, tmedia_video, tmedia_ppt_codec,
                                                        tmedia_pvt_int32, "rotation", &value);
            if (!param) {
                TSK_DEBUG_ERROR("Failed to create a media parameter");
                return -1;
            }
            // Remembered whatever the encoder answers, so a refusal is not followed by the same
            // question on the next frame.
            self->encoder.rotation = rotation;
            {
                scoped_lock enc(self->encoder.lock);
                ret = tmedia_codec_set(self->encoder.codec, param);
            }
            // A nonzero result means the codec did not accept the rotation; the converter is then
            // told to scale rotated frames.
            self->encoder.scale_rotated_frames = ret != 0;
            tsk_object_unref(param);
        }
        conv->rotation = rotation;
        conv->flip = codec->out.flip;
        conv->scale_rotated_frames = self->encoder.scale_rotated_frames;
        frame_size = tmedia_converter_video_process(conv, buffer, size, &self->encoder.conv_buffer,
                                                    &self->encoder.conv_buffer_size);
        // Zero bytes means the conversion failed. The frame is given up, since conv_buffer holds
        // no valid picture to encode.
        if (!frame_size) {
            TSK_DEBUG_ERROR("Failed to convert XXX buffer to YUV42P");
            return -6;
        }
        frame = self->encoder.conv_buffer;
    }
    tsk_size_t encoded = 0;
    {
        // Parameter changes and the release of the codec in stop take the same lock, so they wait
        // until this frame is encoded.
        scoped_lock enc(self->encoder.lock);
        encoded = self->encoder.codec->plugin->encode(self->encoder.codec, frame, frame_size,
                                                      &self->encoder.buffer, &self->encoder.buffer_size);
    }
    // Some output may already have gone out through the callback that install_codec_callbacks
    // sets. Only what the codec returns in encoder.buffer is sent here, as one piece lasting one
    // frame.
    if (encoded) {
        trtp_manager_send_rtp(base->rtp_manager, self->encoder.buffer, encoded,
                              frame_duration(self->encoder.codec), tsk_true, tsk_true);
    }
    return ret;
}

// ---- plugin operations -----------------------------------------------------------------------------------

int tdav_session_video_set(tmedia_session_t* session, const tmedia_param_t* param) {
    auto* self = VIDEO(session);
    tdav_session_av_t* base = TDAV_SESSION_AV(self);
    if (tdav_session_av_set(base, param)) return 0;
    const bool int32 = param->value_type == tmedia_pvt_int32;
    if (param->plugin_type == tmedia_ppt_consumer) {
        if (!base->consumer) {
            TSK_DEBUG_ERROR("No consumer associated to this session");
            return -1;
        }
        if (int32) {
            const int32_t value = TMEDIA_PARAM_VALUE_INT32(param);
            TSK_DEBUG_INFO("Set comsumer value %s: %d", param->key, value);
            // Goes through all of the session's codecs and not just the negotiated ones, so the
            // setting is already there on a codec chosen later.
            tsk_list_foreach(item, session->codecs) {
                tmedia_codec_t* codec = (tmedia_codec_t*)item->data;
                if (!codec || !(codec->type & tmedia_video)) continue;
                if (tsk_striequals(param->key, "flip")) TMEDIA_CODEC_VIDEO(codec)->in.flip = value != 0;
                if (tsk_striequals(param->key, "no_convert"))
                    TMEDIA_CODEC_VIDEO(codec)->in.no_convert = value != 0;
                if (tsk_striequals(param->key, "decoder"))
                    TMEDIA_CODEC_VIDEO(codec)->in.ext_decoder = (void*)(intptr_t)value;
            }
            if (tsk_striequals(param->key, "no_convert")) self->no_convert = value;
        }
        if (param->value_type == tmedia_pvt_int64 && tsk_striequals(param->key, "decoder")) {
            // An address does not fit 32 bits here: the hooks record may also come as a 64-bit value.
            void* hooks = (void*)(intptr_t)TMEDIA_PARAM_VALUE_INT64(param);
            tsk_list_foreach(item, session->codecs) {
                tmedia_codec_t* codec = (tmedia_codec_t*)item->data;
                if (codec && (codec->type & tmedia_video)) TMEDIA_CODEC_VIDEO(codec)->in.ext_decoder = hooks;
            }
        }
        // The consumer gets the parameter too, whatever its key or value type, and its answer is
        // the result.
        return tmedia_consumer_set(base->consumer, param);
    }
    if (param->plugin_type == tmedia_ppt_producer) {
        if (!base->producer) {
            TSK_DEBUG_ERROR("No producer associated to this session");
            return -1;
        }
        if (int32) {
            const int32_t value = TMEDIA_PARAM_VALUE_INT32(param);
            TSK_DEBUG_INFO("Set producer value %s: %d", param->key, value);
            // Size, rate and flip are written to the video codecs before the producer itself is
            // told, so both sides work from the same values.
            tsk_list_foreach(item, session->codecs) {
                tmedia_codec_t* codec = (tmedia_codec_t*)item->data;
                if (!codec || !(codec->type & tmedia_video)) continue;
                tmedia_codec_video_t* v = TMEDIA_CODEC_VIDEO(codec);
                if (tsk_striequals(param->key, "flip")) v->out.flip = value != 0;
                if (tsk_striequals(param->key, "width") && v->out.width != (unsigned)value)
                    v->out.width = (unsigned)value;
                if (tsk_striequals(param->key, "height") && v->out.height != (unsigned)value)
                    v->out.height = (unsigned)value;
                if (tsk_striequals(param->key, "fps") && v->out.fps != (unsigned)value)
                    v->out.fps = (unsigned)value;
                if (tsk_striequals(param->key, "bps") && v->out.max_br != (unsigned)value * 10) {
                    TSK_DEBUG_INFO("Set %s bitrate %d", codec->name, value);
                    v->out.max_br = (unsigned)value * 10;
                }
            }
        }
        return tmedia_producer_set(base->producer, param);
    }
    if (param->plugin_type == tmedia_ppt_codec) {
        // Keeps the change from landing in the middle of an encode call on the producer's thread.
        scoped_lock enc(self->encoder.lock);
        return tmedia_codec_set(self->encoder.codec, param);
    }
    if (int32) {
        const int32_t value = TMEDIA_PARAM_VALUE_INT32(param);
        // The level is kept on the session and copied to each of its codecs, whatever their media
        // type.
        if (tsk_striequals(param->key, "bandwidth-level")) {
            session->bl = (tmedia_bandwidth_level_t)value;
            tsk_list_foreach(item, session->codecs) {
                if (item->data) ((tmedia_codec_t*)item->data)->bl = (tmedia_bandwidth_level_t)value;
            }
        } else if (tsk_striequals(param->key, "force_iframe") && value) {
            tdav_session_video_request_idr(self);
        }
    }
    return 0;
}

// Answers the packet loss level itself and leaves other keys to the common code; what neither
// knows gives -2. For the loss level, param->value must already point to room for an int32_t.
int tdav_session_video_get(tmedia_session_t* session, tmedia_param_t* param) {
    auto* self = VIDEO(session);
    if (!self || !param) return -1;
    if (param->value_type == tmedia_pvt_int32 && tsk_striequals(param->key, "pkt_loss_level")) {
        *((int32_t*)param->value) = self->pkt_loss_level;
        return 0;
    }
    if (tdav_session_av_get(TDAV_SESSION_AV(self), param)) return 0;
    TSK_DEBUG_ERROR("Not expected");
    return -2;
}

// The common part has to succeed first, because the callbacks are registered on the RTP manager it
// prepares. Both callbacks get the session as their context, which VIDEO turns back into a usable
// pointer.
int tdav_session_video_prepare(tmedia_session_t* session) {
    auto* self = VIDEO(session);
    tdav_session_av_t* base = TDAV_SESSION_AV(self);
    int ret = tdav_session_av_prepare(base);
    if (ret) {
        TSK_DEBUG_ERROR("tdav_session_av_prepare(video) failed");
        return ret;
    }
    trtp_manager_set_rtp_callback(base->rtp_manager, tdav_session_video_rtp_cb, self);
    return trtp_manager_set_rtcp_callback(base->rtp_manager, tdav_session_video_rtcp_cb, self);
}

int tdav_session_video_stop(tmedia_session_t* session);

// Stops a running session first, so the jitter buffer and codecs are shut down before the common
// part is undone.
int tdav_session_video_unprepare(tmedia_session_t* session) {
    auto* self = VIDEO(session);
    if (self->started) tdav_session_video_stop(session);
    int ret = tdav_session_av_unprepare(TDAV_SESSION_AV(self));
    if (ret) TSK_DEBUG_ERROR("tdav_session_av_unprepare(video) failed");
    return ret;
}

// The negotiated "red" or "ulpfec" codec, opened, with its payload type; 0 when there is none.
int take_fec_codec(const tmedia_codec_t* found, tmedia_codec_t** codec, uint8_t* payload_type) {
    *payload_type = 0;
    // Drops the codec of an earlier start, so starting again after a re-negotiation neither leaks
    // it nor keeps it when the new offer has none.
    TSK_OBJECT_SAFE_FREE(*codec);
    if (!found) return 0;
    *codec = (tmedia_codec_t*)tsk_object_ref((tsk_object_t*)found);
    *payload_type = (uint8_t)atoi(TMEDIA_CODEC_FORMAT(found));
    if (!(*codec)->opened) {
        int ret = tmedia_codec_open(*codec);
        if (ret) {
            TSK_DEBUG_ERROR("Failed to open [%s] codec", found->plugin->desc);
            return ret;
        }
    }
    return 0;
}

// Opens the encoder, the RED and ULPFEC codecs and the jitter buffer, and starts the common part
// last: from then on frames and packets may arrive and need all of these. The first failure ends
// the start and is returned, with started left unset.
int tdav_session_video_start(tmedia_session_t* session) {
    auto* self = VIDEO(session);
    tdav_session_av_t* base = TDAV_SESSION_AV(self);
    const tmedia_codec_t* best = tdav_session_av_get_best_neg_codec(base);
    if (!best) {
        TSK_DEBUG_ERROR("No codec matched");
        return -2;
    }
    {
        scoped_lock enc(self->encoder.lock);
        // A codec left from a previous start is released before the newly negotiated one takes its
        // place. The lock keeps an encode call from seeing the exchange half done.
        TSK_OBJECT_SAFE_FREE(self->encoder.codec);
        self->encoder.codec = (tmedia_codec_t*)tsk_object_ref((tsk_object_t*)best);
        if (!self->encoder.codec->opened) {
            int ret = tmedia_codec_open(self->encoder.codec);
            if (ret) {
                TSK_DEBUG_ERROR("Failed to open [%s] codec", best->plugin->desc);
                return ret;
            }
        }
    }
    int ret = take_fec_codec(tdav_session_av_get_red_codec(base), &self->red.codec, &self->red.payload_type);
    if (ret) return ret;
    ret = take_fec_codec(tdav_session_av_get_ulpfec_codec(base), &self->ulpfec.codec,
                         &self->ulpfec.payload_type);
    if (ret) return ret;
    {
        scoped_lock guard(self->jb_lock);
        // The constructor makes the first jitter buffer, but stop frees it, so a session started
        // again needs a new one with its callback set anew.
        if (!self->jb) {
            if (!(self->jb = tdav_video_jb_create())) {
                TSK_DEBUG_ERROR("Failed to create jitter buffer");
                return -1;
            }
            tdav_video_jb_set_callback(self->jb, _tdav_session_video_jb_cb, self);
        }
        ret = tdav_video_jb_start(self->jb);
        if (ret) {
            TSK_DEBUG_ERROR("Failed to start jitter buffer");
            return ret;
        }
    }
    ret = tdav_session_av_start(base, self->encoder.codec); // locks the consumer's start itself
    if (ret) {
        TSK_DEBUG_ERROR("tdav_session_av_start(video) failed");
        return ret;
    }
    // Silence is counted from now; the old value, or zero, would look like a long time without
    // packets.
    __atomic_store_n(&base->last_receive_time, tsk_time_now(), __ATOMIC_RELAXED);
    // Set last, so unprepare and the destructor call stop only for a session that started
    // completely.
    self->started = tsk_true;
    return 0;
}

// Shuts down in the direction of the data: the jitter buffer stops handing out packets, the common
// part stops, then the codecs go and finally the jitter buffer itself. Each lock is taken alone
// and released before the next step, so tdav_session_av_stop runs with none of them held by this
// function.
int tdav_session_video_stop(tmedia_session_t* session) {
    auto* self = VIDEO(session);
    tdav_session_av_t* base = TDAV_SESSION_AV(self);
    {
        scoped_lock guard(self->jb_lock);
        if (self->jb) tdav_video_jb_stop(self->jb);
    }
    const int ret = tdav_session_av_stop(base);
    {
        scoped_lock enc(self->encoder.lock);
        TSK_OBJECT_SAFE_FREE(self->encoder.codec);
    }
    {
        scoped_lock guard(base->lock);
        // Under the session's lock because decoding uses this codec under it. With the codec gone,
        // tdav_session_video_consume_decoded returns 0.
        TSK_OBJECT_SAFE_FREE(self->decoder.codec);
    }
    {
        scoped_lock guard(self->jb_lock);
        // Freed under jb_lock, so tdav_session_video_rtp_cb sees either a whole jitter buffer or
        // null.
        TSK_OBJECT_SAFE_FREE(self->jb);
    }
    self->started = tsk_false;
    return ret;
}

int tdav_session_video_pause(tmedia_session_t* session) {
    return tdav_session_av_pause(TDAV_SESSION_AV(session));
}

const struct tsdp_header_M_s* tdav_session_video_get_lo(tmedia_session_t* session) {
    auto* self = VIDEO(session);
    tsk_bool_t updated = tsk_false;
    const struct tsdp_header_M_s* m = tdav_session_av_get_lo(TDAV_SESSION_AV(self), &updated);
    if (!m) {
        TSK_DEBUG_ERROR("tdav_session_av_get_lo(video) failed");
        return nullptr;
    }
    // An update can bring other codec objects into the negotiated list, and those do not have this
    // session's callbacks yet.
    if (updated) install_codec_callbacks(self);
    return m;
}

// Applies the peer's media description. As with the local one, callbacks are installed again only
// when the common code reports a change, and not at all if it rejects the description.
int tdav_session_video_set_ro(tmedia_session_t* session, const struct tsdp_header_M_s* m) {
    auto* self = VIDEO(session);
    tsk_bool_t updated = tsk_false;
    int ret = tdav_session_av_set_ro(TDAV_SESSION_AV(self), m, &updated);
    if (ret) {
        TSK_DEBUG_ERROR("tdav_session_av_set_ro(video) failed");
        return ret;
    }
    if (updated) install_codec_callbacks(self);
    return 0;
}

// Builds the session's state: atomics first, then the common part, locks, packet list and jitter
// buffer. A step that fails returns null at once, which is why the destructor tests the locks
// before destroying them.
void* tdav_session_video_ctor(void* obj, va_list*) {
    auto* self = VIDEO(obj);
    // The object is raw memory, so the atomics have to be constructed in place before anything
    // stores to or reads from them.
    new (&self->pkt_loss_level) std::atomic<int32_t>(0);
    new (&self->bw_level) std::atomic<int32_t>(0);
    new (&self->force_idr) std::atomic<bool>(false);
    new (&self->last_media_control_time) std::atomic<uint64_t>(0);
    new (&self->avpf.last_idr_time) std::atomic<uint64_t>(0);
    new (&self->avpf.last_pli_time) std::atomic<uint64_t>(0);
    new (&self->remote_ssrc) std::atomic<uint32_t>(0);
    if (tdav_session_av_init(TDAV_SESSION_AV(self), tmedia_video) != 0) {
        TSK_DEBUG_ERROR("tdav_session_av_init(video) failed");
        return nullptr;
    }
    if (!(self->encoder.lock = tsk_mutex_create())) {
        TSK_DEBUG_ERROR("Failed to create encode mutex");
        return nullptr;
    }
    if (!(self->avpf.packets = tsk_list_create())) {
        TSK_DEBUG_ERROR("Failed to create list");
        return nullptr;
    }
    if (!(self->jb_lock = tsk_mutex_create())) return nullptr;
    if (!(self->jb = tdav_video_jb_create())) {
        TSK_DEBUG_ERROR("Failed to create jitter buffer");
        return nullptr;
    }
    tdav_video_jb_set_callback(self->jb, _tdav_session_video_jb_cb, self);
    // A session may have no producer. If there is one, raw pictures go to the encoding path and
    // data it has already encoded goes directly to sending.
    if (tmedia_producer_t* producer = TDAV_SESSION_AV(self)->producer) {
        tmedia_producer_set_enc_callback(producer, tdav_session_video_producer_enc_cb, self);
        tmedia_producer_set_raw_callback(producer, producer_raw_cb, self);
    }
    self->avpf.max = 20;
    self->pkt_loss_level = 0;
    self->bw_down_countdown = 0;
    self->bw_up_countdown = 6;
    return obj;
}

// Stop comes first because it takes the locks and uses the jitter buffer released below. The RED
// and ULPFEC codecs are freed here since stop leaves them in place. The common part goes last,
// after everything built on top of it.
void* tdav_session_video_dtor(void* obj) {
    auto* self = VIDEO(obj);
    if (self->started) tdav_session_video_stop(TMEDIA_SESSION(self));
    TSK_OBJECT_SAFE_FREE(self->encoder.converter);
    TSK_OBJECT_SAFE_FREE(self->decoder.converter);
    tsk_free(&self->encoder.buffer);
    tsk_free(&self->encoder.conv_buffer);
    tsk_free(&self->decoder.buffer);
    tsk_free(&self->decoder.conv_buffer);
    TSK_OBJECT_SAFE_FREE(self->encoder.codec);
    TSK_OBJECT_SAFE_FREE(self->decoder.codec);
    TSK_OBJECT_SAFE_FREE(self->red.codec);
    TSK_OBJECT_SAFE_FREE(self->ulpfec.codec);
    TSK_OBJECT_SAFE_FREE(self->avpf.packets);
    TSK_OBJECT_SAFE_FREE(self->jb);
    if (self->encoder.lock) tsk_mutex_destroy(&self->encoder.lock);
    if (self->jb_lock) tsk_mutex_destroy(&self->jb_lock);
    tdav_session_av_deinit(TDAV_SESSION_AV(self));
    return obj;
}

const tsk_object_def_t kVideoDef = {sizeof(tdav_session_video_t), tdav_session_video_ctor,
                                    tdav_session_video_dtor, tmedia_session_cmp};
// Filled by position, so the entries must keep the order of the plugin type's fields; the null one
// is an operation this session does not provide.
const tmedia_session_plugin_def_t kVideoPlugin = {&kVideoDef,
                                                  tmedia_video,
                                                  "video",
                                                  tdav_session_video_set,
                                                  tdav_session_video_get,
                                                  tdav_session_video_prepare,
                                                  tdav_session_video_unprepare,
                                                  tdav_session_video_start,
                                                  tdav_session_video_pause,
                                                  tdav_session_video_stop,
                                                  nullptr,
                                                  tdav_session_video_get_lo,
                                                  tdav_session_video_set_ro};

} // namespace

// The table itself is local to this source; other code reaches the session type through this
// pointer.
const tmedia_session_plugin_def_t* tdav_session_video_plugin_def_t = &kVideoPlugin;

// Sends one encoded payload, keeps a copy for resending and feeds it to FEC. Codecs get it as
// their encode callback, and producer_raw_cb calls it for data encoded by the producer. The return
// value speaks to the encoder: 1 means the next picture should be a key frame, and 0 that no such
// request is pending.
int tdav_session_video_raw_cb(const tmedia_video_encode_result_xt* result) {
    auto* self = VIDEO(result ? result->usr_data : nullptr);
    if (!self) return 0;
    tdav_session_av_t* base = TDAV_SESSION_AV(self);
    trtp_manager_t* manager = base->rtp_manager;
    if (!manager || !trtp_manager_is_started(manager)) {
        // The media stopped under the encoder (a hold, a re-INVITE, "Audio only"): nothing to send to.
        TSK_DEBUG_INFO("Failed to create packet: the RTP manager is not running");
    } else if (result->buffer.ptr && result->buffer.size) {
        // The number and time this payload goes out with, kept with its copy for resending.
        const uint16_t seq = trtp_manager_get_seq_num(manager);
        const uint32_t timestamp = trtp_manager_get_timestamp(manager);
        const uint8_t pt = trtp_manager_get_payload_type(manager);
        const int sent = trtp_manager_send_rtp(manager, result->buffer.ptr, result->buffer.size,
                                               result->duration, result->last_chunck, result->last_chunck);
        // Even an empty packet is as long as its header, so a smaller result, negative ones
        // included, is a failed send. Such a payload is neither kept nor protected.
        if (sent < TRTP_RTP_HEADER_MIN_SIZE) {
            TSK_DEBUG_ERROR("Failed to send packet");
            tmedia_session_response(TMEDIA_SESSION(self), "transport_error", "", 0);
        } else {
            keep_for_resend(self, seq, timestamp, pt, result);
            // More than a bare header must have gone out, as FEC needs payload to protect.
            if (self->ulpfec.codec && sent > TRTP_RTP_HEADER_MIN_SIZE)
                protect_with_fec(self, seq, timestamp, pt, result);
        }
    }
    bool expected = true;
    // Tests and clears the request in one atomic step, so one request is reported to a single
    // caller and a new one set meanwhile is not lost.
    return self->force_idr.compare_exchange_strong(expected, false) ? 1 : 0;
}

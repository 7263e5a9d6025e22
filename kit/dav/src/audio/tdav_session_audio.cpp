/*
 * Runs the audio side of a call on top of the shared audio/video session. A captured frame is
 * denoised, resampled to the codec's rate, amplified, encoded and sent as RTP; a received packet
 * picks its decoder by payload type and goes on to the consumer. Two callbacks do this work on the
 * capture and receive threads, and both drop their input until start has finished and again once
 * stop begins. The base session's lock guards the encoder reference and the lookup in the
 * negotiated codecs, while the session's own lock covers creating and releasing the denoiser and
 * jitter buffer. Prepare installs the receive callback, so it comes before start.
 */
#include "kit/dav/audio/tdav_session_audio.h"

#include <cstdlib>
#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/base/tsk_time.h"
#include "kit/dav/audio/tdav_audio_codec_rates.h"
#include "kit/dav/audio/tdav_consumer_audio.h"
#include "kit/dav/src/audio/tdav_session_audio_dtmf.h"

namespace {

constexpr uint32_t kResamplerQuality = 5;

// Falls back to an empty string at the first missing link, so the result can be passed straight to
// a %s.
const char* codec_desc(const tmedia_codec_t* codec) {
    return codec && codec->plugin && codec->plugin->desc ? codec->plugin->desc : "";
}

// Goes by the plugin's name because the payload number of telephone events is negotiated and can
// differ from call to call.
bool is_dtmf_codec(const tmedia_codec_t* codec) {
    return codec && codec->plugin && tsk_striequals(codec->plugin->name, "telephone-event");
}

// Multiplies each sample by 2^gain where that cannot overflow; other samples stay as they are.
template <typename Sample> void apply_gain(void* frame, tsk_size_t size, unsigned gain, unsigned bits) {
    Sample* samples = (Sample*)frame;
    const tsk_size_t count = size / sizeof(Sample);
    // Samples strictly between 1 - limit and limit - 1 are shifted. With 16 bits and a gain of 1,
    // limit is 16384, so -16382 to 16382 are doubled, reaching at most 32764, and 20000 is left
    // alone. The gain must be smaller than bits, or the shift count here turns negative.
    const int32_t limit = (int32_t)1 << (bits - gain - 1);
    for (tsk_size_t i = 0; i < count; ++i) {
        const int32_t s = samples[i];
        if (1 - limit < s && s < limit - 1) samples[i] = (Sample)(s << gain);
    }
}

// Serves both the destructor and a failed creation. After a failure the instance is null again, so
// the next captured frame tries to build the resampler anew.
void release_resampler(tdav_session_audio_t* self) {
    TSK_OBJECT_SAFE_FREE(self->encoder.resampler.instance);
    TSK_FREE(self->encoder.resampler.buffer);
    self->encoder.resampler.buffer_size = 0;
}

// Builds the send-side resampler on first need. 0 or -1 (the frame is then dropped).
int _tdav_session_audio_resampler_create(tdav_session_audio_t* self, const tmedia_producer_t* producer,
                                         const tmedia_codec_t* codec) {
    const uint32_t in_rate = producer->audio.rate, out_rate = codec->plugin->rate;
    const uint32_t ptime = producer->audio.ptime, channels = producer->audio.channels;
    if (!(self->encoder.resampler.instance = tmedia_resampler_create())) {
        TSK_DEBUG_ERROR("Failed to create audio resampler");
        return -1;
    }
    int ret = tmedia_resampler_open(self->encoder.resampler.instance, in_rate, out_rate, ptime, channels,
                                    kResamplerQuality);
    if (ret != 0) {
        TSK_DEBUG_ERROR("Failed to open audio resampler (%d, %d, %d, %d, %d) with retcode=%d", (int)in_rate,
                        (int)out_rate, (int)ptime, (int)channels, (int)kResamplerQuality, ret);
        release_resampler(self);
        return -1;
    }
    // Bytes in one packet time at the codec's rate: 16000 Hz, 20 ms and 16-bit samples give 320
    // samples, hence 640 bytes. The capture callback later uses this size as the length of each
    // resampled frame.
    const tsk_size_t size = (tsk_size_t)out_rate * ptime / 1000 * (producer->audio.bits_per_sample / 8);
    if (!(self->encoder.resampler.buffer = tsk_realloc(nullptr, size))) {
        TSK_DEBUG_ERROR("Failed to allocate resampler buffer with size = %d", (int)size);
        release_resampler(self);
        return -1;
    }
    self->encoder.resampler.buffer_size = size;
    return 0;
}

// The acquire load pairs with the release store in set_started: a thread that reads true here also
// sees everything start wrote before setting the flag.
bool is_started(const tdav_session_audio_t* self) {
    return __atomic_load_n(&self->is_started, __ATOMIC_ACQUIRE);
}

void set_started(tdav_session_audio_t* self, bool started) {
    __atomic_store_n(&self->is_started, started ? tsk_true : tsk_false, __ATOMIC_RELEASE);
}

// Called on the capture thread with one PCM frame.
int tdav_session_audio_producer_enc_cb(const void* callback_data, const void* buffer, tsk_size_t size) {
    // Returns 0 for frames dropped on purpose (held, not started, no encoder) and a negative value
    // when the codec cannot be opened or the resampler fails.
    tdav_session_audio_t* self = (tdav_session_audio_t*)callback_data;
    if (!self) {
        TSK_DEBUG_ERROR("Null session");
        return 0;
    }
    tdav_session_av_t* av = TDAV_SESSION_AV(self);
    // The direction is the remote side's own view: sendonly or inactive there means it does not
    // want to receive, so nothing is sent. Both hold flags are written during negotiation,
    // possibly on another thread. Relaxed loads are enough because neither flag announces other
    // data.
    const int32_t remote_direction = __atomic_load_n(&self->send_remote_direction, __ATOMIC_RELAXED);
    if (__atomic_load_n(&self->send_held_locally, __ATOMIC_RELAXED) ||
        remote_direction == tmedia_session_direction_sendonly ||
        remote_direction == tmedia_session_direction_inactive || !is_started(self) || !av->rtp_manager ||
        !trtp_manager_is_started(av->rtp_manager) || !buffer || !size) {
        return 0;
    }
    int ret = 0;
    tsk_mutex_lock(av->lock);
    // The frame works with its own reference, taken under the lock. Stop or a new negotiation may
    // then drop the session's reference at any moment without destroying the codec during
    // encoding. Each return after this point has to give the reference back.
    tmedia_codec_t* codec = (tmedia_codec_t*)tsk_object_ref(self->encoder.codec);
    // The encoder is opened by the first frame that needs it, still under the lock. The reference
    // is released only after the error message, which reads the codec's description.
    if (codec && !codec->opened && tmedia_codec_open(codec) != 0) {
        tsk_mutex_unlock(av->lock);
        TSK_DEBUG_ERROR("Failed to open [%s] codec", codec_desc(codec));
        tsk_object_unref(codec);
        return -4;
    }
    tsk_mutex_unlock(av->lock);
    if (!codec) {
        TSK_DEBUG_WARN("No encoder");
        return 0;
    }
    // The frame is processed in place where it came from: the capture buffer belongs to the producer.
    void* frame = (void*)buffer;
    // This runs before resampling, so the denoiser sees the samples at the producer's rate. A
    // non-zero result does not stop the frame: it is encoded and sent as usual, and the value is
    // only handed back at the end.
    if (self->denoise && self->denoise->echo_supp_enabled) {
        tsk_bool_t silence = tsk_false;
        ret = tmedia_denoise_process_record(self->denoise, frame, &silence);
    }
    const tmedia_producer_t* producer = av->producer;
    // A producer that already delivers the codec's rate skips this block, and its own buffer goes
    // on to the gain and the encoder.
    if (producer && producer->audio.rate && producer->audio.rate != codec->plugin->rate) {
        if (!self->encoder.resampler.instance &&
            _tdav_session_audio_resampler_create(self, producer, codec) != 0) {
            TSK_DEBUG_ERROR("No resampler to handle data");
            tsk_object_unref(codec);
            return -1;
        }
        // The resampler counts in samples, not bytes, so a 640-byte frame of 16-bit audio is
        // passed as 320. The fallback to 2 covers a sample width below 8 bits, which would
        // otherwise make the divisions below divide by zero.
        const unsigned bytes = producer->audio.bits_per_sample / 8 ? producer->audio.bits_per_sample / 8 : 2;
        if (!tmedia_resampler_process(self->encoder.resampler.instance, (const uint16_t*)frame, size / bytes,
                                      (uint16_t*)self->encoder.resampler.buffer,
                                      self->encoder.resampler.buffer_size / bytes)) {
            TSK_DEBUG_ERROR("Failed to process audio resampler input buffer");
            tsk_object_unref(codec);
            return -1;
        }
        // From here on the gain and the encoder work on the session's buffer instead of the
        // producer's, and the length is that of the whole output buffer, whatever the input size
        // was.
        frame = self->encoder.resampler.buffer;
        size = self->encoder.resampler.buffer_size;
    }
    // The gain is a number of bit shifts, not a factor: 1 doubles, 2 quadruples and 0 skips the
    // step. It comes after resampling, so it acts on exactly the samples that are encoded. Widths
    // other than 8 and 16 bits pass unamplified.
    if (producer && producer->audio.gain) {
        if (producer->audio.bits_per_sample == 16) {
            apply_gain<int16_t>(frame, size, producer->audio.gain, 16);
        } else if (producer->audio.bits_per_sample == 8) {
            apply_gain<int8_t>(frame, size, producer->audio.gain, 8);
        }
    }
    // The output buffer and its size are passed by address so that the codec can allocate or
    // enlarge the buffer. The session keeps it from frame to frame and frees it in the destructor.
    // A result of 0 means there is nothing to send for this frame.
    const tsk_size_t out =
        codec->plugin->encode(codec, frame, size, &self->encoder.buffer, &self->encoder.buffer_size);
    if (out > 0) {
        // The duration is in units of the RTP clock, which need not equal the sampling rate: G.722
        // samples at 16000 Hz but has an 8000 Hz RTP clock. A clock of 8000 and 20 ms packets give
        // a step of 160.
        const uint32_t duration = tdav_audio_rtp_clock_rate(codec) * codec->plugin->audio.ptime / 1000;
        trtp_manager_send_rtp(av->rtp_manager, self->encoder.buffer, out, duration, tsk_false, tsk_true);
    }
    tsk_object_unref(codec);
    return ret;
}

// Called on the RTP receive thread with each packet (lent).
int tdav_session_audio_rtp_cb(const void* callback_data, const trtp_rtp_packet_t* packet) {
    tdav_session_audio_t* self = (tdav_session_audio_t*)callback_data;
    if (!self || !packet || !packet->header) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tdav_session_av_t* av = TDAV_SESSION_AV(self);
    // Noted ahead of the checks below, so packets that arrive while nothing is playing are noted
    // too.
    tdav_session_av_note_rtp_received(av, packet->header->seq_num);
    // The consumer's flag is read only once start (which set it) is seen finished.
    if (!is_started(self) || !av->consumer || !av->consumer->is_started) return 0;

    const uint8_t pt = packet->header->payload_type;
    // The decoder found for one packet is kept for the following ones. A new lookup happens only
    // when the payload type changes, or when stop or a failed lookup has left no decoder.
    if (!self->decoder.codec || self->decoder.payload_type != pt) {
        tsk_mutex_guard codecs_guard(av->lock); // a re-negotiation replaces the list
        TSK_OBJECT_SAFE_FREE(self->decoder.codec);
        char format[8];
        // The lookup compares formats as text. A payload number has at most three digits here, so
        // it fits the buffer with its terminator.
        std::snprintf(format, sizeof(format), "%u", (unsigned)pt);
        self->decoder.codec = tmedia_codec_find_by_format(TMEDIA_SESSION(self)->neg_codecs, format);
        // A codec that cannot decode is treated like an unknown one. The reference is dropped so
        // that the next packet starts a fresh lookup instead of using it.
        if (!self->decoder.codec || !self->decoder.codec->plugin || !self->decoder.codec->plugin->decode) {
            TSK_OBJECT_SAFE_FREE(self->decoder.codec);
            TSK_DEBUG_ERROR("%s is not a valid payload for this session", format);
            return -2;
        }
        // This keeps the number as received, not the one written into the header further down. If
        // the peer uses 110 for a codec whose plugin says 97, the header becomes 97 while 110
        // stays here, and the next packet still matches without a lookup.
        self->decoder.payload_type = pt;
    }
    // There is no return after this: an event packet also continues to the consumer like a voice
    // packet.
    if (is_dtmf_codec(self->decoder.codec)) tdav_session_audio_dtmf_received(self, packet);
    // The jitter buffer keys on the plugin's own number (a remote dynamic type becomes ours).
    packet->header->payload_type = (uint8_t)std::atoi(self->decoder.codec->plugin->format);
    tmedia_consumer_consume(av->consumer, packet->payload.data_const, packet->payload.size, packet->header);
    return 0;
}

int tdav_session_audio_set(tmedia_session_t* session, const tmedia_param_t* param) {
    tdav_session_audio_t* self = (tdav_session_audio_t*)session;
    if (!self || !param) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // A result of 1 from the base session means it has dealt with the parameter, so only the rest
    // is looked at here. Keys that nobody recognises still end in 0.
    if (tdav_session_av_set(TDAV_SESSION_AV(self), param) == 1) return 0;
    if (param->plugin_type == tmedia_ppt_producer) {
        TSK_DEBUG_ERROR("Not expected producer_set(%s)", param->key);
    } else if (param->plugin_type == tmedia_ppt_consumer) {
        TSK_DEBUG_ERROR("Not expected consumer(%s)", param->key);
    } else if (param->value_type == tmedia_pvt_int32 && param->value) {
        int32_t value;
        // The value arrives as an untyped pointer; copying the bytes avoids assuming that it is
        // aligned for an int32_t.
        std::memcpy(&value, param->value, sizeof(value));
        if (tsk_striequals(param->key, "echo-supp")) {
            // The denoiser is created by start and released by stop. Without one the setting is
            // not remembered, although the call still returns 0.
            if (self->denoise) self->denoise->echo_supp_enabled = value != 0;
        } else if (tsk_striequals(param->key, "echo-tail")) {
            if (self->denoise) return tmedia_denoise_set(self->denoise, param);
        }
    }
    return 0;
}

int tdav_session_audio_get(tmedia_session_t* session, tmedia_param_t* param) {
    tdav_session_audio_t* self = (tdav_session_audio_t*)session;
    if (!self || !param) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (tdav_session_av_get(TDAV_SESSION_AV(self), param) == 1) return 0;
    if (param->value_type == tmedia_pvt_pobject && tsk_striequals(param->key, "codec")) {
        if (param->plugin_type == tmedia_ppt_producer) {
            // The reference is taken under the lock that guards encoder changes, and the caller
            // owns it and must release it. A session without an encoder also returns 0, so the
            // caller has to check the object it got.
            tsk_mutex_lock(TDAV_SESSION_AV(self)->lock);
            *((tsk_object_t**)param->value) = tsk_object_ref(TSK_OBJECT(self->encoder.codec));
            tsk_mutex_unlock(TDAV_SESSION_AV(self)->lock);
            if (!self->encoder.codec) TSK_DEBUG_ERROR("No codec for the producer");
            return 0;
        }
        if (param->plugin_type == tmedia_ppt_consumer) {
            TSK_DEBUG_ERROR("Not implemented");
            return -4;
        }
    }
    TSK_DEBUG_ERROR("(%s) not expected param key for plugin_type=%d", param->key, (int)param->plugin_type);
    return -2;
}

int tdav_session_audio_prepare(tmedia_session_t* session) {
    tdav_session_audio_t* self = (tdav_session_audio_t*)session;
    int ret = tdav_session_av_prepare(TDAV_SESSION_AV(self));
    if (ret != 0) {
        TSK_DEBUG_ERROR("tdav_session_av_prepare(audio) failed");
        return ret;
    }
    // From here packets can reach the callback before start has finished; it notes their sequence
    // numbers and drops them.
    if (TDAV_SESSION_AV(self)->rtp_manager)
        trtp_manager_set_rtp_callback(TDAV_SESSION_AV(self)->rtp_manager, tdav_session_audio_rtp_cb, self);
    return 0;
}

int tdav_session_audio_stop(tmedia_session_t* session) {
    tdav_session_audio_t* self = (tdav_session_audio_t*)session;
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tdav_session_audio_dtmf_cancel(self);
    // Cleared before the base session stops, so frames and packets that arrive during the shutdown
    // are turned away at the callbacks' first checks.
    set_started(self, false);
    const int ret = tdav_session_av_stop(TDAV_SESSION_AV(self));
    // The capture callback takes its reference under this same lock, so it finds either a valid
    // encoder or none. A frame already past that point finishes with its own reference.
    tsk_mutex_lock(TDAV_SESSION_AV(self)->lock);
    TSK_OBJECT_SAFE_FREE(self->encoder.codec);
    tsk_mutex_unlock(TDAV_SESSION_AV(self)->lock);
    TSK_OBJECT_SAFE_FREE(self->decoder.codec);
    // Released under the session's own lock, the one start creates them under. The next start
    // finds both pointers null and builds and attaches new objects.
    tsk_mutex_lock(self->lock);
    TSK_OBJECT_SAFE_FREE(self->denoise);
    TSK_OBJECT_SAFE_FREE(self->jitterbuffer);
    tsk_mutex_unlock(self->lock);
    return ret;
}

int tdav_session_audio_unprepare(tmedia_session_t* session) {
    tdav_session_audio_t* self = (tdav_session_audio_t*)session;
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (is_started(self)) tdav_session_audio_stop(session);
    // Repeated here for a session that was prepared but never started, where the stop above does
    // not run.
    tdav_session_audio_dtmf_cancel(self);
    const int ret = tdav_session_av_unprepare(TDAV_SESSION_AV(self));
    if (ret != 0) TSK_DEBUG_ERROR("tdav_session_av_unprepare(audio) failed");
    return ret;
}

int tdav_session_audio_start(tmedia_session_t* session) {
    tdav_session_audio_t* self = (tdav_session_audio_t*)session;
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tdav_session_av_t* av = TDAV_SESSION_AV(self);
    // The negotiated codec decides everything below: the encoder, the denoiser's rate and the
    // payload type of outgoing packets.
    const tmedia_codec_t* best = tdav_session_av_get_best_neg_codec(av);
    if (!best) {
        TSK_DEBUG_ERROR("No codec matched");
        return -2;
    }
    tsk_mutex_lock(av->lock);
    // The session holds a reference of its own to the chosen codec and gives up the one from an
    // earlier start. The codec itself is opened later, by the first captured frame.
    tsk_object_unref(self->encoder.codec);
    self->encoder.codec = (tmedia_codec_t*)tsk_object_ref((tsk_object_t*)best);
    tsk_mutex_unlock(av->lock);

    // Both helpers need a consumer to be attached to, and ones that already exist are kept. The
    // denoiser is shared: the consumer gets it here and the capture callback runs recorded frames
    // through the same instance. Failing to create either one is logged but does not stop the call
    // from starting.
    if (av->consumer) {
        tsk_mutex_lock(self->lock);
        if (!self->denoise) {
            if ((self->denoise = tmedia_denoise_create())) {
                tdav_consumer_audio_attach_denoiser(TDAV_CONSUMER_AUDIO(av->consumer), self->denoise);
            } else {
                TSK_DEBUG_WARN("No Audio denoiser found");
            }
        }
        if (!self->jitterbuffer) {
            if ((self->jitterbuffer = tmedia_jitterbuffer_create(tmedia_audio))) {
                tmedia_jitterbuffer_init(self->jitterbuffer);
                tdav_consumer_audio_attach_jitterbuffer(TDAV_CONSUMER_AUDIO(av->consumer),
                                                        self->jitterbuffer);
            } else {
                TSK_DEBUG_ERROR("Failed to create jitter buffer");
            }
        }
        tsk_mutex_unlock(self->lock);
    }
    // The denoiser and the statistics are made ready before the producer's and the RTP manager's threads
    // start, which use them at once. The denoiser takes the codec's rate and packet time, which the
    // device producers take at prepare.
    if (self->denoise && av->producer) {
        const uint32_t rate = best->plugin->rate;
        // The denoiser is given its frame length in samples: 16000 Hz and 20 ms make 320. A codec
        // that states no packet time is taken as 20 ms.
        const uint32_t ptime = best->plugin->audio.ptime ? best->plugin->audio.ptime : 20;
        if (self->denoise->opened) tmedia_denoise_close(self->denoise); // reopened at a new rate
        tmedia_denoise_open(self->denoise, rate * ptime / 1000, rate);
    }
    // Reset on every start, so a restarted session does not carry on from the sequence number and
    // time of its previous run.
    __atomic_store_n(&av->last_receive_seq, (uint16_t)0, __ATOMIC_RELAXED);
    __atomic_store_n(&av->last_receive_time, tsk_time_now(), __ATOMIC_RELAXED);
    int ret = tdav_session_av_start(av, best);
    // After a failure the started flag stays false and the callbacks keep dropping their input.
    // The encoder reference, denoiser and jitter buffer remain in place for another start or for
    // the destructor.
    if (ret != 0) {
        TSK_DEBUG_ERROR("tdav_session_av_start(audio) failed");
        return ret;
    }
    if (av->rtp_manager)
        trtp_manager_set_payload_type(av->rtp_manager, (uint8_t)std::atoi(TMEDIA_CODEC_FORMAT(best)));
    // This has to come last. Threads may already be running since the base session started, and
    // this store is what lets them use the objects set up above; what they deliver before it is
    // dropped.
    set_started(self, true);
    return 0;
}

int tdav_session_audio_pause(tmedia_session_t* session) {
    return tdav_session_av_pause(TDAV_SESSION_AV(session));
}

int tdav_session_audio_send_dtmf(tmedia_session_t* session, uint8_t event) {
    return tdav_session_audio_dtmf_send((tdav_session_audio_t*)session, event);
}

// A new description may choose another codec: the next start picks again.
void forget_encoder(tdav_session_audio_t* self) {
    tsk_mutex_lock(TDAV_SESSION_AV(self)->lock);
    TSK_OBJECT_SAFE_FREE(self->encoder.codec);
    tsk_mutex_unlock(TDAV_SESSION_AV(self)->lock);
}

const tsdp_header_M_s* tdav_session_audio_get_lo(tmedia_session_t* session) {
    tdav_session_audio_t* self = (tdav_session_audio_t*)session;
    tsk_bool_t updated = tsk_false;
    const tsdp_header_M_s* lo = tdav_session_av_get_lo(TDAV_SESSION_AV(self), &updated);
    if (!lo) {
        TSK_DEBUG_ERROR("tdav_session_av_get_lo(audio) failed");
        return nullptr;
    }
    // The capture callback reads this for each frame, so a local hold or resume takes effect
    // without restarting the session.
    __atomic_store_n(&self->send_held_locally, session->lo_held, __ATOMIC_RELAXED);
    // A running session keeps its encoder, because only start chooses one: dropping it here would
    // leave the capture callback with nothing to encode with until the next start.
    if (updated && !is_started(self)) forget_encoder(self);
    return lo;
}

int tdav_session_audio_set_ro(tmedia_session_t* session, const tsdp_header_M_s* m) {
    tdav_session_audio_t* self = (tdav_session_audio_t*)session;
    tsk_bool_t updated = tsk_false;
    const int ret = tdav_session_av_set_ro(TDAV_SESSION_AV(self), m, &updated);
    if (ret != 0) {
        TSK_DEBUG_ERROR("tdav_session_av_set_ro(audio) failed");
        return ret;
    }
    // Stored only once the base session has accepted the description, so a rejected one leaves the
    // sending state as it was.
    __atomic_store_n(&self->send_remote_direction, (int32_t)tmedia_header_M_get_direction(m),
                     __ATOMIC_RELAXED);
    if (updated && !is_started(self)) forget_encoder(self);
    return 0;
}

void* tdav_session_audio_ctor(void* object, va_list*) {
    tdav_session_audio_t* self = (tdav_session_audio_t*)object;
    if (tdav_session_av_init(TDAV_SESSION_AV(self), tmedia_audio) != 0) {
        TSK_DEBUG_ERROR("tdav_session_av_init(audio) failed");
        return nullptr;
    }
    tdav_session_av_t* av = TDAV_SESSION_AV(self);
    // The producer is given a plain pointer to this session. Frames delivered before start are
    // dropped by the callback.
    if (av->producer)
        tmedia_producer_set_enc_callback(av->producer, tdav_session_audio_producer_enc_cb, self);
    self->lock = tsk_mutex_create();
    self->dtmf_lock = tsk_mutex_create();
    self->dtmf_events = tsk_list_create();
    return self;
}

void* tdav_session_audio_dtor(void* object) {
    tdav_session_audio_t* self = (tdav_session_audio_t*)object;
    // The order matters: stop still needs the locks and the base session, so those are torn down
    // at the end.
    tdav_session_audio_dtmf_cleanup(self); // first: no packet may go out from here on
    if (is_started(self)) tdav_session_audio_stop(TMEDIA_SESSION(self));
    TSK_OBJECT_SAFE_FREE(self->dtmf_events);
    // Usually already released by stop. These lines matter when a start failed halfway: the
    // started flag is then false, stop is skipped, and the objects it created are still held.
    TSK_OBJECT_SAFE_FREE(self->denoise);
    TSK_OBJECT_SAFE_FREE(self->jitterbuffer);
    TSK_OBJECT_SAFE_FREE(self->encoder.codec);
    TSK_OBJECT_SAFE_FREE(self->decoder.codec);
    TSK_FREE(self->encoder.buffer);
    release_resampler(self);
    if (self->lock) tsk_mutex_destroy(&self->lock);
    if (self->dtmf_lock) tsk_mutex_destroy(&self->dtmf_lock);
    tdav_session_av_deinit(TDAV_SESSION_AV(self));
    return self;
}

const tsk_object_def_t kSessionAudioDef = {sizeof(tdav_session_audio_t), tdav_session_audio_ctor,
                                           tdav_session_audio_dtor, tmedia_session_cmp};

// The entries are bound by position, so their order must follow the fields of the plugin
// structure.
const tmedia_session_plugin_def_t kSessionAudioPlugin = {&kSessionAudioDef,
                                                         tmedia_audio,
                                                         "audio",
                                                         tdav_session_audio_set,
                                                         tdav_session_audio_get,
                                                         tdav_session_audio_prepare,
                                                         tdav_session_audio_unprepare,
                                                         tdav_session_audio_start,
                                                         tdav_session_audio_pause,
                                                         tdav_session_audio_stop,
                                                         tdav_session_audio_send_dtmf,
                                                         tdav_session_audio_get_lo,
                                                         tdav_session_audio_set_ro};

} // namespace

// The functions in the table are local to this source, so the framework reaches them through this
// pointer.
const tmedia_session_plugin_def_t* tdav_session_audio_plugin_def_t = &kSessionAudioPlugin;

int tdav_session_audio_set_dtmf_in_callback(tdav_session_audio_t* self,
                                            tdav_session_audio_dtmf_in_cb_f callback, const void* user_data) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // The function and its user data change together under the lock, so code that reads them while
    // holding it cannot pair a new function with old data. Only the user data pointer is stored;
    // what it points to stays the caller's and must live as long as the callback is set.
    tsk_mutex_lock(self->dtmf_lock);
    self->dtmf_in.func = callback;
    self->dtmf_in.user_data = user_data;
    tsk_mutex_unlock(self->dtmf_lock);
    return 0;
}

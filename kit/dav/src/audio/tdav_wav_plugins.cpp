/*
 * Provides an audio producer and an audio consumer that stand in for sound devices, using a WAV
 * file or a memory buffer. The producer loads its samples at prepare, and its thread hands one
 * frame per packet time to the encoder callback. The consumer queues incoming audio through the
 * common audio consumer, and its own thread takes out one frame per packet time, collects it and
 * appends it to the memory buffer if there is one. Stopping the consumer writes what was collected
 * to the file. Both need a prepare before start, since the frame size comes from the format set
 * there.
 */
#include "kit/dav/audio/tdav_wav_plugins.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/base/tsk_buffer.h"
#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_string.h"
#include "kit/base/tsk_thread.h"
#include "kit/dav/audio/tdav_wav.h"

namespace {

// A thread that runs `tick` once per period until stopped (absolute deadlines: no drift).
class paced_thread {
public:
    // The old thread is ended first, since assigning to a std::thread that is still joinable
    // terminates the program. running_ is raised before the new thread exists, or its loop could
    // see false and leave at once.
    template <typename F> void start(uint32_t period_ms, F tick) {
        stop();
        {
            std::lock_guard<std::mutex> guard(mutex_);
            running_ = true;
        }
        thread_ = std::thread([this, period_ms, tick] {
            tsk_thread_set_name("wav-device");
            auto next = std::chrono::steady_clock::now();
            std::unique_lock<std::mutex> lock(mutex_);
            while (running_) {
                // The tick runs without the lock, so stop() can clear running_ in the meantime;
                // its join then waits for that tick to finish.
                lock.unlock();
                tick();
                lock.lock();
                // The deadline advances from the previous deadline and not from the current time:
                // with a 20 ms period, a tick of 5 ms is followed by a wait of 15 ms. After a tick
                // that overran, the next ones follow without a wait until the schedule is caught
                // up.
                next += std::chrono::milliseconds(period_ms);
                // The predicate lets stop() end the wait early and keeps spurious wake-ups from
                // starting a tick too soon.
                cv_.wait_until(lock, next, [this] { return !running_; });
            }
        });
    }
    void stop() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            running_ = false;
        }
        cv_.notify_all();
        // A tick that leads to stop() runs on this very thread, and a thread cannot join itself;
        // the loop then ends when the tick returns.
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    }
    ~paced_thread() { stop(); }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool running_ = false;
    std::thread thread_;
};

int32_t int32_of(const tmedia_param_t* param) {
    int32_t value = 0;
    // A parameter without a value reads as 0. Copying the bytes avoids any assumption about the
    // alignment of the value.
    if (param->value) std::memcpy(&value, param->value, sizeof(value));
    return value;
}

// What the producer and the consumer share: their file or memory, and their paced thread.
struct endpoint_state {
    std::mutex mutex; // path and memory (the consumer's thread appends to memory)
    std::string path;
    tsk_buffer_t* memory = nullptr; // 16-bit samples, a reference
    paced_thread thread;
    ~endpoint_state() {
        thread.stop();
        tsk_object_unref(memory);
    }
    // "wav-file" and "pcm". True when the parameter was one of them.
    bool set(const tmedia_param_t* param) {
        // Parameters may arrive while the consumer's thread is appending to memory, so the swap
        // happens under the lock.
        std::lock_guard<std::mutex> guard(mutex);
        if (tsk_striequals(param->key, "wav-file") && param->value_type == tmedia_pvt_pchar) {
            // A null value clears the path: the producer then falls back to memory at its next
            // prepare, and the consumer writes no file.
            path = param->value ? (const char*)param->value : "";
            return true;
        }
        if (tsk_striequals(param->key, "pcm") && param->value_type == tmedia_pvt_pobject) {
            tsk_object_unref(memory);
            memory = (tsk_buffer_t*)tsk_object_ref(param->value);
            return true;
        }
        // A known key with the wrong value type also ends here, and the caller goes on to its
        // other keys.
        return false;
    }
};

// The codec's clock rate, channels and packet time, as the device would take them.
int take_codec_format(const tmedia_codec_t* codec, uint32_t* rate, uint8_t* channels, uint8_t* ptime) {
    // A codec without a channel count or packet time is taken as mono with 20 ms. On failure the
    // outputs stay as they were.
    if (!codec || !codec->plugin) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    *rate = codec->plugin->rate;
    *channels = codec->plugin->audio.channels > 0 ? codec->plugin->audio.channels : 1;
    *ptime = codec->plugin->audio.ptime ? codec->plugin->audio.ptime : 20;
    return 0;
}

// ---- producer ----------------------------------------------------------------------------------------

struct producer_state : endpoint_state {
    // When false, silence follows the last sample and the callback keeps being called.
    bool loop = false;
    // A copy made at prepare, so later changes to the file or the memory buffer are not heard
    // until the next prepare.
    std::vector<int16_t> samples;
    // Next sample to play. Stop and start leave it alone, so playback after a pause goes on from
    // here; prepare sets it back to 0.
    size_t position = 0;
    std::vector<int16_t> frame;
};

// The common producer part has to come first, because the plugin functions cast between
// tmedia_producer_t and this type.
typedef struct tdav_producer_wav_s {
    TDAV_DECLARE_PRODUCER_AUDIO;
    producer_state* state;
} tdav_producer_wav_t;

int producer_set(tmedia_producer_t* base, const tmedia_param_t* param) {
    tdav_producer_wav_t* self = (tdav_producer_wav_t*)base;
    // Parameters meant for another plugin type are ignored and count as success. The keys shared
    // with the consumer are tried first, then "loop", and the rest goes to the common audio
    // producer.
    if (param->plugin_type != tmedia_ppt_producer || self->state->set(param)) return 0;
    if (tsk_striequals(param->key, "loop") && param->value_type == tmedia_pvt_int32) {
        self->state->loop = int32_of(param) != 0;
        return 0;
    }
    return tdav_producer_audio_set(TDAV_PRODUCER_AUDIO(self), param);
}

int producer_prepare(tmedia_producer_t* base, const tmedia_codec_t* codec) {
    tdav_producer_wav_t* self = (tdav_producer_wav_t*)base;
    // The codec's format is the starting point; a WAV file replaces rate and channels below, while
    // the packet time stays the codec's.
    if (take_codec_format(codec, &base->audio.rate, &base->audio.channels, &base->audio.ptime) != 0)
        return -1;
    producer_state* state = self->state;
    std::lock_guard<std::mutex> guard(state->mutex);
    state->samples.clear();
    state->position = 0;
    if (!state->path.empty()) {
        tdav_wav_pcm pcm;
        std::string error;
        if (!tdav_wav_read(state->path, &pcm, &error)) {
            TSK_DEBUG_ERROR("WAV producer: %s", error.c_str());
            return -2;
        }
        base->audio.rate = pcm.rate; // the session resamples when the codec runs at another rate
        base->audio.channels = (uint8_t)pcm.channels;
        state->samples = std::move(pcm.samples);
    } else if (state->memory && state->memory->data) {
        // Memory carries no header, so its samples are played at the codec's rate and channel
        // count. An odd last byte is left out.
        const int16_t* data = (const int16_t*)state->memory->data;
        state->samples.assign(data, data + state->memory->size / sizeof(int16_t));
    }
    return 0;
}

int producer_start(tmedia_producer_t* base) {
    tdav_producer_wav_t* self = (tdav_producer_wav_t*)base;
    producer_state* state = self->state;
    // The channels are multiplied in after the division, so a frame holds the same number of
    // samples for each channel: 11025 Hz, 20 ms, stereo gives 220 * 2 = 440 and not 441.
    const size_t frame_samples = (size_t)base->audio.rate * base->audio.ptime / 1000 * base->audio.channels;
    if (!frame_samples) {
        TSK_DEBUG_ERROR("WAV producer not prepared");
        return -1;
    }
    state->frame.assign(frame_samples, 0);
    state->thread.start(base->audio.ptime, [self, state, frame_samples] {
        for (size_t i = 0; i < frame_samples; ++i) {
            // The wrap is tested for each sample, so a clip shorter than a frame repeats within
            // it. With no samples at all the position stays 0 and the frame is silent.
            if (state->position >= state->samples.size() && state->loop) state->position = 0;
            state->frame[i] = state->position < state->samples.size() ? state->samples[state->position++] : 0;
        }
        tmedia_producer_t* producer = TMEDIA_PRODUCER(self);
        // The callback takes its size in bytes: 160 samples are passed as 320. Without a callback
        // the position still advances.
        if (producer->enc_cb.callback) {
            producer->enc_cb.callback(producer->enc_cb.callback_data, state->frame.data(),
                                      state->frame.size() * sizeof(int16_t));
        }
    });
    return 0;
}

// Pausing and stopping both end the thread; a start begins again.
int producer_stop(tmedia_producer_t* base) {
    ((tdav_producer_wav_t*)base)->state->thread.stop();
    return 0;
}

void* producer_ctor(void* object, va_list*) {
    tdav_producer_wav_t* self = (tdav_producer_wav_t*)object;
    if (tdav_producer_audio_init(TDAV_PRODUCER_AUDIO(self)) != 0) return nullptr;
    self->state = new producer_state();
    return self;
}

void* producer_dtor(void* object) {
    tdav_producer_wav_t* self = (tdav_producer_wav_t*)object;
    delete self->state;
    self->state = nullptr;
    tdav_producer_audio_deinit(TDAV_PRODUCER_AUDIO(self));
    return self;
}

const tsk_object_def_t kProducerDef = {sizeof(tdav_producer_wav_t), producer_ctor, producer_dtor, nullptr};
const tmedia_producer_plugin_def_t kProducerPlugin = {
    &kProducerDef, tmedia_audio,     "WAV and memory audio producer",
    producer_set,  producer_prepare, producer_start,
    producer_stop, producer_stop};

// ---- consumer ----------------------------------------------------------------------------------------

struct consumer_state : endpoint_state {
    // Grows over the life of the consumer and is not cleared by start or stop, so after a restart
    // the next file also holds the earlier audio.
    std::vector<int16_t> written; // guarded by mutex
    std::vector<uint8_t> frame;
};

typedef struct tdav_consumer_wav_s {
    TDAV_DECLARE_CONSUMER_AUDIO;
    consumer_state* state;
} tdav_consumer_wav_t;

int consumer_set(tmedia_consumer_t* base, const tmedia_param_t* param) {
    tdav_consumer_wav_t* self = (tdav_consumer_wav_t*)base;
    if (param->plugin_type != tmedia_ppt_consumer || self->state->set(param)) return 0;
    return tdav_consumer_audio_set(TDAV_CONSUMER_AUDIO(self), param);
}

int consumer_prepare(tmedia_consumer_t* base, const tmedia_codec_t* codec) {
    return take_codec_format(codec, &base->audio.rate, &base->audio.channels, &base->audio.ptime);
}

int consumer_start(tmedia_consumer_t* base) {
    tdav_consumer_wav_t* self = (tdav_consumer_wav_t*)base;
    consumer_state* state = self->state;
    // consumer_flush chooses the rate the same way, so the file header agrees with the frames
    // collected here.
    const uint32_t rate = base->audio.out_rate ? base->audio.out_rate : base->audio.rate;
    // At 16000 Hz, 20 ms and mono this is 320 samples, or 640 bytes.
    const size_t frame_bytes =
        (size_t)rate * base->audio.ptime / 1000 * base->audio.channels * sizeof(int16_t);
    if (!frame_bytes) {
        TSK_DEBUG_ERROR("WAV consumer not prepared");
        return -1;
    }
    state->frame.assign(frame_bytes, 0);
    state->thread.start(base->audio.ptime, [self, state] {
        tdav_consumer_audio_t* audio = TDAV_CONSUMER_AUDIO(self);
        tsk_size_t n = audio->jitterbuffer
                           ? tdav_consumer_audio_get(audio, state->frame.data(), state->frame.size())
                           : 0;
        // The tick has to come before the early return below, so that it also runs in periods that
        // bring no audio.
        tdav_consumer_audio_tick(audio);
        if (!n) return;
        // Taken after the frame has been fetched, so the mutex is not held during the jitter
        // buffer's work.
        std::lock_guard<std::mutex> guard(state->mutex);
        const int16_t* pcm = (const int16_t*)state->frame.data();
        state->written.insert(state->written.end(), pcm, pcm + n / sizeof(int16_t));
        if (state->memory) tsk_buffer_append(state->memory, state->frame.data(), n);
    });
    return 0;
}

int consumer_consume(tmedia_consumer_t* base, const void* buffer, tsk_size_t size,
                     const tsk_object_t* proto_hdr) {
    // Only queues the packet; the paced thread picks the audio up later.
    return tdav_consumer_audio_put(TDAV_CONSUMER_AUDIO(base), buffer, size, proto_hdr);
}

void consumer_flush(tdav_consumer_wav_t* self) {
    std::lock_guard<std::mutex> guard(self->state->mutex);
    if (self->state->path.empty()) return;
    tdav_wav_pcm pcm;
    pcm.rate = TMEDIA_CONSUMER(self)->audio.out_rate ? TMEDIA_CONSUMER(self)->audio.out_rate
                                                     : TMEDIA_CONSUMER(self)->audio.rate;
    pcm.channels = TMEDIA_CONSUMER(self)->audio.channels ? TMEDIA_CONSUMER(self)->audio.channels : 1;
    // A copy, so that a later stop can write the whole recording again.
    pcm.samples = self->state->written;
    if (!tdav_wav_write(self->state->path, pcm))
        TSK_DEBUG_ERROR("WAV consumer: cannot write %s", self->state->path.c_str());
}

int consumer_pause(tmedia_consumer_t* base) {
    ((tdav_consumer_wav_t*)base)->state->thread.stop(); // the file is written at stop only
    return 0;
}

int consumer_stop(tmedia_consumer_t* base) {
    tdav_consumer_wav_t* self = (tdav_consumer_wav_t*)base;
    // The thread ends first, so the last tick's samples are in the file. The mutex must not be
    // held during this join, because the tick needs it to finish.
    self->state->thread.stop();
    consumer_flush(self);
    return 0;
}

void* consumer_ctor(void* object, va_list*) {
    tdav_consumer_wav_t* self = (tdav_consumer_wav_t*)object;
    if (tdav_consumer_audio_init(TDAV_CONSUMER_AUDIO(self)) != 0) return nullptr;
    self->state = new consumer_state();
    return self;
}

void* consumer_dtor(void* object) {
    tdav_consumer_wav_t* self = (tdav_consumer_wav_t*)object;
    delete self->state;
    self->state = nullptr;
    tdav_consumer_audio_deinit(TDAV_CONSUMER_AUDIO(self));
    return self;
}

const tsk_object_def_t kConsumerDef = {sizeof(tdav_consumer_wav_t), consumer_ctor, consumer_dtor, nullptr};
const tmedia_consumer_plugin_def_t kConsumerPlugin = {
    &kConsumerDef,    tmedia_audio,     "WAV and memory audio consumer",
    consumer_set,     consumer_prepare, consumer_start,
    consumer_consume, consumer_pause,   consumer_stop,
    nullptr};

} // namespace

// The definitions stay private to this unit; other code reaches the plugins through these two
// pointers.
const tmedia_producer_plugin_def_t* tdav_producer_wav_plugin_def_t = &kProducerPlugin;
const tmedia_consumer_plugin_def_t* tdav_consumer_wav_plugin_def_t = &kConsumerPlugin;

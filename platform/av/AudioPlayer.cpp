/*
 * Plays a sound held whole in memory through a VoiceProcessingUnit, whose render callback copies
 * samples and advances the position. play() opens the unit when none is open and starts a closing
 * thread, which takes the unit down once playback has ended and stayed idle long enough.
 * unitMutex_ covers the unit and the thread handle; endMutex_ covers quit_, ended_ and plays_, the
 * state the closing thread waits on. Code that holds both takes unitMutex_ first.
 */
#include "platform/av/AudioPlayer.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "kit/base/tsk_debug.h"
#include "platform/av/AudioFileDecoder.h"
#include "platform/av/AudioSession.h"

namespace zavrel::av {

std::unique_ptr<AudioPlayer> AudioPlayer::create(const std::string& path, std::string* error) {
    tdav_wav_pcm audio;
    if (!decodeAudioFile(path, audio, error)) return nullptr;
    return std::unique_ptr<AudioPlayer>(new AudioPlayer(std::move(audio)));
}

AudioPlayer::AudioPlayer(tdav_wav_pcm audio) : audio_(std::move(audio)) {}

AudioPlayer::~AudioPlayer() {
    {
        std::lock_guard<std::mutex> end(endMutex_);
        quit_ = true;
    }
    endChanged_.notify_all();
    // Joined with unitMutex_ free, since closeWhenIdle() may be waiting for that mutex before it
    // sees quit_. The handle is not joinable if no unit was ever opened or the thread has detached
    // itself.
    std::thread closer;
    {
        std::lock_guard<std::mutex> guard(unitMutex_);
        closer = std::move(closer_);
    }
    if (closer.joinable()) closer.join();
    std::lock_guard<std::mutex> guard(unitMutex_);
    if (unit_) unit_->uninitialize();
}

bool AudioPlayer::play() {
    std::lock_guard<std::mutex> guard(unitMutex_);
    if (!unit_) {
        // The last unit's closing thread reset unit_ and let itself go as its last step.
        auto unit = std::make_unique<VoiceProcessingUnit>();
        unit->enableIO(VoiceProcessingUnit::Output, true);
        unit->setFormat(VoiceProcessingUnit::Output, audio_.rate, 1);
        unit->setRenderCallback(&AudioPlayer::render, this);
        // On failure the local unit is dropped and unit_ stays null, so a later play() tries the
        // device again.
        if (int ret = unit->initialize(AudioDeviceConfiguration::current(),
                                       AudioSession::sharedInstance().ioBufferDuration())) {
            TSK_DEBUG_ERROR("Audio player: no device (%d)", ret);
            return false;
        }
        // Closed once idle for as long as its output ring can hold: what was rendered ahead is heard.
        const auto idle = std::chrono::duration<double>(unit->outputAheadSeconds());
        unit_ = std::move(unit);
        closer_ = std::thread([this, idle] { closeWhenIdle(idle); });
        pthread_setname_np(closer_.native_handle(), "audio-player"); // named before anyone looks
    }
    // A sound that ran to its end starts over; one stopped midway resumes where it was.
    if (position_ >= audio_.samples.size()) position_ = 0;
    playedLoops_ = 0;
    playing_ = true;
    {
        std::lock_guard<std::mutex> end(endMutex_);
        ended_ = false;
        // A count, so that the closing thread notices a new play even if that one has ended again
        // before the thread wakes.
        ++plays_;
    }
    endChanged_.notify_all();
    if (int ret = unit_->start()) {
        playing_ = false;
        markEnded();
        TSK_DEBUG_ERROR("Audio player: the device did not start (%d)", ret);
        return false;
    }
    return true;
}

void AudioPlayer::stop() {
    std::lock_guard<std::mutex> guard(unitMutex_);
    playing_ = false;
    if (!unit_) return;
    unit_->stop();
    markEnded();
}

void AudioPlayer::markEnded() {
    {
        std::lock_guard<std::mutex> end(endMutex_);
        ended_ = true;
    }
    endChanged_.notify_all();
}

void AudioPlayer::closeWhenIdle(std::chrono::duration<double> idle) {
    std::unique_lock<std::mutex> end(endMutex_);
    for (;;) {
        endChanged_.wait(end, [this] { return quit_ || ended_; });
        if (quit_) return;
        const uint64_t plays = plays_;
        if (endChanged_.wait_for(end, idle, [&] { return quit_ || plays_ != plays; })) {
            if (quit_) return;
            continue; // played again: the unit goes on
        }
        // endMutex_ is released to keep the lock order: play() and stop() take it while holding
        // unitMutex_, so waiting for unitMutex_ with it held could deadlock. A play may slip in
        // meanwhile, hence the second look at quit_ and plays_.
        end.unlock();
        std::unique_lock<std::mutex> unit(unitMutex_);
        end.lock();
        if (quit_) return; // the destructor closes it
        if (plays_ != plays) {
            unit.unlock();
            continue;
        }
        // Released before the unit goes down, so that a render inside markEnded() is not left
        // waiting for it.
        end.unlock();
        unit_->uninitialize();
        unit_.reset();
        // Nobody is left to join this thread: the next play starts a thread of its own.
        closer_.detach();
        return;
    }
}

bool AudioPlayer::hasOpenUnit() const {
    std::lock_guard<std::mutex> guard(unitMutex_);
    return unit_ != nullptr;
}

bool AudioPlayer::setSound(const std::string& path, std::string* error) {
    tdav_wav_pcm audio;
    if (!decodeAudioFile(path, audio, error)) return false;
    std::lock_guard<std::mutex> guard(unitMutex_);
    // The open unit was formatted for the old rate. Without a unit any rate is accepted, as the
    // next play() sets the format anew.
    if (unit_ && audio.rate != audio_.rate) {
        if (error) *error = "its rate differs from the open unit's";
        return false;
    }
    const auto replace = [&] {
        audio_ = std::move(audio);
        position_ = 0;
        playedLoops_ = 0;
    };
    if (unit_)
        unit_->runWithCallbacksHeld(replace);
    else
        replace();
    return true;
}

double AudioPlayer::currentTime() const {
    return (double)position_ / audio_.rate;
}

void AudioPlayer::setCurrentTime(double seconds) {
    const auto seek = [&] {
        // Clamped to the sound: at 16000 samples per second, 1.5 seconds is sample 24000, or the
        // end if the sound is shorter; negative times give 0.
        position_ = std::min(audio_.samples.size(), (size_t)std::max(0.0, seconds * audio_.rate));
    };
    // Not while a render is under way: it would put its own position back after this one.
    std::lock_guard<std::mutex> guard(unitMutex_);
    if (unit_)
        unit_->runWithCallbacksHeld(seek);
    else
        seek();
}

double AudioPlayer::duration() const {
    return (double)audio_.samples.size() / audio_.rate;
}

// On the unit's processing thread: copies from the decoded sound, looping as asked.
int AudioPlayer::render(void* user, void* buffer, uint32_t size) {
    auto* self = static_cast<AudioPlayer*>(user);
    auto* out = static_cast<int16_t*>(buffer);
    size_t want = size / sizeof(int16_t);
    std::memset(buffer, 0, size);
    const size_t total = self->audio_.samples.size();
    while (want && self->playing_ && total) {
        size_t pos = self->position_;
        if (pos >= total) {
            self->completed_.fetch_add(1);
            // A negative count loops until stopped, 0 plays once, 2 plays three times.
            const int loops = self->loops_;
            if (loops >= 0 && self->playedLoops_ >= loops) {
                self->playing_ = false;
                self->markEnded(); // the closing thread lets the device play out, then closes it
                break;
            }
            self->playedLoops_.fetch_add(1);
            pos = 0;
        }
        // With 1000 samples, position 900 and 480 wanted, this pass copies 100 and, if a loop is
        // left, the next copies 380 from the start.
        const size_t n = std::min(want, total - pos);
        std::memcpy(out, self->audio_.samples.data() + pos, n * sizeof(int16_t));
        out += n;
        want -= n;
        self->position_ = pos + n;
    }
    return 0;
}

} // namespace zavrel::av

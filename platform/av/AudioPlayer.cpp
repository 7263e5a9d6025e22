#include "platform/av/AudioPlayer.h"

#include <algorithm>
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
    std::lock_guard<std::mutex> guard(unitMutex_);
    if (unit_) unit_->uninitialize();
}

bool AudioPlayer::play() {
    std::lock_guard<std::mutex> guard(unitMutex_);
    if (!unit_) {
        auto unit = std::make_unique<VoiceProcessingUnit>();
        unit->enableIO(VoiceProcessingUnit::Output, true);
        unit->setFormat(VoiceProcessingUnit::Output, audio_.rate, 1);
        unit->setRenderCallback(&AudioPlayer::render, this);
        if (int ret = unit->initialize(AudioDeviceConfiguration::current(),
                                       AudioSession::sharedInstance().ioBufferDuration())) {
            TSK_DEBUG_ERROR("Audio player: no device (%d)", ret);
            return false;
        }
        unit_ = std::move(unit);
    }
    if (position_ >= audio_.samples.size()) position_ = 0;
    playedLoops_ = 0;
    playing_ = true;
    if (int ret = unit_->start()) {
        playing_ = false;
        TSK_DEBUG_ERROR("Audio player: the device did not start (%d)", ret);
        return false;
    }
    return true;
}

void AudioPlayer::stop() {
    std::lock_guard<std::mutex> guard(unitMutex_);
    playing_ = false;
    if (unit_) unit_->stop();
}

double AudioPlayer::currentTime() const {
    return (double)position_ / audio_.rate;
}

void AudioPlayer::setCurrentTime(double seconds) {
    position_ = std::min(audio_.samples.size(), (size_t)std::max(0.0, seconds * audio_.rate));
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
            const int loops = self->loops_;
            if (loops >= 0 && self->playedLoops_ >= loops) {
                self->playing_ = false; // the unit keeps running silently until stop
                break;
            }
            self->playedLoops_.fetch_add(1);
            pos = 0;
        }
        const size_t n = std::min(want, total - pos);
        std::memcpy(out, self->audio_.samples.data() + pos, n * sizeof(int16_t));
        out += n;
        want -= n;
        self->position_ = pos + n;
    }
    return 0;
}

} // namespace zavrel::av

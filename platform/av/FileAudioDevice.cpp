// The file device: a WAV file plays into the microphone (silence after its end) and what the device
// plays is recorded into a WAV file, in real time. The input is read whole when the device opens and
// the output is kept in memory reserved at open and written when the device stops, so the clock
// thread touches no file and allocates nothing. Without an output file nothing is kept.
#include <algorithm>
#include <cerrno>

#include "kit/base/tsk_debug.h"
#include "kit/dav/audio/tdav_wav.h"
#include "platform/av/ClockedAudioDevice.h"

namespace zavrel::av {
namespace {

class FileAudioDevice final : public ClockedAudioDevice {
public:
    explicit FileAudioDevice(const AudioDeviceConfiguration& configuration) : configuration_(configuration) {
        if (!configuration_.inputFile.empty()) {
            std::string error;
            if (!tdav_wav_read(configuration_.inputFile, &input_, &error)) {
                TSK_DEBUG_ERROR("File device: cannot read %s (%s); the microphone gets silence",
                                configuration_.inputFile.c_str(), error.c_str());
                input_ = tdav_wav_pcm();
            }
        }
    }
    ~FileAudioDevice() override { close(); }

    const char* kindName() const override { return "file"; }
    uint32_t nativeRate(uint32_t) const override {
        return input_.rate ? input_.rate : configuration_.fileRate;
    }
    uint16_t nativeInputChannels(uint16_t preferred) const override {
        return input_.channels ? input_.channels : preferred;
    }

    int open(const AudioDeviceFormat& format, AudioDeviceClient* client) override {
        if (format.rate != nativeRate(format.rate)) return -EINVAL;
        if (input_.channels && format.inputChannels && format.inputChannels != input_.channels)
            return -EINVAL;
        if (int ret = ClockedAudioDevice::open(format, client)) return ret;
        recorded_.rate = format.rate;
        recorded_.channels = std::max<uint16_t>(format.outputChannels, 1);
        recorded_.samples.clear();
        // No capacity, no recording (play() drops what does not fit).
        if (!configuration_.outputFile.empty())
            recorded_.samples.reserve((size_t)configuration_.maxOutputSeconds * format.rate *
                                      recorded_.channels);
        return 0;
    }

    void close() override { ClockedAudioDevice::close(); }

protected:
    void capture(int16_t* input, uint32_t frames) override {
        const size_t want = (size_t)frames * std::max<uint16_t>(format_.inputChannels, 1);
        const size_t have =
            input_.samples.size() > position_ ? std::min(want, input_.samples.size() - position_) : 0;
        std::copy_n(input_.samples.begin() + (long)position_, have, input);
        std::fill(input + have, input + want, 0);
        position_ += have;
    }

    void play(const int16_t* output, uint32_t frames) override {
        const size_t n = (size_t)frames * recorded_.channels;
        if (recorded_.samples.size() + n <= recorded_.samples.capacity())
            recorded_.samples.insert(recorded_.samples.end(), output, output + n);
    }

    void onStop() override {
        if (!configuration_.outputFile.empty() && !tdav_wav_write(configuration_.outputFile, recorded_))
            TSK_DEBUG_ERROR("File device: cannot write %s", configuration_.outputFile.c_str());
    }

private:
    AudioDeviceConfiguration configuration_;
    tdav_wav_pcm input_;
    size_t position_ = 0;   // next input sample; clock thread only while running
    tdav_wav_pcm recorded_; // clock thread only while running
};

} // namespace

std::unique_ptr<AudioDevice> createFileAudioDevice(const AudioDeviceConfiguration& configuration) {
    return std::make_unique<FileAudioDevice>(configuration);
}

} // namespace zavrel::av

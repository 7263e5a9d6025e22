// The file device: a WAV file plays into the microphone (silence after its end) and what the device
// plays is recorded into a WAV file, in real time. The input is read whole when the device opens; the
// output goes to its file as it is played, through a writer thread, so the clock thread touches no file
// and allocates nothing, and a long call costs no memory. Everything played since the device opened is
// in the file once it stops. Without an output file nothing is kept.
#include <algorithm>
#include <cerrno>
#include <memory>

#include "kit/base/tsk_debug.h"
#include "kit/dav/audio/tdav_wav.h"
#include "platform/av/ClockedAudioDevice.h"
#include "platform/av/WavFileStream.h"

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
        output_.reset();
        if (!configuration_.outputFile.empty()) {
            const uint16_t channels = std::max<uint16_t>(format.outputChannels, 1);
            output_ = std::make_unique<WavFileStream>(configuration_.outputFile, format.rate, channels,
                                                      (uint64_t)configuration_.maxOutputSeconds *
                                                          format.rate * channels);
        }
        return 0;
    }

    void close() override {
        ClockedAudioDevice::close();
        output_.reset();
    }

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
        if (output_) output_->push(output, (size_t)frames * std::max<uint16_t>(format_.outputChannels, 1));
    }

    void onStart() override {
        if (output_) output_->start();
    }

    void onStop() override {
        if (output_) output_->stop(); // a failure is logged
    }

private:
    AudioDeviceConfiguration configuration_;
    tdav_wav_pcm input_;
    size_t position_ = 0;                   // next input sample; clock thread only while running
    std::unique_ptr<WavFileStream> output_; // set at open, while the clock is stopped
};

} // namespace

std::unique_ptr<AudioDevice> createFileAudioDevice(const AudioDeviceConfiguration& configuration) {
    return std::make_unique<FileAudioDevice>(configuration);
}

} // namespace zavrel::av

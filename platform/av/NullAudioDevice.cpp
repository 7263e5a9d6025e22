// The null device: silence in, output dropped, at the pace of a real device.
#include <algorithm>

#include "platform/av/ClockedAudioDevice.h"

namespace zavrel::av {
namespace {

class NullAudioDevice final : public ClockedAudioDevice {
public:
    ~NullAudioDevice() override { close(); }
    const char* kindName() const override { return "null"; }

protected:
    void capture(int16_t* input, uint32_t frames) override {
        std::fill(input, input + (size_t)frames * std::max<uint16_t>(format_.inputChannels, 1), 0);
    }
    void play(const int16_t*, uint32_t) override {}
};

} // namespace

std::unique_ptr<AudioDevice> createNullAudioDevice() {
    return std::make_unique<NullAudioDevice>();
}

} // namespace zavrel::av

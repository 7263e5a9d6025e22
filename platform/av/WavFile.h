// 16-bit linear PCM WAV files: read whole, write whole. The file device and the tone player use them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zavrel::av {

struct PcmAudio {
    uint32_t rate = 0;
    uint16_t channels = 0;
    std::vector<int16_t> samples; // interleaved
};

// Reads a RIFF/WAVE file of 16-bit PCM (format 1, or extensible with the PCM sub-format). On failure
// returns false and says why in *error ("not a RIFF/WAVE file", "unsupported sample format", ...).
bool readWav(const std::string& path, PcmAudio& audio, std::string* error = nullptr);
// Parses the bytes of a WAV file; same rules as readWav.
bool parseWav(const uint8_t* data, size_t size, PcmAudio& audio, std::string* error = nullptr);
// Writes `audio` as a 16-bit PCM WAV file; false when the file cannot be written.
bool writeWav(const std::string& path, const PcmAudio& audio);

} // namespace zavrel::av

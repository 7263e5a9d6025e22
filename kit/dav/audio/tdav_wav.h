// 16-bit PCM WAV files: what the file producer reads and the file consumer writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct tdav_wav_pcm {
    uint32_t rate = 8000;
    uint16_t channels = 1;
    std::vector<int16_t> samples; // interleaved
};

// Reads a RIFF/WAVE file of 16-bit PCM. False (and *error) for anything else or a short file.
bool tdav_wav_read(const std::string& path, tdav_wav_pcm* pcm, std::string* error);
// Writes one; false on an I/O failure.
bool tdav_wav_write(const std::string& path, const tdav_wav_pcm& pcm);

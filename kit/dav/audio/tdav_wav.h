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

// Size of the header tdav_wav_header makes; the samples follow it.
#define TDAV_WAV_HEADER_SIZE 44
// The RIFF, fmt and data chunk headers of a 16-bit PCM file whose samples take data_bytes.
std::string tdav_wav_header(uint32_t rate, uint16_t channels, uint32_t data_bytes);

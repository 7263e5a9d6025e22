/*
 * Reads and writes 16-bit PCM WAV files, holding the whole file in memory. Reading walks the RIFF
 * chunks up to the data chunk, which must follow a fmt chunk; writing puts a header in front of
 * the samples. Numbers go through the little-endian helpers, so the byte order of the host does
 * not matter.
 */
#include "kit/dav/audio/tdav_wav.h"

#include <cstring>
#include <fstream>

namespace {
uint32_t le32(const uint8_t* p) {
    // The top byte is widened to unsigned first: as an int, 0x80 << 24 would not fit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}
uint16_t le16(const uint8_t* p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}
void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back((char)((v >> (8 * i)) & 0xFF));
}
void put16(std::string& out, uint16_t v) {
    out.push_back((char)(v & 0xFF));
    out.push_back((char)(v >> 8));
}
} // namespace

// On failure pcm may already hold the channels and rate of a rejected format, so callers should
// use it only after true. A null error is allowed.
bool tdav_wav_read(const std::string& path, tdav_wav_pcm* pcm, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto fail = [&](const char* why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return fail("not a RIFF/WAVE file");
    }
    bool have_format = false;
    size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const uint32_t size = le32(bytes.data() + pos + 4);
        const size_t body = pos + 8;
        // The subtraction cannot wrap, because the loop condition guarantees that the 8-byte chunk
        // header fits.
        if (size > bytes.size() - body) {
            // Streamed files may announce more than they hold: take what is there for the data chunk.
            if (std::memcmp(bytes.data() + pos, "data", 4) != 0)
                return fail("chunk beyond the end of the file");
        }
        const size_t available = std::min<size_t>(size, bytes.size() - body);
        if (std::memcmp(bytes.data() + pos, "fmt ", 4) == 0) {
            if (available < 16) return fail("short fmt chunk");
            const uint16_t format = le16(bytes.data() + body);
            pcm->channels = le16(bytes.data() + body + 2);
            pcm->rate = le32(bytes.data() + body + 4);
            const uint16_t bits = le16(bytes.data() + body + 14);
            if ((format != 1 && format != 0xFFFE) || bits != 16 || pcm->channels == 0) {
                return fail("only 16-bit PCM is read");
            }
            have_format = true;
        } else if (std::memcmp(bytes.data() + pos, "data", 4) == 0) {
            if (!have_format) return fail("data before fmt");
            // An odd last byte is dropped: 7 bytes give 3 samples.
            pcm->samples.resize(available / 2);
            for (size_t i = 0; i < pcm->samples.size(); ++i)
                pcm->samples[i] = (int16_t)le16(bytes.data() + body + 2 * i);
            return true;
        }
        // Chunks are padded to an even length: a 5-byte body at 20 puts the next header at 26.
        pos = body + available + (available & 1);
    }
    return fail("no data chunk");
}

std::string tdav_wav_header(uint32_t rate, uint16_t channels, uint32_t data_bytes) {
    std::string out = "RIFF";
    // The RIFF size leaves out its own field and the tag before it, 8 bytes together.
    put32(out, TDAV_WAV_HEADER_SIZE - 8 + data_bytes);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);
    put16(out, channels);
    put32(out, rate);
    // Bytes per second: 8000 Hz stereo gives 8000 * 2 * 2 = 32000.
    put32(out, rate * channels * 2);
    put16(out, (uint16_t)(channels * 2));
    put16(out, 16);
    out += "data";
    put32(out, data_bytes);
    return out;
}

bool tdav_wav_write(const std::string& path, const tdav_wav_pcm& pcm) {
    std::string out = tdav_wav_header(pcm.rate, pcm.channels, (uint32_t)(pcm.samples.size() * 2));
    for (int16_t s : pcm.samples)
        put16(out, (uint16_t)s);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(out.data(), (std::streamsize)out.size());
    return (bool)file;
}

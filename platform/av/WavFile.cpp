/*
 * Converts between WAV bytes and interleaved 16-bit samples in memory. Reading loads the file
 * whole and hands its bytes to the parser, which walks the chunks until it meets the sample data.
 * Writing builds a fixed 44-byte header and the samples in one string, then stores it at once.
 * Both directions assemble integers byte by byte, so the result does not depend on the machine's
 * byte order.
 */
#include "platform/av/WavFile.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace zavrel::av {
namespace {

uint32_t le32(const uint8_t* p) {
    // The top byte is widened first, since shifting it as an int could reach the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}
uint16_t le16(const uint8_t* p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}

// Returns false so that a caller can report and leave in one statement; error may be null.
bool fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back((char)((v >> (8 * i)) & 0xff));
}
void put16(std::string& out, uint16_t v) {
    out.push_back((char)(v & 0xff));
    out.push_back((char)(v >> 8));
}

} // namespace

bool parseWav(const uint8_t* data, size_t size, PcmAudio& audio, std::string* error) {
    if (!data || size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return fail(error, "not a RIFF/WAVE file");
    bool have_format = false;
    size_t pos = 12;
    // A whole chunk header must remain, which also keeps the subtraction for `available` from
    // wrapping.
    while (pos + 8 <= size) {
        const uint32_t chunk = le32(data + pos + 4);
        const uint8_t* body = data + pos + 8;
        const size_t available = size - pos - 8;
        if (std::memcmp(data + pos, "fmt ", 4) == 0) {
            if (chunk < 16 || chunk > available) return fail(error, "truncated format chunk");
            uint16_t format = le16(body);
            if (format == 0xFFFE && chunk >= 40) format = le16(body + 24); // extensible: the sub-format
            // Stored before the checks below, so a failed parse can leave audio partly changed.
            audio.channels = le16(body + 2);
            audio.rate = le32(body + 4);
            const uint16_t bits = le16(body + 14);
            if (format != 1 || bits != 16) return fail(error, "unsupported sample format (16-bit PCM only)");
            if (audio.channels < 1 || audio.channels > 8 || audio.rate < 1000 || audio.rate > 384000)
                return fail(error, "implausible channel count or sample rate");
            have_format = true;
        } else if (std::memcmp(data + pos, "data", 4) == 0) {
            // The frame size used below needs the channel count.
            if (!have_format) return fail(error, "data chunk before the format chunk");
            // A stream that was cut off keeps what arrived.
            const size_t bytes =
                std::min<size_t>(chunk, available) / (2u * audio.channels) * (2u * audio.channels);
            // Only whole frames count: with stereo, 10 remaining bytes become 8, thus 4 samples.
            audio.samples.resize(bytes / 2);
            for (size_t i = 0; i < audio.samples.size(); ++i)
                audio.samples[i] = (int16_t)le16(body + 2 * i);
            return true;
        }
        if (chunk > available) break;
        // Chunks are padded to an even length: a 5-byte body advances pos by 14.
        pos += 8 + chunk + (chunk & 1);
    }
    return fail(error, have_format ? "no data chunk" : "no format chunk");
}

bool readWav(const std::string& path, PcmAudio& audio, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(error, "cannot open the file");
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parseWav(bytes.data(), bytes.size(), audio, error);
}

bool writeWav(const std::string& path, const PcmAudio& audio) {
    const uint32_t data_bytes = (uint32_t)(audio.samples.size() * 2);
    std::string out;
    out.reserve(44 + data_bytes);
    out += "RIFF";
    // The RIFF size leaves out its own 8 bytes: 44 - 8 = 36.
    put32(out, 36 + data_bytes);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);
    put16(out, audio.channels);
    put32(out, audio.rate);
    put32(out, audio.rate * audio.channels * 2);
    put16(out, (uint16_t)(audio.channels * 2));
    put16(out, 16);
    out += "data";
    put32(out, data_bytes);
    for (int16_t s : audio.samples)
        put16(out, (uint16_t)s);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(out.data(), (std::streamsize)out.size());
    return (bool)file;
}

} // namespace zavrel::av

/*
 * Exercises the WAV writer and reader on a real file and on byte buffers built in memory, then the
 * text form of the audio device choice. The helpers header and data assemble a WAV piece by piece,
 * so a test can drop, reorder, shorten or misdeclare a chunk before handing the bytes to parseWav.
 * Refusals are compared with their full error text, so rewording a message in the reader fails
 * these tests. The device choice table shares nothing with the WAV helpers.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/av/AudioDevice.h"
#include "platform/av/WavFile.h"

using namespace zavrel::av;

namespace {

// Gives 36 bytes: 12 of RIFF header, 8 of chunk header and 16 of format fields, with no data chunk
// yet. Numbers are copied as they lie in memory, which matches WAV's little-endian order only on a
// little-endian host.
std::vector<uint8_t> header(const char* riff, const char* wave, uint16_t format, uint16_t channels,
                            uint32_t rate, uint16_t bits) {
    std::vector<uint8_t> b;
    auto put = [&](const void* p, size_t n) { b.insert(b.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
    auto u32 = [&](uint32_t v) { put(&v, 4); };
    auto u16 = [&](uint16_t v) { put(&v, 2); };
    put(riff, 4);
    // The RIFF size stays 0 whatever follows. The truncated chunk test expects such a buffer to
    // parse, so the reader must not insist on this field.
    u32(0);
    put(wave, 4);
    put("fmt ", 4);
    u32(16);
    u16(format);
    u16(channels);
    u32(rate);
    u32(rate * channels * bits / 8);
    u16((uint16_t)(channels * bits / 8));
    u16(bits);
    return b;
}

// The declared size and the number of bytes really appended are separate, so that a chunk can
// promise more than it holds.
void data(std::vector<uint8_t>& b, uint32_t declared, size_t actual) {
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    b.insert(b.end(), (const uint8_t*)&declared, (const uint8_t*)&declared + 4);
    for (size_t i = 0; i < actual; ++i)
        b.push_back((uint8_t)i);
}

TEST(WavFile, WritesAndReadsBack) {
    // Three stereo frames, with both ends of the 16-bit range to show clipping or a lost sign.
    PcmAudio audio{16000, 2, {1, -1, 300, -300, 32767, -32768}};
    const std::string path = std::filesystem::temp_directory_path() / "zavrel_wav_test.wav";
    ASSERT_TRUE(writeWav(path, audio));
    PcmAudio back;
    std::string error;
    ASSERT_TRUE(readWav(path, back, &error)) << error;
    EXPECT_EQ(back.rate, 16000u);
    EXPECT_EQ(back.channels, 2);
    EXPECT_EQ(back.samples, audio.samples);
    std::remove(path.c_str());
}

TEST(WavFile, KeepsWhatArrivedOfATruncatedDataChunk) {
    auto b = header("RIFF", "WAVE", 1, 1, 8000, 16);
    data(b, 1000, 7); // declared 1000 bytes, 7 present: three whole samples
    PcmAudio audio;
    ASSERT_TRUE(parseWav(b.data(), b.size(), audio));
    EXPECT_EQ(audio.samples.size(), 3u);
}

TEST(WavFile, RefusesMalformedFilesWithAReason) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, "not a RIFF/WAVE file"});
    cases.push_back({"not riff", header("RIFX", "WAVE", 1, 1, 8000, 16), "not a RIFF/WAVE file"});
    cases.push_back({"not wave", header("RIFF", "AVI ", 1, 1, 8000, 16), "not a RIFF/WAVE file"});
    auto eight_bit = header("RIFF", "WAVE", 1, 1, 8000, 8);
    data(eight_bit, 4, 4);
    cases.push_back({"8-bit", eight_bit, "unsupported sample format (16-bit PCM only)"});
    auto floats = header("RIFF", "WAVE", 3, 1, 8000, 16);
    data(floats, 4, 4);
    cases.push_back({"float", floats, "unsupported sample format (16-bit PCM only)"});
    auto no_channels = header("RIFF", "WAVE", 1, 0, 8000, 16);
    data(no_channels, 4, 4);
    cases.push_back({"0 channels", no_channels, "implausible channel count or sample rate"});
    cases.push_back({"no data", header("RIFF", "WAVE", 1, 1, 8000, 16), "no data chunk"});
    // Written by hand because header() puts the format chunk in, and here the data chunk must come
    // first.
    std::vector<uint8_t> data_first = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    data(data_first, 4, 4);
    cases.push_back({"data first", data_first, "data chunk before the format chunk"});
    auto cut = header("RIFF", "WAVE", 1, 1, 8000, 16);
    // 30 of the 36 bytes remain: the format chunk still declares 16 bytes but only 10 follow.
    cut.resize(cut.size() - 6);
    cases.push_back({"cut format", cut, "truncated format chunk"});
    for (const Case& c : cases) {
        // Fresh objects for each case, so that a reason left by the previous one cannot satisfy
        // the comparison.
        PcmAudio audio;
        std::string error;
        EXPECT_FALSE(parseWav(c.bytes.data(), c.bytes.size(), audio, &error)) << c.name;
        EXPECT_EQ(error, c.reason) << c.name;
    }
    std::string error;
    PcmAudio audio;
    EXPECT_FALSE(readWav("/nonexistent/zavrel.wav", audio, &error));
    EXPECT_EQ(error, "cannot open the file");
}

TEST(AudioDeviceConfiguration, ParsesDeviceChoices) {
    struct Case {
        const char* text;
        bool ok;
        AudioDeviceKind kind;
        const char *name, *in, *out;
    } cases[] = {
        {"portaudio", true, AudioDeviceKind::PortAudio, "", "", ""},
        {"portaudio:USB Headset", true, AudioDeviceKind::PortAudio, "USB Headset", "", ""},
        {"null", true, AudioDeviceKind::Null, "", "", ""},
        {"file:/a/in.wav:/b/out.wav", true, AudioDeviceKind::File, "", "/a/in.wav", "/b/out.wav"},
        {"file::/b/out.wav", true, AudioDeviceKind::File, "", "", "/b/out.wav"},
        {"file:/a/in.wav", true, AudioDeviceKind::File, "", "/a/in.wav", ""},
        {"speakers", false, AudioDeviceKind::PortAudio, "", "", ""},
    };
    for (const Case& c : cases) {
        AudioDeviceConfiguration conf;
        ASSERT_EQ(AudioDeviceConfiguration::parse(c.text, conf), c.ok) << c.text;
        // For a refused text only the return value counts; the other columns are not compared.
        if (!c.ok) continue;
        EXPECT_EQ(conf.kind, c.kind) << c.text;
        EXPECT_EQ(conf.portAudioDevice, c.name) << c.text;
        EXPECT_EQ(conf.inputFile, c.in) << c.text;
        EXPECT_EQ(conf.outputFile, c.out) << c.text;
    }
}

} // namespace

// Voice notes as files: AAC at 16000 Hz, two channels, in MPEG-4, from any input rate and channel
// count, as long as what was recorded and carrying the tone played into the microphone. ffprobe and
// ffmpeg read the files back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "kit/dav/audio/tdav_wav.h"
#include "platform/av/AudioDevice.h"
#include "platform/av/VoiceNoteRecorder.h"
#include "tests/support/audio_signals.h"
#include "tests/support/command_output.h"
#include "tests/support/test_home.h"

namespace av = zavrel::av;

namespace {

// Polls the condition until it holds or the generous limit passes.
bool eventually(const std::function<bool()>& condition, int limitMs) {
    // A steady clock keeps the limit right when the system time is changed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // The condition is tested before the deadline, so it is tried at least once even with a limit
    // of 0.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string streamOf(const std::string& path) {
    return zavrel::test::commandOutput(
        "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels "
        "-of csv=p=0 " +
        path);
}

double durationOf(const std::string& path) {
    const std::string text =
        zavrel::test::commandOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 " + path);
    // std::stod throws on an empty string; -1 makes the caller's length check fail with a readable
    // value instead.
    return text.empty() ? -1 : std::stod(text);
}

// The zero crossings a second of the middle half of the file, decoded at 16 kHz mono.
double crossingsPerSecond(const std::string& path, const std::string& dir) {
    const std::string pcm = dir + "/decoded.raw";
    // -y lets ffmpeg overwrite decoded.raw, which every call with the same directory reuses.
    zavrel::test::commandOutput("ffmpeg -v error -y -i " + path + " -map 0:a:0 -ac 1 -f s16le -ar 16000 " +
                                pcm);
    std::ifstream in(pcm, std::ios::binary);
    std::vector<int16_t> samples;
    for (int16_t v; in.read(reinterpret_cast<char*>(&v), 2);)
        samples.push_back(v);
    // Under 4000 samples, a quarter of a second, is too little to judge; the 0 returned fails a
    // check for 880.
    if (samples.size() < 4000) return 0;
    // Leaving out the first and last quarter avoids encoder padding and the tone's edges. A 1.5
    // second file has 24000 samples, of which 6000 to 17999 are used.
    const std::vector<int16_t> middle(samples.begin() + ptrdiff_t(samples.size() / 4),
                                      samples.begin() + ptrdiff_t(samples.size() * 3 / 4));
    // Faint noise around zero can change sign often, so a quiet file must not reach the count.
    if (zavrel_test::powerDb(middle, 0, middle.size()) < -20) return 0; // silence
    int crossings = 0;
    // Zero counts as positive, so a sample of exactly 0 cannot add a crossing of its own between
    // two positive ones. A sine changes sign twice a period: 440 Hz over 0.75 seconds gives about
    // 660 crossings, or 880 a second.
    for (size_t i = 1; i < middle.size(); ++i)
        if ((middle[i - 1] < 0) != (middle[i] < 0)) ++crossings;
    return crossings / (double(middle.size()) / 16000.0);
}

// The tone on every channel, interleaved.
std::vector<int16_t> interleave(const std::vector<int16_t>& mono, uint16_t channels) {
    std::vector<int16_t> out;
    out.reserve(mono.size() * channels);
    // Each sample is repeated once per channel: a, b on two channels becomes a, a, b, b.
    for (int16_t s : mono)
        out.insert(out.end(), channels, s);
    return out;
}

} // namespace

TEST(VoiceNoteFile, AnyInputBecomesAac16kStereoOfTheSameLength) {
    const std::string dir = zavrel::test::makeTempDir("notes");
    // Covers the output rate itself, rates above and below it, and 44100, which is no whole
    // multiple of 16000. The rates differ, so each case gets its own file name.
    const struct {
        uint32_t rate;
        uint16_t channels;
    } cases[] = {{16000, 1}, {48000, 2}, {8000, 1}, {44100, 1}};
    for (const auto& c : cases) {
        const std::string path = dir + "/sound-" + std::to_string(c.rate) + ".m4a";
        const auto tone = interleave(zavrel_test::sine(c.rate, 1.5, 440, 10000), c.channels);
        std::string error;
        ASSERT_TRUE(av::writeVoiceNote(path, tone, c.rate, c.channels, &error)) << error;
        EXPECT_EQ(streamOf(path), "aac,16000,2") << c.rate;
        EXPECT_NEAR(durationOf(path), 1.5, 0.1) << c.rate;
        // Length and pitch together show a misread input: stereo taken for mono would last twice
        // as long and give about 440 crossings.
        EXPECT_NEAR(crossingsPerSecond(path, dir), 880, 60) << c.rate;
    }
}

TEST(VoiceNoteFile, NothingRecordedOrNowhereToWriteIsAnError) {
    const std::string dir = zavrel::test::makeTempDir("notes");
    std::string error;
    EXPECT_FALSE(av::writeVoiceNote(dir + "/empty.m4a", {}, 16000, 1, &error));
    EXPECT_EQ(error, "nothing recorded");
    // Zero channels cannot divide the samples into frames; only the refusal is checked, not its
    // message.
    EXPECT_FALSE(av::writeVoiceNote(dir + "/odd.m4a", {1, 2, 3}, 16000, 0, &error));
    EXPECT_FALSE(av::writeVoiceNote(dir + "/no/such/folder/x.m4a", zavrel_test::sine(16000, 0.5, 440, 10000),
                                    16000, 1, &error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

TEST(VoiceNoteRecorder, RecordsTheMicrophonesTone) {
    const std::string dir = zavrel::test::makeTempDir("microphone");
    av::AudioDeviceConfiguration file;
    file.kind = av::AudioDeviceKind::File;
    file.inputFile = dir + "/tone.wav";
    // The 30 second tone outlasts the 20 second wait below, so the input should not run out while
    // the test polls.
    ASSERT_TRUE(tdav_wav_write(file.inputFile, {16000, 1, zavrel_test::sine(16000, 30.0, 440, 10000)}));
    av::VoiceNoteRecorder recorder(av::createFileAudioDevice(file));
    EXPECT_TRUE(recorder.hasMicrophone());
    std::string error;
    ASSERT_TRUE(recorder.record(&error)) << error;
    EXPECT_TRUE(recorder.isRecording());
    ASSERT_TRUE(eventually([&] { return recorder.seconds() >= 1.2; }, 20000));
    const std::string path = dir + "/sound.m4a";
    ASSERT_TRUE(recorder.stop(path, &error)) << error;
    EXPECT_FALSE(recorder.isRecording());
    // Recording goes on between the poll and stop(), so the file is compared with the recorder's
    // own final length, read after stopping, and not with 1.2 seconds.
    const double recorded = recorder.seconds();
    EXPECT_EQ(streamOf(path), "aac,16000,2");
    EXPECT_NEAR(durationOf(path), recorded, 0.1);
    EXPECT_NEAR(crossingsPerSecond(path, dir), 880, 60);
}

TEST(VoiceNoteRecorder, TheNullDeviceIsNoMicrophone) {
    av::VoiceNoteRecorder recorder(av::createNullAudioDevice());
    EXPECT_FALSE(recorder.hasMicrophone());
    // A cancelled note leaves nothing to write.
    ASSERT_TRUE(recorder.record());
    // record() succeeds even without a microphone, so the error below comes from stop() finding no
    // samples after the cancel, worded as writeVoiceNote words it for empty input.
    recorder.cancel();
    std::string error;
    EXPECT_FALSE(recorder.stop(zavrel::test::makeTempDir("n") + "/x.m4a", &error));
    EXPECT_EQ(error, "nothing recorded");
}

/*
 * Feeds a table of device choice texts to AudioDeviceConfiguration::parse and compares the verdict
 * and the parsed fields with each row.
 */
#include <gtest/gtest.h>

#include "platform/av/AudioDevice.h"

using namespace zavrel::av;

namespace {

TEST(AudioDeviceConfiguration, ParsesDeviceChoices) {
    // In a "file:" row the part up to the next colon is the input and the rest the output, so
    // "file::/b/out.wav" leaves the input empty and "file:/a/in.wav" the output.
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
        // A refused text has only its verdict compared; the kind in its row is a filler.
        if (!c.ok) continue;
        EXPECT_EQ(conf.kind, c.kind) << c.text;
        EXPECT_EQ(conf.portAudioDevice, c.name) << c.text;
        EXPECT_EQ(conf.inputFile, c.in) << c.text;
        EXPECT_EQ(conf.outputFile, c.out) << c.text;
    }
}

} // namespace

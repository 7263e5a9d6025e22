// The sound player opens its unit to play and closes it by itself once the sound ended or was stopped
// and the device played what was rendered ahead; a play that comes meanwhile keeps the unit or opens
// a new one. On the null device, whose clock and the unit's processing run in named threads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kit/dav/audio/tdav_wav.h"
#include "platform/av/AudioDevice.h"
#include "platform/av/AudioPlayer.h"
#include "tests/support/test_home.h"
#include "tests/support/thread_usage.h"
#include "tests/support/wait_for.h"

using namespace zavrel::av;
using zavrel_test::waitFor;

namespace {

int audioThreads() {
    return zavrel::test::countThreads(zavrel::test::audioThreadNames());
}

// A 60 ms tone of `hz` at 8 kHz in a WAV file of the test's own.
std::string toneFile(const std::string& name, double hz, uint32_t rate = 8000) {
    std::vector<int16_t> samples(rate * 60 / 1000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (int16_t)(8000 * std::sin(2 * M_PI * hz * i / rate));
    const std::string path = zavrel::test::makeTempDir("player") + "/" + name;
    EXPECT_TRUE(tdav_wav_write(path, {rate, 1, samples}));
    return path;
}

class AudioPlayerUnit : public ::testing::Test {
protected:
    void SetUp() override {
        AudioDeviceConfiguration null;
        null.kind = AudioDeviceKind::Null;
        AudioDeviceConfiguration::setCurrent(null);
        ASSERT_EQ(audioThreads(), 0) << "an earlier test left audio running";
    }
};

TEST_F(AudioPlayerUnit, UnitClosesOnceTheSoundEndedOrStopped) {
    auto player = AudioPlayer::create(toneFile("a.wav", 440));
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->play());
    EXPECT_TRUE(player->hasOpenUnit());
    EXPECT_TRUE(waitFor([] { return audioThreads() == 3; })); // each thread names itself first thing
    EXPECT_TRUE(waitFor([&] { return player->completedPlays() == 1; }));
    EXPECT_TRUE(waitFor([&] { return !player->hasOpenUnit() && audioThreads() == 0; }));

    // Stopped in the middle of an endless loop: closed as well, and it goes on from there.
    player->setNumberOfLoops(-1);
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(waitFor([&] { return player->completedPlays() >= 3; }));
    player->stop();
    EXPECT_TRUE(waitFor([&] { return !player->hasOpenUnit() && audioThreads() == 0; }));
    const double stoppedAt = player->currentTime();
    ASSERT_TRUE(player->play());
    EXPECT_TRUE(waitFor([&] { return player->currentTime() != stoppedAt; }));
    player.reset(); // a player that goes while playing takes its unit with it
    EXPECT_TRUE(waitFor([&] { return audioThreads() == 0; }));
}

// Played again right at its end (the unit still open), or once closed: each play is heard whole, and
// the unit closes after the last.
TEST_F(AudioPlayerUnit, PlayAfterTheEndKeepsOrReopensTheUnit) {
    auto player = AudioPlayer::create(toneFile("b.wav", 440));
    ASSERT_TRUE(player);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const bool reopen = round % 2;
        if (reopen) {
            ASSERT_TRUE(waitFor([&] { return !player->hasOpenUnit(); }));
        }
        ASSERT_TRUE(player->play());
        EXPECT_TRUE(player->isPlaying());
        ASSERT_TRUE(waitFor([&] { return player->completedPlays() == round + 1; }));
        EXPECT_FALSE(player->isPlaying());
    }
    EXPECT_TRUE(waitFor([&] { return !player->hasOpenUnit() && audioThreads() == 0; }));
}

// A new sound goes on in the open unit when its rate is the unit's; another rate waits for a new unit.
TEST_F(AudioPlayerUnit, NewSoundReplacesTheOldInTheOpenUnit) {
    auto player = AudioPlayer::create(toneFile("c.wav", 440));
    ASSERT_TRUE(player);
    player->setNumberOfLoops(-1);
    ASSERT_TRUE(player->play());
    std::string error;
    EXPECT_FALSE(player->setSound(toneFile("wide.wav", 440, 16000), &error));
    EXPECT_EQ(error, "its rate differs from the open unit's");
    EXPECT_FALSE(player->setSound("/nonexistent/tone.wav", &error));
    EXPECT_FALSE(error.empty());
    ASSERT_TRUE(player->setSound(toneFile("d.wav", 880), &error)) << error;
    EXPECT_TRUE(player->isPlaying());
    const int before = player->completedPlays();
    EXPECT_TRUE(waitFor([&] { return player->completedPlays() > before; }));
    player->stop();
    EXPECT_TRUE(waitFor([&] { return !player->hasOpenUnit(); }));
    EXPECT_TRUE(player->setSound(toneFile("wide2.wav", 440, 16000), &error)) << error; // no unit open
    player->setNumberOfLoops(0);
    ASSERT_TRUE(player->play());
    EXPECT_NEAR(player->duration(), 0.06, 0.001);
    EXPECT_TRUE(waitFor([&] { return !player->hasOpenUnit() && audioThreads() == 0; }));
}

} // namespace

/*
 * Exercises the sound service on a Null audio device and, for key tones, on a File device whose
 * WAV output is read back and measured. The fixture puts the shared audio session, the current
 * device configuration and the active call probe into a known state before a test, because they
 * outlive a single service object. Route tests drive the session directly and then ask the service
 * what it made of the change. The key tone test waits for the audio threads to end, trims the
 * recording to its audible part and hands it to the two Goertzel helpers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "engine/services/NgnSoundService.h"
#include "kit/dav/audio/tdav_wav.h"
#include "platform/av/AudioDevice.h"
#include "platform/av/AudioPlayer.h"
#include "platform/av/AudioSession.h"
#include "platform/av/SystemSound.h"
#include "tests/engine/services/engine_test_util.h"
#include "tests/support/thread_usage.h"
#include "tests/support/wait_for.h"

using namespace zavrel;
using namespace zavrel::engine;
using namespace std::chrono_literals;
using zavrel_test::waitFor;

namespace {

// Power of `hz` in `s` (Goertzel), relative to the signal's power.
double toneShare(const std::vector<int16_t>& s, uint32_t rate, double hz) {
    // w is the angle the tone advances per sample and c the factor of the recurrence below. For
    // 770 Hz at 8000 samples a second w is about 0.605 and c about 1.645.
    const double w = 2 * M_PI * hz / rate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0, energy = 0;
    for (int16_t x : s) {
        const double s0 = x + c * s1 - s2;
        s2 = s1;
        s1 = s0;
        energy += (double)x * x;
    }
    // Squared magnitude of the signal at hz. A pure tone of amplitude A over N samples gives about
    // A²N²/4 here and A²N/2 as energy, so the returned share is about 1; two equally loud tones
    // get about 0.5 each. Empty or silent input has no energy and returns 0 instead of dividing by
    // zero.
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return energy > 0 ? 2 * power / (energy * s.size()) : 0;
}

// toneShare over each stretch between silences (eight samples or more at most 100), weighted by energy.
double toneShareOfStretches(const std::vector<int16_t>& s, uint32_t rate, double hz) {
    double weighted = 0, energy = 0;
    const auto add = [&](size_t begin, size_t end) {
        // Stretches under 64 samples are left out: at 8000 Hz they last less than 8 ms, too short
        // to tell neighbouring tones apart. Adding to begin instead of subtracting from end avoids
        // wrapping the unsigned size.
        if (end < begin + 64) return;
        const std::vector<int16_t> stretch(s.begin() + begin, s.begin() + end);
        double e = 0;
        for (int16_t x : stretch)
            e += (double)x * x;
        weighted += toneShare(stretch, rate, hz) * e;
        energy += e;
    };
    size_t begin = 0, quiet = 0;
    bool open = false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (std::abs(s[i]) > 100) {
            if (!open) begin = i;
            open = true;
            quiet = 0;
        } else if (open && ++quiet == 8) {
            // At the eighth quiet sample, i + 1 - quiet is the index of the first quiet one. With
            // the last loud sample at 99, i is 107 and the stretch ends before 100.
            add(begin, i + 1 - quiet);
            open = false;
        }
    }
    if (open) add(begin, s.size());
    return energy > 0 ? weighted / energy : 0;
}

class SoundServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        av::AudioSession::sharedInstance().reset();
        av::AudioDeviceConfiguration conf;
        conf.kind = av::AudioDeviceKind::Null;
        av::AudioDeviceConfiguration::setCurrent(conf);
        NgnSoundService::setActiveCallProbe(nullptr);
    }
    void TearDown() override {
        // The probe is static, so one set by a test would still answer in the next. The device
        // configuration is left alone here, as SetUp puts Null back.
        NgnSoundService::setActiveCallProbe(nullptr);
        av::AudioSession::sharedInstance().reset();
    }
};

TEST_F(SoundServiceTest, RingToneRestartsFromTheBeginning) {
    NgnSoundService service;
    ASSERT_TRUE(service.playRingTone());
    const av::AudioPlayer* player = service.playerRingTone();
    ASSERT_NE(player, nullptr);
    EXPECT_NEAR(player->duration(), 2.76, 0.1); // the MP3 decodes whole
    EXPECT_EQ(player->numberOfLoops(), -1);
    // Playback has to pass 0.3 s first; otherwise the time below 0.25 checked after the second
    // start could come from slow progress and not from a restart. The pointer stays in use, so the
    // service must keep the same player through restart and stop.
    ASSERT_TRUE(waitFor([&] { return player->currentTime() > 0.3; }));
    ASSERT_TRUE(service.playRingTone());
    EXPECT_LT(player->currentTime(), 0.25);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(service.stopRingTone());
    EXPECT_FALSE(player->isPlaying());
    // The meeting notification has a player of its own.
    ASSERT_TRUE(service.playMeetingNotifyTone());
    EXPECT_NE(service.playerMeetingNotifyTone(), player);
    EXPECT_TRUE(service.stopMeetingNotifyTone());
}

TEST_F(SoundServiceTest, KeepAwakeWithoutLoopingPlaysTheFileTwice) {
    NgnSoundService service;
    ASSERT_TRUE(service.playKeepAwakeSoundLooping(false));
    const av::AudioPlayer* player = service.playerKeepAwake();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->numberOfLoops(), 1);
    ASSERT_TRUE(waitFor([&] { return !player->isPlaying(); }));
    EXPECT_EQ(player->completedPlays(), 2);
    EXPECT_TRUE(service.stopKeepAwakeSound());
}

TEST_F(SoundServiceTest, HeadsetFollowsTheRouteAndItsReason) {
    av::AudioSession& session = av::AudioSession::sharedInstance();
    // Set before the service exists, so the headset must be found from the route in force and not
    // from a change the service was told about.
    session.setDeviceRoute("HeadsetInOut", av::AudioRouteChangeReasonNewDeviceAvailable);
    NgnSoundService service;
    EXPECT_TRUE(service.hasHeadset());
    // Gone for another reason (a category change): still assumed plugged.
    session.setDeviceRoute("ReceiverAndMicrophone", av::AudioRouteChangeReasonCategoryChange);
    EXPECT_TRUE(service.hasHeadset());
    session.setDeviceRoute("Headphone", av::AudioRouteChangeReasonNewDeviceAvailable);
    EXPECT_TRUE(service.hasHeadset());
    // Unplugged (the old device became unavailable): cleared.
    session.setDeviceRoute("ReceiverAndMicrophone", av::AudioRouteChangeReasonOldDeviceUnavailable);
    EXPECT_FALSE(service.hasHeadset());
    EXPECT_FALSE(service.checkHeadset());
}

TEST_F(SoundServiceTest, LoudspeakerRouteOutsideACallIsUndoneAndKeptDuringOne) {
    engine_test::LogLines log;
    av::AudioSession& session = av::AudioSession::sharedInstance();
    NgnSoundService service;
    EXPECT_FALSE(service.isSpeakerEnabled());
    // The checks follow without a wait, so the service has to log and undo the override before
    // this call returns. No probe is set yet, which counts as no call.
    session.setSpeakerOverride(true); // another part of the program forces the loudspeaker
    EXPECT_TRUE(log.contains("Speaker Change To: Speaker"));
    EXPECT_FALSE(session.speakerOverride());
    EXPECT_FALSE(service.isSpeakerEnabled());

    NgnSoundService::setActiveCallProbe([] { return true; });
    session.setSpeakerOverride(true);
    EXPECT_TRUE(session.speakerOverride());
    EXPECT_TRUE(service.isSpeakerEnabled());
    EXPECT_FALSE(service.setKeytoneToSpeaker()); // already on
    EXPECT_TRUE(service.setSpeakerEnabled(false));
    EXPECT_FALSE(session.speakerOverride());
    EXPECT_TRUE(service.setKeytoneToSpeaker());
    EXPECT_EQ(session.currentRoute(), "Speaker");
    EXPECT_EQ(session.category(), av::AudioSessionCategory::PlayAndRecord);
}

TEST_F(SoundServiceTest, DefaultToSpeakerMovesTheReceiverRouteToTheLoudspeaker) {
    NgnSoundService service;
    EXPECT_TRUE(service.setSpeakerToDefault(true));
    EXPECT_EQ(av::AudioSession::sharedInstance().currentRoute(), "SpeakerAndMicrophone");
    EXPECT_TRUE(service.setSpeakerToDefault(false));
    EXPECT_EQ(av::AudioSession::sharedInstance().currentRoute(), "ReceiverAndMicrophone");
}

TEST_F(SoundServiceTest, MissingFileIsLoggedAndNothingPlays) {
    engine_test::LogLines log;
    EXPECT_EQ(NgnSoundService::initPlayerWithPath("no-such-tone.wav"), nullptr);
    EXPECT_TRUE(log.contains("Failed to create audio player(no-such-tone.wav): cannot open"));
}

TEST_F(SoundServiceTest, VibrationIsLoggedOnceAndStillReportsSuccess) {
    engine_test::LogLines log;
    NgnSoundService service;
    EXPECT_TRUE(service.vibrate());
    EXPECT_TRUE(service.vibrate());
    int lines = 0;
    for (const std::string& line : log.lines())
        lines += line.find("Vibration has no counterpart") != std::string::npos;
    EXPECT_LE(lines, 1); // once per process: an earlier test may have logged it already
}

// Key tones are real DTMF pairs: key 5 plays 770 Hz and 1336 Hz into the device.
TEST_F(SoundServiceTest, KeyToneReachesTheDeviceAsItsTwoFrequencies) {
    const std::string out =
        (std::filesystem::temp_directory_path() / ("zavrel_keytone_" + std::to_string(::getpid()) + ".wav"))
            .string();
    av::AudioDeviceConfiguration conf;
    conf.kind = av::AudioDeviceKind::File;
    conf.outputFile = out;
    conf.fileRate = 8000;
    av::AudioDeviceConfiguration::setCurrent(conf);
    av::disposeSystemSounds();
    NgnSoundService service;
    EXPECT_TRUE(service.playDtmf(5));
    // The tone runs out in real time; the device closes by itself, which completes the file.
    const auto audioThreads = [] { return zavrel::test::countThreads(zavrel::test::audioThreadNames()); };
    // Without this check the wait below would also succeed if the device had never started.
    EXPECT_GT(audioThreads(), 0);
    ASSERT_TRUE(waitFor([&] { return audioThreads() == 0; }));
    tdav_wav_pcm played;
    ASSERT_TRUE(tdav_wav_read(out, &played, nullptr));
    // The tone's own samples: from its first to its last audible one.
    auto first = std::find_if(played.samples.begin(), played.samples.end(),
                              [](int16_t x) { return std::abs(x) > 100; });
    auto last = std::find_if(played.samples.rbegin(), played.samples.rend(),
                             [](int16_t x) { return std::abs(x) > 100; });
    ASSERT_NE(first, played.samples.end());
    // last is a reverse iterator, and its base() points one past the last loud sample, which is
    // the end the range needs. The new vector is complete before it replaces the samples it was
    // copied from.
    played.samples = std::vector<int16_t>(first, last.base());
    EXPECT_NEAR(played.samples.size() / (double)played.rate, 0.12, 0.02);
    // A device that ran late on a loaded machine wrote silence into the tone; each audible stretch is
    // measured on its own, as the gap breaks the tone's phase.
    const auto share = [&](double hz) { return toneShareOfStretches(played.samples, played.rate, hz); };
    // 941 Hz belongs to another DTMF row and serves as the control. Two equal tones would have a
    // share of about 0.5 each, so a limit of 0.3 leaves room for unequal levels.
    const double low = share(770), high = share(1336), other = share(941);
    EXPECT_GT(low, 0.3);
    EXPECT_GT(high, 0.3);
    EXPECT_LT(other, 0.01);
    EXPECT_EQ(av::systemSoundFile(1210), "keytone_star.wav");
    EXPECT_EQ(av::systemSoundFile(1211), "keytone_pound.wav");
    EXPECT_EQ(av::systemSoundFile(1007), "message.wav");
    std::remove(out.c_str());
}

} // namespace

// Key tones from the Keypad tab: each key tapped on the screen plays its DTMF pair through the engine's
// sound service into the audio device, here the file device, whose recording is measured.
#include <QApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kit/dav/audio/tdav_wav.h"
#include "platform/av/AudioDevice.h"
#include "platform/av/AudioSession.h"
#include "platform/av/SystemSound.h"
#include "platform/av/VoiceProcessingUnit.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/dialer/EngineDialerHost.h"
#include "screens/dialer/NumberEntry.h"
#include "screens/dialer/NumpadViewController.h"
#include "tests/support/test_home.h"
#include "tests/support/thread_usage.h"
#include "tests/support/wait_until.h"

namespace zavrel::dialer {
namespace {

namespace ut = ui::testing;

// Power of `hz` in `s` (Goertzel), relative to the signal's power.
double toneShare(const std::vector<int16_t>& s, uint32_t rate, double hz) {
    const double w = 2 * M_PI * hz / rate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0, energy = 0;
    for (int16_t x : s) {
        const double s0 = x + c * s1 - s2;
        s2 = s1;
        s1 = s0;
        energy += double(x) * x;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return energy > 0 ? 2 * power / (energy * double(s.size())) : 0;
}

// The audible part of a recording: from its first to its last sample above the noise floor, without
// the device's underruns (buffers of exact silence that a processing thread held back by a loaded
// machine leaves inside the tone; the tone itself never rests on zero for a millisecond).
std::vector<int16_t> audible(const std::vector<int16_t>& s, uint32_t rate) {
    auto loud = [](int16_t x) { return std::abs(x) > 100; };
    auto first = std::find_if(s.begin(), s.end(), loud);
    if (first == s.end()) return {};
    auto last = std::find_if(s.rbegin(), s.rend(), loud);
    std::vector<int16_t> out;
    const size_t gap = std::max<size_t>(rate / 1000, 2);
    for (auto at = first; at != last.base();) {
        auto end = std::find_if(at, last.base(), [](int16_t x) { return x != 0; });
        if (size_t(end - at) < gap) out.insert(out.end(), at, end);
        at = std::find(end, last.base(), int16_t(0));
        out.insert(out.end(), end, at);
    }
    return out;
}

int audioThreads() {
    return test::countThreads(test::audioThreadNames());
}

// The keys of 10 ms windows of a recording whose row and column pair stands out clearly (windows
// where two tones meet carry neither), runs of one key counted once: {key tag, windows}.
std::vector<std::pair<int, int>> keyRuns(const std::vector<int16_t>& s, uint32_t rate) {
    const struct {
        int tag;
        double low, high;
    } keys[] = {{1, 697, 1209}, {5, 770, 1336}, {9, 852, 1477}, {0, 941, 1336}};
    std::vector<std::pair<int, int>> runs;
    const size_t window = rate / 100;
    for (size_t at = 0; at + window <= s.size(); at += window) {
        const std::vector<int16_t> w(s.begin() + long(at), s.begin() + long(at + window));
        for (const auto& k : keys) {
            if (toneShare(w, rate, k.low) < 0.3 || toneShare(w, rate, k.high) < 0.3) continue;
            if (runs.empty() || runs.back().first != k.tag)
                runs.push_back({k.tag, 1});
            else
                ++runs.back().second;
        }
    }
    return runs;
}

class KeyTones : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        av::AudioSession::sharedInstance().reset();
        av::disposeSystemSounds();
        dialer = std::make_shared<NumpadViewController>(std::make_shared<EngineDialerHost>());
        auto nav = std::make_shared<ui::NavigationController>(dialer);
        tabs = std::make_shared<ui::TabBarController>();
        tabs->setViewControllers({std::make_shared<ui::ViewController>(), nav});
        tabs->setSelectedIndex(1);
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        window->setRootViewController(tabs);
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        QApplication::processEvents();
    }
    void TearDown() override {
        av::disposeSystemSounds();
        av::AudioDeviceConfiguration null;
        null.kind = av::AudioDeviceKind::Null;
        av::AudioDeviceConfiguration::setCurrent(null);
        av::AudioSession::sharedInstance().reset();
        window->setRootViewController(nullptr);
        tabs.reset();
        dialer.reset();
        window.reset();
        QApplication::processEvents();
    }

    // Taps the key with the file device recording into a file of its own; what the device played.
    std::vector<int16_t> recordKey(int tag, uint32_t* rate) {
        av::AudioDeviceConfiguration file;
        file.kind = av::AudioDeviceKind::File;
        file.outputFile = test::makeTempDir("keytone") + "/played.wav";
        file.fileRate = 8000;
        av::AudioDeviceConfiguration::setCurrent(file);
        ut::tap(*dialer->key(tag));
        QApplication::processEvents();
        // The tone runs out in real time; the device writes its file once released. The player is done
        // once it has rendered its last sample, which the device plays a few buffers later (more after
        // underruns): the whole of its ring has been played once the device counted that many more
        // buffers, or once the player closed its unit, which it does only after playing it out.
        EXPECT_TRUE(test::waitUntil([] { return !av::isSystemSoundPlaying(); }, 10000));
        const uint64_t rendered = av::VoiceProcessingUnit::processTotals().deviceBuffers;
        EXPECT_TRUE(test::waitUntil(
            [&] {
                return av::VoiceProcessingUnit::processTotals().deviceBuffers >= rendered + 24 ||
                       audioThreads() == 0;
            },
            10000));
        av::disposeSystemSounds();
        tdav_wav_pcm played;
        if (!tdav_wav_read(file.outputFile, &played, nullptr)) return {};
        *rate = played.rate;
        return audible(played.samples, played.rate);
    }

    std::shared_ptr<NumpadViewController> dialer;
    std::shared_ptr<ui::TabBarController> tabs;
    std::shared_ptr<ui::Window> window;
};

TEST_F(KeyTones, EachTappedKeyPlaysItsOwnPairAndTypesItsDigit) {
    const struct {
        int tag;
        double low, high;
        char shown;
    } keys[] = {
        {1, 697, 1209, '1'}, {5, 770, 1336, '5'},        {9, 852, 1477, '9'},
        {0, 941, 1336, '0'}, {kKeyStar, 941, 1209, '*'}, {kKeyHash, 941, 1477, '#'},
    };
    const double rows[] = {697, 770, 852, 941}, columns[] = {1209, 1336, 1477};
    std::string typed;
    for (const auto& k : keys) {
        SCOPED_TRACE(k.shown);
        uint32_t rate = 0;
        const auto tone = recordKey(k.tag, &rate);
        typed += k.shown;
        ASSERT_FALSE(tone.empty()) << "the device recorded silence";
        // A key tone is short: about 120 ms.
        EXPECT_NEAR(double(tone.size()) / rate, 0.12, 0.03);
        // Its own row and column carry the sound; the other rows and columns nearly none.
        EXPECT_GT(toneShare(tone, rate, k.low), 0.3);
        EXPECT_GT(toneShare(tone, rate, k.high), 0.3);
        for (double f : rows)
            if (f != k.low) {
                EXPECT_LT(toneShare(tone, rate, f), 0.01) << f << " Hz";
            }
        for (double f : columns)
            if (f != k.high) {
                EXPECT_LT(toneShare(tone, rate, f), 0.01) << f << " Hz";
            }
    }
    EXPECT_EQ(dialer->longText(), typed);
}

// Once the tones were heard the idle program runs no audio: no device clock, no unit, no thread that
// wakes up; the next key opens the device again.
TEST_F(KeyTones, NoAudioRunsOnceTheTonesEnded) {
    av::AudioDeviceConfiguration null;
    null.kind = av::AudioDeviceKind::Null;
    av::AudioDeviceConfiguration::setCurrent(null);
    ASSERT_EQ(audioThreads(), 0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // A run of keys, each while the last still sounds: the same key again, then another.
        for (int tag : {1, 1, 5})
            ut::tap(*dialer->key(tag));
        EXPECT_GT(audioThreads(), 0);
        EXPECT_TRUE(test::waitUntil([] { return audioThreads() == 0; }, 10000))
            << audioThreads() << " audio threads still run";
    }
    EXPECT_EQ(dialer->longText(), "115115");
}

// A fast typist hears every key: each tone plays until the next key, in the one device stream, and
// the last whole; the device then closes by itself.
TEST_F(KeyTones, AFastTypistsTonesAllPlayInOneDeviceStream) {
    av::AudioDeviceConfiguration file;
    file.kind = av::AudioDeviceKind::File;
    file.outputFile = test::makeTempDir("keytone") + "/typed.wav";
    file.fileRate = 8000;
    av::AudioDeviceConfiguration::setCurrent(file);
    // The file device writes as it plays: what it has played so far, audible part only.
    const auto heard = [&] {
        tdav_wav_pcm played;
        return tdav_wav_read(file.outputFile, &played, nullptr) ? audible(played.samples, played.rate).size()
                                                                : size_t(0);
    };
    size_t before = 0;
    const int typed[] = {1, 5, 9, 0};
    for (int tag : typed) {
        ut::tap(*dialer->key(tag));
        // The next key comes 30 ms into this tone.
        ASSERT_TRUE(test::waitUntil([&] { return heard() >= before + 240; }, 10000)) << tag;
        before = heard();
    }
    ASSERT_TRUE(test::waitUntil([] { return audioThreads() == 0; }, 10000));
    tdav_wav_pcm played;
    ASSERT_TRUE(tdav_wav_read(file.outputFile, &played, nullptr));
    const auto runs = keyRuns(audible(played.samples, played.rate), played.rate);
    ASSERT_EQ(runs.size(), 4u);
    for (size_t i = 0; i < runs.size(); ++i)
        EXPECT_EQ(runs[i].first, typed[i]);
    EXPECT_NEAR(runs.back().second * 0.01, 0.12, 0.03) << "the last tone whole";
    EXPECT_EQ(dialer->longText(), "1590");
}

} // namespace
} // namespace zavrel::dialer

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "kit/dav/audio/tdav_wav.h"
#include "platform/av/AudioRingBuffer.h"
#include "platform/av/AudioSession.h"
#include "platform/av/RealtimeSection.h"
#include "platform/av/VoiceProcessingUnit.h"
#include "tests/fixtures/file_loopback_call.h"
#include "tests/kit/base/log_capture.h"
#include "tests/platform/av/counting_allocator.h"
#include "tests/support/audio_signals.h"
#include "tests/support/wait_for.h"

using namespace zavrel::av;
using namespace zavrel_test;
using namespace std::chrono_literals;

namespace {

std::string tempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("zavrel_" + std::to_string(::getpid()) + "_" + name))
        .string();
}

using zavrel::test::UnitLoopback;

TEST(AudioDeviceChoice, MissingSoundCardFallsBackToTheNullDeviceWithOneLogLine) {
    kitbase_test::LogCapture log;
    AudioDeviceConfiguration conf;
    conf.kind = AudioDeviceKind::PortAudio;
    conf.portAudioDevice = "zavrel-no-such-device";
    auto device = createAudioDevice(conf);
    ASSERT_NE(device, nullptr);
    EXPECT_STREQ(device->kindName(), "null");
    const auto warnings = log.lines(TSK_DEBUG_LEVEL_WARN);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("No sound device (PortAudio has no output device named like "
                               "\"zavrel-no-such-device\"): audio goes to the null device"),
              std::string::npos)
        << warnings[0];
}

TEST(AudioDeviceChoice, ConfigurationPicksTheDevice) {
    AudioDeviceConfiguration conf;
    conf.kind = AudioDeviceKind::Null;
    EXPECT_STREQ(createAudioDevice(conf)->kindName(), "null");
    conf.kind = AudioDeviceKind::File;
    EXPECT_STREQ(createAudioDevice(conf)->kindName(), "file");
}

// The file device plays a WAV file into the unit and records what the unit plays: captured audio
// looped back to the output comes out as the input, late by the unit's own delay.
class FileLoopback : public ::testing::TestWithParam<uint32_t> {};

TEST_P(FileLoopback, CapturedAudioComesBackOutOfTheFileDevice) {
    const uint32_t unit_rate = GetParam();
    const std::string in_path = tempPath("loop_in.wav"), out_path = tempPath("loop_out.wav");
    const Samples speech = speechLike(16000, 2.0, 3);
    ASSERT_TRUE(tdav_wav_write(in_path, {16000, 1, speech}));
    AudioDeviceConfiguration conf;
    conf.kind = AudioDeviceKind::File;
    conf.inputFile = in_path;
    conf.outputFile = out_path;

    UnitLoopback loop(unit_rate); // half a second
    uint64_t underruns = 0;
    {
        VoiceProcessingUnit unit;
        unit.enableIO(VoiceProcessingUnit::Input, true);
        unit.enableIO(VoiceProcessingUnit::Output, true);
        ASSERT_EQ(unit.setFormat(VoiceProcessingUnit::Input, unit_rate, 1), 0);
        ASSERT_EQ(unit.setFormat(VoiceProcessingUnit::Output, unit_rate, 1), 0);
        unit.setInputCallback(&UnitLoopback::input, &loop);
        unit.setRenderCallback(&UnitLoopback::render, &loop);
        ASSERT_EQ(unit.initialize(conf, 0.01), 0);
        EXPECT_EQ(unit.deviceRate(), 16000u); // the input file's
        ASSERT_EQ(unit.start(), 0);
        // 2 s of input and a quarter of a second more, in 10 ms buffers.
        ASSERT_TRUE(waitFor([&] { return unit.statistics().deviceBuffers >= 225; }));
        unit.stop();
        underruns = unit.statistics().underruns;
    }
    tdav_wav_pcm out;
    ASSERT_TRUE(tdav_wav_read(out_path, &out, nullptr));
    EXPECT_EQ(out.rate, 16000u);
    ASSERT_GE(out.samples.size(), speech.size());
    // 100 ms windows, so that one stall of a loaded machine costs a window, not the whole comparison.
    const auto windows = alignWindows(speech, out.samples, 1600, 16000 / 5);
    const double floor = unit_rate >= 16000 ? 0.99 : 0.9; // 8 kHz loses the band above 4 kHz
    const double share = shareAbove(windows, floor);
    const long lag = medianLag(windows, floor);
    std::printf("unit at %u Hz: loopback delay %.1f ms, %.0f%% of windows above %.2f, %llu underruns\n",
                unit_rate, lag / 16.0, share * 100, floor, (unsigned long long)underruns);
    EXPECT_GE(share, 0.75);
    EXPECT_GE(lag, 0); // the delay itself is measured by the audio benchmark
    std::remove(in_path.c_str());
    std::remove(out_path.c_str());
}

INSTANTIATE_TEST_SUITE_P(UnitRates, FileLoopback, ::testing::Values(8000u, 16000u, 32000u, 48000u));

TEST(VoiceProcessingUnit, RefusesBadFormatsAndAnInitialisationWithoutBus) {
    VoiceProcessingUnit unit;
    EXPECT_EQ(unit.setFormat(VoiceProcessingUnit::Input, 0, 1), -EINVAL);
    EXPECT_EQ(unit.setFormat(VoiceProcessingUnit::Input, 8000, 3), -EINVAL);
    AudioDeviceConfiguration conf;
    conf.kind = AudioDeviceKind::Null;
    EXPECT_EQ(unit.initialize(conf, 0.01), -EINVAL);
    unit.enableIO(VoiceProcessingUnit::Output, true);
    EXPECT_EQ(unit.initialize(conf, 0.01), -EINVAL); // enabled without a format
    unit.setFormat(VoiceProcessingUnit::Output, 8000, 1);
    EXPECT_EQ(unit.initialize(conf, 0.01), 0);
    EXPECT_EQ(unit.setFormat(VoiceProcessingUnit::Output, 16000, 1), -EBUSY);
}

// A file device without input file (silence in) at `rate`, recording into `out_path`.
AudioDeviceConfiguration fileOutput(const std::string& out_path, uint32_t rate) {
    AudioDeviceConfiguration conf;
    conf.kind = AudioDeviceKind::File;
    conf.outputFile = out_path;
    conf.fileRate = rate;
    return conf;
}

template <typename Callback> struct BusSetting {
    uint32_t rate;
    uint16_t channels;
    Callback callback;
};

// Both buses enabled in these formats, with the two callbacks.
void setUpDuplex(VoiceProcessingUnit& unit, BusSetting<VoiceProcessingUnit::InputCallback> input,
                 BusSetting<VoiceProcessingUnit::RenderCallback> output, void* user) {
    unit.enableIO(VoiceProcessingUnit::Input, true);
    unit.enableIO(VoiceProcessingUnit::Output, true);
    unit.setFormat(VoiceProcessingUnit::Input, input.rate, input.channels);
    unit.setFormat(VoiceProcessingUnit::Output, output.rate, output.channels);
    unit.setInputCallback(input.callback, user);
    unit.setRenderCallback(output.callback, user);
}

// Thread wake-ups so far of the process's thread named `name`; -1 when there is no such thread.
long threadWakeups(const std::string& name) {
    const auto usage = zavrel::test::threadUsage();
    const auto it = usage.find(name);
    return it == usage.end() ? -1 : (long)it->second.wakeups;
}

// With 10 ms device buffers and a call's 20 ms packets, the callbacks get a whole packet time at once:
// the processing thread wakes for every other device buffer, not for each, and so does the clock of a
// device without hardware, which hands over both buffers of a period in one wake-up.
TEST(VoiceProcessingUnit, CallbacksRunOncePerCallbackPeriodNotPerDeviceBuffer) {
    struct Counting {
        static int input(void* user, const void*, uint32_t size) {
            static_cast<Counting*>(user)->inputBytes += size;
            return 0;
        }
        static int render(void* user, void* buffer, uint32_t size) {
            auto* self = static_cast<Counting*>(user);
            ++self->renders;
            if (size != 640) ++self->oddSizes; // 20 ms at 16 kHz
            std::memset(buffer, 0, size);
            return 0;
        }
        std::atomic<uint64_t> renders{0}, oddSizes{0}, inputBytes{0};
    } counting;
    const std::string out_path = tempPath("period_out.wav");
    VoiceProcessingUnit unit;
    setUpDuplex(unit, {16000, 1, &Counting::input}, {16000, 1, &Counting::render}, &counting);
    ASSERT_EQ(unit.initialize(fileOutput(out_path, 16000), 0.01, 0.02), 0);
    ASSERT_EQ(unit.start(), 0);
    // The device's clock starts after the processing thread: both are there before counting.
    ASSERT_TRUE(
        waitFor([&] { return threadWakeups("audio-unit") >= 0 && threadWakeups("audio-device") >= 0; }));
    const long wakeups_before = threadWakeups("audio-unit");
    const long device_wakeups_before = threadWakeups("audio-device");
    const uint64_t buffers_before = unit.statistics().deviceBuffers;
    ASSERT_TRUE(waitFor([&] { return unit.statistics().deviceBuffers >= buffers_before + 100; }));
    const long wakeups = threadWakeups("audio-unit") - wakeups_before;
    const long device_wakeups = threadWakeups("audio-device") - device_wakeups_before;
    const auto stats = unit.statistics();
    const uint64_t buffers = stats.deviceBuffers - buffers_before;
    unit.stop();
    std::printf("%llu device buffers: %ld processing wake-ups, %ld device wake-ups, %llu renders, "
                "%llu underruns\n",
                (unsigned long long)buffers, wakeups, device_wakeups,
                (unsigned long long)counting.renders.load(), (unsigned long long)stats.underruns);
    ASSERT_GE(device_wakeups_before, 0);
    EXPECT_LE(device_wakeups, (long)(buffers / 2 + 4));
    EXPECT_EQ(counting.oddSizes.load(), 0u);
    EXPECT_GT(counting.renders.load(), buffers / 3);
    EXPECT_LT(counting.renders.load(), stats.deviceBuffers / 2 + 4);
    EXPECT_EQ(counting.inputBytes.load() % 640, 0u); // whole periods only
    // One wake-up per two buffers, and some for a machine that delayed the thread into an underrun.
    EXPECT_LE(wakeups, (long)(buffers / 2 + 2 * stats.underruns + 10));
    std::remove(out_path.c_str());
}

// An Opus call's formats (48 kHz captured, 32 kHz rendered) on a 16 kHz device, after stalls that grew
// the output lead: the output ring is refilled when a period is captured, so that it never runs short
// in between and the processing thread still wakes once per period, not for each direction.
TEST(VoiceProcessingUnit, AGrownLeadStillWakesOncePerCallbackPeriod) {
    struct Stalling {
        static int input(void*, const void*, uint32_t) { return 0; }
        static int render(void* user, void* buffer, uint32_t size) {
            const uint64_t n = ++static_cast<Stalling*>(user)->renders;
            if (n == 10 || n == 25 || n == 40) std::this_thread::sleep_for(25ms);
            std::memset(buffer, 0, size);
            return 0;
        }
        std::atomic<uint64_t> renders{0};
    } stalling;
    const std::string out_path = tempPath("lead_out.wav");
    VoiceProcessingUnit unit;
    setUpDuplex(unit, {48000, 1, &Stalling::input}, {32000, 1, &Stalling::render}, &stalling);
    ASSERT_EQ(unit.initialize(fileOutput(out_path, 16000), 0.01, 0.02), 0);
    ASSERT_EQ(unit.start(), 0);
    ASSERT_TRUE(waitFor([&] { return stalling.renders.load() >= 60; }));
    const long wakeups_before = threadWakeups("audio-unit");
    const auto before = unit.statistics();
    ASSERT_TRUE(waitFor([&] { return unit.statistics().deviceBuffers >= before.deviceBuffers + 200; }));
    const long wakeups = threadWakeups("audio-unit") - wakeups_before;
    const auto after = unit.statistics();
    unit.stop();
    const uint64_t buffers = after.deviceBuffers - before.deviceBuffers;
    const uint64_t underruns = after.underruns - before.underruns;
    std::printf("%llu device buffers after the stalls: %ld processing wake-ups, %llu underruns\n",
                (unsigned long long)buffers, wakeups, (unsigned long long)underruns);
    EXPECT_LE(wakeups, (long)(buffers / 2 + 2 * underruns + 10));
    std::remove(out_path.c_str());
}

// The device's real-time callback never allocates, even while the unit's callbacks allocate on its
// processing thread; the counter itself is checked first.
TEST(VoiceProcessingUnit, RealtimeCallbacksNeverAllocate) {
    {
        const long before = realtimeAllocations();
        RealtimeSection realtime;
        delete new std::vector<int>(10, 1);
        ASSERT_GT(realtimeAllocations(), before) << "the counting allocator does not see allocations";
    }
    struct Allocating {
        static int input(void*, const void*, uint32_t size) {
            std::vector<uint8_t> copy(size);
            return (int)copy.size() - (int)size;
        }
        static int render(void*, void* buffer, uint32_t size) {
            std::vector<int16_t> tone(size / 2, 1000);
            std::memcpy(buffer, tone.data(), size);
            return 0;
        }
    };
    const std::string out_path = tempPath("rt_out.wav");
    VoiceProcessingUnit unit;
    setUpDuplex(unit, {8000, 1, &Allocating::input}, {32000, 2, &Allocating::render}, nullptr);
    ASSERT_EQ(unit.initialize(fileOutput(out_path, 48000), 0.005), 0);
    const long rt_before = realtimeAllocations(), all_before = allAllocations();
    ASSERT_EQ(unit.start(), 0);
    ASSERT_TRUE(waitFor([&] { return unit.statistics().deviceBuffers >= 100; }));
    unit.stop();
    EXPECT_EQ(realtimeAllocations(), rt_before);
    EXPECT_GT(allAllocations() - all_before, 100); // the processing thread's allocations were seen
    std::remove(out_path.c_str());
}

// A render callback that waits on a lock held elsewhere stalls only the processing thread: the
// device keeps its clock and plays silence meanwhile.
TEST(VoiceProcessingUnit, StalledCallbackNeverStallsTheDevice) {
    struct Blocking {
        static int render(void* user, void* buffer, uint32_t size) {
            std::lock_guard<std::mutex> guard(*static_cast<std::mutex*>(user));
            std::memset(buffer, 0, size);
            return 0;
        }
    };
    std::mutex held;
    AudioDeviceConfiguration conf;
    conf.kind = AudioDeviceKind::Null;
    VoiceProcessingUnit unit;
    unit.enableIO(VoiceProcessingUnit::Output, true);
    unit.setFormat(VoiceProcessingUnit::Output, 16000, 1);
    unit.setRenderCallback(&Blocking::render, &held);
    ASSERT_EQ(unit.initialize(conf, 0.01), 0);
    ASSERT_EQ(unit.start(), 0);
    {
        std::lock_guard<std::mutex> guard(held);
        const auto at_lock = unit.statistics();
        EXPECT_TRUE(waitFor([&] {
            const auto now = unit.statistics();
            return now.deviceBuffers >= at_lock.deviceBuffers + 20 && now.underruns >= at_lock.underruns + 10;
        })) << "the device stopped while a callback was blocked";
    }
    unit.stop();
}

// Where the callbacks of a unit ran, by thread name.
struct ThreadSeen {
    static void note(void* user) {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        auto* self = static_cast<ThreadSeen*>(user);
        ++(std::string(name) == "audio-device" ? self->onDevice
           : std::string(name) == "audio-unit" ? self->onProcessing
                                               : self->elsewhere);
    }
    static int input(void* user, const void*, uint32_t) {
        note(user);
        return 0;
    }
    static int render(void* user, void* buffer, uint32_t size) {
        note(user);
        std::memset(buffer, 0, size);
        return 0;
    }
    std::atomic<uint64_t> onDevice{0}, onProcessing{0}, elsewhere{0};
};

// A unit that works on the device's thread: its callbacks run there, once per period, and the
// processing thread never wakes (unless a slow pass of a loaded machine handed the work back).
TEST(VoiceProcessingUnit, WorkOnTheDeviceThreadLeavesTheProcessingThreadAsleep) {
    ThreadSeen seen;
    const std::string out_path = tempPath("inline_out.wav");
    VoiceProcessingUnit unit;
    setUpDuplex(unit, {16000, 1, &ThreadSeen::input}, {16000, 1, &ThreadSeen::render}, &seen);
    unit.setWorkOnDeviceThread(true);
    ASSERT_EQ(unit.initialize(fileOutput(out_path, 16000), 0.01, 0.02), 0);
    ASSERT_EQ(unit.start(), 0);
    const uint64_t elsewhere = seen.elsewhere.load(); // start renders ahead on the caller's thread
    ASSERT_TRUE(
        waitFor([&] { return threadWakeups("audio-unit") >= 0 && threadWakeups("audio-device") >= 0; }));
    const long wakeups_before = threadWakeups("audio-unit");
    const long device_wakeups_before = threadWakeups("audio-device");
    const auto before = unit.statistics();
    const uint64_t buffers_before = before.deviceBuffers;
    const uint64_t on_device_before = seen.onDevice.load();
    ASSERT_TRUE(waitFor([&] { return unit.statistics().deviceBuffers >= buffers_before + 100; }));
    const long wakeups = threadWakeups("audio-unit") - wakeups_before;
    const long device_wakeups = threadWakeups("audio-device") - device_wakeups_before;
    const auto after = unit.statistics();
    const uint64_t buffers = after.deviceBuffers - buffers_before;
    const uint64_t on_device = seen.onDevice.load() - on_device_before;
    const bool stayed = unit.worksOnDeviceThread();
    unit.stop();
    std::printf("%llu device buffers: %llu callbacks on the device's thread, %llu on the processing "
                "thread; %ld processing wake-ups, %ld device wake-ups, %llu underruns%s\n",
                (unsigned long long)buffers, (unsigned long long)on_device,
                (unsigned long long)seen.onProcessing.load(), wakeups, device_wakeups,
                (unsigned long long)(after.underruns - before.underruns),
                stayed ? "" : " (handed back after a slow pass)");
    EXPECT_EQ(seen.elsewhere.load(), elsewhere);
    EXPECT_GT(on_device, buffers); // an input callback per buffer, a render per two
    EXPECT_LE(device_wakeups, (long)(buffers / 2 + 4));
    if (stayed) {
        EXPECT_EQ(seen.onProcessing.load(), 0u);
        EXPECT_EQ(wakeups, 0);
    } else {
        EXPECT_GT(seen.onProcessing.load(), 0u);
    }
    std::remove(out_path.c_str());
}

// A callback that runs long on the device's thread hands the work back to the processing thread, with
// one warning: from then on a callback blocked on a lock no longer stops the device.
TEST(VoiceProcessingUnit, ASlowPassOnTheDeviceThreadHandsTheWorkBack) {
    struct Slow {
        static int render(void* user, void* buffer, uint32_t size) {
            auto* self = static_cast<Slow*>(user);
            if (++self->renders == 10) std::this_thread::sleep_for(60ms);
            std::lock_guard<std::mutex> guard(self->held);
            std::memset(buffer, 0, size);
            return 0;
        }
        std::atomic<uint64_t> renders{0};
        std::mutex held;
    } slow;
    kitbase_test::LogCapture log;
    AudioDeviceConfiguration conf;
    conf.kind = AudioDeviceKind::Null;
    VoiceProcessingUnit unit;
    unit.enableIO(VoiceProcessingUnit::Output, true);
    unit.setFormat(VoiceProcessingUnit::Output, 16000, 1);
    unit.setRenderCallback(&Slow::render, &slow);
    unit.setWorkOnDeviceThread(true);
    ASSERT_EQ(unit.initialize(conf, 0.01), 0);
    EXPECT_FALSE(unit.worksOnDeviceThread()); // not before start
    ASSERT_EQ(unit.start(), 0);
    ASSERT_TRUE(waitFor([&] { return slow.renders.load() >= 20; }));
    EXPECT_FALSE(unit.worksOnDeviceThread());
    {
        std::lock_guard<std::mutex> guard(slow.held);
        const auto at_lock = unit.statistics();
        EXPECT_TRUE(waitFor([&] {
            const auto now = unit.statistics();
            return now.deviceBuffers >= at_lock.deviceBuffers + 20 && now.underruns >= at_lock.underruns + 10;
        })) << "the device stopped while a callback was blocked";
    }
    unit.stop();
    const auto warnings = log.lines(TSK_DEBUG_LEVEL_WARN);
    ASSERT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [](const std::string& line) {
                                return line.find("the processing thread takes over") != std::string::npos;
                            }),
              1);
}

TEST(AudioSessionEvents, TheRouteFollowsTheDeviceAUnitOpens) {
    AudioSession& session = AudioSession::sharedInstance();
    session.reset();
    session.setDeviceRoute("HeadsetInOut", AudioRouteChangeReasonNewDeviceAvailable);
    std::vector<std::pair<std::string, int>> routes;
    const int r = session.addRouteChangeListener(
        [&](const std::string& route, int reason) { routes.emplace_back(route, reason); });
    AudioDeviceConfiguration conf;
    conf.kind = AudioDeviceKind::Null;
    VoiceProcessingUnit unit;
    unit.enableIO(VoiceProcessingUnit::Output, true);
    unit.setFormat(VoiceProcessingUnit::Output, 8000, 1);
    ASSERT_EQ(unit.initialize(conf, 0.01), 0);
    const std::vector<std::pair<std::string, int>> expected = {
        {"ReceiverAndMicrophone", AudioRouteChangeReasonNewDeviceAvailable}};
    EXPECT_EQ(routes, expected);
    session.removeRouteChangeListener(r);
    session.reset();
}

TEST(AudioSessionEvents, RouteChangesAndInterruptionsReachTheListeners) {
    AudioSession& session = AudioSession::sharedInstance();
    session.reset();
    std::vector<std::pair<std::string, int>> routes;
    std::vector<bool> interruptions;
    const int r = session.addRouteChangeListener(
        [&](const std::string& route, int reason) { routes.emplace_back(route, reason); });
    const int i = session.addInterruptionListener([&](bool began) { interruptions.push_back(began); });

    session.setSpeakerOverride(true);
    session.setSpeakerOverride(true); // no change
    session.setDeviceRoute("HeadsetInOut",
                           AudioRouteChangeReasonNewDeviceAvailable); // hidden by the override
    session.setSpeakerOverride(false);
    session.setDeviceRoute("ReceiverAndMicrophone", AudioRouteChangeReasonOldDeviceUnavailable);
    const std::vector<std::pair<std::string, int>> expected = {
        {"Speaker", AudioRouteChangeReasonOverride},
        {"HeadsetInOut", AudioRouteChangeReasonOverride},
        {"ReceiverAndMicrophone", AudioRouteChangeReasonOldDeviceUnavailable},
    };
    EXPECT_EQ(routes, expected);

    session.beginInterruption();
    session.beginInterruption();
    EXPECT_TRUE(session.isInterrupted());
    session.endInterruption();
    session.endInterruption();
    EXPECT_EQ(interruptions, (std::vector<bool>{true, false}));

    session.setPreferredIOBufferDuration(0.02);
    EXPECT_DOUBLE_EQ(session.ioBufferDuration(), 0.01);
    session.setPreferredIOBufferDuration(0.001);
    EXPECT_DOUBLE_EQ(session.ioBufferDuration(), 0.0025);

    session.removeRouteChangeListener(r);
    session.removeInterruptionListener(i);
    session.setSpeakerOverride(true);
    EXPECT_EQ(routes.size(), 3u);
    session.reset();
}

} // namespace

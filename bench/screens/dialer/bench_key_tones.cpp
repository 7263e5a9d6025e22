// What the idle program pays after key tones: the Keypad on the engine's sound service (the null
// device, which runs in real time as a sound card would), idle for a second, with and without keys
// pressed before. The reference is the same program idle with no key pressed; the rows print the
// process's wake-ups (voluntary context switches of every thread, ended ones included) and CPU time
// per idle second, and the ratios of the pressed over the reference.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdlib>

#include "platform/av/AudioDevice.h"
#include "platform/av/SystemSound.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/dialer/EngineDialerHost.h"
#include "screens/dialer/NumpadViewController.h"
#include "tests/support/test_home.h"
#include "tests/support/thread_usage.h"

namespace {

using namespace zavrel;

struct Usage {
    double cpuMs = 0;
    double wakeups = 0;
};

Usage processUsage() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return {r.ru_utime.tv_sec * 1e3 + r.ru_utime.tv_usec / 1e3 + r.ru_stime.tv_sec * 1e3 +
                r.ru_stime.tv_usec / 1e3,
            double(r.ru_nvcsw)};
}

// The process's usage over one idle second, in the main loop as the program's.
Usage idleSecond() {
    const Usage start = processUsage();
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    const Usage stop = processUsage();
    return {stop.cpuMs - start.cpuMs, stop.wakeups - start.wakeups};
}

void BM_IdleAfterKeyTones(benchmark::State& state) {
    const std::string home = test::makeFreshHome();
    av::AudioDeviceConfiguration null;
    null.kind = av::AudioDeviceKind::Null;
    av::AudioDeviceConfiguration::setCurrent(null);
    auto dialer =
        std::make_shared<dialer::NumpadViewController>(std::make_shared<dialer::EngineDialerHost>());
    auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    window->setRootViewController(std::make_shared<ui::NavigationController>(dialer));
    window->makeKeyAndVisible();
    ui::testing::ensureShown(*window);
    Usage reference, pressed;
    for (auto _ : state) {
        av::disposeSystemSounds();
        const Usage idle = idleSecond();
        for (int tag : {1, 5, 9})
            ui::testing::tap(*dialer->key(tag));
        // The tones (120 ms) run out and the device closes (a device that stays is measured after a
        // second), then the program is idle again.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (test::countThreads(test::audioThreadNames()) && std::chrono::steady_clock::now() < until)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        const Usage after = idleSecond();
        reference.cpuMs += idle.cpuMs;
        reference.wakeups += idle.wakeups;
        pressed.cpuMs += after.cpuMs;
        pressed.wakeups += after.wakeups;
        state.SetIterationTime(1.0);
    }
    const double n = double(state.iterations());
    state.counters["no_key_wakeups_per_s"] = reference.wakeups / n;
    state.counters["after_keys_wakeups_per_s"] = pressed.wakeups / n;
    state.counters["wakeups_ratio"] = pressed.wakeups / std::max(reference.wakeups, 1.0);
    state.counters["no_key_cpu_ms_per_s"] = reference.cpuMs / n;
    state.counters["after_keys_cpu_ms_per_s"] = pressed.cpuMs / n;
    state.counters["cpu_ratio"] = pressed.cpuMs / std::max(reference.cpuMs, 1e-3);
    av::disposeSystemSounds();
    window->setRootViewController(nullptr);
    test::removeTree(home);
}

BENCHMARK(BM_IdleAfterKeyTones)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

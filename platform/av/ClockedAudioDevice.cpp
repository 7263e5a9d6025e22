#include "platform/av/ClockedAudioDevice.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/av/RealtimeSection.h"

namespace zavrel::av {

ClockedAudioDevice::~ClockedAudioDevice() {
    ClockedAudioDevice::close();
}

int ClockedAudioDevice::open(const AudioDeviceFormat& format, AudioDeviceClient* client) {
    if (!client || !format.rate || !format.framesPerBuffer || running_) return -EINVAL;
    format_ = format;
    client_ = client;
    input_.assign((size_t)format.framesPerBuffer * std::max<uint16_t>(format.inputChannels, 1), 0);
    output_.assign((size_t)format.framesPerBuffer * std::max<uint16_t>(format.outputChannels, 1), 0);
    return 0;
}

int ClockedAudioDevice::start() {
    if (!client_) return -EINVAL;
    if (running_) return 0;
    onStart();
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return 0;
}

int ClockedAudioDevice::stop() {
    if (!running_.exchange(false)) return 0;
    if (thread_.joinable()) thread_.join();
    onStop();
    return 0;
}

void ClockedAudioDevice::close() {
    stop();
    client_ = nullptr;
}

void ClockedAudioDevice::run() {
    pthread_setname_np(pthread_self(), "audio-device");
    // Normal priority: no listener hears a device without hardware miss its time, and the call's work
    // runs here. At real-time priority its packet sends (which wake the receiving thread) stalled for
    // 3 ms at a time on a virtual machine, now and then for seconds on end: five times the call's CPU.
    const uint32_t buffers = std::max<uint32_t>(format_.buffersPerWake, 1);
    const long period_ns = (long)((uint64_t)format_.framesPerBuffer * buffers * 1000000000ull / format_.rate);
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    while (running_) {
        for (uint32_t b = 0; b < buffers && running_; ++b) {
            RealtimeSection realtime;
            capture(input_.data(), format_.framesPerBuffer);
            client_->processAudio(format_.inputChannels ? input_.data() : nullptr, output_.data(),
                                  format_.framesPerBuffer);
            play(output_.data(), format_.framesPerBuffer);
        }
        deadline.tv_nsec += period_ns;
        while (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_nsec -= 1000000000L;
            ++deadline.tv_sec;
        }
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // When the machine held the process past a whole period, the device's time stops with it
        // rather than calling the client in a burst: the file's input and output stay in step, as
        // they do on a card that the whole system waited for.
        const long late_ns = (now.tv_sec - deadline.tv_sec) * 1000000000L + (now.tv_nsec - deadline.tv_nsec);
        if (late_ns > period_ns) deadline = now;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
    }
}

} // namespace zavrel::av

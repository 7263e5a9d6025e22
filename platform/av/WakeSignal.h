// Wakes a worker thread from a real-time thread. Signalling never blocks nor allocates, and costs no
// system call while the worker is awake; the worker sleeps in the kernel at once, without the spinning
// and yielding of the standard semaphore (each yield a system call, costly on a virtual machine, for a
// thread that is woken a hundred times a second and never within a few microseconds).
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace zavrel::av {

class WakeSignal {
public:
    // Any thread: wakes the worker (now, or at once when it next waits).
    void signal() {
        count_.fetch_add(1, std::memory_order_seq_cst);
        if (sleeping_.load(std::memory_order_seq_cst))
            syscall(SYS_futex, reinterpret_cast<uint32_t*>(&count_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr,
                    0);
    }

    // The worker: returns once a signal came after the previous return (signals in between count once).
    void wait() {
        for (;;) {
            sleeping_.store(true, std::memory_order_seq_cst);
            const uint32_t now = count_.load(std::memory_order_seq_cst);
            if (now != seen_) {
                sleeping_.store(false, std::memory_order_relaxed);
                seen_ = now;
                return;
            }
            // Sleeps only while the count is still the one seen (a signal in between returns at once).
            syscall(SYS_futex, reinterpret_cast<uint32_t*>(&count_), FUTEX_WAIT_PRIVATE, now, nullptr,
                    nullptr, 0);
        }
    }

private:
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free);
    std::atomic<uint32_t> count_{0};
    std::atomic<bool> sleeping_{false};
    uint32_t seen_ = 0; // the worker's
};

} // namespace zavrel::av

/*
 * Pairs the captured and the played samples of a call and hands their sum to one listener. Both
 * entry points go through add, which queues the samples of its side, mixes as many as the two
 * queues have in common and keeps the rest for the next buffer. One mutex guards the queues and
 * the listener; an atomic flag lets callers leave without taking it.
 */
#include "platform/av/CallSoundTap.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace zavrel::av {

namespace {

struct Mix {
    std::mutex mutex; // guards everything below
    CallSoundTap::Listener listener;
    uint32_t rate = 0;
    std::vector<int16_t> sides[2]; // 0 captured, 1 played: samples not yet paired
    std::vector<int16_t> out;
};

Mix& mix() {
    static Mix m;
    return m;
}

std::atomic<bool> g_active{false};

void add(int side, const int16_t* samples, size_t frames, uint32_t rate) {
    if (!g_active.load(std::memory_order_acquire) || !samples || frames == 0 || rate == 0) return;
    Mix& m = mix();
    std::lock_guard lock(m.mutex);
    // The listener may have been removed between the flag's check and the lock.
    if (!m.listener) return;
    if (rate != m.rate) { // a new device: start the pairing afresh
        m.rate = rate;
        m.sides[0].clear();
        m.sides[1].clear();
    }
    auto& mine = m.sides[side];
    auto& other = m.sides[1 - side];
    mine.insert(mine.end(), samples, samples + frames);
    size_t n = std::min(mine.size(), other.size());
    const size_t lead = rate / 5;
    // The other side is silent: what runs past the lead is mixed with silence.
    if (mine.size() > other.size() + lead) {
        // At 48000 Hz the lead is 9600 samples: with 12000 here and none opposite, 2400 zeros are
        // added, 2400 samples mixed and 9600 kept.
        other.resize(mine.size() - lead, 0);
        n = other.size();
    }
    if (n == 0) return;
    m.out.resize(n);
    for (size_t i = 0; i < n; ++i)
        m.out[i] = int16_t(std::clamp(int(m.sides[0][i]) + int(m.sides[1][i]), -32768, 32767));
    m.sides[0].erase(m.sides[0].begin(), m.sides[0].begin() + ptrdiff_t(n));
    m.sides[1].erase(m.sides[1].begin(), m.sides[1].begin() + ptrdiff_t(n));
    // Called with the mutex held, which makes setListener wait for it; a listener that calls
    // setListener itself would deadlock.
    m.listener(m.out.data(), n, rate);
}

} // namespace

void CallSoundTap::setListener(Listener listener) {
    Mix& m = mix();
    std::lock_guard lock(m.mutex);
    m.listener = std::move(listener);
    m.rate = 0;
    m.sides[0].clear();
    m.sides[1].clear();
    g_active.store(bool(m.listener), std::memory_order_release);
}

bool CallSoundTap::active() {
    return g_active.load(std::memory_order_acquire);
}

void CallSoundTap::captured(const int16_t* samples, size_t frames, uint32_t rate) {
    add(0, samples, frames, rate);
}

void CallSoundTap::played(const int16_t* samples, size_t frames, uint32_t rate) {
    add(1, samples, frames, rate);
}

} // namespace zavrel::av

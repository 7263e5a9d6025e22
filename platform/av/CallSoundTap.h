// A copy of a call's sound for a recording: what the microphone took and what the speaker played,
// mixed into one mono stream and handed to one listener. The voice-processing unit feeds it on its
// processing thread (never the device's real-time thread); without a listener it costs one atomic
// load per buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zavrel::av {

class CallSoundTap {
public:
    // On the unit's processing thread: mono samples at the rate.
    using Listener = std::function<void(const int16_t* samples, size_t frames, uint32_t rate)>;

    // Replaces the listener (none stops the copy). Returns once no call of the old one is running.
    static void setListener(Listener listener);
    static bool active();

    // One buffer of each side of a call, mono at the device's rate. The two sides are summed as they
    // pair up; a side that falls silent (muted output, no microphone) is taken as silence once the
    // other runs more than a fifth of a second ahead.
    static void captured(const int16_t* samples, size_t frames, uint32_t rate);
    static void played(const int16_t* samples, size_t frames, uint32_t rate);
};

} // namespace zavrel::av

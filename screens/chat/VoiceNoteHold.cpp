/*
 * Tracks one hold from begin() through moved() to finish(), using plain x positions and seconds,
 * and formats the recording counter.
 */
#include "screens/chat/VoiceNoteHold.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zavrel::screens::chat {

bool VoiceNoteHold::begin(double x, bool textEmpty) {
    firstX_ = lastX_ = x;
    cancelled_ = false;
    recording_ = textEmpty;
    return recording_;
}

VoiceNoteHold::Drag VoiceNoteHold::moved(double x, double sendButtonLeft) {
    Drag d;
    if (!recording_ || cancelled_) return d;
    if (x < sendButtonLeft) {
        // The shift is a step since the last counted x, not a total. With the touch at 300 and the
        // button's edge at 280, x = 270 gives -30, then 260 gives -10.
        d.labelShift = x - lastX_;
        lastX_ = x;
    }
    // Strictly more than the distance: from 300, x = 165 still records and 164 cancels.
    if (firstX_ - x > kCancelDistance) {
        cancelled_ = true;
        d.cancelled = true;
    }
    return d;
}

bool VoiceNoteHold::finish(double seconds) {
    // The whole length counts: a note of a minute or more is sent like any other.
    const bool send = recording_ && !cancelled_ && std::isfinite(seconds) && seconds >= kShortestNote;
    recording_ = false;
    cancelled_ = false;
    return send;
}

std::string recordCounterText(double seconds) {
    // The cap keeps the cast within long's range. 3725 seconds leaves 125, shown as 02:05.
    const long whole = std::isfinite(seconds) && seconds > 0 ? long(std::min(seconds, 1e9)) % 3600 : 0;
    char text[16];
    std::snprintf(text, sizeof text, "%02ld:%02ld", whole / 60, whole % 60);
    return text;
}

} // namespace zavrel::screens::chat

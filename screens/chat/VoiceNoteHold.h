// Holding the empty send button records a voice note: sliding left far enough drops it, releasing
// sends it when it lasts long enough. The rules apart from the views and the recorder.
#pragma once

#include <string>

namespace zavrel::screens::chat {

class VoiceNoteHold {
public:
    // Sliding this far left of where the finger came down drops the note.
    static constexpr double kCancelDistance = 135;
    // A note shorter than this is not sent.
    static constexpr double kShortestNote = 2;

    // Touch-down at x: a note records only when there is no text (the press then sends the text).
    bool begin(double x, bool textEmpty);
    struct Drag {
        double labelShift = 0;  // how far the "Slide to cancel <" label moves
        bool cancelled = false; // dropped by this move
    };
    // The finger at x; the label follows it once it is left of the send button's left edge.
    Drag moved(double x, double sendButtonLeft);
    // Touch-up: whether the note of that length goes out. Ends the hold.
    bool finish(double seconds);

    bool recording() const { return recording_; }
    bool cancelled() const { return cancelled_; }

private:
    bool recording_ = false;
    bool cancelled_ = false;
    double firstX_ = 0, lastX_ = 0;
};

// The counter: "%02d:%02d" of the whole seconds (modulo an hour).
std::string recordCounterText(double seconds);

} // namespace zavrel::screens::chat

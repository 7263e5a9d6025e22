// What the scanner does with a scanned text, and where its moving line stands: pure functions the
// scanner screen applies.
#pragma once

#include <string>
#include <string_view>

namespace zavrel::sharing {

struct ScanOutcome {
    enum class Kind {
        LookUp,   // a first "Friend" line: look the id up in the directory
        NoUserId, // a first "Friend" line, but no line names an id: nothing to look up
        OpenLink, // a first line that is an http or https address (any case): the content screen loads it
        ShowText, // anything else: the content screen shows the first line as text
    };
    Kind kind = Kind::ShowText;
    std::string value; // the id, the address or the text; empty for NoUserId
};

ScanOutcome scanOutcome(std::string_view scanned);

// The scan line sweeps down from y = 110 in steps of 2 points, turns at step 140 (y = 390), sweeps up
// and turns again at 0.
struct ScanLine {
    static constexpr int kLastStep = 140;
    static constexpr double kTop = 110, kStep = 2;
    int num = 0;
    bool upOrdown = false; // false: going down
    double y() const { return kTop + kStep * num; }
    // One tick of the scan-line timer.
    ScanLine next() const;
};

} // namespace zavrel::sharing

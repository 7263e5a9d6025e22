// The screen recorder that hands its parent every snapshot before it goes into the movie
// (recordCompleted with the frame, on the main thread, where the snapshot is taken) and says nothing
// when the movie is finished; a failure still reaches recordFailed.
#pragma once

#include "screens/sharing/ScreenRecorderBase.h"

namespace zavrel::sharing {

class ScreenRecorder final : public ScreenRecorderBase {
public:
    ScreenRecorder() = default;

protected:
    void frameTaken(const ScreenFrame& frame) override {
        if (auto* parent = ParentID()) parent->recordCompleted(frame);
    }
};

} // namespace zavrel::sharing

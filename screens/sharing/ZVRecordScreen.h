// The screen recorder that tells its parent when the movie is finished (recordCompleted, on the main
// thread).
#pragma once

#include "screens/sharing/ScreenRecorderBase.h"

namespace zavrel::sharing {

class ZVRecordScreen final : public ScreenRecorderBase {
public:
    ZVRecordScreen() = default;

protected:
    void movieFinished() override {
        if (auto* parent = ParentID()) parent->recordCompleted();
    }
};

} // namespace zavrel::sharing

// The log bridge of the native stack: each line reported through the debug callback goes to the
// application's log with its level. Called on the stack's own threads.
#pragma once

#include "kit/bindings/DDebugCallback.h"

namespace zavrel::engine {

class Ngn_Debug : public DDebugCallback {
public:
    int OnDebugInfo(const char* message) override;
    int OnDebugWarn(const char* message) override;
    int OnDebugError(const char* message) override;
    int OnDebugFatal(const char* message) override;
};

} // namespace zavrel::engine

// The call interface's receiver of the native stack's log lines, one operation per level. Each takes
// the finished line (zero-terminated UTF-8) and returns an int. Lives here until the call interface
// library exists.
#pragma once

class DDebugCallback {
public:
    DDebugCallback() = default;
    virtual ~DDebugCallback() = default;
    virtual int OnDebugInfo(const char* message) = 0;
    virtual int OnDebugWarn(const char* message) = 0;
    virtual int OnDebugError(const char* message) = 0;
    virtual int OnDebugFatal(const char* message) = 0;
};

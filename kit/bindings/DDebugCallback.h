// Receiver of the native stack's log lines, one operation per level. Each takes the finished line
// (zero-terminated UTF-8) and returns an int. The static sinks are what the stack installs as the
// kit's log hooks: they forward to the debug callback of the SipStack given as the kit's debug context.
#pragma once

#include "kit/base/tsk_debug.h"

class DDebugCallback {
public:
    DDebugCallback() = default;
    virtual ~DDebugCallback() = default;
    virtual int OnDebugInfo(const char* message) = 0;
    virtual int OnDebugWarn(const char* message) = 0;
    virtual int OnDebugError(const char* message) = 0;
    virtual int OnDebugFatal(const char* message) = 0;

    // -1 and nothing written when the context is null or its stack has no debug callback.
    static int debug_info_cb(const void* arg, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    static int debug_warn_cb(const void* arg, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    static int debug_error_cb(const void* arg, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    static int debug_fatal_cb(const void* arg, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

// Writes "***ERROR: function: ... MSG: <message>" through the error sink of the current debug context,
// the layout the stack's own error lines have. Dropped while no stack with a debug callback exists.
#define TWRAP_DEBUG_ERROR(MSG_FMT, ...)                                                                      \
    DDebugCallback::debug_error_cb(                                                                          \
        tsk_debug_get_arg_data(),                                                                            \
        "***ERROR: function: \"%s()\" \nfile: \"%s\" \nline: \"%u\" \nMSG: " MSG_FMT "\n", __FUNCTION__,     \
        __FILE__, (unsigned)__LINE__, ##__VA_ARGS__)

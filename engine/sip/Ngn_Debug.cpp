/*
 * Forwards each message of the native stack to the system log with its level as a word in front.
 * The callbacks share one conversion that replaces a null message by a placeholder, and they
 * return 0.
 */
#include "engine/sip/Ngn_Debug.h"

#include "engine/services/NgnStringUtils.h"
#include "kit/base/tsk_debug.h"

namespace zavrel::engine {
namespace {
// A null line logs as "(null)", as a formatted absent object would.
std::string text(const char* message) {
    return NgnStringUtils::toNSString(message).value_or(NgnStringUtils::nullValue());
}
} // namespace

int Ngn_Debug::OnDebugInfo(const char* message) {
    tsk_system_log("%s%s\n", "INFO", text(message).c_str());
    return 0;
}

int Ngn_Debug::OnDebugWarn(const char* message) {
    tsk_system_log("%s%s\n", "WARN", text(message).c_str());
    return 0;
}

int Ngn_Debug::OnDebugError(const char* message) {
    // Errors use the warning call of the log; the other three levels use the plain one.
    tsk_system_warn("ERROR %s\n", text(message).c_str());
    return 0;
}

int Ngn_Debug::OnDebugFatal(const char* message) {
    tsk_system_log("FATAL %s\n", text(message).c_str());
    return 0;
}

} // namespace zavrel::engine

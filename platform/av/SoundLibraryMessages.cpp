/*
 * Finds the message setters of ALSA and JACK among the libraries already loaded and hands them
 * callbacks that write to the debug log.
 */
#include "platform/av/SoundLibraryMessages.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

#include "kit/base/tsk_debug.h"

namespace zavrel::av {
namespace {

// snd_lib_error_handler_t of <alsa/error.h>.
void alsaMessage(const char* file, int line, const char* function, int, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    // Text longer than 511 characters is cut, and the result stays terminated.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    TSK_DEBUG_INFO("ALSA %s:%d (%s): %s", file ? file : "?", line, function ? function : "?", text);
}

void jackMessage(const char* text) {
    TSK_DEBUG_INFO("JACK: %s", text ? text : "");
}

// The symbol of a library already in the process, or null.
void* loadedSymbol(const char* library, const char* name) {
    // RTLD_NOLOAD finds a loaded library without loading it, but still takes a reference that has
    // to be given back.
    void* handle = ::dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return nullptr;
    void* symbol = ::dlsym(handle, name);
    ::dlclose(handle);
    return symbol;
}

} // namespace

void routeSoundLibraryMessagesToDebugLog() {
    using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    // A null symbol, from an absent library or a missing function, skips the call.
    if (auto set = reinterpret_cast<int (*)(AlsaHandler)>(
            loadedSymbol("libasound.so.2", "snd_lib_error_set_handler")))
        set(&alsaMessage);
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
        if (auto set = reinterpret_cast<void (*)(void (*)(const char*))>(loadedSymbol("libjack.so.0", name)))
            set(&jackMessage);
}

} // namespace zavrel::av

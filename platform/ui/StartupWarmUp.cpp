#include "platform/ui/StartupWarmUp.h"

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <cstring>

namespace ui {

namespace {

// Qt's X11 platform plugin and the score of X libraries under it: some ten milliseconds of mapping
// and relocating that the application object would otherwise do itself. Only when the windows go to
// an X server.
bool windowsGoToX() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    return display && *display && (!platform || !*platform || std::strncmp(platform, "xcb", 3) == 0);
}

// The font configuration (some fifty files of rules and the caches of every font folder) and the
// list of every font, which Qt's font database reads once, before it lays out the first text.
void loadFontConfiguration() {
    if (!FcInit()) return;
    FcPattern* all = FcPatternCreate();
    FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, nullptr);
    if (all && fields)
        if (FcFontSet* fonts = FcFontList(nullptr, all, fields)) FcFontSetDestroy(fonts);
    if (fields) FcObjectSetDestroy(fields);
    if (all) FcPatternDestroy(all);
}

} // namespace

StartupWarmUp::StartupWarmUp() {
    const bool x = windowsGoToX();
    mThread = std::thread([x] {
        // Kept loaded: the platform plugin links the same library when it loads.
        if (x) dlopen("libQt5XcbQpa.so.5", RTLD_LAZY);
        loadFontConfiguration();
    });
}

StartupWarmUp::~StartupWarmUp() {
    finish();
}

void StartupWarmUp::finish() {
    if (mThread.joinable()) mThread.join();
}

} // namespace ui

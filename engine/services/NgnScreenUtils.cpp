/*
 * Answers each rectangle query from a fresh screen snapshot, taken from the installed provider or,
 * without one, from a built-in default. Screen, application and status-bar rectangles then pass
 * through the orientation rule, while the native bounds bypass it.
 */
#include "engine/services/NgnScreenUtils.h"

#include <cstdlib>
#include <mutex>

#include "kit/base/tsk_debug.h"

namespace zavrel::engine {
namespace {

std::mutex gProviderMutex; // guards gProvider
std::function<NgnScreenUtils::ScreenState()> gProvider;

NgnScreenUtils::ScreenState currentState() {
    std::function<NgnScreenUtils::ScreenState()> provider;
    {
        std::lock_guard<std::mutex> lock(gProviderMutex);
        // The provider is copied under the lock and called outside it, so a provider that installs
        // another one does not deadlock on this non-recursive mutex.
        provider = gProvider;
    }
    return provider ? provider() : NgnScreenUtils::defaultScreenState();
}

// Before system version 8 the platform gave portrait rectangles whatever the orientation.
NgnRect oriented(const NgnScreenUtils::ScreenState& s, NgnRect r) {
    if (!s.hasScreen) return {};
    if (s.systemVersion >= 8) return r;
    // Swaps the axes for landscape: an application frame of {0, 20, 320, 548} becomes {20, 0, 548,
    // 320}.
    if (s.statusBarOrientation == 3 || s.statusBarOrientation == 4) return {r.y, r.x, r.height, r.width};
    return r;
}

} // namespace

// An empty function brings the default state back.
void NgnScreenUtils::setScreenStateProvider(std::function<ScreenState()> provider) {
    std::lock_guard<std::mutex> lock(gProviderMutex);
    gProvider = std::move(provider);
}

NgnScreenUtils::ScreenState NgnScreenUtils::defaultScreenState() {
    double scale = 1;
    if (const char* s = std::getenv("ZAVREL_SCALE")) {
        double v = std::atof(s);
        // atof gives 0 for text that is not a number, which fails the range test and leaves the
        // scale at 1. A value of 2 gives native bounds of 640 x 1136.
        if (v >= 0.5 && v <= 4) scale = v;
    }
    ScreenState st;
    st.bounds = {0, 0, 320, 568};
    st.nativeBounds = {0, 0, float(320 * scale), float(568 * scale)};
    st.statusBarFrame = {0, 0, 320, 20};
    st.applicationFrame = {0, 20, 320, 548};
    return st;
}

NgnRect NgnScreenUtils::screenBounds() {
    ScreenState s = currentState();
    return oriented(s, s.bounds);
}

NgnRect NgnScreenUtils::applicationFrame() {
    ScreenState s = currentState();
    return oriented(s, s.applicationFrame);
}

NgnRect NgnScreenUtils::statusBarFrame() {
    ScreenState s = currentState();
    return oriented(s, s.statusBarFrame);
}

NgnRect NgnScreenUtils::nativeScreenBounds() {
    ScreenState s = currentState();
    if (!s.hasScreen) return {};
    return s.systemVersion >= 8 ? s.nativeBounds : s.bounds; // never swapped
}

void NgnScreenUtils::LogRect(const NgnRect& rect, const std::string& prefix) {
    // The prefix is text, never part of the format.
    tsk_system_log("%s: [%f, %f, %f, %f]", prefix.c_str(), rect.x, rect.y, rect.width, rect.height);
}

void NgnScreenUtils::LogSize(const NgnSize& size, const std::string& prefix) {
    // Floats are promoted to double in a variadic call, which is what %f expects.
    tsk_system_log("%s: [%f, %f]", prefix.c_str(), size.width, size.height);
}

} // namespace zavrel::engine

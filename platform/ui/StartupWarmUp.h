// Work the first window waits for that needs no application object, done on a thread of its own
// while the main thread loads Qt's platform and makes the application object.
#pragma once

#include <thread>

namespace ui {

class StartupWarmUp {
public:
    // Starts at once. Make it after the platform is chosen (QT_QPA_PLATFORM set or not) and before
    // the application object.
    StartupWarmUp();
    ~StartupWarmUp();
    StartupWarmUp(const StartupWarmUp&) = delete;
    StartupWarmUp& operator=(const StartupWarmUp&) = delete;

    // Waits for the thread: call it before the first text is laid out, so that the main thread
    // never loads the font configuration beside it.
    void finish();

private:
    std::thread mThread;
};

} // namespace ui

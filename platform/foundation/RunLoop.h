// The main run loop: the Qt main thread. Work posted here runs on that thread, one call at a time, in
// the order in which each posting thread made its posts.
#pragma once

#include <functional>
#include <memory>

namespace zavrel::foundation {

// Queues fn on the main thread and returns at once; fn never runs inside this call, even when the
// caller is the main thread. Without a running Qt application the call waits in a queue until
// runPendingMainCalls() drains it (used by programs and tests without an event loop).
void dispatchMain(std::function<void()> fn);

// Runs fn on the main thread. With waitUntilDone from the main thread it runs at once; from another
// thread it waits for the main thread to run it. Never wait while holding a lock the main thread needs.
void performOnMainThread(std::function<void()> fn, bool waitUntilDone);

// Runs fn on the main thread after the delay (seconds; negative counts as 0).
void performAfterDelay(double seconds, std::function<void()> fn);

// True on the main thread: the Qt application's thread, or the thread that loaded the program when
// there is no application.
bool isMainThread();

// Runs the calls queued while no Qt application existed. Main thread only; returns how many ran.
int runPendingMainCalls();

// A screen's question handed to another thread, whose answer comes back through dispatchMain: held by
// the work until the answer has run on the main thread. While any is out the window is not settled
// (the screen crawler and tests wait for them rather than for a time).
using AwaitedAnswer = std::shared_ptr<void>;
AwaitedAnswer awaitAnswer();
int answersAwaited();

} // namespace zavrel::foundation

// Runs the blocking meeting requests of one screen off the main thread. Each result comes back on the
// main thread to the closure of the request that asked for it, and only while its screen lives: no
// reply is broadcast, so an earlier or a later screen never sees another's answer.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Object.h"

namespace zavrel::meetings {

class MeetingRequests {
public:
    explicit MeetingRequests(const ui::Object& owner) : owner_(owner) {}

    // work runs on a thread of its own (it must not touch the screen); done runs on the main thread.
    template <class R> void run(std::function<R()> work, std::function<void(R)> done) {
        ++pending_;
        auto back = ui::tiedTo(owner_, [this, done = std::move(done)](R result) {
            --pending_;
            done(std::move(result));
        });
        std::thread([work = std::move(work), back = std::move(back),
                     awaited = foundation::awaitAnswer()]() mutable {
            auto result = std::make_shared<R>(work());
            foundation::dispatchMain(
                [back = std::move(back), result, awaited = std::move(awaited)] { back(std::move(*result)); });
        }).detach();
    }

    // Requests whose answer has not reached the main thread yet (main thread only).
    int pending() const { return pending_; }

private:
    const ui::Object& owner_;
    int pending_ = 0; // main thread only
};

} // namespace zavrel::meetings

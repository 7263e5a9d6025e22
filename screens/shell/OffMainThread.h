// Blocking work (web requests, the stack stop, the version check) runs on a thread of its own; its
// result comes back on the main thread, and only while the screen that asked is still alive.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Object.h"

namespace zavrel::screens {

// `always` runs on the main thread when the work is over, whether the screen is still there or not
// (it takes down what outlives the screen, such as the progress overlay).
template <class R>
void runOffMainThread(const ui::Object& context, std::function<R()> work, std::function<void(R)> done,
                      std::function<void()> always = {}) {
    auto back = ui::tiedTo(context, std::move(done));
    std::thread([work = std::move(work), back = std::move(back), always = std::move(always),
                 awaited = foundation::awaitAnswer()]() mutable {
        auto result = std::make_shared<R>(work());
        foundation::dispatchMain(
            [back = std::move(back), always = std::move(always), result, awaited = std::move(awaited)] {
                if (always) always();
                back(std::move(*result));
            });
    }).detach();
}

} // namespace zavrel::screens

// Blocking work (name resolution, a stack stop, a web request) on a thread of its own, with the
// result brought back to the main thread for a screen that may have closed meanwhile.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Object.h"

namespace zavrel::screens {

// Runs work off the main thread, then done(result) on the main thread while context lives.
template <class T>
void runInBackground(const ui::Object& context, std::function<T()> work, std::function<void(T)> done) {
    std::thread([life = context.lifetime(), work = std::move(work), done = std::move(done)]() mutable {
        auto result = std::make_shared<T>(work());
        foundation::dispatchMain([life, done = std::move(done), result] {
            if (!life.expired()) done(std::move(*result));
        });
    }).detach();
}

} // namespace zavrel::screens

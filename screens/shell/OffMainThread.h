// Blocking work (web requests, the stack stop, the version check) runs on a thread of its own; its
// result comes back on the main thread, and only while the screen that asked is still alive.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Object.h"

namespace zavrel::screens {

template <class R>
void runOffMainThread(const ui::Object& context, std::function<R()> work, std::function<void(R)> done) {
    auto back = ui::tiedTo(context, std::move(done));
    std::thread([work = std::move(work), back = std::move(back)]() mutable {
        auto result = std::make_shared<R>(work());
        foundation::dispatchMain([back = std::move(back), result] { back(std::move(*result)); });
    }).detach();
}

} // namespace zavrel::screens

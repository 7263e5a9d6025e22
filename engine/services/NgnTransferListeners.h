// The listeners of one chat media transfer: an ordered set of listeners, each held weakly and called on
// the main thread (at once when already there, else as a queued task that keeps the transfer's
// objects alive until it has run). A listener that has gone is skipped.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace zavrel::engine {

template <class Listener> class NgnTransferListeners {
public:
    // False when the listener is already in the set.
    bool addDelegate(const std::shared_ptr<Listener>& listener) {
        if (!listener) return false;
        std::lock_guard lock(mMutex);
        for (const auto& held : mListeners)
            if (held.lock() == listener) return false;
        mListeners.push_back(listener);
        return true;
    }
    void removeDelegate(const std::shared_ptr<Listener>& listener) {
        std::lock_guard lock(mMutex);
        std::erase_if(mListeners,
                      [&](const auto& held) { return held.expired() || held.lock() == listener; });
    }
    bool contains(const std::shared_ptr<Listener>& listener) const {
        std::lock_guard lock(mMutex);
        return std::any_of(mListeners.begin(), mListeners.end(),
                           [&](const auto& held) { return held.lock() == listener; });
    }
    size_t size() const {
        std::lock_guard lock(mMutex);
        return mListeners.size();
    }

    // Calls each listener with arguments fixed now; keepAlive lives until every call has run.
    void deliver(const std::function<void(Listener&)>& call, std::shared_ptr<const void> keepAlive) {
        std::vector<std::weak_ptr<Listener>> listeners;
        {
            std::lock_guard lock(mMutex);
            listeners = mListeners;
        }
        for (const auto& weak : listeners) {
            if (foundation::isMainThread()) {
                if (auto listener = weak.lock()) call(*listener);
            } else {
                foundation::dispatchMain([weak, call, keepAlive] {
                    if (auto listener = weak.lock()) call(*listener);
                });
            }
        }
    }

private:
    mutable std::mutex mMutex; // guards mListeners
    std::vector<std::weak_ptr<Listener>> mListeners;
};

} // namespace zavrel::engine

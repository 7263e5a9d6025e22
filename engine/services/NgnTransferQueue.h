// The queue of chat media transfers shared by the upload and download services: at most maxTransfers
// run at once, the rest wait in arrival order; listeners given while an event waits are handed to its
// transfer when it starts. Keys are the history event's id written with "%lld". No lock is held while
// a transfer is stopped, so a transfer ending on its own thread never waits for a caller that waits
// for it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnTransferListeners.h"

namespace zavrel::engine {

// Transfer: start(), stop() (the failure path, listeners told), cancel() (silent), progress(),
// listeners() (its NgnTransferListeners).
template <class Transfer, class Listener> class NgnTransferQueue {
public:
    using Event = std::shared_ptr<NgnHistorySMSEvent>;
    using Listeners = NgnTransferListeners<Listener>;
    using Factory = std::function<std::shared_ptr<Transfer>(Event, std::shared_ptr<Listeners>)>;

    NgnTransferQueue(Factory factory, int maxTransfers) : mFactory(std::move(factory)), mMax(maxTransfers) {}

    static std::string keyOf(int64_t id) { return std::to_string(id); }

    // The transfer's progress when in flight, -1 when queued, 0 when just started.
    float add(const Event& event, const std::shared_ptr<Listener>& listener) {
        if (!event) return -2;
        std::lock_guard lock(mMutex);
        const std::string key = keyOf(event->id());
        if (const auto it = mInFlight.find(key); it != mInFlight.end()) {
            it->second->listeners()->addDelegate(listener);
            return it->second->progress();
        }
        const bool waiting = std::find(mWaiting.begin(), mWaiting.end(), event) != mWaiting.end();
        if (!waiting && int(mInFlight.size()) < mMax) {
            auto listeners = std::make_shared<Listeners>();
            listeners->addDelegate(listener);
            launch(event, listeners);
            return 0;
        }
        auto& set = mWaitingListeners[key];
        if (!set) set = std::make_shared<Listeners>();
        set->addDelegate(listener);
        if (!waiting) mWaiting.push_back(event);
        return -1;
    }

    // Progress 0..1 in flight, -1 waiting, -2 unknown.
    float progress(int64_t id) {
        std::lock_guard lock(mMutex);
        if (const auto it = mInFlight.find(keyOf(id)); it != mInFlight.end()) return it->second->progress();
        for (const auto& event : mWaiting)
            if (event->id() == id) return -1;
        return -2;
    }

    void addListener(int64_t id, const std::shared_ptr<Listener>& listener) {
        std::lock_guard lock(mMutex);
        if (const auto it = mInFlight.find(keyOf(id)); it != mInFlight.end())
            it->second->listeners()->addDelegate(listener);
        if (const auto it = mWaitingListeners.find(keyOf(id)); it != mWaitingListeners.end())
            it->second->addDelegate(listener);
    }

    void removeListener(int64_t id, const std::shared_ptr<Listener>& listener) {
        std::lock_guard lock(mMutex);
        if (const auto it = mInFlight.find(keyOf(id)); it != mInFlight.end())
            it->second->listeners()->removeDelegate(listener);
        if (const auto it = mWaitingListeners.find(keyOf(id)); it != mWaitingListeners.end())
            it->second->removeDelegate(listener);
    }

    // stop(): a running transfer fails (listeners told) and the next waiting event starts; a waiting one
    // is dropped silently. cancel(): the same without any listener call and without starting another.
    void stop(int64_t id) { end(id, true); }
    void cancel(int64_t id) { end(id, false); }

    // Every running transfer fails; nothing waiting is started.
    void cancelAll() {
        std::vector<std::shared_ptr<Transfer>> running;
        {
            std::lock_guard lock(mMutex);
            for (auto& [key, transfer] : mInFlight)
                running.push_back(transfer);
            mInFlight.clear();
            mWaiting.clear();
            mWaitingListeners.clear();
        }
        for (auto& transfer : running)
            transfer->stop();
    }

    // A transfer ended: its slot goes to the oldest waiting event.
    void finished(int64_t id) {
        std::lock_guard lock(mMutex);
        if (mInFlight.erase(keyOf(id)) == 0) return;
        fillSlots();
    }

    size_t inFlightCount() {
        std::lock_guard lock(mMutex);
        return mInFlight.size();
    }
    size_t waitingCount() {
        std::lock_guard lock(mMutex);
        return mWaiting.size();
    }
    int maxTransfers() {
        std::lock_guard lock(mMutex);
        return mMax;
    }
    void setMaxTransfers(int max) {
        std::lock_guard lock(mMutex);
        mMax = max;
    }

private:
    void launch(const Event& event, std::shared_ptr<Listeners> listeners) {
        auto transfer = mFactory(event, std::move(listeners));
        mInFlight[keyOf(event->id())] = transfer;
        transfer->start();
    }

    void fillSlots() {
        while (!mWaiting.empty() && int(mInFlight.size()) < mMax) {
            Event next = mWaiting.front();
            mWaiting.pop_front();
            const auto it = mWaitingListeners.find(keyOf(next->id()));
            std::shared_ptr<Listeners> listeners =
                it == mWaitingListeners.end() ? std::make_shared<Listeners>() : it->second;
            if (it != mWaitingListeners.end()) mWaitingListeners.erase(it);
            launch(next, std::move(listeners));
        }
    }

    void end(int64_t id, bool failure) {
        std::shared_ptr<Transfer> transfer;
        {
            std::lock_guard lock(mMutex);
            const std::string key = keyOf(id);
            if (const auto it = mInFlight.find(key); it != mInFlight.end()) {
                transfer = it->second;
                mInFlight.erase(it);
            }
            const auto waiting =
                std::find_if(mWaiting.begin(), mWaiting.end(), [&](const auto& e) { return e->id() == id; });
            if (waiting != mWaiting.end()) mWaiting.erase(waiting);
            mWaitingListeners.erase(key);
        }
        if (!transfer) return;
        if (failure) {
            transfer->stop();
            std::lock_guard lock(mMutex);
            fillSlots();
        } else {
            transfer->cancel();
        }
    }

    Factory mFactory;
    std::recursive_mutex mMutex; // guards every field below
    int mMax;
    std::map<std::string, std::shared_ptr<Transfer>> mInFlight;
    std::deque<Event> mWaiting;
    std::map<std::string, std::shared_ptr<Listeners>> mWaitingListeners;
};

} // namespace zavrel::engine

/*
 * Keeps the registrations in a list under a mutex and delivers each post from a snapshot of those
 * that match. The entries are shared, so one removed during a post stays alive in the snapshot,
 * and its removed flag makes the post skip it. Posts for the main thread are queued with
 * dispatchMain and then take the same path.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"

namespace zavrel::foundation {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter(); // never destroyed: posts may come late
    return *center;
}

void NotificationCenter::addObserver(const void* observer, const std::string& name, Callback callback) {
    // Calling an empty std::function throws, which would break off a post halfway through its
    // observers.
    if (!callback) return;
    auto entry = std::make_shared<Entry>();
    entry->observer = observer;
    entry->name = name;
    entry->callback = std::move(callback);
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(std::move(entry));
}

void NotificationCenter::removeObserver(const void* observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(entries_, [&](const std::shared_ptr<Entry>& e) {
        if (e->observer != observer) return false;
        e->removed = true;
        return true;
    });
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(entries_, [&](const std::shared_ptr<Entry>& e) {
        if (e->observer != observer || e->name != name) return false;
        e->removed = true;
        return true;
    });
}

void NotificationCenter::postNotification(const Notification& notification) {
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // entries_ only grows at the end, so the snapshot keeps the order of registration.
        for (const auto& e : entries_)
            if (e->name.empty() || e->name == notification.name) targets.push_back(e);
    }
    // Callbacks run without the lock so that they may post, add and remove observers.
    for (const auto& e : targets) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Looked up again before each callback, since an earlier one may have removed this
            // entry.
            if (e->removed) continue;
        }
        e->callback(notification);
    }
}

void NotificationCenter::postNotificationName(const std::string& name, ObjectPtr object,
                                              Dictionary userInfo) {
    postNotification(Notification{name, std::move(object), std::move(userInfo)});
}

void NotificationCenter::postNotificationOnMainThread(Notification notification) {
    // The closure owns the notification, so its object lives until the queued post has run.
    dispatchMain([this, n = std::move(notification)] { postNotification(n); });
}

// Counts registrations: one observer registered for two names counts as 2.
size_t NotificationCenter::observerCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

} // namespace zavrel::foundation

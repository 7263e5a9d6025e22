// The notification centre: observers register for a name; a post hands the notification to every
// observer of that name synchronously on the posting thread, in the order in which they registered.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

namespace zavrel::foundation {

struct Notification {
    std::string name;
    // The event object of the notification, or null. Shared so that it lives until the last observer
    // has run.
    ObjectPtr object;
    Dictionary userInfo;

    // The object as a concrete type, or null when absent or of another type.
    template <class T> std::shared_ptr<const T> objectAs() const {
        return std::dynamic_pointer_cast<const T>(object);
    }
};

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // observer identifies the registration for removal (usually `this` of the observing object); it is
    // never dereferenced. An empty name observes every notification. One observer may register for
    // one name several times; each registration is called.
    void addObserver(const void* observer, const std::string& name, Callback callback);
    // Removes every registration of observer, or only those for name. After the call returns the
    // callbacks are not called again, even by a post already under way on the same thread.
    void removeObserver(const void* observer);
    void removeObserver(const void* observer, const std::string& name);

    // Delivers synchronously on the calling thread. Observers added or removed by a callback take
    // effect for the rest of this post as far as removal goes; additions count from the next post.
    void postNotification(const Notification& notification);
    void postNotificationName(const std::string& name, ObjectPtr object = nullptr, Dictionary userInfo = {});

    // Queues the post to the main run loop and returns at once (never delivers inside this call).
    // Posts from one thread are delivered in the order they were made. The centre must outlive its
    // queued posts (the default centre lives for the whole process).
    void postNotificationOnMainThread(Notification notification);

    size_t observerCount() const;

private:
    struct Entry {
        const void* observer;
        std::string name;
        Callback callback;
        bool removed = false; // guarded by mutex_
    };
    mutable std::mutex mutex_; // guards entries_ and Entry::removed
    std::vector<std::shared_ptr<Entry>> entries_;
};

} // namespace zavrel::foundation

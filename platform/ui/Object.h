// Lifetimes that cannot dangle. An Object can be watched: Weak<T> reads as null once the object is
// gone, and work tied to it (a control's action, an observer, an overlay it presented) is dropped
// or ended when it dies, the way Qt disconnects a connection whose context object is deleted.
// Delegate interfaces, views and controllers are Objects (a virtual base, so a class that is several
// of them is still one Object).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class Object {
public:
    Object();
    // A copy is a new object with a life of its own.
    Object(const Object&);
    Object& operator=(const Object&) { return *this; }
    virtual ~Object();

    // Expires when the object is destroyed (before whenGone callbacks run).
    std::weak_ptr<const void> lifetime() const;
    // Runs fn once when the object is destroyed. The returned token cancels it when released early
    // (keep it as long as the tie should last; a null token means the object is already gone).
    std::shared_ptr<void> whenGone(std::function<void()> fn) const;

private:
    struct Life;
    std::shared_ptr<Life> life_;
};

// A pointer to an Object that reads as null once the object is gone. For delegates and data sources.
template <class T> class Weak {
public:
    Weak() = default;
    Weak(T* p) : p_(p) {
        if (p) life_ = static_cast<const Object*>(p)->lifetime();
    }
    T* get() const { return life_.expired() ? nullptr : p_; }
    operator T*() const { return get(); }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    T* p_ = nullptr;
    std::weak_ptr<const void> life_;
};

// A callback that runs only while its context lives: wraps fn so that it does nothing afterwards.
template <class F> auto tiedTo(const Object& context, F fn) {
    return [life = context.lifetime(), fn = std::move(fn)](auto&&... args) {
        if (!life.expired()) fn(std::forward<decltype(args)>(args)...);
    };
}

// Observes a notification of the default centre for as long as the context lives; the observation is
// removed when it dies.
void observe(const Object& context, const std::string& name, std::function<void()> callback);
void stopObserving(const Object& context);

} // namespace ui

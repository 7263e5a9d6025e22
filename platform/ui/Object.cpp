// Watched lifetimes.
#include "platform/ui/Object.h"

#include <algorithm>
#include <map>

#include "platform/foundation/NotificationCenter.h"

namespace ui {

struct Object::Life {
    // Callbacks by token; a released token removes its callback.
    std::vector<std::pair<std::weak_ptr<void>, std::function<void()>>> gone;
};

Object::Object() : life_(std::make_shared<Life>()) {}
Object::Object(const Object&) : Object() {}

Object::~Object() {
    // Weak pointers expire first, so that the callbacks see the object as gone.
    auto gone = std::move(life_->gone);
    life_.reset();
    for (auto& [token, fn] : gone)
        if (!token.expired() && fn) fn();
}

std::weak_ptr<const void> Object::lifetime() const {
    return life_;
}

std::shared_ptr<void> Object::whenGone(std::function<void()> fn) const {
    if (!life_) return nullptr;
    auto token = std::make_shared<char>();
    life_->gone.emplace_back(token, std::move(fn));
    // Drop the entries whose ties were released.
    auto& g = life_->gone;
    g.erase(std::remove_if(g.begin(), g.end(), [](auto& e) { return e.first.expired(); }), g.end());
    return token;
}

namespace {
// The ties of observers, by context, so that a death removes the observation.
std::map<const Object*, std::shared_ptr<void>>& observerTies() {
    static std::map<const Object*, std::shared_ptr<void>> m;
    return m;
}
} // namespace

void observe(const Object& context, const std::string& name, std::function<void()> callback) {
    auto& center = zavrel::foundation::NotificationCenter::defaultCenter();
    center.addObserver(&context, name,
                       [life = context.lifetime(), callback](const zavrel::foundation::Notification&) {
                           if (!life.expired() && callback) callback();
                       });
    auto& ties = observerTies();
    if (ties.count(&context)) return;
    const Object* key = &context;
    ties[key] = context.whenGone([key] {
        zavrel::foundation::NotificationCenter::defaultCenter().removeObserver(key);
        observerTies().erase(key);
    });
}

void stopObserving(const Object& context) {
    zavrel::foundation::NotificationCenter::defaultCenter().removeObserver(&context);
    observerTies().erase(&context);
}

} // namespace ui

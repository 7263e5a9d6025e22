// Base of the objects carried by notifications (the engine's event objects). Observers recover the
// concrete type with std::dynamic_pointer_cast.
#pragma once

#include <memory>

namespace zavrel::foundation {

class Object {
public:
    virtual ~Object() = default;
};

using ObjectPtr = std::shared_ptr<const Object>;

} // namespace zavrel::foundation

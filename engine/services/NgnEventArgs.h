// Base of the engine's event objects: what travels as the object of a notification.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

namespace zavrel::engine {

class NgnEventArgs : public zavrel::foundation::Object {
public:
    // Creates the extras when missing; a null value stores nothing (the extras still exist then).
    // Fill the extras before the event is posted: they are not guarded.
    void putExtraWithKey(const std::string& key, const zavrel::foundation::Value& value);
    // The value under key; null when absent or when there are no extras.
    zavrel::foundation::Value getExtraWithKey(const std::string& key) const;
    // Convenience for the common string extras: the text, or empty when absent.
    std::string getExtraStringWithKey(const std::string& key) const;
    bool hasExtras() const { return mExtras.has_value(); }

private:
    std::optional<zavrel::foundation::Dictionary> mExtras;
};

} // namespace zavrel::engine

/*
 * Keeps an event's extras in a dictionary that comes into being with the first put, so the reads
 * must cope with its absence and then answer a null Value.
 */
#include "engine/services/NgnEventArgs.h"

namespace zavrel::engine {

using zavrel::foundation::Value;

void NgnEventArgs::putExtraWithKey(const std::string& key, const Value& value) {
    if (!mExtras) mExtras.emplace();
    if (!value.isNull()) (*mExtras)[key] = value;
}

Value NgnEventArgs::getExtraWithKey(const std::string& key) const {
    if (!mExtras) return Value();
    auto it = mExtras->find(key);
    return it != mExtras->end() ? it->second : Value();
}

std::string NgnEventArgs::getExtraStringWithKey(const std::string& key) const {
    return getExtraWithKey(key).toString();
}

} // namespace zavrel::engine

/*
 * Keeps the one settings object in a function-local static pointer; a reset destroys it, so
 * earlier references must not be used.
 */
#include "whiteboard/screens/WBData.h"

namespace zavrel::whiteboard {

namespace {
std::unique_ptr<WBData>& instance() {
    static std::unique_ptr<WBData> i;
    return i;
}
} // namespace

WBData& WBData::getInstance() {
    auto& i = instance();
    if (!i) i = std::make_unique<WBData>();
    return *i;
}

void WBData::resetInstance() {
    instance().reset();
}

} // namespace zavrel::whiteboard

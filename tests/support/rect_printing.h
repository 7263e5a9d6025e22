// Frames read as numbers when a case fails.
#pragma once

#include <ostream>

#include "platform/ui/Geometry.h"

namespace ui {
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "(" << r.origin.x << ", " << r.origin.y << ", " << r.size.width << ", " << r.size.height << ")";
}
} // namespace ui

// Private: paths in the painter's terms.
#pragma once

#include <QPainterPath>

#include "platform/ui/Path.h"

namespace ui {

// The path in pixels at `pixelsPerPoint`.
QPainterPath toQPainterPath(const Path& path, double pixelsPerPoint, FillRule rule = FillRule::NonZero);

} // namespace ui

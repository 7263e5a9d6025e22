// Redraws a photo upright according to its orientation, optionally limited in size, before it is
// sent or stored.
#pragma once

#include "engine/services/NgnImage.h"

namespace zavrel::engine {

class UIImageNgnUtils {
public:
    UIImageNgnUtils() = delete;

    // Quality 1 limits the longer side to 1280 pixels, 2 to 640 (squares keep their size); other
    // values keep the size. Throws std::logic_error("Invalid image orientation") for an orientation
    // outside 0..7. The result has orientation 0 (up).
    static NgnImage rotateImage(const NgnImage& image, int quality = 0);
};

} // namespace zavrel::engine

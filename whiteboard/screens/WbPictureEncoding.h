// A picture put on the page travels inside one relay frame: small enough, it goes as PNG; larger,
// as JPEG at falling quality, and at last scaled down.
#pragma once

#include <string>

#include "platform/ui/Image.h"

namespace zavrel::whiteboard {

// The bytes to send: PNG up to 50,000 bytes; else JPEG 0.3, then 0.1 while above 75,000; still above,
// the 0.1 picture scaled to 480 x 800 as JPEG 0.3. Empty for a null picture.
std::string encodePictureForRelay(const ui::Image& picture);

} // namespace zavrel::whiteboard

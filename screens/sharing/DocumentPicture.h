// The file-type pictures of the document lists; not among the resources, so the icon theme's office
// pictures stand in for them.
#pragma once

#include <string>

#include "platform/ui/Image.h"

namespace zavrel::sharing {

// By the picture's name (documentPictureName).
ui::Image documentPicture(const std::string& pictureName);

} // namespace zavrel::sharing

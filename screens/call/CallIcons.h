// The glyphs of the call buttons: the desktop's Adwaita symbolic icons, tinted; a drawn disc where the
// package lacks one, so no button is left without a picture.
#pragma once

#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Image.h"

namespace zavrel::call {

// `name` as the icon theme names it ("call-start-symbolic"), `points` square.
ui::Image callIcon(const std::string& name, const ui::Color& tint, double points = 32);

} // namespace zavrel::call

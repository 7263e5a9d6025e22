// The whiteboard's named pictures (tool buttons in their normal "_s2" and highlighted "_s3" looks,
// the bar's backdrop), drawn from the desktop's icon theme glyphs: no package has the originals.
#pragma once

#include <string>

#include "platform/ui/Image.h"

namespace zavrel::whiteboard {

// The picture of a name the whiteboard uses ("shape_s2", "hand_s3", "wb_tool_bg.png", "undo_g.png",
// ...), at the screen's scale; a null image for a name it does not know.
ui::Image wbToolImage(const std::string& name);

} // namespace zavrel::whiteboard
